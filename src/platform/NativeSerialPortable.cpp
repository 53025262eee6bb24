#include "NativeSerial.h"

// The portable build asks the driver nothing of its own: QSerialPort does every call.
namespace NativeSerial {

const bool Available = false;

WriteResult write(qintptr, const QByteArray&)
{
    return { false, false, QStringLiteral("not available in this build") };
}

bool readPending(qintptr, QByteArray*)
{
    return false;
}

bool lineIsDown(qintptr)
{
    return true;
}

LowLatency requestLowLatency(qintptr)
{
    return LowLatency::Unsupported;
}

int latencyTimerMs(const QString&)
{
    return -1;
}

} // namespace NativeSerial
