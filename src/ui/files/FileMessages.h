#pragma once

#include "config/ConfigFile.h"

#include <QString>

// The boxes that report a configuration file that could not be written or read: the
// text says what happened, the details name the file, its folder and the system's reason.
namespace FileMessages {

// afterwards: what happens next, when more happens than the old file being kept.
void showSaveFailure(const ConfigFile::SaveError& error, const QString& title, const QString& afterwards = QString());

// Where the file named in a load's box lies.
QString fileDetails(const QString& path);

} // namespace FileMessages
