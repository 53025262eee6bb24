#pragma once

#include "UploadSession.h"
#include "device/PortMap.h"

#include <QIODevice>
#include <QStringList>
#include <optional>

// Port names on the command line, and the commands that talk to one port.
namespace DeviceCommands {

// "COM14" (any case) through the port numbering, anything else as a device path
// ("ttyUSB0" means /dev/ttyUSB0). The same device named twice is an error.
std::optional<QList<UploadSession::Target>> resolve(const QStringList& specs, const PortMap& map, QString* error);

// The link in folder (/dev/serial/by-id, /dev/serial/by-path) that leads to device; empty when none.
QString linkIn(const QString& folder, const QString& device);

// COM1 to COM16 as the port window numbers them: device, physical socket (by-path name),
// by-id name, free / busy / no permission.
void listPorts(const PortMap& map, bool json, QIODevice& out);

} // namespace DeviceCommands
