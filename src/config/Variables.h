#pragma once

#include <QString>

// Program-wide state of the configuration files.
namespace Variables {

// Name part of the file last loaded or saved (demo.ovl); empty at start.
inline QString FileName;
// The file that holds the configuration being edited, or empty. Only a successful load
// or save sets it, so an upload's save never lands in a file holding another configuration.
inline QString ConfigFilePath;

} // namespace Variables
