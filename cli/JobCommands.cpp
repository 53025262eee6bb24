/*
 * Carries out the job actions against the line database. run checks the action and the URL,
 * connects a LineStore, and handles create before the store is prepared the way the other actions
 * need. list, status, export and resolve follow after that step. create checks the name, the
 * target and the configuration, then builds a table job, a serial job or a fixed job before
 * storing it. status prints once, or with --watch redraws every second under the application's
 * event loop until a signal ends it. Every failure goes through say, which writes one prefixed
 * line to err and returns the exit code it was given.
 */
#include "JobCommands.h"

#include "ConfigCommands.h"
#include "FillCommands.h"
#include "LineStore.h"
#include "PortResult.h"
#include "platform/DurableSave.h"
#include "platform/RegularFile.h"
#include "platform/SignalWatcher.h"

#include <QCryptographicHash>
#include <QFileDevice>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

namespace JobCommands {

namespace {

// Returns code so that callers can write "return say(...)". Callers that only want a line printed
// pass 0 and ignore the result.
int say(QIODevice& err, int code, const QString& message)
{
    err.write(QStringLiteral("tq480vnx-cli: %1\n").arg(message).toLocal8Bit());
    return code;
}

// ok ends false for text that is not a whole number or falls outside [min, max], and the returned
// int is only meaningful when ok is true. "  12 " gives 12; "0" with min 1 gives ok false.
int wholeNumber(const QString& text, int min, int max, bool* ok)
{
    const qlonglong n = text.trimmed().toLongLong(ok);
    *ok = *ok && n >= min && n <= max;
    return int(n);
}

// Formats the object from LineStore::status: one summary line, then a line per cable, then the
// rows under way and the rows in doubt.
QString statusText(const QJsonObject& s)
{
    const QJsonObject rows = s.value("rows").toObject();
    // A counted job without a target has no end: its rows are only those done.
    const bool endless = s.value("kind").toString() != QLatin1String("table") && s.value("target").toInt() == 0;
    QString text = QStringLiteral("job %1: %2 good, %3 failed; %4; %5 units in the last hour\n")
                       .arg(s.value("job").toString())
                       .arg(s.value("good").toInt())
                       .arg(s.value("failed").toInt())
                       .arg(endless ? QStringLiteral("rows %1 done, no target").arg(rows.value("done").toInt())
                                    : QStringLiteral("rows %1 done of %2, %3 left")
                                          .arg(rows.value("done").toInt())
                                          .arg(rows.value("total").toInt())
                                          .arg(rows.value("left").toInt()))
                       .arg(s.value("units_per_hour").toInt());
    // A cable is shown by its label, or by its port when the label is empty.
    for (const QJsonValue& v : s.value("cables").toArray()) {
        const QJsonObject c = v.toObject();
        text
            += QStringLiteral("  %1  %2: %3 good, %4 failed, %5 per hour\n")
                   .arg(c.value("station").toString(),
                       c.value("label").toString().isEmpty() ? c.value("port").toString() : c.value("label").toString())
                   .arg(c.value("good").toInt())
                   .arg(c.value("failed").toInt())
                   .arg(c.value("units_per_hour").toInt());
    }
    // cable goes through toVariant so that a number and a string both print.
    const auto rowsOf = [&](const char* key, const QString& words) {
        for (const QJsonValue& v : s.value(QLatin1String(key)).toArray()) {
            const QJsonObject r = v.toObject();
            text += QStringLiteral("  row %1 %2: station %3, cable %4, since %5\n")
                        .arg(r.value("row").toInt())
                        .arg(words, r.value("station").toString(), r.value("cable").toVariant().toString(),
                            r.value("since").toString());
        }
    };
    rowsOf("under_way", QStringLiteral("under way"));
    rowsOf("in_doubt", QStringLiteral("in doubt"));
    return text;
}

// args holds "create", the job's name and the configuration's path, in that order.
int create(LineStore& store, const Request& r, QIODevice& out, QIODevice& err)
{
    if (r.args.size() != 3)
        return say(err, ExitCode::Usage, QStringLiteral("job create takes a job name and a configuration file"));
    if (!r.fill.isEmpty() && !r.serial.isEmpty())
        return say(err, ExitCode::Usage,
            QStringLiteral("job create takes --fill TABLE or --serial FIELD=START[:WIDTH], not both"));
    const QString name = r.args[1];
    const QString path = r.args[2];
    // The 64 is counted in QString units, and a name of spaces alone is refused.
    if (name.trimmed().isEmpty() || name.size() > 64)
        return say(err, ExitCode::Usage, QStringLiteral("a job's name is 1 to 64 characters"));
    LineStore::Job job;
    job.name = name;
    job.file = QFileInfo(path).fileName();
    job.lot = r.lot;
    bool ok = true;
    // The comma expression stores the parsed number in goodTarget and then tests ok. Without
    // --good, goodTarget keeps its default, which the later checks treat as having no target.
    if (!r.good.isEmpty() && !(job.goodTarget = wholeNumber(r.good, 1, 1000000000, &ok), ok))
        return say(
            err, ExitCode::Usage, QStringLiteral("--good takes a whole number from 1 up, not \"%1\"").arg(r.good));
    QString error;
    // The raw bytes are read under a size limit, and both they and their SHA-256 are stored in the
    // job. load parses the same path on its own so that the fill and serial checks can use the
    // configuration.
    const auto bytes = RegularFile::read(path, ConfigCommands::ReadLimit, QStringLiteral("configuration"), &error);
    if (!bytes)
        return say(err, ExitCode::BadConfiguration, QStringLiteral("%1: %2").arg(path, error));
    const ConfigCommands::Loaded loaded = ConfigCommands::load(path);
    if (!loaded.ok)
        return say(err, ExitCode::BadConfiguration, loaded.error);
    job.config = *bytes;
    job.sha256 = QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex());
    QList<QJsonObject> rows;
    if (!r.fill.isEmpty()) {
        QStringList errors;
        // No fault count is asked for; only the messages are printed.
        const auto prepared = FillCommands::prepare(r.fill, loaded.config, &errors);
        if (!prepared) {
            for (const QString& e : errors)
                say(err, 0, e);
            return say(err, ExitCode::BadConfiguration, QStringLiteral("no job was made"));
        }
        job.columns = prepared->fields;
        // Only each row's "values" object is stored; the row number is given by its place in the
        // list.
        for (int row = 1; row <= prepared->table.rowCount(); ++row)
            rows << FillCommands::recordFields(prepared->table, row).value(QStringLiteral("values")).toObject();
        // A target larger than the table is refused. A job with no target passes, since its
        // goodTarget stays at the default.
        if (job.goodTarget > int(rows.size()))
            return say(err, ExitCode::Usage,
                QStringLiteral("--good %1 is more than the table's %2 rows").arg(job.goodTarget).arg(rows.size()));
    } else if (r.serial.isEmpty()) {
        // Neither: every unit gets the configuration's bytes as they are.
        job.fixed = true;
    } else {
        Serial serial;
        if (!parseSerial(r.serial, &serial, &error))
            return say(err, ExitCode::Usage, error);
        // The serial field must be one of the configuration's fields.
        if (!TableFill::fieldNames(loaded.config).contains(serial.field))
            return say(err, ExitCode::BadConfiguration,
                QStringLiteral("%1 has no field {%2} for --serial").arg(path, serial.field));
        job.serialField = serial.field;
        job.serialStart = serial.start;
        job.serialWidth = serial.width;
        job.columns = QStringList { serial.field };
        // The longest value the counter reaches must fit its string as any table value must.
        const int last = job.goodTarget > 0 ? job.goodTarget : 1;
        for (const int row : { 1, last }) {
            FillTable table;
            table.columns = QStringList { serial.field };
            table.rows = { QStringList { job.serialValue(row) } };
            table.rowLines = { 2 };
            const TableFill::Filled filled = TableFill::fill(loaded.config, table, 1);
            if (!filled.ok())
                return say(err, ExitCode::BadConfiguration,
                    QStringLiteral("%1 does not fit: %2").arg(job.serialValue(row), filled.problems.first().text));
        }
    }
    // create prepares the store with true, unlike the other actions, which prepare it with false
    // after connecting.
    if (!store.prepare(true, &error))
        return say(err, ExitCode::Usage, error);
    if (!store.createJob(job, rows, &error))
        return say(err, ExitCode::Usage, error);
    // The summary names the job's kind: serial (with its first value), fixed, or the number of
    // table rows.
    out.write(QStringLiteral("job %1: %2 (SHA-256 %3), %4%5%6\n")
                  .arg(name, job.file, job.sha256,
                      job.isSerial()  ? QStringLiteral("serial %1 from %2").arg(job.serialField, job.serialValue(1))
                          : job.fixed ? QStringLiteral("the same configuration for every unit")
                                      : QStringLiteral("%1 rows of %2").arg(rows.size()).arg(r.fill),
                      job.goodTarget > 0 ? QStringLiteral(", target %1 good").arg(job.goodTarget) : QString(),
                      job.lot.isEmpty() ? QString() : QStringLiteral(", lot %1").arg(job.lot))
                  .toUtf8());
    return ExitCode::Ok;
}

// show prints one status. In JSON it is one compact object. In text on a terminal under --watch
// the screen is cleared first (cursor home, erase below), and on a pipe under --watch a blank line
// separates each refresh.
int status(QCoreApplication& app, LineStore& store, const LineStore::Job& job, const Request& r, QIODevice& out,
    QIODevice& err)
{
    QString error;
    const auto show = [&] {
        const auto s = store.status(job, &error);
        if (!s)
            return false;
        if (r.json)
            out.write(QJsonDocument(*s).toJson(QJsonDocument::Compact) + '\n');
        else
            out.write((r.watch && r.terminal ? QStringLiteral("\x1b[H\x1b[J") : QString()).toUtf8()
                + statusText(*s).toUtf8() + (r.watch && !r.terminal ? "\n" : ""));
        // The standard output's own buffer would hold a refresh until the end when it is a pipe.
        if (auto* file = qobject_cast<QFileDevice*>(&out))
            file->flush();
        return true;
    };
    // A failure on the first print ends the command. Under --watch, later failures are printed and
    // the loop keeps running.
    if (!show())
        return say(err, ExitCode::Usage, error);
    if (!r.watch)
        return ExitCode::Ok;
    // Refreshed every second until interrupted; a lost database is told and tried again.
    QTimer timer;
    timer.setInterval(1000);
    // On a failed refresh the error is printed and, if the store has lost its connection, a
    // reconnect is tried; the next tick shows again either way.
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
        if (!show()) {
            say(err, 0, error);
            if (!store.isConnected())
                store.connect(&error);
        }
    });
    SignalWatcher signals;
    // A signal ends the event loop with ExitCode::Ok, and exec returns that code.
    QObject::connect(&signals, &SignalWatcher::signalled, &app, [&app] { app.exit(ExitCode::Ok); });
    timer.start();
    return app.exec();
}

} // namespace

