// tq480vnx-cli: production programming of TQ-480-VNX units, many ports at once.
#include "ConfigCommands.h"
#include "DeviceCommands.h"
#include "FillCommands.h"
#include "JobCommands.h"
#include "LineStation.h"
#include "LineWorkSource.h"
#include "OutputWriter.h"
#include "PreviewCommand.h"
#include "StationConsole.h"
#include "StreamWriter.h"
#include "UploadSession.h"
#include "config/RecordWriter.h"
#include "device/QtSerialControl.h"
#include "platform/Console.h"
#include "platform/SignalWatcher.h"
#include "station/TableWorkSource.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <cstdio>
#include <memory>

namespace {

const char* const Description = R"(Uploads one TQ-480-VNX configuration to many units at once, and checks files.

Commands:
  ports                   the COM numbers as the program's port window numbers them,
                          each with its device, physical socket (by-path), by-id name and
                          free / busy / no permission
  check FILE.ovl [--fill TABLE]
                          read the file: each string's byte count and delay, the options
                          and the channel; nothing is sent. With a table: every row
                          filled in and checked, each row's longest string and margin
  show FILE.ovl           the configuration report, as the report window shows it
  upload FILE.ovl --port P [--port P ...] [--fill TABLE [--row N]]
                          firmware check and upload on every port at once; P is COMn
                          or a device path; the file is only read. With a table, the
                          first port gets the first row (or row N), the next the next
  station FILE.ovl --port [LABEL=]P [--port [LABEL=]P ...] [--fill TABLE]
                          production station: on every cable, wait for a unit, program
                          it once, wait until no unit answers, and again, until Ctrl+C
                          (or --good, --max-units); the first Ctrl+C lets the units under
                          way finish, a second aborts them; exit 0 when no unit failed,
                          was interrupted or needed a power cycle, 130 after a signal.
                          With --fill TABLE, each unit takes the next row not yet done
                          good; the station ends at once when every row is done good;
                          with --record, a restart goes on after the rows the record
                          shows done (a row is known by the values its fields use), and
                          the station holds the record for itself. A restart with --record
                          leaves units not seen leaving on their cables alone until they
                          are taken off; a full record disk stops new units until the
                          waiting lines are written
  station --db URL --job NAME --port [LABEL=]P [...] [--station NAME] [--record LOCAL.jsonl]
                          a station of a line: each unit takes the next free row of a
                          job on the line database (PostgreSQL), each row to one unit
                          across every station; ends when the job is done
  job create --db URL NAME FILE.ovl [--fill TABLE | --serial FIELD=START[:WIDTH]] [--good N] [--lot TEXT]
  job list --db URL
  job status --db URL NAME [--json] [--watch]
  job export --db URL NAME --out FILE.jsonl
  job resolve --db URL NAME --row N --as done|free
                          the line's jobs: make one (fixed once made), list them, see
                          a job's totals, stations and rows in doubt, write its units'
                          record lines, settle a row in doubt by hand
  preview FILE.ovl [--string N] [--sequence] [--png FILE.png] [--json] [--fill TABLE --row N]
                          how each string will look on the screen, approximately;
                          tq480vnx-cli preview --help tells more
  fill FILE.ovl TABLE --out FOLDER [--name COLUMN] [--force]
                          one configuration file per row of the table, its fields
                          filled in; named after a column, or by row number; every
                          name and target is checked before the first file is written
  diff A.ovl B.ovl        what differs between two configurations; exit 0 when they
                          would upload the same bytes, 1 when not
  channel --port P        ask the unit for its caption channel (CC2, CC3, CC4)
  reset --port P --yes    reset the unit to its factory defaults

A field is {name} typed into a string (a letter or _, then letters, digits or _, at
most 32). With --fill TABLE (CSV with a header row, or .tsv), each field takes the
value of the column of that name; every row is filled in and checked before the
first byte is sent. Without a table, braces are ordinary characters.

Progress and messages go to standard error; with --json, one JSON object per line
(each with "v": 1) goes to standard output instead. --retries tries a port again only
while nothing past the start byte was acknowledged; a failure later in the stream is
final: cycle power on the unit before trying again.

Exit codes:
  0    every port ok (diff: same bytes)
  1    a unit failed on at least one port (diff: different bytes)
  2    usage error; the record is held by another station; a row in doubt is not
       settled (--settle); nothing was sent
  3    the configuration file or the table is unreadable or damaged, a row does not
       fit, or the table has too few rows; nothing was sent
  4    ports unavailable (missing, busy, no permission) and no unit failed
  5    the production record (--record) lacks a line for some unit: the summary
       names them (a station prints them on standard output); what happened to
       the units is in the output
  130  interrupted (Ctrl+C, SIGTERM, or SIGHUP from a closed terminal); every port is
       closed and every unit recorded; a station stopped so always exits 130)";

const char* const Examples = R"(
Examples:
  tq480vnx-cli check demo.ovl
  tq480vnx-cli upload demo.ovl --port COM14 --port COM15 --port COM16 --record production.jsonl
  tq480vnx-cli upload demo.ovl -p /dev/ttyUSB0 -p /dev/ttyUSB1 --retries 2 --json > run.jsonl
)";

