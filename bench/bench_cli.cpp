// tq480vnx-cli uploading the largest configuration to 1, 4, 8 and 16 simulated units at
// once, each with the timing of a real 9600-baud line: wall time against one unit alone,
// CPU of one core and peak memory of the command-line process.
//
//   build/bench/bench_cli [--rounds N]
#include "BenchSupport.h"
#include "config/ConfigFile.h"
#include "device/UploadPlan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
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

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int rounds = 1;
    const QStringList args = app.arguments();
    rounds = BenchSupport::intOption(args, QStringLiteral("--rounds"), rounds);

    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("largest.ovl"));
    const DeviceConfig largest = BenchSupport::largestConfiguration();
    if (ConfigFile::save(config, largest)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(config));
        return 1;
    }
    constexpr int Units = 16;
    std::vector<std::unique_ptr<QProcess>> sims;
    QStringList devices;
    for (int i = 0; i < Units; ++i) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(TQ_SIM_PATH), { "--no-register", "--line-timing", "--out", "/dev/null" });
        QByteArray out;
        for (int k = 0; k < 50 && !out.contains("device: "); ++k) {
            p->waitForReadyRead(100);
            out += p->readAllStandardOutput();
        }
        const qsizetype at = out.indexOf("device: ");
        if (at < 0) {
            std::fprintf(stderr, "simulator %d did not start\n", i + 1);
            return 1;
        }
        devices << QString::fromLocal8Bit(out.mid(at + 8).trimmed());
        sims.push_back(std::move(p));
    }

    std::printf("largest configuration: %d answered bytes per unit, 9600-baud line timing; median of %d round(s)\n",
        UploadPlan::progressMax(largest) + 1, rounds);
    std::printf("units   wall s   vs 1 unit   CPU %% of one core   peak RSS MB   exit\n");
    double single = 0;
    for (int units : { 1, 4, 8, 16 }) {
        std::vector<Sample> samples;
        for (int r = 0; r < rounds; ++r)
            samples.push_back(runCli(config, devices.mid(0, units)));
        std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.wallS < b.wallS; });
        const Sample& m = samples[samples.size() / 2];
        if (units == 1)
            single = m.wallS;
        std::printf("%5d   %6.3f   %9.3f   %17.2f   %11.1f   %4d\n", units, m.wallS, m.wallS / single,
            100.0 * m.cpuS / m.wallS, double(m.peakKb) / 1024.0, m.exitCode);
        std::fflush(stdout);
    }
    for (auto& p : sims) {
        p->terminate();
        p->waitForFinished(3000);
    }
    return 0;
}
