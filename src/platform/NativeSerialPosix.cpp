#include "NativeSerial.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace NativeSerial {

const bool Available = true;

WriteResult write(qintptr handle, const QByteArray& bytes)
{
    // The line has no flow control, so the driver takes every byte; one it does not take
    // is a failure of the port, whatever the reason.
    const int fd = int(handle);
    qsizetype done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        error = n < 0 ? errno : EAGAIN;
        break;
    }
    if (done == bytes.size())
        return {};
    return { false, error != EAGAIN, QString::fromLocal8Bit(std::strerror(error)) };
}

bool readPending(qintptr handle, QByteArray* into)
{
    // The descriptor is non-blocking: this takes what is there and never waits.
    const int fd = int(handle);
    if (fd < 0)
        return false;
    char chunk[256];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        into->append(chunk, n);
    return true;
}

bool lineIsDown(qintptr handle)
{
    pollfd p { int(handle), POLLIN, 0 };
    return p.fd < 0 || (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)));
}

LowLatency requestLowLatency([[maybe_unused]] qintptr handle)
{
#ifdef __linux__
    const int fd = int(handle);
    serial_struct ss {};
    // A pty or a driver without the setting refuses the first call: nothing to change.
    if (fd < 0 || ::ioctl(fd, TIOCGSERIAL, &ss) != 0)
        return LowLatency::Unsupported;
    if (!(ss.flags & ASYNC_LOW_LATENCY)) {
        serial_struct wanted = ss;
        wanted.flags |= ASYNC_LOW_LATENCY;
        if (::ioctl(fd, TIOCSSERIAL, &wanted) != 0)
            return LowLatency::Off;
        // Some drivers take the request and keep their old setting: ask again.
        if (::ioctl(fd, TIOCGSERIAL, &ss) != 0)
            return LowLatency::Off;
    }
    return (ss.flags & ASYNC_LOW_LATENCY) ? LowLatency::On : LowLatency::Off;
#else
    return LowLatency::Unsupported;
#endif
}

int latencyTimerMs(const QString& device)
{
    // The USB serial drivers show their timer beside the device: ttyUSB0/device/latency_timer.
    const QString name = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
    if (name.isEmpty())
        return -1;
    QFile timer(QStringLiteral("/sys/class/tty/%1/device/latency_timer").arg(name));
    if (!timer.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const int ms = timer.readLine(32).trimmed().toInt(&ok);
    return ok ? ms : -1;
}

} // namespace NativeSerial
