/*
 * Reads a whole file into memory only when it is a regular file no larger than limit. Its kind and
 * size are judged with fstat on the descriptor already opened, so the file judged is the file
 * read. Every failure goes through one helper that sets the problem, adds the system's reason when
 * an error number is given, and empties the data.
 */
#include "RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

Read read(const QString& path, qint64 limit)
{
    Read r;
    const auto failed = [&r](Read::Problem problem, int error = 0) {
        r.problem = problem;
        if (error)
            r.reason = QString::fromLocal8Bit(std::strerror(error));
        r.data.clear();
        return r;
    };
    // Non-blocking, so that a pipe without a writer is looked at, not waited on.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return failed(Read::Problem::Unreadable, errno);
    // Closes the descriptor on every return below, the early failures included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failed(Read::Problem::Unreadable, errno);
    if (S_ISDIR(st.st_mode))
        return failed(Read::Problem::Folder);
    if (S_ISFIFO(st.st_mode))
        return failed(Read::Problem::Pipe);
    if (S_ISSOCK(st.st_mode))
        return failed(Read::Problem::Socket);
    if (!S_ISREG(st.st_mode))
        return failed(Read::Problem::Device);
    // The size is checked before any read. A file that grows past limit afterwards is caught by
    // the running total in the loop and told as Grew.
    if (st.st_size > limit) {
        r.size = st.st_size;
        return failed(Read::Problem::TooLarge);
    }
    for (;;) {
        char chunk[65536];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(Read::Problem::Unreadable, errno);
        // A read of 0 is the end of the file, and the data gathered so far is the result.
        if (n == 0)
            return r;
        if (r.data.size() + n > limit)
            return failed(Read::Problem::Grew);
        r.data.append(chunk, n);
    }
}

} // namespace RegularFile
