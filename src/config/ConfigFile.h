#pragma once

#include "model/DeviceConfig.h"
#include "platform/DurableSave.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <optional>

// The configuration file: 8-bit text, one value per line, each value ended by CR LF.
namespace ConfigFile {

inline const QByteArray ProductLine = QByteArrayLiteral("TQ-480-VNX");
inline const QByteArray VersionLine = QByteArrayLiteral("2.1");
inline const QString Extension = QStringLiteral(".ovl");

QByteArray write(const DeviceConfig& config);

struct Damage {
    int line = 0; // 1-based line of the file where the fault lies
    QString what;
};

struct ParseResult {
    enum class Status { Ok, NotConfiguration, Damaged };
    Status status = Status::Ok;
    DeviceConfig config; // complete only when status is Ok; titles are left empty
    bool laterVersion = false; // written by a later version of the program
    bool endedAfterStrings = false; // the last three values were missing
    Damage damage;
};

// Reads and checks a whole file before anything is applied.
ParseResult parse(const QByteArray& data);

struct LoadResult {
    enum class Status { Ok, Missing, Unreadable, NotConfiguration, Damaged };
    Status status = Status::Ok;
    QString reason; // why an existing file could not be read
    DeviceConfig config; // complete only when status is Ok; titles are left empty
    bool laterVersion = false;
    bool endedAfterStrings = false;
    Damage damage; // where and what, when damaged
};

// Reads the file at path and checks it as parse does.
LoadResult load(const QString& path);

struct SaveError {
    QString file; // name part of the path (demo.ovl)
    QString folder; // the folder it was to go into, as the system writes paths
    QString reason; // the system's
};

// Writes the file whole or not at all (DurableSave): a link is written through, a
// read-only file or another user's is refused. On failure any old file is as it was.
std::optional<SaveError> save(const QString& path, const DeviceConfig& config);

// Whether save refuses path as read-only (the file, or the one its link names); false
// for a file that is not there.
bool isReadOnly(const QString& path);

// The steps of a save at which a test can make the system fail (a full disk, a failing
// flush); the hook returns the error number to fail with, or 0. Null: no faults.
using SaveStep = DurableSave::Step;
void setSaveFault(std::function<int(SaveStep)> fault);

// The folder of configuration files, ending in a separator: storedStrings below the
// working directory, or below the home folder when the working directory cannot take it.
QString ConfigFolder();
// The same choice for a given working directory and home folder.
QString ConfigFolder(const QString& workingDir, const QString& home);

// Names in the folder that end in ".ovl" (first occurrence, exact case), without it, sorted.
QStringList configNames(const QString& folder);

// Why a typed configuration name cannot be used, or an empty text when it can.
QString nameProblem(const QString& name);

// The name a typed text stands for: a trailing ".ovl" (any case) is the extension that
// the save adds anyway.
QString typedName(const QString& typed);

} // namespace ConfigFile
