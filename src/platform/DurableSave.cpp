#include "DurableSave.h"

#include <QDir>
#include <QFileInfo>

namespace DurableSave {

std::optional<QString> target(const QString& path, Failure* refusal)
{
    // A link is written through: the file it names is the one replaced, in its own folder.
    const QFileInfo asGiven(path);
    if (!asGiven.isSymLink())
        return path;
    const QString resolved = asGiven.canonicalFilePath();
    if (resolved.isEmpty()) {
        refusal->reason = QStringLiteral("%1 is a link to %2, which does not exist")
                              .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(asGiven.symLinkTarget()));
        return std::nullopt;
    }
    return resolved;
}

} // namespace DurableSave
