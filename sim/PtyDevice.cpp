#include "PtyDevice.h"

#include "device/Protocol.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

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
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_slavePath = QString::fromLocal8Bit(name);
    return true;
}

bool PtyDevice::write(const QByteArray& bytes)
{
    return ::write(m_master, bytes.constData(), size_t(bytes.size())) >= 0 || errno == EAGAIN;
}

bool PtyDevice::writeDue(long long nowNs)
{
    while (!m_due.empty() && m_due.front().atNs <= nowNs) {
        if (!write(m_due.front().bytes))
            return false;
        if (timing.answerDelayMs > 0 || timing.lateMs > 0)
            m_lateness.push_back(nowNs - m_due.front().atNs);
        m_due.pop_front();
    }
    return true;
}

bool PtyDevice::readInput(long long nowNs)
{
    unsigned char buf[512];
    const ssize_t n = ::read(m_master, buf, sizeof buf);
    if (n <= 0)
        return n == 0 || errno == EAGAIN || errno == EINTR || errno == EIO;
    if (receivedLog >= 0 && ::write(receivedLog, buf, size_t(n)) < 0)
        return false;
    if (m_removedUntil > 0 && nowNs >= m_removedFrom) {
        if (nowNs < m_removedUntil)
            return true; // nobody on the cable
        // The next unit is plugged in: what the last one learnt is gone.
        const DeviceModel::Faults faults = model.faults;
        model = DeviceModel {};
        model.faults = faults;
        model.channelDigit = newUnitChannel;
        m_removedUntil = 0;
        ++m_presence;
    }
    const int completed = model.uploadsCompleted;
    for (ssize_t i = 0; i < n; ++i) {
        const bool check = model.isIdle() && buf[i] == Protocol::FirmwareQuery;
        const QByteArray reply = model.receive(buf[i]);
        if (reply.isEmpty())
            continue;
        // Each answer is due a fixed time after the byte it answers, so late
        // wake-ups do not add up over a long upload.
        const long long at = nowNs + (long long)(timing.answerDelayMs * 1e6) + timing.lateMs * 1000000LL
            + (check ? timing.checkLateMs * 1000000LL : 0);
        if (at <= nowNs && m_due.empty()) {
            if (!write(reply))
                return false;
        } else {
            m_due.push_back({ at, reply });
        }
    }
    if (model.uploadsCompleted != completed && model.lastUpload) {
        if (swapAfterNs > 0) {
            // Taken off once its last answer is out.
            m_removedFrom = m_due.empty() ? nowNs : m_due.back().atNs;
            m_removedUntil = m_removedFrom + swapAfterNs;
        }
        if (onUpload)
            onUpload(*model.lastUpload, m_presence);
    }
    return true;
}
