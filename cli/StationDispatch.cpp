// The production station and the line's jobs.
#include "CliSupport.h"
#include "DeviceCommands.h"
#include "Dispatch.h"
#include "JobCommands.h"
#include "LineStation.h"
#include "LineWorkSource.h"
#include "OutputWriter.h"
#include "StationConsole.h"
#include "StreamWriter.h"
#include "platform/Console.h"
#include "platform/SignalWatcher.h"
#include "station/PortResult.h"
#include "station/SerialWorkSource.h"
#include "station/Station.h"
#include "station/TableWorkSource.h"

#include <QFileInfo>
#include <QSysInfo>
#include <functional>
#include <memory>

using namespace Cli;

namespace {

// "--settle 3213=done" (a table's row) or "--settle 001003=done" (a serial value): the key
// of a unit in doubt and what a person says became of it.
std::optional<std::pair<QString, bool>> settlement(const QString& text, bool serial)
{
    const QStringList parts = text.split(u'=');
    if (parts.size() != 2 || (parts[1] != QLatin1String("done") && parts[1] != QLatin1String("redo")))
        return std::nullopt;
    QString key;
    if (serial) {
        if (const auto n = SerialWorkSource::number(parts[0]))
            key = QString::number(*n);
    } else {
        bool number = false;
        const int row = parts[0].toInt(&number);
        if (number && row >= 1)
            key = QString::number(row);
    }
    if (key.isEmpty())
        return std::nullopt;
    return std::pair { key, parts[1] == QLatin1String("done") };
}

// What a station's units in doubt are known by: a table's row, or a serial value.
struct DoubtKeys {
    QString thing; // "row", "value"
    // The key a unit's start line is settled by; empty when its work is not the source's.
    std::function<QString(const QJsonObject& start)> key;
    // "row 3", "serial 001003"
    std::function<QString(const QJsonObject& start)> name;
};

QString doubtWords(const StationJournal::Doubt& d, const QString& name)
{
    const QString on = d.host.isEmpty() || d.host == QSysInfo::machineHostName()
        ? d.cable
        : QStringLiteral("%1 of %2").arg(d.cable, d.host);
    return QStringLiteral("%1 was on %2 when the station stopped; its end is not in the record")
        .arg(name.isEmpty() ? QStringLiteral("a unit") : name, on);
}

QString doubtWords(const StationJournal::Doubt& d)
{
    const int row = d.start.value(QStringLiteral("row")).toInt();
    return doubtWords(d, row > 0 ? QStringLiteral("row %1").arg(row) : QString());
}

// The settlements a person gave, written as the units' missing ends, then the units still in
// doubt refused: only a person knows what such a unit got. -1 when the station may start.
int settleDoubts(Station& station, const QList<std::pair<QString, bool>>& settlements, const DoubtKeys& keys,
    const QString& record, OutputWriter& writer)
{
    QString error;
    for (const auto& [key, done] : settlements) {
        const QList<StationJournal::Doubt> doubts = station.inDoubt();
        int index = -1;
        for (int i = 0; i < doubts.size() && index < 0; ++i)
            if (keys.key(doubts[i].start) == key)
                index = i;
        if (index < 0)
            return usage(QStringLiteral("%1 %2 is not in doubt in the record %3").arg(keys.thing, key, record));
        const QString name = keys.name(doubts[index].start);
        if (!station.settle(index, done, &error))
            return fail(ExitCode::RecordIncomplete,
                QStringLiteral("the production record %1 did not take the settlement of %2: %3; nothing was sent")
                    .arg(record, name, error));
        writer.note(QStringLiteral("%1 settled: %2").arg(name, done ? "done" : "to be done again"));
    }
    QStringList unsettled;
    QStringList keysInDoubt;
    for (const StationJournal::Doubt& d : station.inDoubt()) {
        const QString key = keys.key(d.start);
        if (!key.isEmpty()) {
            unsettled << doubtWords(d, keys.name(d.start));
            keysInDoubt << keys.name(d.start).section(u' ', -1);
        }
    }
    if (unsettled.isEmpty())
        return -1;
    for (const QString& words : std::as_const(unsettled))
        stdErr().write(QStringLiteral("tq480vnx-cli: %1\n").arg(words).toLocal8Bit());
    return fail(ExitCode::Usage,
        QStringLiteral("settle %1 first: --settle %2=done when the unit is good, --settle %2=redo to program the %3 "
                       "again; nothing was sent")
            .arg(keysInDoubt.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"), keysInDoubt.first(),
                keys.thing));
}

} // namespace

