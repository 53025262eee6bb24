// tq480vnx-sim: simulated TQ-480-VNX units on pseudo-terminals, each registered as a COM port.
#include "PtyDevice.h"
#include "SimLoop.h"
#include "device/PortMap.h"
#include "device/Protocol.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <map>
#include <memory>

namespace {
// Set only by onSignal and passed to SimLoop::run as its stop flag; volatile makes each check read
// the variable again.
volatile int g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
}

// Upper bound for --units.
constexpr int MaxUnits = 256;

// The options that describe one unit; each applies to every unit, or to one unit when
// given as --unit K:--option.
struct UnitOptions {
    // The same option objects are added to the main parser and to each per-unit parser, so an
    // option has the same name and value rule in both.
    QCommandLineOption channel { QStringLiteral("channel"),
        QStringLiteral("Channel digit answered to the query (2, 3 or 4)."), QStringLiteral("digit") };
    QCommandLineOption silent { QStringLiteral("silent-from"),
        QStringLiteral("No answer from the k-th answered byte of each upload on (the start byte is 1)."),
        QStringLiteral("k") };
    QCommandLineOption wrong { QStringLiteral("wrong-at"),
        QStringLiteral("Answer 0x15 instead at the k-th answered byte of each upload."), QStringLiteral("k") };
    QCommandLineOption late { QStringLiteral("late"), QStringLiteral("Answer every byte this many ms late."),
        QStringLiteral("ms") };
    QCommandLineOption noFirmware { QStringLiteral("no-firmware-answer"),
        QStringLiteral("Do not answer the firmware query 251.") };
    QCommandLineOption line { QStringLiteral("line-timing"),
        QStringLiteral("Answer as a real 9600-baud line does: 2.083 ms after each byte.") };
    QCommandLineOption received { QStringLiteral("received"),
        QStringLiteral("Append every byte received, unchanged, to this file (with several units, to FILE.K "
                       "for unit K unless given per unit)."),
        QStringLiteral("file") };
    QCommandLineOption checkLate { QStringLiteral("check-late"),
        QStringLiteral("Answer the firmware query this many ms late (the other answers as usual)."),
        QStringLiteral("ms") };
    QCommandLineOption leftover { QStringLiteral("leftover-answer"),
        QStringLiteral("Answer the firmware query with 0x06, as a unit still inside an interrupted upload does.") };
    QCommandLineOption swap { QStringLiteral("swap-after"),
        QStringLiteral("After each completed upload the unit is off the cable for S seconds (it answers "
                       "nothing), then a new unit answers."),
        QStringLiteral("S") };

    // Also serves splitUnitArguments as the list of options that --unit may carry.
    QList<QCommandLineOption> all() const
    {
        return { channel, silent, wrong, late, checkLate, leftover, noFirmware, line, received, swap };
    }
    // An option that has a value name takes a value. Flags and unknown names give false, so the
    // next argument is not taken as a value.
    bool takesValue(const QString& name) const
    {
        for (const QCommandLineOption& o : all())
            if (o.names().contains(name))
                return !o.valueName().isEmpty();
        return false;
    }
};

// Each unit starts from a copy of the common settings, and its own --unit options are applied on
// top of that copy.
struct UnitSettings {
    char channel = '3';
    int silentFrom = 0;
    int wrongAt = 0;
    int lateMs = 0;
    int checkLateMs = 0;
    bool leftover = false;
    bool noFirmware = false;
    bool lineTiming = false;
    QString received;
    bool receivedPerUnit = false; // named for this unit alone
    double swapAfterS = 0;
};

