#pragma once

#include "LineStore.h"
#include "model/DeviceConfig.h"

#include <QIODevice>
#include <QList>
#include <QString>
#include <optional>

// What station --job needs before its first unit: the job and its configuration from the
// line database, and this station's rows left in doubt by its last run settled from its
// local record (ok: done; failed or interrupted: free; no line: free, and its cable starts
// as needing a power cycle, for the unit may still be on it). Done before the station runs,
// on a connection of its own that it closes again.
namespace LineStation {

struct Opened {
    LineStore::Job job;
    DeviceConfig config;
    QList<int> heldCables; // cables whose unit no one knows the end of
    QStringList notes; // what was settled, to tell
};

// code: the exit code when nothing is returned; error: why.
std::optional<Opened> open(const QString& url, const QString& jobName, const QString& station,
    const QString& recordPath, int* code, QString* error);

// The words of a cable held so.
QString heldText();

} // namespace LineStation
