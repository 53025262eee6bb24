/*
 * Wraps read(path, limit) so that every caller words a refusal the same way, naming what the file
 * was to be. It returns the data only when the problem is None.
 */
#include "RegularFile.h"

#include <QFileInfo>

namespace RegularFile {

std::optional<QByteArray> read(const QString& path, qint64 limit, const QString& what, QString* refusal)
{
    using Problem = Read::Problem;
    Read r = read(path, limit);
    switch (r.problem) {
    case Problem::None:
        return std::move(r.data);
    // A path that exists, or a link whose target is gone, gets the system's reason; only a path
    // that names nothing is said not to exist.
    case Problem::Unreadable:
        *refusal = QFileInfo::exists(path) || QFileInfo(path).isSymLink()
            ? QStringLiteral("cannot be read: %1").arg(r.reason)
            : QStringLiteral("the %1 does not exist").arg(what);
        break;
    case Problem::Folder:
        *refusal = QStringLiteral("this is a folder, not a %1").arg(what);
        break;
    case Problem::Pipe:
    case Problem::Socket:
    case Problem::Device:
        *refusal = QStringLiteral("this is a %1, not a %2: only regular files are read")
                       .arg(r.problem == Problem::Pipe ? QStringLiteral("pipe")
                               : r.problem == Problem::Socket ? QStringLiteral("socket")
                                                              : QStringLiteral("device"),
                           what);
        break;
    // The limit is shown in whole KiB, rounded down: 65536 reads as 64 KiB, and a limit below 1024
    // reads as 0.
    case Problem::TooLarge:
        *refusal = QStringLiteral("%1 bytes is more than a %2 can be (files above %3 KiB are not read)")
                       .arg(r.size)
                       .arg(what)
                       .arg(limit / 1024);
        break;
    case Problem::Grew:
        *refusal = QStringLiteral("the file grew past %1 KiB while being read").arg(limit / 1024);
        break;
    }
    return std::nullopt;
}

} // namespace RegularFile
