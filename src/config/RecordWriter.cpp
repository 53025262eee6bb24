#include "RecordWriter.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

RecordWriter::~RecordWriter()
{
    close();
}

bool RecordWriter::open(const QString& path, QString* error)
{
    close();
    m_path = path;
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        *error = QStringLiteral("%1 (folder %2)").arg(reason(errno), QFileInfo(path).absolutePath());
        return false;
    }
    return true;
}

bool RecordWriter::append(const QJsonObject& line, QString* error)
{
    if (m_fd < 0) {
        *error = QStringLiteral("the record is not open");
        return false;
    }
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    // Where the file ended before this line: a line the disk took only in part is cut back to it.
    struct stat before {};
    const bool regular = ::fstat(m_fd, &before) == 0 && S_ISREG(before.st_mode);
    ssize_t written = 0;
    do
        written = ::write(m_fd, bytes.constData(), size_t(bytes.size()));
    while (written < 0 && errno == EINTR);
    int failure = written < 0 ? errno : 0;
    if (written == bytes.size()) {
        // A device that keeps nothing (/dev/null) cannot be synced, and has nothing to lose.
        if (::fsync(m_fd) == 0 || errno == EINVAL || errno == EROFS)
            return true;
        failure = errno;
    }
    if (regular && written > 0)
        [[maybe_unused]] const int cut = ::ftruncate(m_fd, before.st_size);
    *error = failure ? reason(failure)
                     : QStringLiteral("the file system took only %1 of the line's %2 bytes (is the disk full?)")
                           .arg(written)
                           .arg(bytes.size());
    return false;
}

void RecordWriter::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