QFile& stdOut()
{
    static QFile f;
    if (!f.isOpen())
        f.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    return f;
}
QFile& stdErr()
{
    static QFile f;
    if (!f.isOpen())
        f.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    return f;
}

int fail(int code, const QString& message)
{
    stdErr().write(QStringLiteral("tq480vnx-cli: %1\n").arg(message).toLocal8Bit());
    return code;
}

int usage(const QString& message)
{
    return fail(ExitCode::Usage, message + QStringLiteral(" (see tq480vnx-cli --help)"));
}

std::optional<ConfigCommands::Loaded> loadOrReport(const QString& path, int* code)
{
    ConfigCommands::Loaded l = ConfigCommands::load(path);
    if (!l.ok) {
        *code = fail(ExitCode::BadConfiguration, l.error);
        return std::nullopt;
    }
    if (l.laterVersion)
        stdErr().write(QStringLiteral("%1: This TQ-480-VNX Configuration file may not be compatible with this "
                                      "software version\n")
                           .arg(path)
                           .toLocal8Bit());
    return l;
}

// What upload and station both need before anything is sent. The ports are resolved before
// the file is read, so that a mistyped port is told without waiting on the file.
struct ProgrammingInput {
    QList<UploadSession::Target> targets;
    ConfigCommands::Loaded loaded;
};

std::optional<ProgrammingInput> programmingInput(
    const QString& command, const QStringList& files, const QStringList& portSpecs, int* code)
{
    if (files.size() != 1) {
        *code = usage(QStringLiteral("%1 takes one configuration file").arg(command));
        return std::nullopt;
    }
    if (portSpecs.isEmpty()) {
        *code = usage(QStringLiteral("%1 needs at least one --port").arg(command));
        return std::nullopt;
    }
    QString error;
    const auto targets = DeviceCommands::resolve(portSpecs, PortMap::fromSystem(), &error);
    if (!targets) {
        *code = usage(error);
        return std::nullopt;
    }
    const auto loaded = loadOrReport(files.first(), code);
    if (!loaded)
        return std::nullopt;
    return ProgrammingInput { *targets, *loaded };
}

// Every number an option takes has a range: a huge count of retries would overflow, a
// time-out of days would hang a production line.
constexpr int MinTimeoutMs = 10;
constexpr int MaxTimeoutMs = 60000;
constexpr int MaxRetries = 100;
constexpr int MaxPollMs = 3600000;
constexpr int MaxUnits = 1000000000;

bool bounded(const QCommandLineParser& parser, const QCommandLineOption& option, int min, int max, int* value,
    QString* error)
{
    const QString text = parser.value(option);
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    if (ok && n >= min && n <= max) {
        *value = int(n);
        return true;
    }
    *error = QStringLiteral("--%1 takes a whole number from %2 to %3, not \"%4\"")
                 .arg(option.names().last())
                 .arg(min)
                 .arg(max)
                 .arg(text);
    return false;
}

