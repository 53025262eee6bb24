#include "PtyDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {
long long nowNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}
} // namespace

PtyDevice::PtyDevice() = default;

PtyDevice::~PtyDevice()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyDevice::open(QString* error)
{
    char name[256] = {};
    termios raw {};
    cfmakeraw(&raw);
    cfsetispeed(&raw, B9600);
    cfsetospeed(&raw, B9600);
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The slave stays open here too: without it the master reads fail with EIO
    // whenever the program has closed its end between two exchanges.
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(name);
    return true;
}

int PtyDevice::run(const volatile int& stopFlag, const std::function<void(const DeviceModel::Upload&)>& onUpload)
{
    // The kernel may otherwise let a sleep run 50 us past its end, and every client
    // measured against this device would be charged for it.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    int completed = model.uploadsCompleted;
    while (!stopFlag) {
        long long now = nowNs();
        // The last stretch before a deadline is waited out awake: a sleep cannot end
        // that precisely.
        if (!m_due.empty() && m_due.front().atNs - now <= SpinNs) {
            while (now < m_due.front().atNs)
                now = nowNs();
        }
        while (!m_due.empty() && m_due.front().atNs <= now) {
            const QByteArray& b = m_due.front().bytes;
            if (::write(m_master, b.constData(), size_t(b.size())) < 0 && errno != EAGAIN)
                return 1;
            if (timing.answerDelayMs > 0 || timing.lateMs > 0)
                m_lateness.push_back(nowNs() - m_due.front().atNs);
            m_due.pop_front();
        }
        timespec timeout { 0, 200 * 1000000L };
        if (!m_due.empty()) {
            const long long wait = qMax(0LL, m_due.front().atNs - nowNs() - SpinNs);
            timeout = { time_t(wait / 1000000000LL), long(wait % 1000000000LL) };
        }
        pollfd p { m_master, POLLIN, 0 };
        const int r = ::ppoll(&p, 1, &timeout, nullptr);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (r == 0 || !(p.revents & POLLIN))
            continue;
        unsigned char buf[512];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        const long long received = nowNs();
        if (n <= 0)
            continue;
        if (receivedLog >= 0 && ::write(receivedLog, buf, size_t(n)) < 0)
            return 1;
        for (ssize_t i = 0; i < n; ++i) {
            const QByteArray reply = model.receive(buf[i]);
            if (reply.isEmpty())
                continue;
            // Each answer is due a fixed time after the byte it answers, so late
            // wake-ups do not add up over a long upload.
            const long long at = received + (long long)(timing.answerDelayMs * 1e6) + timing.lateMs * 1000000LL;
            if (at <= received && m_due.empty()) {
                if (::write(m_master, reply.constData(), size_t(reply.size())) < 0 && errno != EAGAIN)
                    return 1;
            } else {
                m_due.push_back({ at, reply });
            }
        }
        if (model.uploadsCompleted != completed && model.lastUpload) {
            completed = model.uploadsCompleted;
            onUpload(*model.lastUpload);
        }
    }
    return 0;
}

PtyDevice::Lateness PtyDevice::lateness() const
{
    Lateness l;
    l.count = int(m_lateness.size());
    if (m_lateness.empty())
        return l;
    std::vector<long long> sorted = m_lateness;
    std::sort(sorted.begin(), sorted.end());
    l.medianUs = double(sorted[sorted.size() / 2]) / 1000.0;
    l.p99Us = double(sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)]) / 1000.0;
    return l;
}
