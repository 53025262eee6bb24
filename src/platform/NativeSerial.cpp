/*
 * Turns a LowLatency outcome into words for the port list; Unsupported falls out of the switch to
 * the text after it.
 */
#include "NativeSerial.h"

namespace NativeSerial {

QString describe(LowLatency mode)
{
    switch (mode) {
    case LowLatency::On:
        return QStringLiteral("low-latency mode on");
    case LowLatency::Off:
        return QStringLiteral("low-latency mode off: the driver refused it");
    case LowLatency::Unsupported:
        break;
    }
    return QStringLiteral("no latency setting");
}

} // namespace NativeSerial
