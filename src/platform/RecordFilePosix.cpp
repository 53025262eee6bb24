#include "RecordFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a device");
}

// Another writer of the same file waits while this one writes and, where the disk took
// only part of the line, cuts it back.
class Turn {
public:
    explicit Turn(int fd)
        : m_fd(fd)
    {
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
    }
    ~Turn() { ::flock(m_fd, LOCK_UN); }

private:
    int m_fd;
};

} // namespace

const bool RecordFile::TakesTurns = true;

RecordFile::RecordFile() = default;

RecordFile::~RecordFile()
{
    close();
}

bool RecordFile::isOpen() const
{
    return m_fd >= 0;
}

bool RecordFile::open(const QString& path, QString* error)
{
    close();
    const QByteArray native = QFile::encodeName(path);
    const QString folder = QFileInfo(path).absolutePath();
    // Non-blocking, so that a FIFO without a reader is looked at, not waited on; the type
    // is read from the descriptor, so that nothing can be swapped in between.
    // Read as well as written, so that an append can see whether the file ends inside a
    // line; a record the user may only write to is still appended to.
    const int flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(native.constData(), O_RDWR | flags, 0644);
    if (fd < 0 && errno == EACCES)
        fd = ::open(native.constData(), O_WRONLY | flags, 0644);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        if (::stat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            *error = QStringLiteral("it is %1, not a regular file").arg(kindOf(st.st_mode));
        else
            *error = QStringLiteral("%1 (folder %2)").arg(reason(e), folder);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("it is %1, not a regular file").arg(kindOf(st.st_mode));
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    return true;
}

bool RecordFile::append(const QByteArray& bytes, QString* error)
{
    if (m_fd < 0) {
        *error = QStringLiteral("the record is not open");
        return false;
    }
    const Turn turn(m_fd);
    // Where the file ended before this line: a line the disk took only in part is cut back to it.
    struct stat before {};
    const bool known = ::fstat(m_fd, &before) == 0;
    // A file that ends inside a line (a power cut between a write and its sync) would glue
    // this line to the torn one and make both unreadable: the new line starts a line of its own.
    QByteArray line = bytes;
    char last = '\n';
    if (known && before.st_size > 0 && ::pread(m_fd, &last, 1, before.st_size - 1) == 1 && last != '\n')
        line.prepend('\n');
    ssize_t written = 0;
    do
        written = ::write(m_fd, line.constData(), size_t(line.size()));
    while (written < 0 && errno == EINTR);
    int failure = written < 0 ? errno : 0;
    if (written == line.size()) {
        if (::fsync(m_fd) == 0)
            return true;
        failure = errno;
    }
    if (known && written > 0)
        [[maybe_unused]] const int cut = ::ftruncate(m_fd, before.st_size);
    *error = failure ? reason(failure)
                     : QStringLiteral("the file system took only %1 of the line's %2 bytes (is the disk full?)")
                           .arg(written)
                           .arg(line.size());
    return false;
}

void RecordFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
