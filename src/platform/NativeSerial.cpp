#include "NativeSerial.h"

namespace NativeSerial {

QString describe(LowLatency mode)
{
    switch (mode) {
    case LowLatency::On:
        return QStringLiteral("low latency");
    case LowLatency::Off:
        return QStringLiteral("low latency refused");
    case LowLatency::Unsupported:
        break;
    }
    return QStringLiteral("no latency setting");
}

} // namespace NativeSerial