// --db wins; otherwise the TQ480VNX_DB environment variable is used, which may itself be empty.
QString databaseUrl(const QString& option)
{
    return option.isEmpty() ? qEnvironmentVariable("TQ480VNX_DB") : option;
}

// The field is any non-empty text without '='. START has 1 to 15 digits, so it always fits a
// qint64, and WIDTH has 1 or 2 digits. Without WIDTH, the width is START's digit count including
// leading zeros: "serial=0042" gives width 4, and "serial=1000:6" gives width 6.
bool parseSerial(const QString& text, Serial* serial, QString* error)
{
    static const QRegularExpression form(QStringLiteral("^([^=]+)=(\\d{1,15})(?::(\\d{1,2}))?$"));
    const auto m = form.match(text);
    if (!m.hasMatch()) {
        *error = QStringLiteral("--serial takes FIELD=START[:WIDTH] (serial=1000:6), not \"%1\"").arg(text);
        return false;
    }
    serial->field = m.captured(1);
    serial->start = m.captured(2).toLongLong();
    serial->width = m.captured(3).isEmpty() ? int(m.captured(2).size()) : m.captured(3).toInt();
    return true;
}

// Checks the action, then that a URL is there, then connects. A failed connection exits with
// PortsUnavailable, and every other failure exits with Usage.
int run(QCoreApplication& app, const Request& r, QIODevice& out, QIODevice& err)
{
    const QString action = r.args.value(0);
    static const QStringList actions { "create", "list", "status", "export", "resolve" };
    if (!actions.contains(action))
        return say(err, ExitCode::Usage,
            QStringLiteral("job takes create, list, status, export or resolve (see tq480vnx-cli --help)"));
    if (r.db.isEmpty())
        return say(err, ExitCode::Usage, QStringLiteral("job %1 needs --db URL or TQ480VNX_DB").arg(action));
    LineStore store(r.db);
    QString error;
    if (!store.connect(&error))
        return say(err, ExitCode::PortsUnavailable, error);
    // create returns before the store is prepared with false.
    if (action == QLatin1String("create"))
        return create(store, r, out, err);
    if (!store.prepare(false, &error))
        return say(err, ExitCode::Usage, error);
    if (action == QLatin1String("list")) {
        if (r.args.size() != 1)
            return say(err, ExitCode::Usage, QStringLiteral("job list takes no name"));
        const auto jobs = store.jobs(&error);
        if (!jobs)
            return say(err, ExitCode::Usage, error);
        for (const LineStore::JobLine& j : *jobs) {
            if (r.json)
                out.write(QJsonDocument(
                              QJsonObject { { "v", 1 }, { "job", j.name }, { "file", j.file }, { "created", j.created },
                                  { "rows", j.rows }, { "done", j.done }, { "target", j.goodTarget } })
                              .toJson(QJsonDocument::Compact)
                    + '\n');
            else
                out.write(
                    QStringLiteral("%1  %2  %3 of %4 rows done%5  %6\n")
                        .arg(j.name, j.file)
                        .arg(j.done)
                        .arg(j.rows)
                        .arg(j.goodTarget > 0 ? QStringLiteral(", target %1").arg(j.goodTarget) : QString(), j.created)
                        .toUtf8());
        }
        return ExitCode::Ok;
    }
    // status, export and resolve each take exactly one job name, which must name a stored job.
    if (r.args.size() != 2)
        return say(err, ExitCode::Usage, QStringLiteral("job %1 takes one job name").arg(action));
    const auto job = store.job(r.args[1], &error);
    if (!job)
        return say(err, ExitCode::Usage, error);
    if (action == QLatin1String("status"))
        return status(app, store, *job, r, out, err);
    if (action == QLatin1String("export")) {
        if (r.out.isEmpty())
            return say(err, ExitCode::Usage, QStringLiteral("job export needs --out FILE.jsonl"));
        const auto lines = store.lines(job->id, &error);
        if (!lines)
            return say(err, ExitCode::Usage, error);
        // Each stored line ends with a newline, so the file holds one JSON object per line.
        QByteArray data;
        for (const QByteArray& line : *lines)
            data += line + '\n';
        if (const auto failure = DurableSave::write(r.out, data, {}))
            return say(
                err, ExitCode::RecordIncomplete, QStringLiteral("cannot write %1: %2").arg(r.out, failure->reason));
        // The count goes to err, and nothing is written to out.
        err.write(
            QStringLiteral("%1 units of job %2 written to %3\n").arg(lines->size()).arg(job->name, r.out).toUtf8());
        return ExitCode::Ok;
    }
    bool ok = false;
    // resolve needs a row from 1 to 1000000000 and --as done or free. done passes true to the
    // store; free passes false.
    const int row = wholeNumber(r.row, 1, 1000000000, &ok);
    if (!ok || (r.as != QLatin1String("done") && r.as != QLatin1String("free")))
        return say(err, ExitCode::Usage, QStringLiteral("job resolve takes --row N and --as done or --as free"));
    if (!store.resolve(job->id, row, r.as == QLatin1String("done"), &error))
        return say(err, ExitCode::Usage, error);
    err.write(QStringLiteral("row %1 of job %2 is %3\n").arg(row).arg(job->name, r.as).toUtf8());
    return ExitCode::Ok;
}

} // namespace JobCommands
