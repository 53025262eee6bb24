#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal delivered from the event loop, through
// a socket pair written by the handler (the only safe thing a handler can do). A closed
// terminal or a dropped ssh session (SIGHUP) stops a run as Ctrl+C does: ports closed,
// every unit recorded.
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
