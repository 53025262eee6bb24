/*
 * Defines every command-line option with its help text, registers them on one QCommandLineParser,
 * and checks after parsing that each option set belongs to the chosen command. The constructor
 * builds all options once. addTo hands them, the long description and the two positional arguments
 * to the parser before it processes the arguments. After parsing, misplaced names the first option
 * the command does not take, and helpText gives the full help with the examples appended. Because
 * one parser holds every option, a command's own option set is enforced only by misplaced, so
 * callers must run it before acting on a command.
 */
#include "CliOptions.h"

#include "station/Station.h"

#include <QCoreApplication>

namespace {

// The long description shown under the usage line of --help; addTo passes it to the parser. It
// spells out for the user the commands, the field syntax, where progress and JSON lines go and
// what each exit code means. A new command, option rule or exit code needs its wording here as
// well as in the code.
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
  station FILE.ovl --port [LABEL=]P [...] --serial FIELD=START[:WIDTH] [--record R.jsonl]
                          each unit takes the next serial number into the field: one
                          value per good unit, a failed unit's value to the next unit;
                          with --record, a restart never gives a value done good before
                          and holds the record for itself
  station --db URL --job NAME --port [LABEL=]P [...] [--station NAME] [--record LOCAL.jsonl]
                          a station of a line: each unit takes the next free row of a
                          job on the line database (PostgreSQL), each row to one unit
                          across every station; ends when the job is done
  job create --db URL NAME FILE.ovl [--fill TABLE | --serial FIELD=START[:WIDTH]] [--good N] [--lot TEXT]
                          with neither --fill nor --serial, every unit gets the same
                          configuration; with --good N the job is done at N good units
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
  2    usage error; the record is held by another station; a row or serial value
       in doubt is not settled (--settle); nothing was sent
  3    the configuration file or the table is unreadable or damaged, a row or a
       serial value does not fit (or its field is missing), or the table has too
       few rows; nothing was sent
  4    ports unavailable (missing, busy, no permission) and no unit failed
  5    the production record (--record) lacks a line for some unit: the summary
       names them (a station prints them on standard output); what happened to
       the units is in the output
  130  interrupted (Ctrl+C, SIGTERM, or SIGHUP from a closed terminal); every port is
       closed and every unit recorded; a station stopped so always exits 130)";

// helpText appends this after the parser's own help, so it comes after the option list; the raw
// string's leading newline sets it apart from that list.
const char* const Examples = R"(
Examples:
  tq480vnx-cli check demo.ovl
  tq480vnx-cli upload demo.ovl --port COM14 --port COM15 --port COM16 --record production.jsonl
  tq480vnx-cli upload demo.ovl -p /dev/ttyUSB0 -p /dev/ttyUSB1 --retries 2 --json > run.jsonl
)";

} // namespace

