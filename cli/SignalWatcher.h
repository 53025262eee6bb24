#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a Qt signal delivered from the event loop, through a
// socket pair written by the handler (the only safe thing a handler can do).
class SignalWatcher : public QObject {
    Q_OBJECT

public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

Q_SIGNALS:
    void signalled(int signal);

private:
    static void handler(int signal);
    QSocketNotifier* m_notifier = nullptr;
};
