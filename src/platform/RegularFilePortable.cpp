#include "RegularFile.h"

#include "FileKind.h"

#include <QFile>
#include <QFileInfo>

namespace RegularFile {

Read read(const QString& path, qint64 limit)
{
    Read r;
    const QFileInfo info(path);
    // Looked at before the file is opened: between the look and the open another file
    // could take its place, which the POSIX build rules out and this one cannot.
    if (info.isDir()) {
        r.problem = Read::Problem::Folder;
        return r;
    }
    if (const QString kind = FileKind::of(path); !kind.isEmpty()) {
        r.problem = kind == QLatin1String("a FIFO") ? Read::Problem::Pipe
            : kind == QLatin1String("a socket")     ? Read::Problem::Socket
                                                    : Read::Problem::Device;
        return r;
    }
    if (info.size() > limit) {
        r.problem = Read::Problem::TooLarge;
        r.size = info.size();
        return r;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.problem = Read::Problem::Unreadable;
        r.reason = file.errorString();
        return r;
    }
    r.data = file.read(limit + 1);
    if (r.data.size() > limit) {
        r.problem = Read::Problem::Grew;
        r.data.clear();
    }
    return r;
}

} // namespace RegularFile
