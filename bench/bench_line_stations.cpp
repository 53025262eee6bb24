// A line at work: S station processes of C cables each (tq480vnx-cli station) on one
// tq480vnx-sim --units S*C --swap-after 1 --line-timing, programming examples/cameras.ovl
// with a camera name per unit. Once through a job of the line database (a private
// PostgreSQL started here), once with the same cables on files (each station its own
// share of the table and its own record): units per hour of the line, per cable, and the
// share of the bound (upload time + swap time) that each reaches.
//
//   build/bench/bench_line_stations [--stations 4] [--cables 8] [--seconds 60] [--rows 10000]
#include "BenchSupport.h"
#include "PgServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

// The seconds the simulator waits for each unit swap, given to it as --swap-after, and the swap
// part of the bound each run is measured against.
constexpr double SwapS = 1.0;

// User and system time of child processes that have ended and been waited for, in seconds;
// runStations takes the difference across its run.
double childCpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Writes a CSV with a camera and a site column, one row for each number from `from` to `to`
// inclusive: from 1 to 3 gives CAM 00001 to CAM 00003. It returns false when the file does not
// open or not every byte is written.
bool writeTable(const QString& path, int from, int to)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "camera,site\n";
    for (int i = from; i <= to; ++i)
        text += QStringLiteral("CAM %1,LINE BENCH\n").arg(i, 5, 10, QLatin1Char('0')).toLatin1();
    return f.write(text) == text.size();
}

struct Sim {
    QProcess process;
    QStringList devices;

    // Reads the simulator's output for up to 10 s in all, collecting the path after each "device:
    // "; it succeeds only when exactly `units` paths were found.
    bool start(int units)
    {
        process.start(QStringLiteral(TQ_SIM_PATH),
            { "--units", QString::number(units), "--swap-after", QString::number(SwapS), "--line-timing",
                "--no-register", "--out", "/dev/null" });
        QByteArray out;
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 10000 && out.count("device: ") < units) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
        }
        for (const QByteArray& line : out.split('\n'))
            if (const int at = line.indexOf("device: "); at >= 0)
                devices << QString::fromLocal8Bit(line.mid(at + 8).trimmed());
        return devices.size() == units;
    }
    // Ends the simulator when the Sim goes out of scope, waiting up to 5 s, so the block for each
    // run stops its simulator before the next block starts another.
    ~Sim()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
};

// Units that ended well and units that ended otherwise, with the upload seconds of good units
// whose line gives them.
struct Ends {
    int good = 0;
    int failed = 0;
    std::vector<double> uploadS;
};

// The units a record says ended within the run's window (the units under way at the stop
// finish after it and are left out).
Ends readRecord(const QString& path, const QDateTime& stopAt)
{
    Ends e;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return e;
    while (!f.atEnd()) {
        // A line that is not a JSON object gives an empty object, which the next test skips.
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        // Only end lines are counted: they carry a result, while start lines carry a kind.
        if (!o.contains(QStringLiteral("result")) || o.contains(QStringLiteral("kind")))
            continue;
        const QDateTime at = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        // A line with no readable time is still counted; only valid times after the stop are left
        // out.
        if (at.isValid() && at > stopAt)
            continue;
        if (o.value(QStringLiteral("result")).toString() == QLatin1String("ok")) {
            ++e.good;
            if (o.contains(QStringLiteral("seconds")))
                e.uploadS.push_back(o.value(QStringLiteral("seconds")).toDouble());
        } else {
            ++e.failed;
        }
    }
    return e;
}

// For an even count this is the upper of the two middle values: {1, 2, 3, 4} gives 3. An empty
// list gives 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One measured run: its name, counts summed over all records, actual duration, median upload time,
// CPU of the child processes, and each station's exit code.
struct Run {
    QString what;
    int good = 0;
    int failed = 0;
    double seconds = 0;
    double uploadS = 0;
    double cpuS = 0;
    QStringList exits;
};

