// tq480vnx-cli: production programming of TQ-480-VNX units, many ports at once.
#include "ConfigCommands.h"
#include "DeviceCommands.h"
#include "OutputWriter.h"
#include "PreviewCommand.h"
#include "Station.h"
#include "StreamWriter.h"
#include "UploadSession.h"
#include "config/RecordWriter.h"
#include "device/QtSerialControl.h"
#include "platform/Console.h"
#include "platform/SignalWatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace {

const char* const Description = R"(Uploads one TQ-480-VNX configuration to many units at once, and checks files.

Commands:
  ports                   the COM numbers as the program's port window numbers them,
                          each with its device, by-id name and free / busy / no permission
  check FILE.ovl          read the file: each string's byte count and delay, the options
                          and the channel; nothing is sent
  show FILE.ovl           the configuration report, as the report window shows it
  upload FILE.ovl --port P [--port P ...]
                          firmware check and upload on every port at once; P is COMn
                          or a device path; the file is only read
  station FILE.ovl --port P [--port P ...]
                          production station: on every port, wait for a unit, program
                          it once, wait until it is taken off, and again, until Ctrl+C
                          (or --max-units); exit 0 when no unit failed or was interrupted
  preview FILE.ovl [--string N] [--sequence] [--png FILE.png] [--json]
                          how each string will look on the screen, approximately;
                          tq480vnx-cli preview --help tells more
  diff A.ovl B.ovl        what differs between two configurations; exit 0 when they
                          would upload the same bytes, 1 when not
  channel --port P        ask the unit for its caption channel (CC2, CC3, CC4)
  reset --port P --yes    reset the unit to its factory defaults

Progress and messages go to standard error; with --json, one JSON object per line
(each with "v": 1) goes to standard output instead. --retries tries a port again only
while nothing past the start byte was acknowledged; a failure later in the stream is
final: cycle power on the unit before trying again.

Exit codes:
  0    every port ok (diff: same bytes)
  1    a unit failed on at least one port (diff: different bytes)
  2    usage error
  3    the configuration file is unreadable or damaged; nothing was sent
  4    ports unavailable (missing, busy, no permission) and no unit failed
  5    the production record (--record) lacks a line for some unit: the summary
       names them; what happened to the units is in the output
  130  interrupted (Ctrl+C, SIGTERM, or SIGHUP from a closed terminal); every port is
       closed and every unit recorded)";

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

// Where a station's port is opened: COMn of the port folder may come into being while the
// station runs (an adapter plugged in later joins), so its link is named even before it exists.
QList<UploadSession::Target> stationTargets(QList<UploadSession::Target> targets)
{
    for (UploadSession::Target& t : targets)
        if (t.device.isEmpty() && t.name.startsWith(QLatin1String("COM")))
            t.device = QDir(PortMap::defaultFolder()).filePath(t.name);
    return targets;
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
    QCommandLineOption maxUnits;
    QCommandLineOption bell;
    QCommandLineOption record;
    QCommandLineOption quiet;
};

int station(QCoreApplication& app, const QCommandLineParser& parser, const QStringList& files,
    const QStringList& portSpecs, int timeoutMs, const StationOptions& o)
{
    Station::Options options;
    options.settings.timeoutMs = timeoutMs;
    QString error;
    if (!bounded(parser, o.poll, 10, MaxPollMs, &options.settings.pollMs, &error)
        || (parser.isSet(o.maxUnits) && !bounded(parser, o.maxUnits, 1, MaxUnits, &options.maxUnits, &error)))
        return usage(error);
    options.settings.bell = parser.isSet(o.bell);
    int code = 0;
    const auto input = programmingInput(QStringLiteral("station"), files, portSpecs, &code);
    if (!input)
        return code;
    options.configName = QFileInfo(files.first()).fileName();
    options.config = input->loaded.config;
    options.targets = stationTargets(input->targets);

    // As for upload: declared first so that they go last and let out what is still queued.
    StreamWriter out(Console::Output);
    StreamWriter err(Console::Error);
    OutputWriter writer(outputMode(parser.isSet(QStringLiteral("json"))), parser.isSet(o.quiet), &out, &err);
    Station station(options, writer);
    if (parser.isSet(o.record) && !station.openRecord(parser.value(o.record), &error))
        return fail(ExitCode::Usage,
            QStringLiteral("cannot append to the production record %1: %2; nothing was sent")
                .arg(parser.value(o.record), error));
    SignalWatcher signals;
    QObject::connect(&signals, &SignalWatcher::signalled, &station, &Station::interrupt);
    QObject::connect(&station, &Station::finished, &app, [&app](int exitCode) { app.exit(exitCode); });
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
    if (PreviewCommand::wanted(argc, argv))
        return PreviewCommand::main(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tq480vnx-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TQ_VERSION));
    qRegisterMetaType<DeviceEngine::Outcome>();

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
        QStringLiteral("station: how often each port is checked for a unit."), QStringLiteral("ms"), QStringLiteral("500"));
    const QCommandLineOption maxUnitsOpt(QStringLiteral("max-units"),
        QStringLiteral("station: end after N units in all."), QStringLiteral("N"));
    const QCommandLineOption bellOpt(
        QStringLiteral("bell"), QStringLiteral("station: ring the terminal bell at each unit done or failed."));
    parser.addOptions({ helpOpt, versionOpt, portOpt, jsonOpt, quietOpt, retriesOpt, failFastOpt, recordOpt, timeoutOpt,
        yesOpt, pollOpt, maxUnitsOpt, bellOpt });
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("ports, check, show, preview, upload, station, diff, channel or reset"));
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("The configuration file(s)."), QStringLiteral("[FILE.ovl...]"));

    if (!parser.parse(app.arguments()))
        return usage(parser.errorText());
    if (parser.isSet(helpOpt)) {
        // The program's name, not the path it was started by.
        QString help = parser.helpText();
        const QString started = QCoreApplication::arguments().value(0);
        if (help.startsWith(QStringLiteral("Usage: ") + started))
            help.replace(7, started.size(), QCoreApplication::applicationName());
        stdOut().write((help + QString::fromLatin1(Examples)).toLocal8Bit());
        return ExitCode::Ok;
    }
    if (parser.isSet(versionOpt)) {
        stdOut().write("tq480vnx-cli " TQ_VERSION "\n");
        return ExitCode::Ok;
    }
    const QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return usage(QStringLiteral("no command given"));
    const QString command = args.first();
    const QStringList files = args.mid(1);
    const bool json = parser.isSet(jsonOpt);
    int timeoutMs = 0;
    int retries = 0;
    QString error;
    if (!bounded(parser, timeoutOpt, MinTimeoutMs, MaxTimeoutMs, &timeoutMs, &error)
        || !bounded(parser, retriesOpt, 0, MaxRetries, &retries, &error))
        return usage(error);
    const QStringList portSpecs = parser.values(portOpt);
    const auto expectFiles = [&](int n) { return files.size() == n; };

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
        if (command == QLatin1String("check"))
            ConfigCommands::check(files.first(), *loaded, json, stdOut());
        else
            ConfigCommands::show(*loaded, stdOut());
        return ExitCode::Ok;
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
        return station(app, parser, files, portSpecs, timeoutMs, { pollOpt, maxUnitsOpt, bellOpt, recordOpt, quietOpt });
    if (command != QLatin1String("upload"))
        return usage(QStringLiteral("unknown command \"%1\"").arg(command));

    int code = 0;
    const auto input = programmingInput(QStringLiteral("upload"), files, portSpecs, &code);
    if (!input)
        return code;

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
