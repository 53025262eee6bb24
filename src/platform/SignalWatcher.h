#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

// Turns Ctrl+C and the system's requests to stop into a Qt signal delivered from the event
// loop. POSIX: SIGINT, SIGTERM and SIGHUP through a socket pair written by the handler (the
// only safe thing a handler can do); a closed terminal or a dropped ssh session (SIGHUP)
// stops a run as Ctrl+C does. Portable: SIGINT, SIGTERM (and SIGHUP where the system has
// one) through std::signal and a flag the event loop looks at every PollMs.
class SignalWatcher : public QObject {
    Q_OBJECT

public:
    static constexpr int PollMs = 50;

    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

Q_SIGNALS:
    void signalled(int signal);

private:
    static void handler(int signal);
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_timer = nullptr;
};
