/*
 * Opens a station's work on a job kept in a PostgreSQL database through LineStore. It connects and
 * prepares, loads the job, checks its stored configuration against the SHA-256 hash, parses it,
 * and takes the station's lock. It then settles rows that the station's previous run left held. A
 * unit whose end line appears in the local production record is committed with that result; any
 * other unit is released, and its cable is reported as possibly still holding a unit. Errors and
 * the exit code are returned through out-parameters.
 */
#include "LineStation.h"

#include "PortResult.h"
#include "config/ConfigFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <libpq-fe.h>

namespace LineStation {

QString heldText()
{
    return QStringLiteral("a unit of the last run may still be on this cable (its end is not in the record); take it "
                          "off, or power it off and on");
}

// Parses the connection string with libpq, in either keyword or URL form. A string libpq cannot
// parse counts as holding no password.
bool holdsPassword(const QString& url)
{
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.toUtf8().constData(), &message);
    if (!options) {
        PQfreemem(message);
        return false;
    }
    bool held = false;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        held = held || (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val);
    PQconninfoFree(options);
    return held;
}

std::optional<QList<LineStore::JobLine>> jobs(const QString& url, QString* error)
{
    // Connects and prepares the same way open does before listing the jobs.
    LineStore store(url);
    if (!store.connect(error) || !store.prepare(false, error))
        return std::nullopt;
    return store.jobs(error);
}

std::optional<Opened> open(const QString& url, const QString& jobName, const QString& station,
    const QString& recordPath, int* code, QString* error, const QString& nameSetting)
{
    *code = ExitCode::Usage;
    LineStore store(url);
    if (!store.connect(error)) {
        *code = ExitCode::PortsUnavailable;
        return std::nullopt;
    }
    if (!store.prepare(false, error))
        return std::nullopt;
    const auto job = store.job(jobName, error);
    if (!job)
        return std::nullopt;
    Opened opened;
    opened.job = *job;
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(job->config, QCryptographicHash::Sha256).toHex());
    const ConfigFile::ParseResult parsed = ConfigFile::parse(job->config);
    // Both the hash and the parse must pass, or the job's configuration is not used.
    if (sha != job->sha256 || parsed.status != ConfigFile::ParseResult::Status::Ok) {
        *code = ExitCode::BadConfiguration;
        *error = QStringLiteral("the configuration of job %1 is damaged in the database").arg(jobName);
        return std::nullopt;
    }
    opened.config = parsed.config;

    bool got = false;
    if (!store.lockStation(job->id, station, &got, error))
        return std::nullopt;
    // The lock was refused rather than failing, which means another station holds this name for
    // the job.
    if (!got) {
        *error = QStringLiteral("another station named %1 works job %2: give each station its own %3")
                     .arg(station, jobName, nameSetting);
        return std::nullopt;
    }
    const auto held = store.heldBy(job->id, station, error);
    if (!held)
        return std::nullopt;
    // Nothing was held, so there is nothing to settle and the record is not read.
    if (held->isEmpty())
        return opened;
    // The ends of this station's last units, by unit id, from its own record.
    QHash<QString, QJsonObject> ends;
    // A symlink with no target is not taken as "no record": opening it fails and stops with an
    // error.
    if (!recordPath.isEmpty() && (QFileInfo::exists(recordPath) || QFileInfo(recordPath).isSymLink())) {
        QFile file(recordPath);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the production record %1: %2").arg(recordPath, file.errorString());
            return std::nullopt;
        }
        // Line by line, as the station reads its record: a record kept for years costs its
        // longest line, not its size; a line torn by a power cut is no unit's end.
        while (!file.atEnd()) {
            const QByteArray text = file.readLine();
            // A last line without its newline is skipped. So is any line without "unit_id", before
            // it is parsed as JSON.
            if (!text.endsWith('\n') || !text.contains("\"unit_id\""))
                continue;
            const QJsonObject line = QJsonDocument::fromJson(text).object();
            // Lines of a kind (a unit's start, a removal) are no unit's end.
            if (!line.contains(QStringLiteral("kind")) && line.value(QStringLiteral("job")).toString() == jobName)
                ends.insert(line.value(QStringLiteral("unit_id")).toString(), line);
        }
    }
    for (const LineStore::Held& h : *held) {
        // A unit without an end line gives an empty object.
        const QJsonObject line = ends.value(h.unitId);
        const bool ok = line.value(QStringLiteral("result")).toString() == QLatin1String("ok");
        // Commits with the record's result when an end line exists, and releases the row
        // otherwise. The first failure stops open with *error already set.
        if (!line.isEmpty() ? !store.commit(job->id, h.row, h.unitId, ok, line, error)
                            : !store.release(job->id, h.row, h.unitId, error))
            return std::nullopt;
        // Only a released unit with a known cable is reported, since no end line means it may
        // still be on that cable.
        if (line.isEmpty() && h.cable >= 0)
            opened.heldCables << h.cable;
        opened.notes << QStringLiteral("row %1 of job %2, in doubt since the last run: %3")
                            .arg(h.row)
                            .arg(jobName,
                                line.isEmpty() ? QStringLiteral("no line in the record, free again")
                                    : ok       ? QStringLiteral("done (the record has it ok)")
                                               : QStringLiteral("free again (the record has it %1)")
                                               .arg(line.value(QStringLiteral("result")).toString()));
    }
    return opened;
}

} // namespace LineStation
