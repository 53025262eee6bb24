#pragma once

#include "model/DeviceConfig.h"

#include <QByteArray>
#include <QStringList>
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

// Writes the file so that it is replaced only once complete and flushed; an error
// leaves any old file as it was. Returns the reason on failure.
std::optional<QString> save(const QString& path, const DeviceConfig& config);

// The folder of configuration files below the working directory, ending in a separator.
QString ConfigFolder();

// Names in the folder that end in ".ovl" (first occurrence, exact case), without it, sorted.
QStringList configNames(const QString& folder);

// Why a typed configuration name cannot be used, or an empty text when it can.
QString nameProblem(const QString& name);

} // namespace ConfigFile
