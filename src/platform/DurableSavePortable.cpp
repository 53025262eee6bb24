/*
 * Saves a file through QSaveFile, which writes to a temporary file and puts it in the target's
 * place only on commit. write() resolves a link to the file it names and refuses a folder or a
 * read-only file. Each step then runs behind the test hook, which can fail it with an error
 * number.
 */
#include "DurableSave.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>

namespace DurableSave {

// QSaveFile flushes the file before its rename but offers no sync of the folder: a power
// cut right after a save may bring back the old file (never a torn one).
const bool SyncsFolder = false;

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::optional<Failure> write(const QString& path, const QByteArray& data, const Fault& fault)
{
    Failure refusal;
    const std::optional<QString> resolved = DurableSave::target(path, &refusal);
    if (!resolved)
        return refusal;
    const QString& target = *resolved;
    const QFileInfo old(target);
    if (old.isDir())
        return Failure { QStringLiteral("Is a directory") };
    // A file with no write bit in its mode is refused even where the process could write it
    // anyway, as root can; isWritable() then catches a file this user may not write.
    if (old.exists()
        && !(old.permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther)))
        return Failure { QStringLiteral("the file is read-only") };
    if (old.exists() && !old.isWritable())
        return Failure { QStringLiteral("the file is read-only") };

    QSaveFile file(target);
    const auto injected = [&](Step step) { return fault ? fault(step) : 0; };
    const auto failed = [&](const QString& why) {
        file.cancelWriting();
        return Failure { why };
    };
    // A fault at Create comes before open, so there is no writing to cancel yet.
    if (const int error = injected(Step::Create))
        return Failure { reason(error) };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(file.errorString());
    if (const int error = injected(Step::Write))
        return failed(reason(error));
    if (file.write(data) != data.size())
        return failed(file.errorString());
    if (const int error = injected(Step::Flush))
        return failed(reason(error));
    if (!file.flush())
        return failed(file.errorString());
    if (const int error = injected(Step::Rename))
        return failed(reason(error));
    if (!file.commit())
        return Failure { file.errorString() };
    return std::nullopt;
}

} // namespace DurableSave
