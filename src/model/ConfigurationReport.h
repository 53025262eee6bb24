#pragma once

#include "DeviceConfig.h"

// The plain-text report of the ten strings: for each its title, its display text and
// its bytes in hexadecimal, lines ended by CR LF. The report's last hex line is left in
// scratch when one is given, as the main window's render buffer expects.
QString configurationReport(const DeviceConfig& config, QByteArray* scratch = nullptr);
