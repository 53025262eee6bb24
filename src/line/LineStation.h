#pragma once

#include "LineStore.h"
#include "model/DeviceConfig.h"

#include <QIODevice>
#include <QList>
#include <QString>
#include <optional>

// What a station of the line needs before its first unit (station --job, and the production
// window with a job): the job and its configuration from the line database, and this
// station's rows left in doubt by its last run settled from its local record (ok: done;
// failed or interrupted: free; no line: free, and its cable starts as needing a power cycle,
// for the unit may still be on it). Done before the station runs, on a connection of its own
// that it closes again. Every call waits on the network: the window calls it off its thread.
namespace LineStation {

struct Opened {
    LineStore::Job job;
    DeviceConfig config;
    QList<int> heldCables; // cables whose unit no one knows the end of
    QStringList notes; // what was settled, to tell
};

// code: the exit code when nothing is returned; error: why. nameSetting: where the user
// names the station, for the words of a name taken.
std::optional<Opened> open(const QString& url, const QString& jobName, const QString& station,
    const QString& recordPath, int* code, QString* error, const QString& nameSetting = QStringLiteral("--station"));

// The words of a cable held so.
QString heldText();

// Whether a connection string or URL carries a password (which belongs in ~/.pgpass).
bool holdsPassword(const QString& url);

// The jobs of the line database, for a station to choose from; nothing, and why, when the
// database cannot be read.
std::optional<QList<LineStore::JobLine>> jobs(const QString& url, QString* error);

} // namespace LineStation