// Takes over what the parser has set; false with the reason on a bad value.
bool apply(const QCommandLineParser& p, const UnitOptions& o, bool perUnit, UnitSettings* s, QString* error)
{
    // An absent option leaves *out untouched, so a unit keeps the common value. A negative or
    // non-numeric value is refused under the option's first name.
    const auto number = [&](const QCommandLineOption& opt, int* out) {
        if (!p.isSet(opt))
            return true;
        bool ok = false;
        const int v = p.value(opt).toInt(&ok);
        if (!ok || v < 0) {
            *error = QStringLiteral("--%1 takes a whole number from 0 up").arg(opt.names().first());
            return false;
        }
        *out = v;
        return true;
    };
    if (p.isSet(o.channel)) {
        const QString c = p.value(o.channel);
        // Only the length is checked here: any single character becomes the channel digit.
        if (c.size() != 1) {
            *error = QStringLiteral("--channel takes one character");
            return false;
        }
        s->channel = char(c[0].unicode());
    }
    if (!number(o.silent, &s->silentFrom) || !number(o.wrong, &s->wrongAt) || !number(o.late, &s->lateMs)
        || !number(o.checkLate, &s->checkLateMs))
        return false;
    // Flags are ORed onto what is already set, so a flag given for all units stays on for every
    // unit.
    s->leftover = s->leftover || p.isSet(o.leftover);
    s->noFirmware = s->noFirmware || p.isSet(o.noFirmware);
    s->lineTiming = s->lineTiming || p.isSet(o.line);
    // receivedPerUnit tells whether the path came from --unit, which later decides whether ".K" is
    // appended.
    if (p.isSet(o.received)) {
        s->received = p.value(o.received);
        s->receivedPerUnit = perUnit;
    }
    if (p.isSet(o.swap)) {
        bool ok = false;
        // Fractions are accepted: 1.5 seconds becomes 1500000000 ns when the device is set up.
        s->swapAfterS = p.value(o.swap).toDouble(&ok);
        if (!ok || s->swapAfterS < 0) {
            *error = QStringLiteral("--swap-after takes a number of seconds");
            return false;
        }
    }
    return true;
}

