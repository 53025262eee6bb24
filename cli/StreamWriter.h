#pragma once

#include "platform/Console.h"

#include <QIODevice>
#include <memory>

// Standard output or error for a run that must not wait on its reader: what is written
// is queued and a thread of its own hands it to the stream, so a reader that reads
// slowly (or not at all for a while) never stalls the ports. bytesToWrite() says how much
// waits, so that progress can be left out while the reader is behind. The queue has a
// limit (MaxQueued): what comes past it is dropped and counted, whatever kind of line it
// is. A stream that breaks (a closed pipe, a hung-up terminal) is "gone": nothing more is
// written to it and the run goes on. finish() (or the destructor) waits for the reader
// at most a time limit, then drops what is left.
class StreamWriter : public QIODevice {
    Q_OBJECT

public:
    static constexpr qint64 MaxQueued = 4 * 1024 * 1024;
    static constexpr int ExitWaitMs = 10000;

    explicit StreamWriter(Console::Stream stream, QObject* parent = nullptr);
    ~StreamWriter() override;

    bool isSequential() const override { return true; }
    qint64 bytesToWrite() const override;
    bool isGone() const;

    // Waits until everything is out, the stream is gone or waitMs passed; then drops the
    // rest. Returns how many writes (lines) never reached the reader, counting those
    // dropped at the limit of the queue; a gone stream's are not counted.
    qint64 finish(int waitMs = ExitWaitMs);

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

private:
    struct State;
    std::shared_ptr<State> m_state;
    bool m_finished = false;
};
