#include "SerialPump.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace SerialPump {

const bool Available = true;

namespace {

qint64 nowNs()
{
    timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Stream {
    int fd = -1;
    std::vector<Step> steps;
    qint64 timeoutNs = 0;
    std::vector<int> marks;
    size_t nextMark = 0;
    qint64 progressNs = 0;
    Sink sink;
    int answered = 0;
    std::optional<quint8> received;
    qint64 deadlineNs = 0;
    qint64 toldAtNs = 0;
    bool stopAfterAnswer = false;
    bool over = false; // ended and out of the poll set; kept until stop() takes its end
    Report end;
};

// One thread, one epoll set, for every port of the process. The lock is held while a
// stream is served and while one is started or stopped, never across epoll_wait: a stop
// from the event loop waits at most for one read and one write of another port.
class Loop {
public:
    Loop()
    {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_epoll < 0 || m_wake < 0)
            return;
        epoll_event ev {};
        ev.events = EPOLLIN;
        ev.data.u64 = 0;
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev) != 0)
            return;
        // Never joined: the loop lives as long as the process, so nothing at exit can
        // find it half torn down.
        std::thread([this] { run(); }).detach();
        m_ok = true;
    }

    quint64 start(int fd, std::vector<Step> steps, int timeoutMs, std::vector<int> marks, int progressMs, Sink sink)
    {
        if (!m_ok || fd < 0 || steps.empty())
            return 0;
        // Every read here must come back at once, whatever the descriptor's owner set.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || (!(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0))
            return 0;
        std::lock_guard lock(m_lock);
        const quint64 id = ++m_lastId;
        epoll_event ev {};
        ev.events = EPOLLIN;
        ev.data.u64 = id;
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0)
            return 0;
        // What came before the first byte cannot be its answer.
        char drop[256];
        while (::read(fd, drop, sizeof drop) > 0) {
        }
        Stream& s = m_streams[id];
        s.fd = fd;
        s.steps = std::move(steps);
        s.timeoutNs = qint64(timeoutMs) * 1000000;
        s.marks = std::move(marks);
        s.progressNs = qint64(progressMs) * 1000000;
        s.sink = std::move(sink);
        s.toldAtNs = nowNs();
        sendCurrent(id, s);
        // The loop may be asleep with a longer time-out than this stream's first deadline.
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t w = ::write(m_wake, &one, sizeof one);
        return id;
    }

    Report stop(quint64 id)
    {
        std::lock_guard lock(m_lock);
        const auto it = m_streams.find(id);
        if (it == m_streams.end())
            return {};
        Stream& s = it->second;
        Report r = s.end;
        if (!s.over) {
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, s.fd, nullptr);
            r = where(s, Report::Kind::Progress);
        }
        m_streams.erase(it);
        return r;
    }

    void stopAfterAnswer(quint64 id)
    {
        std::lock_guard lock(m_lock);
        if (const auto it = m_streams.find(id); it != m_streams.end())
            it->second.stopAfterAnswer = true;
    }