// Takes every "--unit K:--option [value]" out of the arguments, by unit.
bool splitUnitArguments(QStringList* args, const UnitOptions& o, std::map<int, QStringList>* perUnit, QString* error)
{
    // Everything that is not --unit goes into rest, so the main parser never sees per-unit
    // options.
    QStringList rest;
    for (qsizetype i = 0; i < args->size(); ++i) {
        QString a = args->at(i);
        QString spec;
        // Both "--unit 3:--late 5" and "--unit=3:--late=5" are taken apart here. A final "--unit"
        // with nothing after it is left in rest for the main parser.
        if (a == QLatin1String("--unit") && i + 1 < args->size())
            spec = args->at(++i);
        else if (a.startsWith(QLatin1String("--unit=")))
            spec = a.mid(7);
        else {
            rest << a;
            continue;
        }
        // Example: the spec "3:--silent-from" gives unit 3 and the option "--silent-from". Without
        // a colon, colon is -1, and the check below refuses the spec.
        const qsizetype colon = spec.indexOf(u':');
        bool ok = false;
        const int unit = spec.left(colon).toInt(&ok);
        const QString option = spec.mid(colon + 1);
        if (colon < 0 || !ok || unit < 1 || !option.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("--unit takes K:--option, as in --unit 3:--silent-from 40");
            return false;
        }
        // The leading "--" and any "=value" are stripped, so "--late=5" becomes "late".
        const QString name = option.mid(2).section(u'=', 0, 0);
        bool known = false;
        for (const QCommandLineOption& opt : o.all())
            known = known || opt.names().contains(name);
        if (!known) {
            *error = QStringLiteral("--unit: --%1 is not an option of one unit").arg(name);
            return false;
        }
        // Repeated --unit arguments for the same K append, in order, to one list.
        QStringList& list = (*perUnit)[unit];
        list << option;
        // An option that takes a value, written without "=", takes the next argument as its value.
        // For example, "--unit 3:--silent-from 40" puts "--silent-from" and "40" into unit 3's
        // list.
        if (o.takesValue(name) && !option.contains(u'=')) {
            if (i + 1 >= args->size()) {
                *error = QStringLiteral("--unit %1: a value is missing").arg(spec);
                return false;
            }
            list << args->at(++i);
        }
    }
    *args = rest;
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tq480vnx-sim"));
    QTextStream err(stderr);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated TQ-480-VNX units on pseudo-terminals, all served by this one process.\n"
        "Every option of a unit applies to all units, or to unit K alone when written as\n"
        "--unit K:--option, for example --unit 3:--silent-from 40."));
    parser.addHelpOption();
    const QCommandLineOption unitsOpt(QStringLiteral("units"),
        QStringLiteral("Serve this many units, each on its own pty and COM number (default 1)."), QStringLiteral("N"),
        QStringLiteral("1"));
    const QCommandLineOption portOpt(QStringLiteral("port"),
        QStringLiteral("Register as COM<n> (1-16), the next units as the numbers above; default: the highest "
                       "free numbers."),
        QStringLiteral("n"));
    const QCommandLineOption folderOpt(QStringLiteral("port-folder"), QStringLiteral("Folder of the COM links."),
        QStringLiteral("dir"), PortMap::defaultFolder());
    const QCommandLineOption noRegisterOpt(
        QStringLiteral("no-register"), QStringLiteral("Do not register COM links."));
    const QCommandLineOption outOpt(QStringLiteral("out"),
        QStringLiteral("Write each completed upload to this file instead of standard output."), QStringLiteral("file"));
    const QCommandLineOption spinOpt(QStringLiteral("spin-us"),
        QStringLiteral("Wait out this last stretch before an answer's deadline awake (default 100)."),
        QStringLiteral("us"), QStringLiteral("100"));
    const QCommandLineOption unitOpt(QStringLiteral("unit"),
        QStringLiteral("An option for unit K alone, as K:--option [value]."), QStringLiteral("K:--option"));
    const UnitOptions unitOptions;
    parser.addOptions({ unitsOpt, portOpt, folderOpt, noRegisterOpt, outOpt, spinOpt, unitOpt });
    parser.addOptions(unitOptions.all());

    // The per-unit arguments are split off before process(), which handles --help itself and ends
    // the program on an unknown option.
    QStringList args = app.arguments();
    std::map<int, QStringList> perUnit;
    QString error;
    if (!splitUnitArguments(&args, unitOptions, &perUnit, &error)) {
        err << error << "\n";
        return 2;
    }
    parser.process(args);

    bool ok = false;
    const int units = parser.value(unitsOpt).toInt(&ok);
    if (!ok || units < 1 || units > MaxUnits) {
        err << "--units takes 1 to " << MaxUnits << "\n";
        return 2;
    }
    // The map is ordered by unit number, so rbegin() holds the highest K given.
    if (!perUnit.empty() && perUnit.rbegin()->first > units) {
        err << "--unit " << perUnit.rbegin()->first << ": there are only " << units << " units\n";
        return 2;
    }
    // Microseconds become nanoseconds: the default 100 becomes 100000. A value that is not a
    // number becomes 0, which sleeps right up to each deadline.
    const long long spinNs = parser.value(spinOpt).toLongLong() * 1000;
    UnitSettings common;
    if (!apply(parser, unitOptions, false, &common, &error)) {
        err << error << "\n";
        return 2;
    }

    std::vector<std::unique_ptr<PtyDevice>> devices;
    for (int k = 1; k <= units; ++k) {
        UnitSettings s = common;
        if (const auto it = perUnit.find(k); it != perUnit.end()) {
            // A fresh parser sees only this unit's options, behind the program name that it takes
            // as the first argument. parse() returns errors instead of ending the program.
            QCommandLineParser unitParser;
            unitParser.addOptions(unitOptions.all());
            if (!unitParser.parse(QStringList { args.first() } + it->second)
                || !apply(unitParser, unitOptions, true, &s, &error)) {
                // An empty error means parse() failed rather than apply(), so the parser's own
                // text is shown.
                err << "--unit " << k << ": " << (error.isEmpty() ? unitParser.errorText() : error) << "\n";
                return 2;
            }
        }
        auto device = std::make_unique<PtyDevice>();
        device->model.channelDigit = s.channel;
        // A unit swapped in after an upload answers with the same channel digit.
        device->newUnitChannel = s.channel;
        device->model.faults.silentFrom = s.silentFrom;
        device->model.faults.wrongAt = s.wrongAt;
        device->model.faults.ignoreFirmwareQuery = s.noFirmware;
        device->timing.lateMs = s.lateMs;
        device->timing.checkLateMs = s.checkLateMs;
        // The firmware query is then answered with Protocol::DataAnswer, as the help text
        // describes for a unit still inside an interrupted upload.
        if (s.leftover) {
            device->model.faults.wrongFirmwareAnswer = true;
            device->model.faults.wrongByte = Protocol::DataAnswer;
        }
        if (s.lineTiming)
            device->timing.answerDelayMs = 20.0 / 9600.0 * 1000.0; // two 10-bit frames
        device->swapAfterNs = (long long)(s.swapAfterS * 1e9);
        if (!s.received.isEmpty()) {
            // Example: --received rx with three units writes rx.1, rx.2 and rx.3; "--unit
            // 2:--received rx" makes unit 2 write to rx itself.
            const QString path
                = units > 1 && !s.receivedPerUnit ? s.received + QStringLiteral(".%1").arg(k) : s.received;
            device->receivedLog
                = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (device->receivedLog < 0) {
                err << "cannot write " << path << "\n";
                return 1;
            }
        }
        // A failure here returns before any link exists; the devices already made close their ptys
        // in their destructors.
        if (!device->open(&error)) {
            err << "cannot open a pseudo-terminal: " << error << "\n";
            return 1;
        }
        devices.push_back(std::move(device));
    }

    // The COM numbers: from --port up, or the highest free ones, given out in rising order.
    QList<int> numbers;
    // Holds every link created so far, so unregister removes exactly those, also when linking
    // fails partway through.
    QStringList links;
    const auto unregister = [&] {
        for (const QString& link : links) {
            QFile::remove(link);
            QFile::remove(link + PortMap::DescriptionSuffix);
        }
    };
    if (!parser.isSet(noRegisterOpt)) {
        QDir folder(parser.value(folderOpt));
        if (!folder.mkpath(QStringLiteral("."))) {
            err << "cannot create " << folder.path() << "\n";
            return 1;
        }
        const auto linkOf = [&](int n) { return folder.filePath(QStringLiteral("COM%1").arg(n)); };
        if (parser.isSet(portOpt)) {
            // A non-numeric value becomes 0 and is refused below. The message gives the highest
            // valid first number, MaxPort - units + 1.
            const int first = parser.value(portOpt).toInt();
            if (first < 1 || first + units - 1 > PortMap::MaxPort) {
                err << "--port takes 1 to " << PortMap::MaxPort - units + 1 << " for " << units << " unit(s)\n";
                return 2;
            }
            for (int n = first; n < first + units; ++n)
                numbers << n;
        } else {
            // Scans down from MaxPort and prepends each free number, so the numbers come out
            // rising. isSymLink is checked as well as exists(), so a dangling link also counts as
            // taken.
            for (int n = PortMap::MaxPort; n >= 1 && numbers.size() < units; --n) {
                const QFileInfo info(linkOf(n));
                if (!info.isSymLink() && !info.exists())
                    numbers.prepend(n);
            }
            if (numbers.size() < units) {
                err << "only " << numbers.size() << " free COM numbers in " << folder.path() << " for " << units
                    << " units; use --no-register\n";
                return 1;
            }
        }
        // Numbers chosen by --port were never checked, so each link is checked here just before it
        // is created.
        for (int k = 0; k < units; ++k) {
            const QString link = linkOf(numbers[k]);
            const QFileInfo existing(link);
            if (existing.isSymLink() || existing.exists()) {
                err << "COM" << numbers[k] << " is taken in " << folder.path() << "\n";
                unregister();
                return 1;
            }
            if (!QFile::link(devices[size_t(k)]->slavePath(), link)) {
                err << "cannot create the link " << link << "\n";
                unregister();
                return 1;
            }
            links << link;
            // What the port window's tooltip says of this port.
            QFile note(link + PortMap::DescriptionSuffix);
            // The description file is optional; failing to write it is ignored.
            if (note.open(QIODevice::WriteOnly | QIODevice::Truncate))
                note.write("simulated TQ-480-VNX\n");
        }
    } else {
        // Without registration, each unit is printed as COM0.
        for (int k = 0; k < units; ++k)
            numbers << 0;
    }

    // The handlers only set the flag; SimLoop notices it within its 200 ms wait at the latest.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    // One unit prints as it always has; several units mark each line with their number.
    const auto prefix = [units](int k) { return units > 1 ? QStringLiteral("unit %1: ").arg(k) : QString(); };
    // Printed and flushed before the loop starts, so a reader of standard output learns the ports
    // before any upload is reported.
    for (int k = 1; k <= units; ++k)
        std::printf("%sport: COM%d\n%sdevice: %s\n", qPrintable(prefix(k)), numbers[k - 1], qPrintable(prefix(k)),
            qPrintable(devices[size_t(k - 1)]->slavePath()));
    std::fflush(stdout);

    const QString outPath = parser.value(outOpt);
    std::vector<PtyDevice*> loopUnits;
    for (int k = 1; k <= units; ++k) {
        PtyDevice* device = devices[size_t(k - 1)].get();
        loopUnits.push_back(device);
        // Each callback has its own upload counter, prefix and swap flag. outPath is captured by
        // reference and stays alive until main returns after the loop.
        device->onUpload = [&outPath, uploads = 0, p = prefix(k), swaps = device->swapAfterNs > 0](
                               const DeviceModel::Upload& upload, int presence) mutable {
            QString text = QStringLiteral("upload %1\n").arg(++uploads) + DeviceModel::describe(upload);
            // Which unit on the cable got it: two uploads of one presence would be one unit programmed twice.
            if (swaps)
                text += QStringLiteral("presence %1\n").arg(presence);
            // The final newline is dropped, every line gets the prefix, and the newline is put
            // back. For example, "upload 1\nx\n" becomes "unit 2: upload 1\nunit 2: x\n".
            if (!p.isEmpty()) {
                text.chop(1);
                text = p + text.replace(u'\n', QStringLiteral("\n") + p) + u'\n';
            }
            if (outPath.isEmpty()) {
                std::fputs(qPrintable(text), stdout);
                std::fflush(stdout);
            } else {
                // Appended with the system's own append: QFile would try to seek on /dev/null and say so.
                const int fd = ::open(QFile::encodeName(outPath).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    const QByteArray bytes = text.toLatin1();
                    [[maybe_unused]] const auto written = ::write(fd, bytes.constData(), size_t(bytes.size()));
                    ::close(fd);
                }
            }
        };
    }
    SimLoop loop(spinNs);
    const int rc = loop.run(loopUnits, g_stop);
    // The links are removed however the loop ended, whether by a signal (rc 0) or by a failure (rc
    // 1).
    unregister();
    // Lateness is recorded only for units with an answer delay or --late, so nothing is printed
    // without them.
    if (const SimLoop::Lateness late = SimLoop::lateness(loopUnits); late.count > 0)
        err << QStringLiteral("answer lateness: median %1 us, 99th percentile %2 us over %3 timed answers\n")
                   .arg(late.medianUs, 0, 'f', 1)
                   .arg(late.p99Us, 0, 'f', 1)
                   .arg(late.count);
    return rc;
}