// Each option gets its names, a description and, if it takes a value, a value name and sometimes a
// default. With a default, parser.value returns it when the option is absent: retries reads "0",
// timeout-ms "3000", poll-ms "500" and answer-ms "300". Where an option here has a short name, it
// comes first, so names().last() is the long name used in messages. The poll-ms text takes its two
// numbers from Station when the object is built, so the help follows Station's timing code. No
// range is checked here.
CliOptions::CliOptions()
    : help({ QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help."))
    , version(QStringLiteral("version"), QStringLiteral("Show the version."))
    , port({ QStringLiteral("p"), QStringLiteral("port") },
        QStringLiteral("A port: COMn or a device path. Repeat for more ports."), QStringLiteral("P"))
    , json(QStringLiteral("json"), QStringLiteral("JSON Lines on standard output."))
    , quiet(
        { QStringLiteral("q"), QStringLiteral("quiet") }, QStringLiteral("Print only failures and the summary."))
    , retries(QStringLiteral("retries"),
        QStringLiteral("Try a port up to N more times (0 to 100, default 0) while nothing past the start byte was "
                       "acknowledged."),
        QStringLiteral("N"), QStringLiteral("0"))
    , failFast(
        QStringLiteral("fail-fast"), QStringLiteral("Stop every port when one fails."))
    , record(QStringLiteral("record"),
        QStringLiteral("Append one JSON line per unit and attempt to this production record."),
        QStringLiteral("FILE.jsonl"))
    , timeout(QStringLiteral("timeout-ms"),
        QStringLiteral("How long a unit may take to answer one byte: 10 to 60000 ms (default 3000 ms, the unit's own "
                       "answer time)."),
        QStringLiteral("ms"), QStringLiteral("3000"))
    , yes(QStringLiteral("yes"), QStringLiteral("Confirm the factory reset."))
    , poll(QStringLiteral("poll-ms"),
        QStringLiteral("station: how often a cable without a unit is checked: 10 to 3600000 ms (default 500). A cable "
                       "whose unit has ended is checked every %1 ms (or --poll-ms when less), so that a swap is seen: "
                       "a unit off its cable for %2 ms or more is followed by the next with the defaults (--poll-ms "
                       "at most 100 + --answer-ms in general).")
            .arg(Station::afterUnitPollMs(100000))
            .arg(Station::shortestSwapMs(500, 300)),
        QStringLiteral("ms"), QStringLiteral("500"))
    , answer(QStringLiteral("answer-ms"),
        QStringLiteral("station: how long each check waits for a unit's answer: 50 to 3000 ms (default 300). A unit "
                       "that answers within it is never taken for gone."),
        QStringLiteral("ms"), QStringLiteral("300"))
    , maxUnits(QStringLiteral("max-units"),
        QStringLiteral("station: start at most N units in all, failed ones included, then end."), QStringLiteral("N"))
    , good(QStringLiteral("good"),
        QStringLiteral("station: the batch: end once N units are done good (failed units do not count)."),
        QStringLiteral("N"))
    , lot(QStringLiteral("lot"),
        QStringLiteral("station: the lot, in the first line and every record line (printable, at most 64 "
                       "characters)."),
        QStringLiteral("TEXT"))
    , operatorName(QStringLiteral("operator"),
        QStringLiteral("station: who works the bench, in the first line and every record line (printable, at most "
                       "64 characters)."),
        QStringLiteral("TEXT"))
    , bell(QStringLiteral("bell"),
        QStringLiteral("station: ring the terminal bell once for a good unit, three times for a failed one or one "
                       "that needs a power cycle, five times when the --good batch is complete."))
    , fill(QStringLiteral("fill"),
        QStringLiteral("check, upload, station, preview: fill the fields ({name}) from this table (CSV, or .tsv), a "
                       "row per unit."),
        QStringLiteral("TABLE"))
    , settle(QStringLiteral("settle"),
        QStringLiteral("station: a row (with --serial: a serial value, 001003) an earlier run gave to a unit whose "
                       "end the record lacks (a power cut, a crash): ROW=done when that unit is good, ROW=redo to "
                       "program the row again. The station names such rows and values and starts only once each is "
                       "settled."),
        QStringLiteral("ROW=done|redo"))
    , row(QStringLiteral("row"),
        QStringLiteral("upload: the first port's row (default 1); preview: the row to show (default 1)."),
        QStringLiteral("N"))
    , out(
        QStringLiteral("out"), QStringLiteral("fill: the folder the files go into."), QStringLiteral("FOLDER"))
    , name(QStringLiteral("name"),
        QStringLiteral("fill: name each file after this column (default: the file's name and the row number)."),
        QStringLiteral("COLUMN"))
    , force(QStringLiteral("force"), QStringLiteral("fill: replace files already there."))
    , db(QStringLiteral("db"),
        QStringLiteral("job, station: the line database, a libpq connection string or URI (default: TQ480VNX_DB); "
                       "give the password in ~/.pgpass, never here."),
        QStringLiteral("URL"))
    , job(
        QStringLiteral("job"), QStringLiteral("station: take each unit's row from this job of the line database."),
        QStringLiteral("NAME"))
    , stationName(QStringLiteral("station"),
        QStringLiteral("station --job: this station's name on the line (default: the host name); a restart under "
                       "the same name settles its rows in doubt."),
        QStringLiteral("NAME"))
    , serial(QStringLiteral("serial"),
        QStringLiteral("job create, station: a serial number per good unit into the field FIELD, from START, WIDTH "
                       "digits (default: START's digits); never two units the same value."),
        QStringLiteral("FIELD=START[:WIDTH]"))
    , as(
        QStringLiteral("as"), QStringLiteral("job resolve: settle the row as done or free."), QStringLiteral("done|free"))
    , watch(QStringLiteral("watch"), QStringLiteral("job status: refresh every second."))
    , preview(PreviewCommand::options())
{
}

// Must run before the parser processes the arguments. parser.isSet later finds an option by its
// name, which is why misplaced can test this object's own members against the parser.
void CliOptions::addTo(QCommandLineParser& parser) const
{
    // The raw description is ASCII, so reading it as Latin-1 keeps it unchanged.
    parser.setApplicationDescription(QString::fromLatin1(Description));
    // The list has to hold each member declared in CliOptions plus the four preview options; an
    // option left out here is one the parser does not know, so it would be refused.
    parser.addOptions({ help, version, port, json, quiet, retries, failFast, record, timeout, yes, poll, answer, maxUnits, good, lot, operatorName, bell, fill, settle, row, out, name, force, db, job, stationName, serial, as, watch, preview.string,
        preview.sequence, preview.png, preview.profile });
    // The first positional argument is the command. The second stands for any number of files, and
    // its third argument is the syntax shown in the usage line.
    parser.addPositionalArgument(QStringLiteral("command"),
        QStringLiteral("ports, check, show, preview, upload, station, job, fill, diff, channel or reset"));
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("The configuration file(s)."), QStringLiteral("[FILE.ovl...]"));
}

// Returns the first problem found, as a message for usage(), or an empty string when every option
// set fits the command. It checks two rules in turn: options reserved for listed commands, then,
// for preview only, the shared options preview refuses. Example: for `check demo.ovl --row 2`, row
// is set, check is not in {upload, preview} and is not job, so it returns "--row is for upload,
// preview, not check".
QString CliOptions::misplaced(const QCommandLineParser& parser, const QString& command) const
{
    // Computed once for the second rule below.
    const bool previewCommand = command == QLatin1String("preview");
    // Holds a reference, so each entry is the member itself and jobTakes can compare addresses.
    struct Only {
        const QCommandLineOption& option;
        QStringList commands;
    };
    // Shared by the four preview options' entries.
    const QStringList previewOnly { QStringLiteral("preview") };
    // Options absent from this table, such as port, json, record or retries, pass here for every
    // command; only preview has further refusals below.
    const Only only[] = {
        { fill, { "check", "upload", "station", "preview" } },
        { row, { "upload", "preview" } },
        { settle, { "station" } },
        { out, { "fill" } },
        { db, { "job", "station" } },
        { job, { "station" } },
        { stationName, { "station" } },
        { serial, { "job", "station" } },
        { as, { "job" } },
        { watch, { "job" } },
        { name, { "fill" } },
        { force, { "fill" } },
        { preview.string, previewOnly },
        { preview.sequence, previewOnly },
        { preview.png, previewOnly },
        { preview.profile, previewOnly },
    };
    // job create takes --fill, job export --out and job resolve --row as well.
    const auto jobTakes = [&](const QCommandLineOption& o) {
        // Compares addresses because the entries refer to this object's members. The job
        // subcommand is not known here, so --fill, --row and --out pass for any job subcommand,
        // even though the table lists neither row nor out for job.
        return command == QLatin1String("job") && (&o == &fill || &o == &row || &o == &out);
    };
    // Table order decides which message is given when several options are misplaced: a misplaced
    // --fill is reported before a misplaced --row, and so on.
    for (const Only& o : only)
        if (parser.isSet(o.option) && !o.commands.contains(command) && !jobTakes(o.option))
            return QStringLiteral("--%1 is for %2, not %3")
                .arg(o.option.names().last(), o.commands.join(QStringLiteral(", ")), command);
    // These options are outside the table above, so it lets them through for every command; this
    // loop refuses them for preview alone, with the first one set in list order named.
    if (previewCommand)
        for (const QCommandLineOption& o : { port, record, retries, failFast, yes, poll,
                 answer, maxUnits, good, lot, operatorName, bell, quiet })
            if (parser.isSet(o))
                return QStringLiteral("Unknown option '%1' for preview.").arg(o.names().last());
    // Empty means every option set fits the command.
    return {};
}

// parser.helpText() begins with "Usage: " followed by argv[0] as typed. Example: started as
// ./build/app, the text begins "Usage: ./build/app"; the seven characters of "Usage: " are kept
// and ./build/app is replaced by the application name.
QString CliOptions::helpText(const QCommandLineParser& parser) const
{
    // The program's name, not the path it was started by.
    QString help = parser.helpText();
    // With no arguments value(0) is empty; the test below then matches on "Usage: " alone, and the
    // replace inserts the name without removing anything.
    const QString started = QCoreApplication::arguments().value(0);
    // The text is changed only when it starts exactly as expected; otherwise the help is returned
    // as the parser wrote it.
    if (help.startsWith(QStringLiteral("Usage: ") + started))
        help.replace(7, started.size(), QCoreApplication::applicationName());
    // The examples always come last, after the options and arguments.
    return help + QString::fromLatin1(Examples);
}
