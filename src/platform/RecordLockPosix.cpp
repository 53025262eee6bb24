#include "RecordLock.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

RecordLock::RecordLock() = default;

RecordLock::~RecordLock()
{
    unlock();
}

bool RecordLock::isLocked() const
{
    return m_fd >= 0;
}

RecordLock::Result RecordLock::lock(const QString& recordPath, QString* holder)
{
    unlock();
    const QByteArray path = QFile::encodeName(lockPath(recordPath));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        *holder
            = QStringLiteral("%1 (folder %2)")
                  .arg(QString::fromLocal8Bit(std::strerror(errno)), QFileInfo(lockPath(recordPath)).absolutePath());
        return Result::Failed;
    }
    // flock() belongs to the open file, not to the process's other descriptors of the same
    // file: the record's own turn-taking never lets it go.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        char buf[256] = {};
        const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
        ::close(fd);
        if (e != EWOULDBLOCK) {
            *holder = QString::fromLocal8Bit(std::strerror(e));
            return Result::Failed;
        }
        const QStringList words = QString::fromUtf8(buf, n > 0 ? int(n) : 0).split(u'\n');
        *holder = holderWords(words.value(0).toLongLong(), words.value(1));
        return Result::Held;
    }
    const QByteArray who = QByteArray::number(qint64(::getpid())) + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    // Held all the same when this fails; only the words for a second station are missing.
    [[maybe_unused]] const bool told
        = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, who.constData(), size_t(who.size()), 0) == who.size();
    m_fd = fd;
    return Result::Locked;
}

void RecordLock::unlock()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
