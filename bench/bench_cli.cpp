// tq480vnx-cli uploading the largest configuration to 1 to 64 simulated units at once,
// each with the timing of a real 9600-baud line, all served by one simulator process:
// wall time against one unit alone, CPU of one core (in all and per unit) and peak
// memory of the command-line process, and how late the simulator's answers went out.
// --separate serves each unit from a simulator process of its own instead (up to 16).
//
//   build/bench/bench_cli [--rounds N] [--separate] [--units 1,4,64]
#include "BenchSupport.h"
#include "config/ConfigFile.h"
#include "device/UploadPlan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Sample {
    double wallS = 0;
    double cpuS = 0;
    long peakKb = 0;
    int exitCode = -1;
};

Sample runCli(const QString& config, const QStringList& devices)
{
    std::vector<QByteArray> args { QByteArray(TQ_CLI_PATH), "upload", config.toLocal8Bit(), "-q" };
    for (const QString& d : devices) {
        args.push_back("--port");
        args.push_back(d.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Sample s;
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return s;
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    s.wallS = double(t.nsecsElapsed()) / 1e9;
    posix_spawn_file_actions_destroy(&actions);
    s.cpuS = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    s.peakKb = usage.ru_maxrss;
    s.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return s;
}

// A running simulator and the ptys of its units.
struct Simulators {
    std::vector<std::unique_ptr<QProcess>> processes;
    QStringList devices;

    bool start(int count, int unitsEach)
    {
        for (int i = 0; i < count; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral(TQ_SIM_PATH),
                { "--units", QString::number(unitsEach), "--no-register", "--line-timing", "--out", "/dev/null" });
            QByteArray out;
            for (int k = 0; k < 100 && out.count("device: ") < unitsEach; ++k) {
                p->waitForReadyRead(100);
                out += p->readAllStandardOutput();
            }
            if (out.count("device: ") < unitsEach)
                return false;
            for (const QByteArray& line : out.split('\n'))
                if (const qsizetype at = line.indexOf("device: "); at >= 0)
                    devices << QString::fromLocal8Bit(line.mid(at + 8).trimmed());
            processes.push_back(std::move(p));
        }
        return true;
    }
    // CPU time the simulator processes have used so far, in seconds.
    double cpuSeconds() const
    {
        double total = 0;
        for (const auto& p : processes) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(p->processId()));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 12)
                total += (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
        }
        return total;
    }
    struct Lateness {
        double medianUs = 0;
        double p99Us = 0;
    };
    // Stops them; how late their answers went out, as they report it (the worst process
    // when there are several).
    Lateness stop()
    {
        Lateness worst;
        const auto number = [](const QByteArray& err, const char* before) {
            const qsizetype at = err.indexOf(before);
            return at < 0 ? 0.0 : err.mid(at + qsizetype(qstrlen(before))).split(' ').first().toDouble();
        };
        for (auto& p : processes) {
            p->terminate();
            p->waitForFinished(5000);
            const QByteArray err = p->readAllStandardError();
            worst.medianUs = qMax(worst.medianUs, number(err, "median "));
            worst.p99Us = qMax(worst.p99Us, number(err, "99th percentile "));
        }
        processes.clear();
        devices.clear();
        return worst;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = BenchSupport::intOption(args, QStringLiteral("--rounds"), 3);
    const bool separate = args.contains(QStringLiteral("--separate"));

    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("largest.ovl"));
    const DeviceConfig largest = BenchSupport::largestConfiguration();
    if (ConfigFile::save(config, largest)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(config));
        return 1;
    }
    std::vector<int> configurations = separate ? std::vector<int> { 1, 4, 8, 16 } : std::vector<int> { 1, 4, 8, 16, 32, 64 };
    // --units 1,64: only these numbers of units (the first is the one compared against).
    if (const qsizetype i = args.indexOf(QStringLiteral("--units")); i >= 0 && i + 1 < args.size()) {
        configurations.clear();
        for (const QString& n : args[i + 1].split(u','))
            configurations.push_back(qBound(1, n.toInt(), separate ? 16 : 256));
    }

    std::printf("largest configuration: %d answered bytes per unit, 9600-baud line timing, %s; median of %d "
                "round(s)\n",
        UploadPlan::progressMax(largest) + 1,
        separate ? "one simulator process per unit" : "one simulator process for all units", rounds);
    std::printf("units   wall s   vs 1 unit   CLI CPU %% of one core   CPU %%/unit   peak RSS MB   sim CPU %%   sim late "
                "us (median / 99th)   exit\n");
    double single = 0;
    for (int units : configurations) {
        Simulators sims;
        if (!(separate ? sims.start(units, 1) : sims.start(1, units))) {
            std::fprintf(stderr, "the simulator did not start %d units\n", units);
            sims.stop();
            return 1;
        }
        std::vector<Sample> samples;
        const double simCpuBefore = sims.cpuSeconds();
        double wall = 0;
        for (int r = 0; r < rounds; ++r) {
            samples.push_back(runCli(config, sims.devices));
            wall += samples.back().wallS;
        }
        const double simCpu = 100.0 * (sims.cpuSeconds() - simCpuBefore) / wall;
        const Simulators::Lateness late = sims.stop();
        std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.wallS < b.wallS; });
        const Sample& m = samples[samples.size() / 2];
        if (single == 0)
            single = m.wallS;
        const double cpu = 100.0 * m.cpuS / m.wallS;
        std::printf("%5d   %6.3f   %9.3f   %21.2f   %10.3f   %11.1f   %9.1f   %10.1f / %9.1f   %4d\n", units, m.wallS,
            m.wallS / single, cpu, cpu / units, double(m.peakKb) / 1024.0, simCpu, late.medianUs, late.p99Us, m.exitCode);
        std::fflush(stdout);
    }
    return 0;
}
