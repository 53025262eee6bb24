#pragma once

#include "LineStore.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>

// The station's side of the line database, on a thread of its own so that the station's
// loop never waits on the network: it takes rows, commits units and gives rows back in the
// order asked, keeps the station's session (its lock and its heartbeat), and when the
// database goes away keeps what it was asked and reconnects with a growing pause.
class LineWorker : public QObject {
    Q_OBJECT

public:
    // How often the station tells the database it is there, and asks whether the job is done.
    static constexpr int HeartbeatMs = 2000;
    static constexpr int FirstRetryMs = 250;
    static constexpr int LastRetryMs = 8000;
    // At the end, how long what still waits is tried before it is left to the next start.
    static constexpr int DrainMs = 10000;

    LineWorker(QString url, LineStore::Job job, QString station);

    // These run on the worker's thread (queued calls).
    void begin();
    void take(int cable, const QString& label);
    void commit(int row, const QString& unitId, bool good, const QJsonObject& line);
    void release(int row, const QString& unitId);
    // Finish what waits (or give up after DrainMs), then drained() and disconnect.
    void drain();

Q_SIGNALS:
    void taken(int cable, const LineStore::Taken& taken);
    void takeFailed(int cable);
    // up: the database answers; otherwise why not (no password in it).
    void reachability(bool up, const QString& why);
    void jobDone();
    void problem(const QString& text);
    void drained(int waiting);

private:
    using Task = std::function<bool(QString*)>; // false with the connection lost: tried again
    void queue(Task task);
    void pump();
    void lost(const QString& why);
    void reconnect();
    void beat();

    LineStore m_store;
    LineStore::Job m_job;
    QString m_station;
    std::deque<Task> m_tasks;
    QTimer* m_beat = nullptr;
    QTimer* m_retry = nullptr;
    int m_retryMs = FirstRetryMs;
    bool m_up = false;
    bool m_draining = false;
    qint64 m_drainStarted = 0;
};
