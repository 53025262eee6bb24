/*
 * Turns SIGINT, SIGTERM and SIGHUP into the signalled signal. The handler writes the signal's
 * number as one byte into one end of a socket pair, and a notifier on the other end reads it
 * inside the event loop and emits it. The pair is global so that the static handler can reach it.
 */
#include "SignalWatcher.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_fds[2] = { -1, -1 };
}

SignalWatcher::SignalWatcher(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char s = 0;
        if (::read(g_fds[1], &s, 1) == 1)
            Q_EMIT signalled(int(s));
    });
    struct sigaction action {};
    action.sa_handler = &SignalWatcher::handler;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls cut off by these signals are restarted where the system
    // allows, instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

SignalWatcher::~SignalWatcher()
{
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    delete m_notifier;
    for (int& fd : g_fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SignalWatcher::handler(int signal)
{
    const unsigned char s = static_cast<unsigned char>(signal);
    // The descriptor is -1 before the pair exists and after the destructor, and a signal then is
    // dropped.
    if (g_fds[0] >= 0)
        [[maybe_unused]] const auto written = ::write(g_fds[0], &s, 1);
}
