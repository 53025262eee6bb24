#pragma once

#include "LineStore.h"

#include <QJsonObject>
#include <QObject>
#include <QThread>

// The line's totals as a window shows them beside its station's own: the job's status read
// every PollMs on a connection and a thread of their own, so that the window never waits on
// the network. A database away is told and tried again at the next poll.
class LineWatch : public QObject {
    Q_OBJECT

public:
    static constexpr int PollMs = 1500;

    LineWatch(const QString& url, const LineStore::Job& job, QObject* parent = nullptr);
    // Never waits for a poll under way: the thread ends once it is through and goes with it.
    ~LineWatch() override;
    LineWatch(const LineWatch&) = delete;
    LineWatch& operator=(const LineWatch&) = delete;

    void start();

Q_SIGNALS:
    // What job status --json prints: good, failed, rows {total, done, left}, in_doubt, ...
    void status(const QJsonObject& status);
    // why: with the password taken out of the URL.
    void unreachable(const QString& why);

private:
    QThread* m_thread = nullptr;
    QObject* m_poller = nullptr;
};
