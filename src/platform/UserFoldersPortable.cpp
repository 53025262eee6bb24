#include "UserFolders.h"

#include <QDir>

namespace UserFolders {

QString privateTemp()
{
    // On Windows and macOS the temporary folder is the user's own already.
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    return QDir::tempPath() + QStringLiteral("/tq480vnx") + (user.isEmpty() ? QString() : QLatin1Char('-') + user);
}

} // namespace UserFolders
