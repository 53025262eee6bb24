#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

// A lock-step exchange (send a byte, wait for its answer, send the next) served away from
// the event loop: one thread with one poll set serves every open port of the process.
// An answered byte then costs the driver's own three calls (the wake-up, the read, the
// write) and nothing of Qt's dispatch, timers or signals; the Qt side hears only of
// progress a few times a second and of the end. The portable build has none of it
// (Available is false): the exchange then goes byte by byte through the event loop.
namespace SerialPump {

extern const bool Available;

struct Step {
    quint8 byte;
    quint8 answer;
};

struct Report {
    enum class Kind {
        Progress, // still running
        Done, // every step answered
        Stopped, // stopAfterAnswer() took effect after an answer
        TimedOut, // the step under way had no right answer within the time-out
        Lost, // the line hung up or failed while an answer was due
        WriteFailed, // a byte could not be handed to the driver
    };
    Kind kind = Kind::Progress;
    int answered = 0; // steps answered so far; the step under way is this one
    // The last other byte that came for the step under way (Stopped: for the step answered last).
    std::optional<quint8> received;
    QString why; // WriteFailed: the system's reason
    bool deviceGone = false; // WriteFailed: the device itself went away, not a full buffer
};

// Called on the pump's thread, with the pump's lock held: it must only hand the report on
// (post it to the receiver's thread) and never call back into the pump.
using Sink = std::function<void(const Report&)>;

// Starts serving steps on the open, non-blocking descriptor fd: whatever it holds unread is
// dropped, the first byte goes out, and each answer must come within timeoutMs of its
// byte. Progress is told when the answered count reaches one of marks, at most every
// progressMs otherwise; the end is told once (a first byte that cannot go out is told from
// inside start()). Returns an id for stop(), or 0 when the pump cannot take the descriptor.
quint64 start(int fd, std::vector<Step> steps, int timeoutMs, std::vector<int> marks, int progressMs, Sink sink);
// Ends the exchange now and releases id: its end when it had ended already, else where it
// was (kind Progress). When this returns the pump no longer touches the descriptor and
// the sink is never called again for id. The wait is for the pump's lock only, which is
// never held across a wait for the line. Every id that start() gave must be stopped.
Report stop(quint64 id);
// Ends the exchange once the byte already out is answered (Stopped) or its time runs out.
void stopAfterAnswer(quint64 id);

} // namespace SerialPump
