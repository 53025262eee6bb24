#include "PtyDevice.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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
    int completed = model.uploadsCompleted;
    while (!stopFlag) {
        const long long now = nowNs();
        while (!m_due.empty() && m_due.front().atNs <= now) {
            const QByteArray& b = m_due.front().bytes;
            if (::write(m_master, b.constData(), size_t(b.size())) < 0 && errno != EAGAIN)
                return 1;
            m_due.pop_front();
        }
        timespec timeout { 0, 200 * 1000000L };
        if (!m_due.empty()) {
            const long long wait = qMax(0LL, m_due.front().atNs - nowNs());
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