// Starts every station, lets them work for `seconds`, stops them as an operator would
// (one SIGINT: units under way finish) and reads their records.
Run runStations(const QString& what, const QList<QStringList>& argsPerStation, const QStringList& records, int seconds)
{
    Run run;
    run.what = what;
    const double cpuBefore = childCpuSeconds();
    std::vector<std::unique_ptr<QProcess>> stations;
    for (const QStringList& args : argsPerStation) {
        auto p = std::make_unique<QProcess>();
        // Station errors reach this program's stderr, while their standard output is discarded.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(QStringLiteral(TQ_CLI_PATH), args);
        stations.push_back(std::move(p));
    }
    QElapsedTimer clock;
    clock.start();
    // Checks the clock every 200 ms, so the run lasts at least `seconds`; run.seconds keeps the
    // time actually taken.
    while (clock.elapsed() < qint64(seconds) * 1000)
        QThread::msleep(200);
    // The stop time is taken before any signal, so units that finish after the SIGINT fall outside
    // the window readRecord counts.
    const QDateTime stopAt = QDateTime::currentDateTimeUtc();
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    // Every station gets its SIGINT before any is waited for, so all of them stop at about the
    // same moment.
    for (auto& p : stations)
        ::kill(pid_t(p->processId()), SIGINT);
    for (auto& p : stations) {
        // A station still running after 60 s is killed, and its exit code is recorded all the
        // same.
        if (!p->waitForFinished(60000)) {
            p->kill();
            p->waitForFinished(5000);
        }
        run.exits << QString::number(p->exitCode());
    }
    // Covers only the stations waited for above; the simulator is still running at this point.
    run.cpuS = childCpuSeconds() - cpuBefore;
    std::vector<double> uploads;
    for (const QString& r : records) {
        const Ends e = readRecord(r, stopAt);
        run.good += e.good;
        run.failed += e.failed;
        uploads.insert(uploads.end(), e.uploadS.begin(), e.uploadS.end());
    }
    run.uploadS = median(uploads);
    return run;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int nStations = BenchSupport::intOption(args, QStringLiteral("--stations"), 4);
    const int nCables = BenchSupport::intOption(args, QStringLiteral("--cables"), 8);
    const int seconds = BenchSupport::intOption(args, QStringLiteral("--seconds"), 60);
    const int nRows = BenchSupport::intOption(args, QStringLiteral("--rows"), 10000);
    const QString config = QStringLiteral(TQ_SOURCE_DIR "/examples/cameras.ovl");

    QTemporaryDir dir;
    PgServer server(true);
    if (!server.isRunning()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    const QString url = server.newDatabase();
    const QString table = dir.filePath(QStringLiteral("cameras.csv"));
    // The database job gets the whole table, rows 1 to nRows.
    if (!writeTable(table, 1, nRows)) {
        std::fprintf(stderr, "cannot write the table\n");
        return 1;
    }
    QProcess create;
    create.setProcessChannelMode(QProcess::ForwardedChannels);
    // The job is created with the command-line program itself, and is given up to two minutes.
    create.start(QStringLiteral(TQ_CLI_PATH),
        { "job", "create", "--db", url, "bench", config, "--fill", table, "--lot", "BENCH" });
    if (!create.waitForFinished(120000) || create.exitCode() != 0) {
        std::fprintf(stderr, "job create failed\n");
        return 1;
    }

    std::vector<Run> runs;
    {
        Sim sim;
        // One simulator serves all cables: station s takes the devices from s × nCables up to (s +
        // 1) × nCables − 1, so with 8 cables the second station uses devices 8 to 15.
        if (!sim.start(nStations * nCables)) {
            std::fprintf(stderr, "the simulator did not start its units\n");
            return 1;
        }
        QList<QStringList> perStation;
        QStringList records;
        for (int s = 0; s < nStations; ++s) {
            const QString record = dir.filePath(QStringLiteral("line-%1.jsonl").arg(s + 1));
            QStringList a { "station", "--db", url, "--job", "bench", "--station", QStringLiteral("bench-%1").arg(s + 1),
                "--record", record, "--quiet" };
            for (int c = 0; c < nCables; ++c)
                a << "--port" << sim.devices[s * nCables + c];
            perStation << a;
            records << record;
        }
        // The closing brace destroys this simulator before the files run starts a new one.
        runs.push_back(runStations(QStringLiteral("line database"), perStation, records, seconds));
    }
    {
        Sim sim;
        if (!sim.start(nStations * nCables)) {
            std::fprintf(stderr, "the simulator did not start its units\n");
            return 1;
        }
        // On files a table is split by hand: each station its own share and its own record.
        QList<QStringList> perStation;
        QStringList records;
        // Integer division: 10,000 rows over 4 stations gives rows 1–2500 to the first and
        // 7501–10000 to the last; with 3 stations each share is 3333 rows and row 10,000 goes to
        // none.
        const int share = nRows / nStations;
        for (int s = 0; s < nStations; ++s) {
            const QString part = dir.filePath(QStringLiteral("part-%1.csv").arg(s + 1));
            const QString record = dir.filePath(QStringLiteral("files-%1.jsonl").arg(s + 1));
            writeTable(part, s * share + 1, (s + 1) * share);
            QStringList a { "station", config, "--fill", part, "--record", record, "--quiet" };
            for (int c = 0; c < nCables; ++c)
                a << "--port" << sim.devices[s * nCables + c];
            perStation << a;
            records << record;
        }
        runs.push_back(runStations(QStringLiteral("files"), perStation, records, seconds));
    }

    const int cables = nStations * nCables;
    std::printf("%d stations x %d cables on one tq480vnx-sim --units %d --swap-after %.0f --line-timing, "
                "examples/cameras.ovl with a %d-row table, %d s each\n",
        nStations, nCables, cables, SwapS, nRows, seconds);
    std::printf("%-14s %6s %6s %10s %12s %10s %8s %14s  %s\n", "job on", "good", "failed", "units/h", "units/h/cable",
        "upload s", "bound %", "CPU % of core", "exit codes");
    for (const Run& r : runs) {
        // Units per hour of the whole line: 600 good units in 60 s give 36,000.
        const double perHour = 3600.0 * r.good / r.seconds;
        // The bound assumes every cable runs one upload after another, with a swap between each:
        // 32 cables, a 2 s upload and a 1 s swap give 32 × 3600 / 3 = 38,400 units per hour. It is
        // 0 when no upload time was recorded, and the percentage then prints as 0.
        const double bound = r.uploadS > 0 ? cables * 3600.0 / (r.uploadS + SwapS) : 0;
        std::printf("%-14s %6d %6d %10.0f %12.1f %10.3f %8.1f %14.1f  %s\n", qPrintable(r.what), r.good, r.failed,
            perHour, perHour / cables, r.uploadS, bound > 0 ? 100.0 * perHour / bound : 0.0,
            100.0 * r.cpuS / r.seconds, qPrintable(r.exits.join(QLatin1Char(' '))));
    }
    // runs[0] is the database run and runs[1] the files run; the ratio prints 0 when the files run
    // had no good units.
    std::printf("(CPU: every station process and the simulator together; line/files %.3f)\n",
        runs[1].good > 0 ? double(runs[0].good) / runs[1].good : 0.0);
    return 0;
}
