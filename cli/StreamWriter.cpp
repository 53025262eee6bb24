#include "StreamWriter.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Shared with the thread: a reader that never reads keeps the thread inside its write for
// good, and the thread is then left behind with what it needs.
struct StreamWriter::State {
    Console::Stream stream;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable drained;
    std::deque<QByteArray> queue;
    qint64 queued = 0;
    qint64 dropped = 0;
    bool gone = false;
    bool stop = false;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stop || !queue.empty(); });
            if (queue.empty()) {
                drained.notify_all();
                return; // stopping, and everything is out
            }
            const QByteArray chunk = queue.front();
            lock.unlock();
            const bool written = Console::writeAll(stream, chunk.constData(), chunk.size());
            lock.lock();
            if (!written) {
                gone = true;
                queue.clear();
                queued = 0;
            } else if (!queue.empty()) { // finish() may have dropped it meanwhile
                queue.pop_front();
                queued -= chunk.size();
            }
            if (queue.empty())
                drained.notify_all();
        }
    }
};

StreamWriter::StreamWriter(Console::Stream stream, QObject* parent)
    : QIODevice(parent)
    , m_state(std::make_shared<State>())
{
    m_state->stream = stream;
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    std::thread([state = m_state] { state->run(); }).detach();
}

StreamWriter::~StreamWriter()
{
    finish();
}

qint64 StreamWriter::finish(int waitMs)
{
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    if (!m_finished) {
        m_finished = true;
        s.drained.wait_for(lock, std::chrono::milliseconds(waitMs), [&s] { return s.queue.empty() || s.gone; });
        // What the reader did not take in time is dropped; a write under way is left to
        // the thread, which ends with it or with the program.
        if (!s.queue.empty()) {
            s.dropped += qint64(s.queue.size());
            s.queue.erase(s.queue.begin() + 1, s.queue.end());
        }
        s.stop = true;
        s.wake.notify_all();
    }
    return s.gone ? 0 : s.dropped;
}

qint64 StreamWriter::bytesToWrite() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->queued;
}

bool StreamWriter::isGone() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->gone;
}

qint64 StreamWriter::writeData(const char* data, qint64 len)
{
    State& s = *m_state;
    {
        const std::lock_guard lock(s.mutex);
        // Gone: the caller carries on as if it had been read. Past the limit, or after
        // finish(), the line is dropped and counted.
        if (s.gone)
            return len;
        if (m_finished || s.queued + len > MaxQueued) {
            ++s.dropped;
            return len;
        }
        s.queue.emplace_back(data, len);
        s.queued += len;
    }
    s.wake.notify_all();
    return len;
}
