#include "DurableSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DurableSave {

const bool SyncsFolder = true;

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

namespace {

int injected(const Fault& fault, Step step)
{
    return fault ? fault(step) : 0;
}

// A name short enough for any folder: the target's own name may already fill the limit,
// so the temporary name never grows from it.
QByteArray temporaryName(const QByteArray& folder)
{
    const quint64 r = QRandomGenerator::global()->generate64();
    return folder + "/.tq480vnx-" + QByteArray::number(r & 0xffffffffffULL, 36) + ".tmp";
}

} // namespace

std::optional<Failure> write(const QString& path, const QByteArray& data, const Fault& fault)
{
    Failure refusal;
    const std::optional<QString> resolved = DurableSave::target(path, &refusal);
    if (!resolved)
        return refusal;
    const QString& target = *resolved;
    const QByteArray native = QFile::encodeName(target);
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());

    struct stat old {};
    const bool replacing = ::stat(native.constData(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode))
        return Failure { reason(EISDIR) };
    // Root may write anything: the file's own mode says whether it is meant to change.
    if (replacing && (old.st_mode & 0222) == 0)
        return Failure { QStringLiteral("the file is read-only") };
    if (replacing && ::access(native.constData(), W_OK) != 0)
        return Failure { errno == EACCES ? QStringLiteral("the file is read-only") : reason(errno) };

    int error = injected(fault, Step::Create);
    if (error)
        return Failure { reason(error) };
    QByteArray temp;
    int fd = -1;
    // A new file takes the mode the user's mask gives it: the kernel applies the mask to
    // 0666 here, and nothing changes the mask of the whole process.
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        temp = temporaryName(folder);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return Failure { reason(errno) };
    }
    if (fd < 0)
        return Failure { reason(EEXIST) };
    const auto fail = [&](int e) {
        ::close(fd);
        ::unlink(temp.constData());
        return Failure { reason(e) };
    };
    if (replacing) {
        // The replacement keeps the old file's owner, or the file is left to its owner.
        if (old.st_uid != ::geteuid() && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            ::close(fd);
            ::unlink(temp.constData());
            return Failure { QStringLiteral("the file belongs to another user, and a saved copy would belong to you; "
                                            "it is left as it is") };
        }
        // Its group too where the user may give it (a shared folder's group, say).
        if (old.st_gid != ::getegid())
            [[maybe_unused]] const int kept = ::fchown(fd, uid_t(-1), old.st_gid);
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            return fail(errno);
    }
    for (qsizetype done = 0; done < data.size();) {
        if ((error = injected(fault, Step::Write)))
            return fail(error);
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        done += n;
    }
    // A full disk can show only here, when the data reaches it.
    if ((error = injected(fault, Step::Flush)) || (::fsync(fd) != 0 && (error = errno)))
        return fail(error);
    if (::close(fd) != 0) {
        error = errno;
        ::unlink(temp.constData());
        return Failure { reason(error) };
    }
    if ((error = injected(fault, Step::Rename)) || (::rename(temp.constData(), native.constData()) != 0 && (error = errno))) {
        ::unlink(temp.constData());
        return Failure { reason(error) };
    }
    // The rename itself is kept once the folder is on the disk.
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

} // namespace DurableSave
