/*
 * Helpers that the command-line commands share: standard streams opened once, refusals under the
 * program's name with their exit codes, the common loading of ports and a configuration for upload
 * and station, range checks of numeric options, the choice of output mode, and the final step that
 * records dropped output lines. Helpers that can fail return an empty optional or false and put
 * the exit code or message into an out-parameter, so the caller can return it at once.
 */
#include "CliSupport.h"

#include "DeviceCommands.h"
#include "StreamWriter.h"
#include "config/RecordWriter.h"
#include "platform/Console.h"
#include "station/PortResult.h"
#include "station/Station.h"

#include <QCommandLineParser>
#include <cstdio>

namespace Cli {

// One QFile over the C stdout for the whole program, opened on the first call. Unbuffered means
// QFile keeps no buffer of its own. If the open fails, the next call tries again, since the test
// is isOpen().
QFile& stdOut()
{
    static QFile f;
    if (!f.isOpen())
        f.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    return f;
}
// The same as stdOut, over the C stderr.
QFile& stdErr()
{
    static QFile f;
    if (!f.isOpen())
        f.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    return f;
}

// The message goes to standard error in the local 8-bit encoding, after the program's name.
// Returning the code lets callers write `return fail(...)` or `*code = fail(...)`.
int fail(int code, const QString& message)
{
    stdErr().write(QStringLiteral("tq480vnx-cli: %1\n").arg(message).toLocal8Bit());
    return code;
}

// Adds the pointer to --help, so every usage error ends the same way and yields ExitCode::Usage.
int usage(const QString& message)
{
    return fail(ExitCode::Usage, message + QStringLiteral(" (see tq480vnx-cli --help)"));
}

// On failure, writes the loader's message through fail() and sets ExitCode::BadConfiguration. A
// file from a later version still loads with only a warning on standard error, so it can still be
// checked or sent.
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

// Refusals come in this order: not exactly one file, no --port, and a port that does not resolve,
// all as usage errors; then an unreadable file, as a configuration error. Ports are resolved
// against PortMap::fromSystem(), the ports present at the time of the call.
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

// The text is read as a 64-bit number before the range test, so a value beyond int such as
// 99999999999 is refused rather than wrapped; surrounding spaces are allowed. An option without a
// default that is not given reads as empty and is refused. Example: "5" with min 10 and max 60000
// for timeout-ms gives `--timeout-ms takes a whole number from 10 to 60000, not "5"`.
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

// JSON when asked. Otherwise Terminal only when standard error is a terminal and TERM is not
// "dumb", so piped or logged output gets Plain.
OutputWriter::Mode outputMode(bool json)
{
    return json ? OutputWriter::Mode::Json
        : Console::isTerminal(Console::Error) && qgetenv("TERM") != "dumb" ? OutputWriter::Mode::Terminal
                                                                 : OutputWriter::Mode::Plain;
}

// Empty or whitespace-only text is refused here; Station::fitsRecord decides the rest, and the
// message names Station::MaxWordsLength as the upper length.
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

// Both streams are finished first, and the given exit code is returned unchanged. Only when a line
// was dropped and a record path was given does it open the record again. It then appends one
// output-dropped event with the two counts and the time and queue limits taken from StreamWriter.
int finishOutput(int exitCode, StreamWriter& out, StreamWriter& err, const QString& recordPath)
{
    // Each finish() returns how many lines that stream dropped: the first for standard output, the
    // second for standard error.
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

} // namespace Cli
