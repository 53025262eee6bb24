#pragma once

#include "ui/Program.h"
#include "device/PortMap.h"
#include "device/QtSerialControl.h"

#include <memory>

// The program's services on real serial ports numbered only by the links in one port
// folder, as the simulator registers itself there.
inline Program::Services folderPortServices(const QString& folder)
{
    auto ports = std::make_shared<PortMap>();
    auto resolver = [ports](int n) { return ports->device(n); };
    Program::Services s;
    s.port = std::make_unique<QtSerialControl>(resolver);
    s.probe = std::make_unique<QtSerialControl>(resolver);
    s.refreshPorts = [ports, folder] { *ports = PortMap::build(folder, {}); };
    s.describePort = [ports](int n) { return ports->description(n); };
    s.portDevice = [ports](int n) { return ports->device(n); };
    return s;
}
