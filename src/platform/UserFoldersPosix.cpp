/*
 * Names the per-user temporary folder after the user's numeric id; nothing here creates it.
 */
#include "UserFolders.h"

#include <unistd.h>

namespace UserFolders {

QString privateTemp()
{
    return QStringLiteral("/tmp/tq480vnx-%1").arg(::getuid());
}

} // namespace UserFolders
