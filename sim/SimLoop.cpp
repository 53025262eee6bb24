#include "SimLoop.h"

#include "PtyDevice.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace {

long long nowNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

int SimLoop::run(const std::vector<PtyDevice*>& units, const volatile int& stopFlag)
{
    // The kernel may otherwise let a sleep run 50 us past its end, and every client
    // measured against these units would be charged for it.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    Fd epoll { ::epoll_create1(EPOLL_CLOEXEC) };
    Fd timer { ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC) };
    if (epoll.fd < 0 || timer.fd < 0)
        return 1;
    const auto watch = [&](int fd, quint64 tag) {
        epoll_event e {};
        e.events = EPOLLIN;
        e.data.u64 = tag;
        return ::epoll_ctl(epoll.fd, EPOLL_CTL_ADD, fd, &e) == 0;
    };
    const quint64 TimerTag = UINT64_MAX;
    for (size_t i = 0; i < units.size(); ++i)
        if (!watch(units[i]->master(), i))
            return 1;
    if (!watch(timer.fd, TimerTag))
        return 1;

    std::vector<epoll_event> events(units.size() + 1);
    long long armedAt = 0;
    const auto earliest = [&units] {
        long long next = LLONG_MAX;
        for (const PtyDevice* u : units)
            if (u->nextDueNs() != PtyDevice::NoDeadline)
                next = std::min(next, u->nextDueNs());
        return next;
    };
    while (!stopFlag) {
        // Everything due goes out, in the order of the deadlines: a deadline close enough
        // is waited for awake, then the units are looked at again.
        long long now = nowNs();
        long long next = LLONG_MAX;
        for (;;) {
            for (PtyDevice* u : units)
                if (!u->writeDue(now))
                    return 1;
            next = earliest();
            if (next == LLONG_MAX || next - now > m_spinNs)
                break;
            while (now < next)
                now = nowNs();
        }
        // The timer wakes the loop a little before the earliest deadline when spinning.
        const long long wakeAt = next == LLONG_MAX ? 0 : next - m_spinNs;
        if (wakeAt != armedAt) {
            itimerspec spec {};
            if (wakeAt > 0) {
                // Zero would disarm the timer: a deadline already past is due at once.
                const long long at = std::max(wakeAt, 1LL);
                spec.it_value = { time_t(at / 1000000000LL), long(at % 1000000000LL) };
            }
            if (::timerfd_settime(timer.fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0)
                return 1;
            armedAt = wakeAt;
        }
        // A quiet loop still looks at the stop flag now and then.
        const int n = ::epoll_wait(epoll.fd, events.data(), int(events.size()), 200);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        now = nowNs();
        for (int i = 0; i < n; ++i) {
            if (events[size_t(i)].data.u64 == TimerTag) {
                quint64 expirations = 0;
                [[maybe_unused]] const auto r = ::read(timer.fd, &expirations, sizeof expirations);
                armedAt = 0;
                continue;
            }
            if (!units[size_t(events[size_t(i)].data.u64)]->readInput(now))
                return 1;
        }
    }
    return 0;
}

SimLoop::Lateness SimLoop::lateness(const std::vector<PtyDevice*>& units)
{
    std::vector<long long> all;
    for (const PtyDevice* u : units)
        all.insert(all.end(), u->latenessNs().begin(), u->latenessNs().end());
    Lateness l;
    l.count = int(all.size());
    if (all.empty())
        return l;
    std::sort(all.begin(), all.end());
    l.medianUs = double(all[all.size() / 2]) / 1000.0;
    l.p99Us = double(all[std::min(all.size() - 1, all.size() * 99 / 100)]) / 1000.0;
    return l;
}