// The channel query or the factory reset on one port: the answer on standard output
// (CCn, or one JSON object with --json), what went wrong also on standard error.
int singleExchange(
    QCoreApplication& app, const UploadSession::Target& target, bool reset, int timeoutMs, bool json)
{
    QtSerialControl port([device = target.device](int) { return device; });
    DeviceEngine engine(port, timeoutMs);
    engine.setCommPort(1);
    const auto report = [&](int code, const QString& result, const QString& said, const QString& channel = {},
                            std::optional<quint8> answer = std::nullopt) {
        const QString device = port.openedDevice().isEmpty() ? target.device : port.openedDevice();
        if (json) {
            QJsonObject o { { QStringLiteral("v"), OutputWriter::JsonVersion },
                { QStringLiteral("event"), reset ? QStringLiteral("reset") : QStringLiteral("channel") },
                { QStringLiteral("port"), target.name }, { QStringLiteral("device"), device },
                { QStringLiteral("result"), result }, { QStringLiteral("message"), code ? said : QString() } };
            if (!reset) {
                o.insert(QStringLiteral("channel"), channel.isEmpty() ? QJsonValue() : QJsonValue(channel));
                o.insert(QStringLiteral("answer"), answer ? QJsonValue(*answer) : QJsonValue());
            }
            stdOut().write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
        } else if (!reset) {
            stdOut().write((channel.isEmpty() ? said : channel).toLocal8Bit() + '\n');
        }
        if (code || (reset && !json))
            stdErr().write(QStringLiteral("%1 %2: %3\n").arg(target.name, device, said).toLocal8Bit());
        return code;
    };
    if (target.device.isEmpty())
        return report(ExitCode::PortsUnavailable, PortResult::code(PortResult::Kind::PortMissing),
            QStringLiteral("port missing: no device is numbered %1").arg(target.name));
    int code = ExitCode::Ok;
    QObject::connect(&engine, &DeviceEngine::finished, &app, [&](const DeviceEngine::Outcome& o) {
        if (o.status == DeviceEngine::Outcome::Status::Aborted)
            code = report(ExitCode::Interrupted, PortResult::code(PortResult::Kind::Interrupted),
                QStringLiteral("interrupted"));
        else if (!o.ok()) {
            const PortResult r = PortResult::fromOutcome(o);
            code = report(ExitCode::DeviceFailed, PortResult::code(r.kind), r.text());
        } else if (reset)
            code = report(ExitCode::Ok, QStringLiteral("ok"), QStringLiteral("factory reset sent"));
        else if (o.channelDigit >= 2 && o.channelDigit <= 4)
            code = report(ExitCode::Ok, QStringLiteral("ok"), QString(), QStringLiteral("CC%1").arg(o.channelDigit));
        else if (!o.channelAnswer)
            code = report(ExitCode::DeviceFailed, QStringLiteral("no-answer"), QStringLiteral("no answer"));
        else {
            // The unit said something that names no channel: say what, not "no answer".
            const quint8 b = *o.channelAnswer;
            const QString shown = b > 32 && b < 127 ? QString(QChar(b))
                                                    : QStringLiteral("0x%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
            code = report(ExitCode::DeviceFailed, QStringLiteral("unexpected-answer"),
                QStringLiteral("unexpected answer %1").arg(shown), QString(), b);
        }
        app.exit(code);
    });
    if (const auto error = reset ? engine.startFactoryReset() : engine.startChannelQuery()) {
        const PortResult r = PortResult::fromPortError(*error, port.openedDevice());
        return report(ExitCode::PortsUnavailable, PortResult::code(r.kind), r.text());
    }
    SignalWatcher signals;
    QObject::connect(&signals, &SignalWatcher::signalled, &app, [&] { engine.abort(); });
    return app.exec();
}

OutputWriter::Mode outputMode(bool json)
{
    return json ? OutputWriter::Mode::Json
        : Console::isTerminal(Console::Error) && qgetenv("TERM") != "dumb" ? OutputWriter::Mode::Terminal
                                                                 : OutputWriter::Mode::Plain;
}

bool printableWords(const QString& what, const QString& text, QString* error)
{
    if (!text.trimmed().isEmpty() && Station::fitsRecord(text))
        return true;
    *error = QStringLiteral("%1 takes printable text of 1 to %2 characters, not \"%3\"")
                 .arg(what)
                 .arg(Station::MaxWordsLength)
                 .arg(text);
    return false;
}

// A reader that holds the pipe and does not read keeps the program no longer than the
// streams' time limit; the lines it never got are dropped, and the record says so.
int finishOutput(int exitCode, StreamWriter& out, StreamWriter& err, const QString& recordPath)
{
    const qint64 dropped[] = { out.finish(), err.finish() };
    if ((dropped[0] > 0 || dropped[1] > 0) && !recordPath.isEmpty()) {
        RecordWriter record;
        QString error;
        if (record.open(recordPath, &error))
            record.append({ { QStringLiteral("v"), OutputWriter::JsonVersion },
                              { QStringLiteral("event"), QStringLiteral("output-dropped") },
                              { QStringLiteral("stdout_lines"), dropped[0] },
                              { QStringLiteral("stderr_lines"), dropped[1] },
                              { QStringLiteral("reason"),
                                  QStringLiteral("the reader did not take them within %1 s of the end, or more than "
                                                 "%2 MiB waited")
                                      .arg(StreamWriter::ExitWaitMs / 1000)
                                      .arg(StreamWriter::MaxQueued / (1024 * 1024)) } },
                &error);
    }
    return exitCode;
}

struct StationOptions {
    QCommandLineOption poll;
    QCommandLineOption answer;
    QCommandLineOption maxUnits;
    QCommandLineOption good;
    QCommandLineOption bell;
    QCommandLineOption record;
    QCommandLineOption quiet;
    QCommandLineOption lot;
    QCommandLineOption operatorName;
    QCommandLineOption fill;
    QCommandLineOption settle;
    QCommandLineOption db;
    QCommandLineOption job;
    QCommandLineOption stationName;
};

// "--settle 3213=done": a row in doubt and what a person says became of it.
std::optional<std::pair<int, bool>> settlement(const QString& text)
{
    const QStringList parts = text.split(u'=');
    bool number = false;
    const int row = parts.value(0).toInt(&number);
    if (parts.size() != 2 || !number || row < 1
        || (parts[1] != QLatin1String("done") && parts[1] != QLatin1String("redo")))
        return std::nullopt;
    return std::pair { row, parts[1] == QLatin1String("done") };
}

QString doubtWords(const StationJournal::Doubt& d)
{
    const int row = d.start.value(QStringLiteral("row")).toInt();
    const QString on = d.host.isEmpty() || d.host == QSysInfo::machineHostName()
        ? d.cable
        : QStringLiteral("%1 of %2").arg(d.cable, d.host);
    return QStringLiteral("%1 was on %2 when the station stopped; its end is not in the record")
        .arg(row > 0 ? QStringLiteral("row %1").arg(row) : QStringLiteral("a unit"), on);
}

int station(QCoreApplication& app, const QCommandLineParser& parser, const QStringList& files,
    const QStringList& portSpecs, int timeoutMs, const StationOptions& o)
{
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
    if (parser.isSet(o.job)) {
        if (!files.isEmpty() || parser.isSet(o.fill))
            return usage(QStringLiteral("station --job takes no configuration file and no --fill: the job holds them"));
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
    Station station(options, work);
    if (parser.isSet(o.record) && !station.openRecord(parser.value(o.record), &error))
        return fail(ExitCode::Usage,
            QStringLiteral("cannot append to the production record %1: %2; nothing was sent")
                .arg(parser.value(o.record), error));
    // With a table the record hands out rows: one station at a time.
    bool held = false;
    if (parser.isSet(o.record) && parser.isSet(o.fill) && !station.holdRecord(&error, &held))
        return fail(ExitCode::Usage,
            held ? QStringLiteral("the production record %1 is in use by another station (%2); nothing was sent")
                       .arg(parser.value(o.record), error)
                 : QStringLiteral("cannot hold the production record %1 for this station: %2; nothing was sent")
                       .arg(parser.value(o.record), error));
    QList<std::pair<int, bool>> settlements;
    for (const QString& text : parser.values(o.settle)) {
        const auto s = settlement(text);
        if (!s)
            return usage(QStringLiteral("--settle takes ROW=done or ROW=redo, not \"%1\"").arg(text));
        if (!parser.isSet(o.fill) || !parser.isSet(o.record))
            return usage(QStringLiteral("--settle is for a station with --fill and --record"));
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
        QStringList unsettled;
        for (const auto& [row, done] : std::as_const(settlements)) {
            const QList<StationJournal::Doubt> doubts = station.inDoubt();
            int index = -1;
            for (int i = 0; i < doubts.size() && index < 0; ++i)
                if (doubts[i].start.value(QStringLiteral("row")).toInt() == row
                    && doubts[i].start.value(QStringLiteral("file")).toString() == file)
                    index = i;
            if (index < 0)
                return usage(
                    QStringLiteral("row %1 is not in doubt in the record %2").arg(row).arg(parser.value(o.record)));
            if (!station.settle(index, done, &error))
                return fail(ExitCode::RecordIncomplete,
                    QStringLiteral("the production record %1 did not take the settlement of row %2: %3; nothing "
                                   "was sent")
                        .arg(parser.value(o.record))
                        .arg(row)
                        .arg(error));
            writer.note(QStringLiteral("row %1 settled: %2").arg(row).arg(done ? "done" : "to be done again"));
        }
        QStringList rowsInDoubt;
        for (const StationJournal::Doubt& d : station.inDoubt()) {
            const int row = d.start.value(QStringLiteral("row")).toInt();
            if (row > 0 && d.start.value(QStringLiteral("file")).toString() == file) {
                unsettled << doubtWords(d);
                rowsInDoubt << QString::number(row);
            }
        }
        if (!unsettled.isEmpty()) {
            for (const QString& words : std::as_const(unsettled))
                stdErr().write(QStringLiteral("tq480vnx-cli: %1\n").arg(words).toLocal8Bit());
            return fail(ExitCode::Usage,
                QStringLiteral("settle %1 first: --settle %2=done when the unit is good, --settle %2=redo to "
                               "program the row again; nothing was sent")
                    .arg(rowsInDoubt.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"), rowsInDoubt.first()));
        }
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
    // Without a table, a unit in doubt is only still on its cable: the cable waits for silence.
    for (const StationJournal::Doubt& d : station.inDoubt())
        if (d.start.value(QStringLiteral("row")).toInt() == 0 || !rows)
            writer.note(doubtWords(d));
    std::unique_ptr<LineWorkSource> line;
    if (lineJob) {
        line = std::make_unique<LineWorkSource>(lineUrl, lineJob->job, lineJob->config, stationName, labels);
        for (const QString& note : lineJob->notes)
            writer.note(note);
        for (int cable : lineJob->heldCables)
            station.holdCable(cable, LineStation::heldText());
        station.setWorkSource(line.get());
        QObject::connect(&station, &Station::unitEnded, line.get(), &LineWorkSource::unitEnded);
        QObject::connect(line.get(), &LineWorkSource::jobDone, &station, &Station::noMoreWork);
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

} // namespace

int main(int argc, char* argv[])
{
    // A closed pipe or terminal is an output gone, told by write(), not a reason to die in
    // the middle of an upload.
    Console::ignoreBrokenPipe();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // One parser for every command, so that options may stand before the command's name.
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description));
    const QCommandLineOption helpOpt({ QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help."));
    const QCommandLineOption versionOpt(QStringLiteral("version"), QStringLiteral("Show the version."));
    const QCommandLineOption portOpt({ QStringLiteral("p"), QStringLiteral("port") },
        QStringLiteral("A port: COMn or a device path. Repeat for more ports."), QStringLiteral("P"));
    const QCommandLineOption jsonOpt(QStringLiteral("json"), QStringLiteral("JSON Lines on standard output."));
    const QCommandLineOption quietOpt(
        { QStringLiteral("q"), QStringLiteral("quiet") }, QStringLiteral("Print only failures and the summary."));
    const QCommandLineOption retriesOpt(QStringLiteral("retries"),
        QStringLiteral("Try a port up to N more times (0 to 100, default 0) while nothing past the start byte was "
                       "acknowledged."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption failFastOpt(
        QStringLiteral("fail-fast"), QStringLiteral("Stop every port when one fails."));
    const QCommandLineOption recordOpt(QStringLiteral("record"),
        QStringLiteral("Append one JSON line per unit and attempt to this production record."),
        QStringLiteral("FILE.jsonl"));
    const QCommandLineOption timeoutOpt(QStringLiteral("timeout-ms"),
        QStringLiteral("How long a unit may take to answer one byte: 10 to 60000 ms (default 3000 ms, the unit's own "
                       "answer time)."),
        QStringLiteral("ms"), QStringLiteral("3000"));
    const QCommandLineOption yesOpt(QStringLiteral("yes"), QStringLiteral("Confirm the factory reset."));
    const QCommandLineOption pollOpt(QStringLiteral("poll-ms"),
        QStringLiteral("station: how often a cable without a unit is checked: 10 to 3600000 ms (default 500). A cable "
                       "whose unit has ended is checked every %1 ms (or --poll-ms when less), so that a swap is seen: "
                       "a unit off its cable for %2 ms or more is followed by the next with the defaults (--poll-ms "
                       "at most 100 + --answer-ms in general).")
            .arg(Station::afterUnitPollMs(100000))
            .arg(Station::shortestSwapMs(500, 300)),
        QStringLiteral("ms"), QStringLiteral("500"));
    const QCommandLineOption answerOpt(QStringLiteral("answer-ms"),
        QStringLiteral("station: how long each check waits for a unit's answer: 50 to 3000 ms (default 300). A unit "
                       "that answers within it is never taken for gone."),
        QStringLiteral("ms"), QStringLiteral("300"));
    const QCommandLineOption maxUnitsOpt(QStringLiteral("max-units"),
        QStringLiteral("station: start at most N units in all, failed ones included, then end."), QStringLiteral("N"));
    const QCommandLineOption goodOpt(QStringLiteral("good"),
        QStringLiteral("station: the batch: end once N units are done good (failed units do not count)."),
        QStringLiteral("N"));
    const QCommandLineOption lotOpt(QStringLiteral("lot"),
        QStringLiteral("station: the lot, in the first line and every record line (printable, at most 64 "
                       "characters)."),
        QStringLiteral("TEXT"));
    const QCommandLineOption operatorOpt(QStringLiteral("operator"),
        QStringLiteral("station: who works the bench, in the first line and every record line (printable, at most "
                       "64 characters)."),
        QStringLiteral("TEXT"));
    const QCommandLineOption bellOpt(QStringLiteral("bell"),
        QStringLiteral("station: ring the terminal bell once for a good unit, three times for a failed one or one "
                       "that needs a power cycle, five times when the --good batch is complete."));
    const QCommandLineOption fillOpt(QStringLiteral("fill"),
        QStringLiteral("check, upload, station, preview: fill the fields ({name}) from this table (CSV, or .tsv), a "
                       "row per unit."),
        QStringLiteral("TABLE"));
    const QCommandLineOption settleOpt(QStringLiteral("settle"),
        QStringLiteral("station: a row an earlier run gave to a unit whose end the record lacks (a power cut, a "
                       "crash): ROW=done when that unit is good, ROW=redo to program the row again. The station "
                       "names such rows and starts only once each is settled."),
        QStringLiteral("ROW=done|redo"));
    const QCommandLineOption rowOpt(QStringLiteral("row"),
        QStringLiteral("upload: the first port's row (default 1); preview: the row to show (default 1)."),
        QStringLiteral("N"));
    const QCommandLineOption outOpt(
        QStringLiteral("out"), QStringLiteral("fill: the folder the files go into."), QStringLiteral("FOLDER"));
    const QCommandLineOption nameOpt(QStringLiteral("name"),
        QStringLiteral("fill: name each file after this column (default: the file's name and the row number)."),
        QStringLiteral("COLUMN"));
    const QCommandLineOption forceOpt(QStringLiteral("force"), QStringLiteral("fill: replace files already there."));
    const QCommandLineOption dbOpt(QStringLiteral("db"),
        QStringLiteral("job, station: the line database, a libpq connection string or URI (default: TQ480VNX_DB); "
                       "give the password in ~/.pgpass, never here."),
        QStringLiteral("URL"));
    const QCommandLineOption jobOpt(
        QStringLiteral("job"), QStringLiteral("station: take each unit's row from this job of the line database."),
        QStringLiteral("NAME"));
    const QCommandLineOption stationOpt(QStringLiteral("station"),
        QStringLiteral("station --job: this station's name on the line (default: the host name); a restart under "
                       "the same name settles its rows in doubt."),
        QStringLiteral("NAME"));
    const QCommandLineOption serialOpt(QStringLiteral("serial"),
        QStringLiteral("job create: a serial number per good unit into the field FIELD, from START, WIDTH digits."),
        QStringLiteral("FIELD=START[:WIDTH]"));
    const QCommandLineOption asOpt(
        QStringLiteral("as"), QStringLiteral("job resolve: settle the row as done or free."), QStringLiteral("done|free"));
    const QCommandLineOption watchOpt(QStringLiteral("watch"), QStringLiteral("job status: refresh every second."));
    const PreviewCommand::Options previewOpts = PreviewCommand::options();
    parser.addOptions({ helpOpt, versionOpt, portOpt, jsonOpt, quietOpt, retriesOpt, failFastOpt, recordOpt, timeoutOpt,
        yesOpt, pollOpt, answerOpt, maxUnitsOpt, goodOpt, lotOpt, operatorOpt, bellOpt, fillOpt, settleOpt, rowOpt,
        outOpt, nameOpt, forceOpt, dbOpt, jobOpt, stationOpt, serialOpt, asOpt, watchOpt, previewOpts.string,
        previewOpts.sequence, previewOpts.png, previewOpts.profile });
    parser.addPositionalArgument(QStringLiteral("command"),
        QStringLiteral("ports, check, show, preview, upload, station, job, fill, diff, channel or reset"));
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("The configuration file(s)."), QStringLiteral("[FILE.ovl...]"));

    const bool parsed = parser.parse(arguments);
    const QStringList args = parsed ? parser.positionalArguments() : QStringList();
    const QString command = args.value(0);
    const bool preview = command == QLatin1String("preview");
    // Pictures need fonts, and fonts a GUI application; it never needs a display.
    std::unique_ptr<QCoreApplication> application;
    if (preview && PreviewCommand::wantsPicture(parser, previewOpts)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("tq480vnx-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TQ_VERSION));
    qRegisterMetaType<DeviceEngine::Outcome>();

    const auto usageFor = [&](const QString& message) {
        return preview ? fail(ExitCode::Usage, message + QStringLiteral(" (see tq480vnx-cli preview --help)"))
                       : usage(message);
    };
    if (!parsed)
        return usageFor(parser.errorText());
    if (parser.isSet(helpOpt)) {
        QString help;
        if (preview) {
            help = PreviewCommand::helpText(previewOpts, { helpOpt, jsonOpt, fillOpt, rowOpt });
        } else {
            // The program's name, not the path it was started by.
            help = parser.helpText();
            const QString started = QCoreApplication::arguments().value(0);
            if (help.startsWith(QStringLiteral("Usage: ") + started))
                help.replace(7, started.size(), QCoreApplication::applicationName());
            help += QString::fromLatin1(Examples);
        }
        stdOut().write(help.toLocal8Bit());
        return ExitCode::Ok;
    }
    if (parser.isSet(versionOpt)) {
        stdOut().write("tq480vnx-cli " TQ_VERSION "\n");
        return ExitCode::Ok;
    }
    if (args.isEmpty())
        return usage(QStringLiteral("no command given"));
    const QStringList files = args.mid(1);
    const bool json = parser.isSet(jsonOpt);
    int timeoutMs = 0;
    int retries = 0;
    QString error;
    if (!bounded(parser, timeoutOpt, MinTimeoutMs, MaxTimeoutMs, &timeoutMs, &error)
        || !bounded(parser, retriesOpt, 0, MaxRetries, &retries, &error))
        return usageFor(error);
    // The options of one command are refused with another, so that a mistyped command line is
    // told rather than half done.
    const auto misplaced = [&]() -> QString {
        struct Only {
            const QCommandLineOption& option;
            QStringList commands;
        };
        const QStringList previewOnly { QStringLiteral("preview") };
        const Only only[] = {
            { fillOpt, { "check", "upload", "station", "preview" } },
            { rowOpt, { "upload", "preview" } },
            { settleOpt, { "station" } },
            { outOpt, { "fill" } },
            { dbOpt, { "job", "station" } },
            { jobOpt, { "station" } },
            { stationOpt, { "station" } },
            { serialOpt, { "job" } },
            { asOpt, { "job" } },
            { watchOpt, { "job" } },
            { nameOpt, { "fill" } },
            { forceOpt, { "fill" } },
            { previewOpts.string, previewOnly },
            { previewOpts.sequence, previewOnly },
            { previewOpts.png, previewOnly },
            { previewOpts.profile, previewOnly },
        };
        // job create takes --fill, job export --out and job resolve --row as well.
        const auto jobTakes = [&](const QCommandLineOption& o) {
            return command == QLatin1String("job") && (&o == &fillOpt || &o == &rowOpt || &o == &outOpt);
        };
        for (const Only& o : only)
            if (parser.isSet(o.option) && !o.commands.contains(command) && !jobTakes(o.option))
                return QStringLiteral("--%1 is for %2, not %3")
                    .arg(o.option.names().last(), o.commands.join(QStringLiteral(", ")), command);
        if (preview)
            for (const QCommandLineOption& o : { portOpt, recordOpt, retriesOpt, failFastOpt, yesOpt, pollOpt,
                     answerOpt, maxUnitsOpt, goodOpt, lotOpt, operatorOpt, bellOpt, quietOpt })
                if (parser.isSet(o))
                    return QStringLiteral("Unknown option '%1' for preview.").arg(o.names().last());
        return {};
    }();
    if (!misplaced.isEmpty())
        return usageFor(misplaced);
    const QStringList portSpecs = parser.values(portOpt);
    const auto expectFiles = [&](int n) { return files.size() == n; };
    // The table's rows filled into the configuration, or the exit code of why not.
    const auto prepareTable
        = [&](const DeviceConfig& config, int* code, const QString& outcome) -> std::optional<FillCommands::Prepared> {
        QStringList errors;
        int faults = 0;
        auto prepared = FillCommands::prepare(parser.value(fillOpt), config, &errors, &faults);
        if (!prepared) {
            for (const QString& e : errors)
                stdErr().write(QStringLiteral("tq480vnx-cli: %1\n").arg(e).toLocal8Bit());
            *code = fail(ExitCode::BadConfiguration,
                faults > 1 ? QStringLiteral("%1 faults in the table; %2").arg(faults).arg(outcome) : outcome);
        }
        return prepared;
    };
    const auto rowNumber = [&](const FillCommands::Prepared& p, int* row) {
        QString e;
        if (!parser.isSet(rowOpt)) {
            *row = 1;
            return true;
        }
        if (bounded(parser, rowOpt, 1, p.table.rowCount(), row, &e))
            return true;
        fail(ExitCode::Usage,
            e + QStringLiteral(": the table %1 has %2 rows").arg(p.table.path).arg(p.table.rowCount()));
        return false;
    };

    if (command == QLatin1String("ports")) {
        if (!files.isEmpty() || !portSpecs.isEmpty())
            return usage(QStringLiteral("ports takes no files and no --port"));
        DeviceCommands::listPorts(PortMap::fromSystem(), json, stdOut());
        return ExitCode::Ok;
    }
    if (command == QLatin1String("check") || command == QLatin1String("show")) {
        if (!expectFiles(1))
            return usage(QStringLiteral("%1 takes one configuration file").arg(command));
        if (json && command == QLatin1String("show"))
            return usage(QStringLiteral("show prints the report window's text; it has no --json (check --json gives "
                                        "the same configuration as data)"));
        int code = 0;
        const auto loaded = loadOrReport(files.first(), &code);
        if (!loaded)
            return code;
        std::optional<FillCommands::Prepared> prepared;
        if (parser.isSet(fillOpt)
            && !(prepared = prepareTable(loaded->config, &code, QStringLiteral("the table does not fit"))))
            return code;
        if (command == QLatin1String("check"))
            ConfigCommands::check(files.first(), *loaded, json, stdOut());
        else
            ConfigCommands::show(*loaded, stdOut());
        if (prepared)
            FillCommands::check(*prepared, json, stdOut());
        return ExitCode::Ok;
    }
    if (command == QLatin1String("fill")) {
        if (!expectFiles(2))
            return usage(QStringLiteral("fill takes a configuration file and a table"));
        if (!parser.isSet(outOpt))
            return usage(QStringLiteral("fill needs --out FOLDER, the folder the files go into"));
        int code = 0;
        const auto loaded = loadOrReport(files[0], &code);
        if (!loaded)
            return code;
        QStringList errors;
        const auto prepared = FillCommands::prepare(files[1], loaded->config, &errors);
        if (!prepared) {
            for (const QString& e : errors)
                stdErr().write(QStringLiteral("tq480vnx-cli: %1\n").arg(e).toLocal8Bit());
            return fail(ExitCode::BadConfiguration, QStringLiteral("nothing was written"));
        }
        const auto written = FillCommands::writeFiles(
            *prepared, { files[0], parser.value(outOpt), parser.value(nameOpt), parser.isSet(forceOpt) }, &error);
        if (!written)
            return fail(ExitCode::DeviceFailed, error);
        for (const QString& line : *written)
            stdOut().write(line.toLocal8Bit() + '\n');
        return ExitCode::Ok;
    }
    if (preview) {
        if (!expectFiles(1))
            return usageFor(QStringLiteral("preview takes one configuration file"));
        if (parser.isSet(rowOpt) && !parser.isSet(fillOpt))
            return usageFor(QStringLiteral("--row takes a row of the table that --fill names"));
        ConfigCommands::Loaded loaded = ConfigCommands::load(files.first());
        if (!loaded.ok)
            return fail(ExitCode::BadConfiguration, loaded.error);
        if (loaded.laterVersion)
            stdErr().write(QStringLiteral("%1: This TQ-480-VNX Configuration file may not be compatible with this "
                                          "software version\n")
                               .arg(files.first())
                               .toLocal8Bit());
        QString heading;
        if (parser.isSet(fillOpt)) {
            int code = 0;
            int row = 1;
            const auto prepared = prepareTable(loaded.config, &code, QStringLiteral("nothing is shown"));
            if (!prepared)
                return code;
            if (!rowNumber(*prepared, &row))
                return ExitCode::Usage;
            loaded.config = prepared->row(row);
            QStringList values;
            for (const auto& [column, value] : TableFill::rowValues(prepared->table, row))
                values << QStringLiteral("%1 \"%2\"").arg(column, value);
            heading = QStringLiteral("Filled in with %1 of %2: %3")
                          .arg(prepared->table.rowPlace(row), prepared->table.path, values.join(QStringLiteral(", ")));
        }
        return PreviewCommand::run(parser, previewOpts, json, loaded, heading, stdOut(), stdErr());
    }
    if (command == QLatin1String("diff")) {
        if (!expectFiles(2))
            return usage(QStringLiteral("diff takes two configuration files"));
        int code = 0;
        const auto a = loadOrReport(files[0], &code);
        if (!a)
            return code;
        const auto b = loadOrReport(files[1], &code);
        if (!b)
            return code;
        return ConfigCommands::diff(*a, *b, json, stdOut()) ? ExitCode::Ok : ExitCode::DeviceFailed;
    }
    if (command == QLatin1String("channel") || command == QLatin1String("reset")) {
        if (!files.isEmpty() || portSpecs.size() != 1)
            return usage(QStringLiteral("%1 takes one --port and no files").arg(command));
        const bool reset = command == QLatin1String("reset");
        if (reset && !parser.isSet(yesOpt))
            return usage(QStringLiteral("reset sets every parameter of the unit to its factory default; "
                                        "add --yes to do it"));
        const auto targets = DeviceCommands::resolve(portSpecs, PortMap::fromSystem(), &error);
        if (!targets)
            return usage(error);
        return singleExchange(app, targets->first(), reset, timeoutMs, json);
    }
    if (command == QLatin1String("station"))
        return station(app, parser, files, portSpecs, timeoutMs,
            { pollOpt, answerOpt, maxUnitsOpt, goodOpt, bellOpt, recordOpt, quietOpt, lotOpt, operatorOpt, fillOpt,
                settleOpt, dbOpt, jobOpt, stationOpt });
    if (command == QLatin1String("job"))
        return JobCommands::run(app,
            { JobCommands::databaseUrl(parser.value(dbOpt)), files, parser.value(fillOpt), parser.value(serialOpt),
                parser.value(goodOpt), parser.value(lotOpt), parser.value(outOpt), parser.value(rowOpt),
                parser.value(asOpt), json, parser.isSet(watchOpt), Console::isTerminal(Console::Output) },
            stdOut(), stdErr());
    if (command != QLatin1String("upload"))
        return usage(QStringLiteral("unknown command \"%1\"").arg(command));

    int code = 0;
    const auto input = programmingInput(QStringLiteral("upload"), files, portSpecs, &code);
    if (!input)
        return code;
    // With a table, every row is filled in and checked, and each port is given its row, before
    // any port is opened.
    QList<UploadSession::Unit> units;
    QStringList rowNotes;
    int bytesPerUnit = 0;
    if (parser.isSet(fillOpt)) {
        const auto prepared = prepareTable(input->loaded.config, &code, QStringLiteral("nothing was sent"));
        if (!prepared)
            return code;
        int first = 1;
        if (!rowNumber(*prepared, &first))
            return ExitCode::Usage;
        bytesPerUnit = prepared->bytesPerUnit();
        const int ports = int(input->targets.size());
        const int last = first + ports - 1;
        if (last > prepared->table.rowCount())
            return fail(ExitCode::BadConfiguration,
                QStringLiteral("%1 has %2 rows: %3 ports from row %4 need rows up to %5; nothing was sent")
                    .arg(prepared->table.path)
                    .arg(prepared->table.rowCount())
                    .arg(ports)
                    .arg(first)
                    .arg(last));
        for (int i = 0; i < ports; ++i) {
            const int row = first + i;
            units << UploadSession::Unit { prepared->row(row), FillCommands::recordFields(prepared->table, row) };
            rowNotes << QStringLiteral("%1 gets %2: %3")
                            .arg(input->targets[i].name, prepared->table.rowPlace(row),
                                FillCommands::rowLabel(prepared->table, row));
        }
    }

    const bool quiet = parser.isSet(quietOpt);
    // Declared before everything that writes to them, so that they go last and let out
    // what is still queued: the ends and the summary are never dropped.
    StreamWriter out(Console::Output);
    StreamWriter err(Console::Error);
    OutputWriter writer(outputMode(json), quiet, &out, &err);
    UploadSession::Options options;
    options.configName = QFileInfo(files.first()).fileName();
    options.config = input->loaded.config;
    options.targets = input->targets;
    options.settings.timeoutMs = timeoutMs;
    options.settings.retries = retries;
    options.failFast = parser.isSet(failFastOpt);
    options.units = units;
    options.bytesPerUnit = bytesPerUnit;
    for (const QString& note : rowNotes)
        writer.note(note);
    UploadSession session(options, writer);
    if (parser.isSet(recordOpt) && !session.openRecord(parser.value(recordOpt), &error))
        return fail(ExitCode::Usage,
            QStringLiteral("cannot append to the production record %1: %2; nothing was sent")
                .arg(parser.value(recordOpt), error));

    SignalWatcher signals;
    QObject::connect(&signals, &SignalWatcher::signalled, &session, &UploadSession::interrupt);
    QObject::connect(&session, &UploadSession::finished, &app, [&app](int exitCode) { app.exit(exitCode); });
    session.start();
    const int exitCode = session.isFinished() ? session.exitCode() : app.exec();
    return finishOutput(exitCode, out, err, parser.value(recordOpt));
}