namespace Dispatch {

int station(const Invocation& run)
{
    QCoreApplication& app = run.app;
    const QCommandLineParser& parser = run.parser;
    const CliOptions& o = run.options;
    const QStringList& files = run.files;
    const QStringList& portSpecs = run.portSpecs;
    const int timeoutMs = run.timeoutMs;
    Station::Options options;
    options.timeoutMs = timeoutMs;
    QString error;
    if (!bounded(parser, o.poll, 10, MaxPollMs, &options.pollMs, &error)
        || !bounded(parser, o.answer, 50, 3000, &options.answerMs, &error)
        || (parser.isSet(o.maxUnits) && !bounded(parser, o.maxUnits, 1, MaxUnits, &options.maxUnits, &error))
        || (parser.isSet(o.good) && !bounded(parser, o.good, 1, MaxUnits, &options.goodTarget, &error)))
        return usage(error);
    if (parser.isSet(o.lot)) {
        options.lot = parser.value(o.lot);
        if (!printableWords(QStringLiteral("--lot"), options.lot, &error))
            return usage(error);
    }
    if (parser.isSet(o.operatorName)) {
        options.operatorName = parser.value(o.operatorName);
        if (!printableWords(QStringLiteral("--operator"), options.operatorName, &error))
            return usage(error);
    }
    // "Bay 1=COM13": the cable's label, then the port.
    QStringList specs;
    QStringList labels;
    for (const QString& spec : portSpecs) {
        const qsizetype eq = spec.indexOf(u'=');
        labels << (eq < 0 ? QString() : spec.left(eq));
        specs << (eq < 0 ? spec : spec.mid(eq + 1));
        if (eq >= 0 && !printableWords(QStringLiteral("a --port label"), labels.last(), &error))
            return usage(error);
    }
    int code = 0;
    // With a job of the line database, the job holds the configuration and the rows.
    std::optional<LineStation::Opened> lineJob;
    const QString lineUrl = JobCommands::databaseUrl(parser.value(o.db));
    const QString stationName = parser.isSet(o.stationName) ? parser.value(o.stationName) : QSysInfo::machineHostName();
    std::optional<ProgrammingInput> input;
    if (parser.isSet(o.fill) && parser.isSet(o.serial))
        return usage(QStringLiteral("station takes --fill TABLE or --serial FIELD=START[:WIDTH], not both"));
    std::optional<JobCommands::Serial> serial;
    if (parser.isSet(o.serial)) {
        serial.emplace();
        if (!JobCommands::parseSerial(parser.value(o.serial), &*serial, &error))
            return usage(error);
    }
    if (parser.isSet(o.job)) {
        if (!files.isEmpty() || parser.isSet(o.fill) || parser.isSet(o.serial))
            return usage(QStringLiteral(
                "station --job takes no configuration file, no --fill and no --serial: the job holds them"));
        if (lineUrl.isEmpty())
            return usage(QStringLiteral("station --job needs --db URL or TQ480VNX_DB"));
        if (specs.isEmpty())
            return usage(QStringLiteral("station needs at least one --port"));
        if (!printableWords(QStringLiteral("--station"), stationName, &error))
            return usage(error);
        const auto targets = DeviceCommands::resolve(specs, PortMap::fromSystem(), &error);
        if (!targets)
            return usage(error);
        lineJob = LineStation::open(lineUrl, parser.value(o.job), stationName, parser.value(o.record), &code, &error);
        if (!lineJob)
            return fail(code, error + QStringLiteral("; nothing was sent"));
        ConfigCommands::Loaded loaded;
        loaded.ok = true;
        loaded.config = lineJob->config;
        input = ProgrammingInput { *targets, loaded };
    } else if (parser.isSet(o.db) || parser.isSet(o.stationName)) {
        return usage(QStringLiteral("--db and --station are for station --job"));
    } else {
        input = programmingInput(QStringLiteral("station"), files, specs, &code);
    }
    if (!input)
        return code;
    for (int i = 0; i < input->targets.size(); ++i) {
        const UploadSession::Target& t = input->targets[i];
        // COMn is looked up at every open, so that a link that appears later claims its number.
        const bool numbered = t.name.startsWith(QLatin1String("COM"));
        options.cables << Station::Cable { labels.value(i), t.name, numbered ? QString() : t.device };
    }

    // As for upload: declared first so that they go last and let out what is still queued.
    StreamWriter out(Console::Output);
    StreamWriter err(Console::Error);
    OutputWriter writer(outputMode(parser.isSet(QStringLiteral("json"))), parser.isSet(o.quiet), &out, &err);
    // With a table, each unit takes the next row not yet done good; the record tells which
    // rows an earlier run did, so that a restart goes on after them. Every row is checked,
    // a row at a time, before anything is sent; a row is filled when its unit starts.
    const QString file = lineJob ? lineJob->job.file : QFileInfo(files.first()).fileName();
    UnitWork work = UnitWork::fromConfig(file, input->loaded.config);
    std::optional<FillCommands::Prepared> prepared;
    if (parser.isSet(o.fill)) {
        QStringList errors;
        int faults = 0;
        prepared = FillCommands::prepare(parser.value(o.fill), input->loaded.config, &errors, &faults);
        if (!prepared) {
            for (const QString& e : errors)
                stdErr().write(QStringLiteral("tq480vnx-cli: %1\n").arg(e).toLocal8Bit());
            return fail(ExitCode::BadConfiguration,
                faults > 1 ? QStringLiteral("%1 faults in the table; nothing was sent").arg(faults)
                           : QStringLiteral("nothing was sent"));
        }
        work.bytesPerUnit = prepared->bytesPerUnit();
    }
    // With a serial, each unit takes the lowest value not done good into the field; the
    // record tells which values an earlier run did. The field must be there, and the first
    // value fit it, before anything is sent; each value is checked again when its unit starts.
    std::unique_ptr<SerialWorkSource> serials;
    if (serial) {
        if (!TableFill::fieldNames(input->loaded.config).contains(serial->field))
            return fail(ExitCode::BadConfiguration,
                QStringLiteral("%1 has no field {%2} for --serial; nothing was sent")
                    .arg(files.first(), serial->field));
        // The serial fills one field; any other would go out as its name in braces.
        QStringList others = TableFill::fieldNames(input->loaded.config);
        others.removeAll(serial->field);
        if (!others.isEmpty())
            return fail(ExitCode::BadConfiguration,
                QStringLiteral("%1 has fields --serial does not fill: {%2}; nothing was sent")
                    .arg(files.first(), others.join(QStringLiteral("}, {"))));
        serials = std::make_unique<SerialWorkSource>(
            file, input->loaded.config, SerialWorkSource::Serial { serial->field, serial->start, serial->width });
        if (const QString problem = serials->fitProblem(serial->start); !problem.isEmpty())
            return fail(ExitCode::BadConfiguration,
                QStringLiteral("%1 does not fit: %2; nothing was sent").arg(serials->text(serial->start), problem));
        work = UnitWork::fromConfig(file, *serials->configFor(serial->start));
    }
    Station station(options, work);
    if (parser.isSet(o.record) && !station.openRecord(parser.value(o.record), &error))
        return fail(ExitCode::Usage,
            QStringLiteral("cannot append to the production record %1: %2; nothing was sent")
                .arg(parser.value(o.record), error));
    // With a table or a serial the record hands out rows or values: one station at a time.
    bool held = false;
    if (parser.isSet(o.record) && (parser.isSet(o.fill) || parser.isSet(o.serial))
        && !station.holdRecord(&error, &held))
        return fail(ExitCode::Usage,
            held ? QStringLiteral("the production record %1 is in use by another station (%2); nothing was sent")
                       .arg(parser.value(o.record), error)
                 : QStringLiteral("cannot hold the production record %1 for this station: %2; nothing was sent")
                       .arg(parser.value(o.record), error));
    QList<std::pair<QString, bool>> settlements;
    for (const QString& text : parser.values(o.settle)) {
        const auto s = settlement(text, serial.has_value());
        if (!s)
            return usage(serial ? QStringLiteral("--settle takes VALUE=done or VALUE=redo (the serial value), not "
                                                 "\"%1\"")
                                      .arg(text)
                                : QStringLiteral("--settle takes ROW=done or ROW=redo, not \"%1\"").arg(text));
        if (!(parser.isSet(o.fill) || serial) || !parser.isSet(o.record))
            return usage(QStringLiteral("--settle is for a station with --fill or --serial, and --record"));
        settlements << *s;
    }
    std::unique_ptr<TableWorkSource> rows;
    if (prepared) {
        rows = std::make_unique<TableWorkSource>(file, input->loaded.config, prepared->table);
        int notInTable = 0;
        if (parser.isSet(o.record)) {
            const auto inRecord = TableWorkSource::inRecord(parser.value(o.record), file, rows->index(), &error);
            if (!inRecord)
                return fail(ExitCode::Usage, error + QStringLiteral("; nothing was sent"));
            rows->setDone(inRecord->done);
            notInTable = inRecord->notInTable;
        }
        if (notInTable > 0)
            writer.note(TableWorkSource::notInTableText(notInTable));
        if (rows->leftCount() == 0) {
            stdErr().write(
                (rows->doneText() + QStringLiteral(" by the record %1; nothing to do\n").arg(parser.value(o.record)))
                    .toLocal8Bit());
            return ExitCode::Ok;
        }
        station.setWorkSource(rows.get());
        // Rows given out before whose end the record lacks: only a person knows what the unit got.
        const DoubtKeys keys { QStringLiteral("row"),
            [&file](const QJsonObject& start) {
                const int row = start.value(QStringLiteral("row")).toInt();
                return row > 0 && start.value(QStringLiteral("file")).toString() == file ? QString::number(row)
                                                                                         : QString();
            },
            [](const QJsonObject& start) {
                return QStringLiteral("row %1").arg(start.value(QStringLiteral("row")).toInt());
            } };
        if (const int refused = settleDoubts(station, settlements, keys, parser.value(o.record), writer); refused >= 0)
            return refused;
        writer.note(QStringLiteral("table %1: %2 rows%3; the next unit takes row %4")
                        .arg(prepared->table.path)
                        .arg(rows->rowCount())
                        .arg(rows->goodBefore() > 0
                                ? QStringLiteral(", %1 done good before (by the record)").arg(rows->goodBefore())
                                : QString())
                        .arg(rows->nextRow()));
        // Told before the summary: the rows a failed unit left behind when the table ran out.
        QObject::connect(&station, &Station::finished, &station, [&writer, &rows] {
            const QList<int> left = rows->left();
            if (left.isEmpty())
                return;
            QStringList numbers;
            for (int row : left.mid(0, 20))
                numbers << QString::number(row);
            writer.note(QStringLiteral("%1 %2%3 %4 not done good; start the station again with the same table and "
                                       "--record to program %5")
                            .arg(left.size() == 1 ? QStringLiteral("row") : QStringLiteral("rows"))
                            .arg(numbers.join(QStringLiteral(", ")))
                            .arg(left.size() > 20 ? QStringLiteral(", ...") : QString())
                            .arg(left.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"))
                            .arg(left.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")));
        });
    }
    if (serials) {
        if (parser.isSet(o.record)) {
            const auto done = SerialWorkSource::inRecord(parser.value(o.record), serial->field, &error);
            if (!done)
                return fail(ExitCode::Usage, error + QStringLiteral("; nothing was sent"));
            serials->setDone(*done);
        } else {
            writer.note(QStringLiteral("no --record: a station started again gives the values from %1 again")
                            .arg(serials->text(serial->start)));
        }
        station.setWorkSource(serials.get());
        // Values given out before whose end the record lacks: only a person knows what the unit got.
        const SerialWorkSource* source = serials.get();
        const DoubtKeys keys { serial->field,
            [source](const QJsonObject& start) {
                const auto n = source->numberOf(start);
                return n ? QString::number(*n) : QString();
            },
            [source](const QJsonObject& start) {
                return QStringLiteral("%1 %2").arg(
                    source->serial().field, source->text(source->numberOf(start).value_or(0)));
            } };
        if (const int refused = settleDoubts(station, settlements, keys, parser.value(o.record), writer); refused >= 0)
            return refused;
        // The widest value the run can reach must fit as well as the first.
        const qint64 last = options.goodTarget > 0 ? serials->numberAhead(options.goodTarget) : serials->nextNumber();
        if (const QString problem = serials->fitProblem(last); !problem.isEmpty())
            return fail(ExitCode::BadConfiguration,
                QStringLiteral("%1 %2, the last value --good %3 may reach, does not fit: %4; nothing was sent")
                    .arg(serial->field, serials->text(last))
                    .arg(options.goodTarget)
                    .arg(problem));
        writer.note(QStringLiteral("%1 from %2%3; the next unit takes %4")
                        .arg(serial->field, serials->text(serial->start),
                            serials->goodBefore() > 0
                                ? QStringLiteral(", %1 done good before (by the record)").arg(serials->goodBefore())
                                : QString(),
                            serials->text(serials->nextNumber())));
    }
    // Without a table or a serial, a unit in doubt is only still on its cable: the cable waits
    // for silence.
    for (const StationJournal::Doubt& d : station.inDoubt())
        if (serials ? !serials->numberOf(d.start) : d.start.value(QStringLiteral("row")).toInt() == 0 || !rows)
            writer.note(doubtWords(d));
    std::unique_ptr<LineWorkSource> line;
    if (lineJob) {
        // The line names a cable by its label, else by its port, as the record does.
        QStringList cableNames;
        for (int i = 0; i < input->targets.size(); ++i)
            cableNames << (labels.value(i).isEmpty() ? input->targets[i].name : labels.value(i));
        line = std::make_unique<LineWorkSource>(lineUrl, lineJob->job, lineJob->config, stationName, cableNames);
        for (const QString& note : lineJob->notes)
            writer.note(note);
        for (int cable : lineJob->heldCables)
            station.holdCable(cable, LineStation::heldText());
        station.setWorkSource(line.get());
        QObject::connect(&station, &Station::unitEnded, line.get(), &LineWorkSource::unitEnded);
        QObject::connect(line.get(), &LineWorkSource::jobDone, &station, &Station::noMoreWork);
        QObject::connect(line.get(), &LineWorkSource::workReady, &station, &Station::workReady);
        QObject::connect(line.get(), &LineWorkSource::note, &station, [&writer](const QString& t) { writer.note(t); });
        writer.note(QStringLiteral("job %1 on the line database, as station %2").arg(lineJob->job.name, stationName));
        line->start();
    }
    StationConsole console(station, writer, parser.isSet(o.bell));
    SignalWatcher signals;
    QObject::connect(&signals, &SignalWatcher::signalled, &console, &StationConsole::signalled);
    // A line station ends once what it owes the database is committed (or left to its next
    // start, by its local record).
    QObject::connect(&console, &StationConsole::finished, &app, [&app, &line, &writer](int exitCode) {
        if (!line) {
            app.exit(exitCode);
            return;
        }
        QObject::connect(line.get(), &LineWorkSource::finished, &app, [&app, &writer, exitCode](int waiting) {
            if (waiting > 0)
                writer.note(QStringLiteral("%1 unit ends wait in the local record for the line database; the next "
                                           "start of this station commits them")
                                .arg(waiting));
            app.exit(exitCode);
        });
        line->finish();
    });
    station.start();
    const int exitCode = station.isFinished() ? station.exitCode() : app.exec();
    return finishOutput(exitCode, out, err, parser.value(o.record));
}

int job(const Invocation& run)
{
    const QCommandLineParser& parser = run.parser;
    const CliOptions& o = run.options;
    return JobCommands::run(run.app,
        { JobCommands::databaseUrl(parser.value(o.db)), run.files, parser.value(o.fill), parser.value(o.serial),
            parser.value(o.good), parser.value(o.lot), parser.value(o.out), parser.value(o.row), parser.value(o.as),
            run.json, parser.isSet(o.watch), Console::isTerminal(Console::Output) },
        stdOut(), stdErr());
}

} // namespace Dispatch
