#pragma once

#include <QString>

namespace UserFolders {

// A temporary folder of this user's own, for when the system names no runtime folder:
// /tmp/tq480vnx-<uid> on POSIX, the user's temporary folder elsewhere.
QString privateTemp();

} // namespace UserFolders
