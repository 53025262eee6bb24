// The commands that talk to units: ports, channel, reset and upload.
#include "CliSupport.h"
#include "DeviceCommands.h"
#include "Dispatch.h"
#include "OutputWriter.h"
#include "StreamWriter.h"
#include "UploadSession.h"
#include "device/QtSerialControl.h"
#include "platform/Console.h"
#include "platform/SignalWatcher.h"
#include "station/PortResult.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Cli;

namespace {

// The channel query or the factory reset on one port: the answer on standard output
// (CCn, or one JSON object with --json), what went wrong also on standard error.
int singleExchange(
    QCoreApplication& app, const UploadSession::Target& target, bool reset, int timeoutMs, bool json)
{
    // The device function ignores the number it is given, so setCommPort(1) only gives the engine
    // a port number to open; the device is always the target's.
    QtSerialControl port([device = target.device](int) { return device; });
    DeviceEngine engine(port, timeoutMs);
    engine.setCommPort(1);
    // Writes one answer and returns code. In JSON, message is filled only on failure, and channel
    // and answer appear only for the channel query, null when absent. In text, the channel query
    // prints the channel or the message on standard output, while a reset prints nothing there.
    // Standard error gets port, device and message on any failure, and also the confirmation of a
    // text reset. The device shown is the one opened, or the target's when none was.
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
    // A COM number with no device is refused before any open, with PortsUnavailable.
    if (target.device.isEmpty())
        return report(ExitCode::PortsUnavailable, PortResult::code(PortResult::Kind::PortMissing),
            QStringLiteral("port missing: no device is numbered %1").arg(target.name));
    int code = ExitCode::Ok;
    // Connecting before the start means no finished signal can go unhandled. The handler reports
    // once and ends the event loop with the code.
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
            // Printable characters other than space are shown as they are, and anything else in
            // hex. toUpper covers the prefix too, so byte 10 shows as 0X0A.
            const QString shown = b > 32 && b < 127 ? QString(QChar(b))
                                                    : QStringLiteral("0x%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
            code = report(ExitCode::DeviceFailed, QStringLiteral("unexpected-answer"),
                QStringLiteral("unexpected answer %1").arg(shown), QString(), b);
        }
        app.exit(code);
    });
    // A start that fails returns at once without entering the event loop, so finished is never
    // awaited.
    if (const auto error = reset ? engine.startFactoryReset() : engine.startChannelQuery()) {
        const PortResult r = PortResult::fromPortError(*error, port.openedDevice());
        return report(ExitCode::PortsUnavailable, PortResult::code(r.kind), r.text());
    }
    // Lives through app.exec. A signal aborts the engine, whose Aborted outcome reports
    // Interrupted and ends the loop.
    SignalWatcher signals;
    QObject::connect(&signals, &SignalWatcher::signalled, &app, [&] { engine.abort(); });
    return app.exec();
}

} // namespace

namespace Dispatch {

int ports(const Invocation& run)
{
    if (!run.files.isEmpty() || !run.portSpecs.isEmpty())
        return usage(QStringLiteral("ports takes no files and no --port"));
    DeviceCommands::listPorts(PortMap::fromSystem(), run.json, stdOut());
    return ExitCode::Ok;
}

int channelOrReset(const Invocation& run)
{
    const QString& command = run.command;
    if (!run.files.isEmpty() || run.portSpecs.size() != 1)
        return usage(QStringLiteral("%1 takes one --port and no files").arg(command));
    const bool reset = command == QLatin1String("reset");
    // reset does nothing without --yes. Errors in the port name are treated as usage errors.
    if (reset && !run.parser.isSet(run.options.yes))
        return usage(QStringLiteral("reset sets every parameter of the unit to its factory default; "
                                    "add --yes to do it"));
    QString error;
    const auto targets = DeviceCommands::resolve(run.portSpecs, PortMap::fromSystem(), &error);
    if (!targets)
        return usage(error);
    return singleExchange(run.app, targets->first(), reset, run.timeoutMs, run.json);
}

int upload(const Invocation& run)
{
    const QCommandLineParser& parser = run.parser;
    const CliOptions& o = run.options;
    const QStringList& files = run.files;
    QCoreApplication& app = run.app;
    QString error;
    int code = 0;
    // Leaves the exit code in code when the configuration or the ports cannot be had.
    const auto input = programmingInput(QStringLiteral("upload"), files, run.portSpecs, &code);
    if (!input)
        return code;
    // With a table, every row is filled in and checked, and each port is given its row, before
    // any port is opened.
    QList<UploadSession::Unit> units;
    QStringList rowNotes;
    int bytesPerUnit = 0;
    if (parser.isSet(o.fill)) {
        const auto prepared = run.prepareTable(input->loaded.config, &code, QStringLiteral("nothing was sent"));
        if (!prepared)
            return code;
        int first = 1;
        if (!run.rowNumber(*prepared, &first))
            return ExitCode::Usage;
        // The ports take consecutive rows from --row onward. For example, 3 ports from row 4 need
        // rows 4 to 6, so a table of 5 rows is refused because last is 6.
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
            // Target i gets row first+i, in --port order, so units and targets line up by index.
            units << UploadSession::Unit { prepared->row(row), FillCommands::recordFields(prepared->table, row) };
            rowNotes << QStringLiteral("%1 gets %2: %3")
                            .arg(input->targets[i].name, prepared->table.rowPlace(row),
                                FillCommands::rowLabel(prepared->table, row));
        }
    }

    const bool quiet = parser.isSet(o.quiet);
    // Declared before everything that writes to them, so that they go last and let out
    // what is still queued: the ends and the summary are never dropped.
    StreamWriter out(Console::Output);
    StreamWriter err(Console::Error);
    OutputWriter writer(outputMode(run.json), quiet, &out, &err);
    UploadSession::Options options;
    options.configName = QFileInfo(files.first()).fileName();
    options.config = input->loaded.config;
    options.targets = input->targets;
    options.settings.timeoutMs = run.timeoutMs;
    options.settings.retries = run.retries;
    options.failFast = parser.isSet(o.failFast);
    options.units = units;
    options.bytesPerUnit = bytesPerUnit;
    // The row notes go out through the writer before the session starts, ahead of any port's
    // output.
    for (const QString& note : rowNotes)
        writer.note(note);
    UploadSession session(options, writer);
    // The record is opened before any port, so a record that cannot be appended to stops the run
    // with nothing sent.
    if (parser.isSet(o.record) && !session.openRecord(parser.value(o.record), &error))
        return fail(ExitCode::Usage,
            QStringLiteral("cannot append to the production record %1: %2; nothing was sent")
                .arg(parser.value(o.record), error));

    SignalWatcher signals;
    QObject::connect(&signals, &SignalWatcher::signalled, &session, &UploadSession::interrupt);
    QObject::connect(&session, &UploadSession::finished, &app, [&app](int exitCode) { app.exit(exitCode); });
    session.start();
    // The start may already have finished the session. app.exit has no effect while the event loop
    // is not running, so exec would then wait forever; the exit code is taken directly instead.
    const int exitCode = session.isFinished() ? session.exitCode() : app.exec();
    // finishOutput also gets the --record value.
    return finishOutput(exitCode, out, err, parser.value(o.record));
}

} // namespace Dispatch
