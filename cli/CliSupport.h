#pragma once

#include "ConfigCommands.h"
#include "OutputWriter.h"
#include "UploadSession.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QCommandLineOption;
class QCommandLineParser;
class StreamWriter;

// What the commands of the command line share: the standard streams, the words of a
// refusal, the ranges of numbers, and what upload and station both read before sending.
namespace Cli {

// Every number an option takes has a range: a huge count of retries would overflow, a
// time-out of days would hang a production line.
constexpr int MinTimeoutMs = 10;
constexpr int MaxTimeoutMs = 60000;
constexpr int MaxRetries = 100;
constexpr int MaxPollMs = 3600000;
constexpr int MaxUnits = 1000000000;

QFile& stdOut();
QFile& stdErr();
// The message on standard error, under the program's name; returns the code.
int fail(int code, const QString& message);
int usage(const QString& message);
std::optional<ConfigCommands::Loaded> loadOrReport(const QString& path, int* code);

// What upload and station both need before anything is sent. The ports are resolved before
// the file is read, so that a mistyped port is told without waiting on the file.
struct ProgrammingInput {
    QList<UploadSession::Target> targets;
    ConfigCommands::Loaded loaded;
};
std::optional<ProgrammingInput> programmingInput(
    const QString& command, const QStringList& files, const QStringList& portSpecs, int* code);

bool bounded(const QCommandLineParser& parser, const QCommandLineOption& option, int min, int max, int* value,
    QString* error);
OutputWriter::Mode outputMode(bool json);
bool printableWords(const QString& what, const QString& text, QString* error);
// A reader that holds the pipe and does not read keeps the program no longer than the
// streams' time limit; the lines it never got are dropped, and the record says so.
int finishOutput(int exitCode, StreamWriter& out, StreamWriter& err, const QString& recordPath);

} // namespace Cli
