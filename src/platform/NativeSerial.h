#pragma once

#include <QByteArray>
#include <QString>

// What QtSerialControl asks of the serial driver beyond QSerialPort: bytes handed to the
// driver without Qt's write buffer, the pending input taken without waiting, whether the
// line hung up, and the adapter's latency. The portable build has none of it (Available
// is false) and QtSerialControl then goes through QSerialPort alone.
namespace NativeSerial {

extern const bool Available;

struct WriteResult {
    bool ok = true;
    bool deviceGone = false; // the device itself went away (EIO, ENXIO), not just a full buffer
    QString why; // the system's reason when not ok
};
// Writes every byte or says why not; handle is QSerialPort::handle().
WriteResult write(qintptr handle, const QByteArray& bytes);
// Appends what the driver holds now, without waiting; false when nothing could be asked.
bool readPending(qintptr handle, QByteArray* into);
// Whether the line reports a hang-up or an error now.
bool lineIsDown(qintptr handle);

// Adapters that hold received bytes for a latency timer (16 ms on the usual USB
// serial chips) pass every byte on at once in low-latency mode.
enum class LowLatency {
    On, // the driver runs the port in low-latency mode
    Off, // the driver has the setting and it is off (refused, or never asked)
    Unsupported, // no such setting here: a pty, a built-in port, another system
};
// Asks the driver for low-latency mode on an open port and says what the port runs in
// afterwards. Where the driver has no such setting nothing is changed and nothing said.
LowLatency requestLowLatency(qintptr handle);
// The adapter's latency timer in ms as the system shows it (sysfs), or -1 where none is shown.
int latencyTimerMs(const QString& device);

// In words, for the port list and `ports`: "low-latency mode on", ...
QString describe(LowLatency mode);

} // namespace NativeSerial
