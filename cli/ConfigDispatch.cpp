// The commands that read files and send nothing: check, show, fill, preview and diff.
#include "CliSupport.h"
#include "ConfigCommands.h"
#include "Dispatch.h"
#include "FillCommands.h"
#include "PreviewCommand.h"
#include "station/PortResult.h"

using namespace Cli;

// For preview the message gets a pointer to preview --help and goes out through fail with the
// Usage exit code. Every other command is refused by Cli::usage with the message unchanged.
int Invocation::usage(const QString& message) const
{
    return command == QLatin1String("preview")
        ? fail(ExitCode::Usage, message + QStringLiteral(" (see tq480vnx-cli preview --help)"))
        : Cli::usage(message);
}

// Fills the --fill table into config through FillCommands::prepare. On failure each collected
// error is written to standard error first, one line each, and then the exit code goes into *code.
// The closing message is outcome, with a fault count in front only when there is more than one
// fault: 3 faults give "3 faults in the table; nothing is shown". The result is whatever prepare
// returned.
std::optional<FillCommands::Prepared> Invocation::prepareTable(
    const DeviceConfig& config, int* code, const QString& outcome) const
{
    QStringList errors;
    int faults = 0;
    auto prepared = FillCommands::prepare(parser.value(options.fill), config, &errors, &faults);
    if (!prepared) {
        for (const QString& e : errors)
            stdErr().write(QStringLiteral("tq480vnx-cli: %1\n").arg(e).toLocal8Bit());
        *code = fail(ExitCode::BadConfiguration,
            faults > 1 ? QStringLiteral("%1 faults in the table; %2").arg(faults).arg(outcome) : outcome);
    }
    return prepared;
}

// Without --row the first row is taken. With it, bounded keeps the value within 1 to rowCount, so
// a 5-row table takes --row 5 and refuses --row 6. The refusal adds the table's path and row
// count. fail only reports here: its return is dropped, and the caller returns ExitCode::Usage
// itself.
bool Invocation::rowNumber(const FillCommands::Prepared& p, int* row) const
{
    QString e;
    if (!parser.isSet(options.row)) {
        *row = 1;
        return true;
    }
    if (bounded(parser, options.row, 1, p.table.rowCount(), row, &e))
        return true;
    fail(ExitCode::Usage, e + QStringLiteral(": the table %1 has %2 rows").arg(p.table.path).arg(p.table.rowCount()));
    return false;
}

