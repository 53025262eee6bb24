#pragma once

#include <QIODevice>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Standard output or error for a run that must not wait on its reader: what is written
// is queued and a thread of its own hands it to the descriptor, so a reader that reads
// slowly (or not at all for a while) never stalls the ports. bytesToWrite() says how much
// waits, so that progress can be left out while the reader is behind. A stream that
// breaks (a closed pipe, a hung-up terminal) is "gone": nothing more is written to it and
// the run goes on. The destructor waits until everything queued is out or the stream is gone.
class StreamWriter : public QIODevice {
    Q_OBJECT

public:
    explicit StreamWriter(int fd, QObject* parent = nullptr);
    ~StreamWriter() override;

    bool isSequential() const override { return true; }
    qint64 bytesToWrite() const override;
    bool isGone() const;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

private:
    void run();

    int m_fd;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    qint64 m_queued = 0;
    bool m_gone = false;
    bool m_stop = false;
    std::thread m_thread;
};
