/*
 * Builds the text and details of the boxes that report a configuration file that could not be
 * saved or loaded. The save box goes through MessageBox::showDetailed, so a test handler receives
 * it as well.
 */
#include "FileMessages.h"

#include "ui/common/MessageBox.h"

#include <QDir>
#include <QFileInfo>

namespace FileMessages {

void showSaveFailure(const ConfigFile::SaveError& error, const QString& title, const QString& afterwards)
{
    QString details = QStringLiteral("File: %1\nFolder: %2\nReason: %3\n\nAny file of that name was left as it was.")
                          .arg(error.file, error.folder, error.reason);
    if (!afterwards.isEmpty())
        details += QLatin1Char(' ') + afterwards;
    MessageBox::showDetailed(
        QStringLiteral("The configuration could not be saved as '%1'.").arg(error.file), details, title);
}

QString fileDetails(const QString& path)
{
    const QFileInfo info(path);
    // The folder is given with the platform's own separators, such as backslashes on Windows.
    return QStringLiteral("File: %1\nFolder: %2").arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()));
}

} // namespace FileMessages