private:
    void run()
    {
        epoll_event events[64];
        int timeoutMs = -1;
        for (;;) {
            const int n = ::epoll_wait(m_epoll, events, 64, timeoutMs);
            std::lock_guard lock(m_lock);
            const qint64 now = nowNs();
            for (int i = 0; i < n; ++i) {
                const quint64 id = events[i].data.u64;
                if (id == 0) {
                    quint64 count;
                    [[maybe_unused]] const ssize_t r = ::read(m_wake, &count, sizeof count);
                    continue;
                }
                const auto it = m_streams.find(id);
                if (it != m_streams.end() && !it->second.over)
                    serve(id, it->second, events[i].events, now);
            }
            for (auto& [id, s] : m_streams) {
                if (!s.over && s.deadlineNs <= now)
                    expire(id, s);
            }
            // From the time of the wake-up, which only makes the wait longer.
            timeoutMs = nextTimeoutMs(now);
        }
    }

    // Rounded up: a deadline is a promise to the device and must never come early.
    int nextTimeoutMs(qint64 now) const
    {
        qint64 first = -1;
        for (const auto& [id, s] : m_streams) {
            if (!s.over && (first < 0 || s.deadlineNs < first))
                first = s.deadlineNs;
        }
        if (first < 0)
            return -1;
        const qint64 left = first - now;
        return left <= 0 ? 0 : int((left + 999999) / 1000000);
    }

    void serve(quint64 id, Stream& s, quint32 events, qint64 now)
    {
        unsigned char buf[256];
        const ssize_t n = ::read(s.fd, buf, sizeof buf);
        if (n > 0) {
            take(id, s, buf, n, now);
            return;
        }
        // A hang-up, or an error other than "nothing yet": the other end hung up or the
        // adapter went away. A tty set to return at once reads nothing as 0, so an
        // empty read alone is no end.
        const bool failedRead = n < 0 && errno != EAGAIN && errno != EINTR;
        if (failedRead || (events & (EPOLLHUP | EPOLLERR)))
            finish(id, s, where(s, Report::Kind::Lost));
    }

    void take(quint64 id, Stream& s, const unsigned char* bytes, ssize_t n, qint64 now)
    {
        const quint8 expected = s.steps[size_t(s.answered)].answer;
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] != expected) {
                s.received = bytes[i];
                continue;
            }
            // What follows the answer came before the next byte: it cannot answer that one.
            answered(id, s, now);
            return;
        }
    }

    void answered(quint64 id, Stream& s, qint64 now)
    {
        ++s.answered;
        if (s.answered == int(s.steps.size())) {
            finish(id, s, where(s, Report::Kind::Done));
            return;
        }
        if (s.stopAfterAnswer) {
            // Told with the other byte that came before the answer, as a stop says it.
            finish(id, s, where(s, Report::Kind::Stopped));
            return;
        }
        s.received.reset();
        if (!sendCurrent(id, s))
            return;
        bool tell = false;
        while (s.nextMark < s.marks.size() && s.marks[s.nextMark] <= s.answered) {
            tell = tell || s.marks[s.nextMark] == s.answered;
            ++s.nextMark;
        }
        if (tell || now - s.toldAtNs >= s.progressNs) {
            s.toldAtNs = now;
            s.sink(where(s, Report::Kind::Progress));
        }
    }

    bool sendCurrent(quint64 id, Stream& s)
    {
        const char byte = char(s.steps[size_t(s.answered)].byte);
        ssize_t w;
        do
            w = ::write(s.fd, &byte, 1);
        while (w < 0 && errno == EINTR);
        if (w == 1) {
            // From after the write: the device's time starts when the byte is out.
            s.deadlineNs = nowNs() + s.timeoutNs;
            return true;
        }
        // The line has no flow control, so the driver takes every byte; one it does not
        // take is a failure of the port.
        const int error = w < 0 ? errno : EAGAIN;
        Report r = where(s, Report::Kind::WriteFailed);
        r.why = QString::fromLocal8Bit(std::strerror(error));
        r.deviceGone = error != EAGAIN;
        finish(id, s, r);
        return false;
    }

    void expire(quint64 id, Stream& s)
    {
        // The answer may have come in time behind the wake-up that found the deadline:
        // one last look before giving up.
        unsigned char buf[256];
        const int before = s.answered;
        const ssize_t n = ::read(s.fd, buf, sizeof buf);
        if (n > 0)
            take(id, s, buf, n, nowNs());
        if (s.over || s.answered != before)
            return;
        finish(id, s, where(s, Report::Kind::TimedOut));
    }

    static Report where(const Stream& s, Report::Kind kind)
    {
        Report r;
        r.kind = kind;
        r.answered = s.answered;
        r.received = s.received;
        return r;
    }

    void finish(quint64, Stream& s, const Report& r)
    {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, s.fd, nullptr);
        s.over = true;
        s.end = r;
        s.sink(r);
    }

    std::mutex m_lock;
    std::unordered_map<quint64, Stream> m_streams;
    quint64 m_lastId = 0;
    int m_epoll = -1;
    int m_wake = -1;
    bool m_ok = false;
};

Loop& loop()
{
    static Loop* const l = new Loop;
    return *l;
}

} // namespace

quint64 start(int fd, std::vector<Step> steps, int timeoutMs, std::vector<int> marks, int progressMs, Sink sink)
{
    return loop().start(fd, std::move(steps), timeoutMs, std::move(marks), progressMs, std::move(sink));
}

Report stop(quint64 id)
{
    return loop().stop(id);
}

void stopAfterAnswer(quint64 id)
{
    loop().stopAfterAnswer(id);
}

} // namespace SerialPump
