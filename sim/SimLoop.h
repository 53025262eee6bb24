#pragma once

#include <vector>

class PtyDevice;

// Serves any number of units from one thread: one epoll set for their ports and one
// timer armed on the earliest absolute deadline among their answers, so a late wake-up
// never shifts the answers that follow.
class SimLoop {
public:
    // spinNs: the last stretch before a deadline is waited out awake, since a sleep cannot
    // end that precisely; 0 sleeps right up to it.
    explicit SimLoop(long long spinNs)
        : m_spinNs(spinNs)
    {
    }

    // Runs until stopFlag is set (from a signal handler); 0, or 1 on a failure of the
    // system calls or a pty.
    int run(const std::vector<PtyDevice*>& units, const volatile int& stopFlag);

    struct Lateness {
        int count = 0;
        double medianUs = 0;
        double p99Us = 0;
    };
    static Lateness lateness(const std::vector<PtyDevice*>& units);

private:
    long long m_spinNs;
};
