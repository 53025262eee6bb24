#pragma once

#include <QString>

// A failure of the serial port service: a number and a description.
struct PortError {
    static constexpr int InvalidPort = 8002;
    static constexpr int PortAlreadyOpen = 8005; // held by another program
    static constexpr int AccessDenied = 8010;
    static constexpr int PortNotOpen = 8012;
    static constexpr int DeviceError = 8015;

    int number = 0;
    QString description;

    // The two numbers the upload reports as a port that is not available.
    bool isPortUnavailable() const { return number == PortAlreadyOpen || number == PortNotOpen; }
};
