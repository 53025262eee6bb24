#pragma once

#include "device/DeviceEngine.h"

#include <QSignalSpy>

// Runs one operation of the engine to its end and hands back its outcome. A port that
// cannot be opened comes back as a port failure with its error; an operation that does
// not end within waitMs comes back as Aborted of no operation, which no test expects.
template <typename Start> DeviceEngine::Outcome runToEnd(DeviceEngine& engine, Start start, int waitMs = 20000)
{
    QSignalSpy done(&engine, &DeviceEngine::finished);
    DeviceEngine::Outcome o;
    if (const auto error = start()) {
        o.status = DeviceEngine::Outcome::Status::PortFailure;
        o.error = error;
        return o;
    }
    if (done.isEmpty() && !done.wait(waitMs)) {
        o.status = DeviceEngine::Outcome::Status::Aborted;
        return o;
    }
    return done.first().first().value<DeviceEngine::Outcome>();
}
