#pragma once

#include "device/PortMap.h"

#include <QString>
#include <functional>

// What a cable's port name leads to, for the whole run. A device path is itself. COMn is the
// link COMn in the port folder whenever that link is there (looked up at every open, so that
// a replugged adapter behind a stable link keeps its number); once a cable has had a link,
// COMn without the link is missing. A cable without a link keeps the system port that had
// its number when it was first looked up: when ports come and go the system renumbers the
// others, and a cable that followed the numbers would check, and program, another cable's
// unit under its own label.
class PortBinding {
public:
    PortBinding() = default;
    // port: "COM3" or a device; device: the path to open as given, empty for COMn.
    PortBinding(QString port, QString device);

    // The device to open now; empty when COMn has nothing behind it. systemPorts is asked
    // only while the cable has neither a link nor a system port yet.
    QString locate(const QString& linkFolder, const std::function<PortMap()>& systemPorts);

private:
    enum class Bound { Nothing, Link, System };
    QString m_port;
    QString m_device;
    int m_number = 0; // n of COMn; 0: a device path
    Bound m_bound = Bound::Nothing;
};
