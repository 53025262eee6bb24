#pragma once

#include "CliOptions.h"
#include "FillCommands.h"

#include <QCoreApplication>
#include <QStringList>
#include <optional>

struct DeviceConfig;

// One run of the command line, parsed: what each command's dispatch reads.
struct Invocation {
    QCoreApplication& app;
    const QCommandLineParser& parser;
    const CliOptions& options;
    QString command;
    QStringList files; // after the command's name
    QStringList portSpecs;
    bool json = false;
    int timeoutMs = 0;
    int retries = 0;

    // A refusal of the command line: preview's words point at preview --help.
    int usage(const QString& message) const;
    // The table of --fill filled into the configuration, or the exit code of why not in *code.
    std::optional<FillCommands::Prepared> prepareTable(
        const DeviceConfig& config, int* code, const QString& outcome) const;
    // The row --row names in the table (1 without --row), or false once told why not.
    bool rowNumber(const FillCommands::Prepared& prepared, int* row) const;
};

// Each command's dispatch: the checks of its command line, then the command's own code.
namespace Dispatch {
// ports, check, show, fill, diff, preview: files and the system's ports, no unit.
int ports(const Invocation& run);
int checkOrShow(const Invocation& run);
int fill(const Invocation& run);
int preview(const Invocation& run);
int diff(const Invocation& run);
// channel, reset and upload: one exchange or one upload per port.
int channelOrReset(const Invocation& run);
int upload(const Invocation& run);
int station(const Invocation& run);
int job(const Invocation& run);
} // namespace Dispatch
