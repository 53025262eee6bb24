#include "StreamWriter.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

StreamWriter::StreamWriter(int fd, QObject* parent)
    : QIODevice(parent)
    , m_fd(fd)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    m_thread = std::thread([this] { run(); });
}

StreamWriter::~StreamWriter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

qint64 StreamWriter::bytesToWrite() const
{
    const std::lock_guard lock(m_mutex);
    return m_queued;
}

bool StreamWriter::isGone() const
{
    const std::lock_guard lock(m_mutex);
    return m_gone;
}

qint64 StreamWriter::writeData(const char* data, qint64 len)
{
    {
        const std::lock_guard lock(m_mutex);
        // Gone: the caller carries on as if it had been read.
        if (m_gone)
            return len;
        m_queue.emplace_back(data, len);
        m_queued += len;
    }
    m_wake.notify_all();
    return len;
}

void StreamWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty())
            return; // stopping, and everything is out
        const QByteArray chunk = m_queue.front();
        lock.unlock();
        qsizetype done = 0;
        bool broken = false;
        while (done < chunk.size() && !broken) {
            const ssize_t n = ::write(m_fd, chunk.constData() + done, size_t(chunk.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno == EAGAIN) {
                // Someone made the descriptor non-blocking: this thread may wait, nothing else does.
                pollfd p { m_fd, POLLOUT, 0 };
                ::poll(&p, 1, -1);
            } else if (!(n < 0 && errno == EINTR)) {
                broken = true; // EPIPE, EIO of a hung-up terminal, ...
            }
        }
        lock.lock();
        if (broken) {
            m_gone = true;
            m_queue.clear();
            m_queued = 0;
            continue;
        }
        m_queue.pop_front();
        m_queued -= chunk.size();
    }
}