namespace Dispatch {

int checkOrShow(const Invocation& run)
{
    const QString& command = run.command;
    if (run.files.size() != 1)
        return Cli::usage(QStringLiteral("%1 takes one configuration file").arg(command));
    // show refuses --json before any file is read. A load failure is reported by loadOrReport,
    // which leaves its exit code in code.
    if (run.json && command == QLatin1String("show"))
        return Cli::usage(QStringLiteral("show prints the report window's text; it has no --json (check --json gives "
                                         "the same configuration as data)"));
    int code = 0;
    const auto loaded = loadOrReport(run.files.first(), &code);
    if (!loaded)
        return code;
    std::optional<FillCommands::Prepared> prepared;
    // The table is prepared before anything is printed, so a table that does not fit leaves
    // standard output empty. The assignment inside the condition keeps prepared for the table's
    // check further down.
    if (run.parser.isSet(run.options.fill)
        && !(prepared = run.prepareTable(loaded->config, &code, QStringLiteral("the table does not fit"))))
        return code;
    if (command == QLatin1String("check"))
        ConfigCommands::check(run.files.first(), *loaded, run.json, stdOut());
    else
        ConfigCommands::show(*loaded, stdOut());
    // The table's check follows the configuration's output on the same stream, and in the same
    // JSON or text form.
    if (prepared)
        FillCommands::check(*prepared, run.json, stdOut());
    return ExitCode::Ok;
}

int fill(const Invocation& run)
{
    const QStringList& files = run.files;
    if (files.size() != 2)
        return Cli::usage(QStringLiteral("fill takes a configuration file and a table"));
    if (!run.parser.isSet(run.options.out))
        return Cli::usage(QStringLiteral("fill needs --out FOLDER, the folder the files go into"));
    int code = 0;
    const auto loaded = loadOrReport(files[0], &code);
    if (!loaded)
        return code;
    QStringList errors;
    // prepare gets no faults pointer here, so a failing fill ends with "nothing was written" and
    // no fault count, unlike prepareTable.
    const auto prepared = FillCommands::prepare(files[1], loaded->config, &errors);
    if (!prepared) {
        for (const QString& e : errors)
            stdErr().write(QStringLiteral("tq480vnx-cli: %1\n").arg(e).toLocal8Bit());
        return fail(ExitCode::BadConfiguration, QStringLiteral("nothing was written"));
    }
    QString error;
    // Passes the configuration path, the --out folder, the --name value and whether --force is
    // set. A write failure exits with DeviceFailed. Each line that comes back is printed on
    // standard output.
    const auto written = FillCommands::writeFiles(*prepared,
        { files[0], run.parser.value(run.options.out), run.parser.value(run.options.name),
            run.parser.isSet(run.options.force) },
        &error);
    if (!written)
        return fail(ExitCode::DeviceFailed, error);
    for (const QString& line : *written)
        stdOut().write(line.toLocal8Bit() + '\n');
    return ExitCode::Ok;
}

int preview(const Invocation& run)
{
    const QCommandLineParser& parser = run.parser;
    const CliOptions& o = run.options;
    if (run.files.size() != 1)
        return run.usage(QStringLiteral("preview takes one configuration file"));
    if (parser.isSet(o.row) && !parser.isSet(o.fill))
        return run.usage(QStringLiteral("--row takes a row of the table that --fill names"));
    // Loaded with ConfigCommands::load and not loadOrReport, so the configuration can be replaced
    // by a filled row below. A later version only warns on standard error, and the preview goes
    // on.
    ConfigCommands::Loaded loaded = ConfigCommands::load(run.files.first());
    if (!loaded.ok)
        return fail(ExitCode::BadConfiguration, loaded.error);
    if (loaded.laterVersion)
        stdErr().write(QStringLiteral("%1: This TQ-480-VNX Configuration file may not be compatible with this "
                                      "software version\n")
                           .arg(run.files.first())
                           .toLocal8Bit());
    QString heading;
    if (parser.isSet(o.fill)) {
        int code = 0;
        int row = 1;
        const auto prepared = run.prepareTable(loaded.config, &code, QStringLiteral("nothing is shown"));
        if (!prepared)
            return code;
        if (!run.rowNumber(*prepared, &row))
            return ExitCode::Usage;
        // The chosen row's filled configuration replaces the loaded one. The heading joins
        // rowPlace's text, the table path and each column with its quoted value, as in name "A",
        // serial "7".
        loaded.config = prepared->row(row);
        QStringList values;
        for (const auto& [column, value] : TableFill::rowValues(prepared->table, row))
            values << QStringLiteral("%1 \"%2\"").arg(column, value);
        heading = QStringLiteral("Filled in with %1 of %2: %3")
                      .arg(prepared->table.rowPlace(row), prepared->table.path, values.join(QStringLiteral(", ")));
    }
    return PreviewCommand::run(parser, o.preview, run.json, loaded, heading, stdOut(), stdErr());
}

int diff(const Invocation& run)
{
    const QStringList& files = run.files;
    if (files.size() != 2)
        return Cli::usage(QStringLiteral("diff takes two configuration files"));
    int code = 0;
    const auto a = loadOrReport(files[0], &code);
    if (!a)
        return code;
    const auto b = loadOrReport(files[1], &code);
    if (!b)
        return code;
    // The exit code is Ok only when diff reports that the two would upload the same bytes, and
    // DeviceFailed otherwise. The second file is not read if the first fails to load.
    return ConfigCommands::diff(*a, *b, run.json, stdOut()) ? ExitCode::Ok : ExitCode::DeviceFailed;
}

} // namespace Dispatch
