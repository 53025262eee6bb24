#include "SignalWatcher.h"

#include <QTimer>
#include <csignal>

namespace {
// The handler may only set a flag of this type; the event loop reads it.
volatile std::sig_atomic_t g_signal = 0;
}

SignalWatcher::SignalWatcher(QObject* parent)
    : QObject(parent)
{
    g_signal = 0;
    m_timer = new QTimer(this);
    m_timer->setInterval(PollMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        const int s = g_signal;
        if (s != 0) {
            g_signal = 0;
            // The system puts a handler back to its default once it ran.
            std::signal(s, &SignalWatcher::handler);
            Q_EMIT signalled(s);
        }
    });
    m_timer->start();
    std::signal(SIGINT, &SignalWatcher::handler);
    std::signal(SIGTERM, &SignalWatcher::handler);
#ifdef SIGHUP
    // Where the system has it (not Windows): a closed terminal stops a run as Ctrl+C does.
    std::signal(SIGHUP, &SignalWatcher::handler);
#endif
}

SignalWatcher::~SignalWatcher()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
#ifdef SIGHUP
    std::signal(SIGHUP, SIG_DFL);
#endif
}

void SignalWatcher::handler(int signal)
{
    g_signal = signal;
}
