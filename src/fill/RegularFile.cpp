/*
 * Reads a file chosen by the user into memory only when it is a regular file of at most limit
 * bytes, and otherwise puts the reason in *refusal and returns nothing. On Unix it opens the path
 * non-blocking and judges type and size with fstat on that same descriptor. It then reads in 64
 * KiB chunks and checks the limit again as bytes arrive. Elsewhere it checks through QFileInfo and
 * reads at most limit + 1 bytes. *refusal must be empty on entry: the Unix read loop runs only
 * while it is empty.
 */
#include "RegularFile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace RegularFile {

std::optional<QByteArray> read(const QString& path, qint64 limit, const QString& what, QString* refusal)
{
#ifdef Q_OS_UNIX
    // Non-blocking, so that a pipe without a writer is looked at, not waited on.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *refusal = errno == ENOENT
            ? QStringLiteral("the %1 does not exist").arg(what)
            : QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    // fstat on the open descriptor, not stat on the path, so the type and size judged belong to
    // the file actually opened.
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        *refusal = QString::fromLocal8Bit(std::strerror(errno));
    else if (S_ISDIR(st.st_mode))
        *refusal = QStringLiteral("this is a folder, not a %1").arg(what);
    else if (!S_ISREG(st.st_mode))
        *refusal = QStringLiteral("this is a %1, not a %2: only regular files are read")
                       .arg(S_ISFIFO(st.st_mode)      ? QStringLiteral("pipe")
                               : S_ISSOCK(st.st_mode) ? QStringLiteral("socket")
                                                      : QStringLiteral("device"),
                           what);
    else if (st.st_size > limit)
        *refusal = QStringLiteral("%1 bytes is more than a %2 may be (files above %3 KiB are not read)")
                       .arg(qint64(st.st_size))
                       .arg(what)
                       .arg(limit / 1024);
    QByteArray data;
    // A refusal set above skips the loop entirely, but the descriptor is still closed below. Each
    // pass appends a chunk, ends at end of file, or sets a refusal.
    while (refusal->isEmpty()) {
        char chunk[65536];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is retried rather than taken as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            *refusal = QString::fromLocal8Bit(std::strerror(errno));
        else if (n == 0)
            break;
        else if (data.size() + n > limit)
            *refusal = QStringLiteral("the file grew past %1 KiB while being read").arg(limit / 1024);
        else
            data.append(chunk, n);
    }
    ::close(fd);
    if (!refusal->isEmpty())
        return std::nullopt;
    return data;
#else
    const QFileInfo info(path);
    if (!info.exists()) {
        *refusal = QStringLiteral("the %1 does not exist").arg(what);
        return std::nullopt;
    }
    if (!info.isFile()) {
        *refusal = QStringLiteral("only regular files are read");
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *refusal = file.errorString();
        return std::nullopt;
    }
    // One byte past the limit tells a file of exactly limit bytes, which is accepted, from a
    // longer one, which is refused, without reading the rest.
    QByteArray data = file.read(limit + 1);
    if (data.size() > limit) {
        *refusal = QStringLiteral("files above %1 KiB are not read").arg(limit / 1024);
        return std::nullopt;
    }
    return data;
#endif
}

} // namespace RegularFile
