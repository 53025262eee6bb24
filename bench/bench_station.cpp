// The production station (its core object, as the command line and the window run it) on
// tq480vnx-sim --units N --swap-after S --line-timing with the largest configuration: per
// cable, the time from a unit being put on its cable to its upload's first byte, the time
// from a unit going silent to its cable being ready for the next, and units per hour
// against the bound (upload time + swap time).
//
//   build/bench/bench_station [--units 16] [--swap-after 2] [--seconds 60] [--poll-ms 500] [--answer-ms 300]
#include "BenchSupport.h"
#include "station/Station.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double maximum(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// A 9600-baud line: a byte out and its answer back, two 10-bit frames.
constexpr double LineByteMs = 20.0 / 9600.0 * 1000.0;

struct CableFigures {
    double lastEndMs = -1; // the last unit's end (its last answer)
    bool awaitingFirstByte = false;
    std::vector<double> firstByteMs; // unit on the cable -> first byte of its upload
    std::vector<double> readyMs; // unit silent -> cable ready
    std::vector<double> uploadS;
    std::vector<double> endsMs;
    int failed = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int units = BenchSupport::intOption(args, QStringLiteral("--units"), 16);
    const double swapS = BenchSupport::intOption(args, QStringLiteral("--swap-after"), 2);
    const int seconds = BenchSupport::intOption(args, QStringLiteral("--seconds"), 60);
    const int pollMs = BenchSupport::intOption(args, QStringLiteral("--poll-ms"), 500);
    const int answerMs = BenchSupport::intOption(args, QStringLiteral("--answer-ms"), 300);

    QTemporaryDir dir;
    QProcess sim;
    sim.start(QStringLiteral(TQ_SIM_PATH),
        { "--units", QString::number(units), "--swap-after", QString::number(swapS), "--line-timing", "--no-register",
            "--out", "/dev/null" });
    QByteArray out;
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 10000 && out.count("device: ") < units) {
        sim.waitForReadyRead(100);
        out += sim.readAllStandardOutput();
    }
    Station::Options options;
    for (const QByteArray& line : out.split('\n'))
        if (const int at = line.indexOf("device: "); at >= 0) {
            const QString device = QString::fromLocal8Bit(line.mid(at + 8).trimmed());
            options.cables << Station::Cable { QString(), device, device };
        }
    if (options.cables.size() != units) {
        std::fprintf(stderr, "the simulator did not start its units\n");
        return 1;
    }
    options.pollMs = pollMs;
    options.answerMs = answerMs;

    const UnitWork work = UnitWork::fromConfig(QStringLiteral("largest.ovl"), BenchSupport::largestConfiguration());
    Station station(options, work);
    std::vector<CableFigures> cables;
    cables.resize(size_t(units));
    QElapsedTimer clock;
    const auto now = [&clock] { return double(clock.nsecsElapsed()) / 1e6; };

    QObject::connect(&station, &Station::cableChanged, &app, [&](int cable, Station::Event event) {
        CableFigures& c = cables[size_t(cable)];
        if (event == Station::Event::UnitGone && c.lastEndMs >= 0)
            c.readyMs.push_back(now() - c.lastEndMs);
        if (event == Station::Event::UnitPresent)
            c.awaitingFirstByte = c.lastEndMs >= 0;
    });
    QObject::connect(&station, &Station::progress, &app, [&](int cable, int acknowledged, int, const QString&) {
        CableFigures& c = cables[size_t(cable)];
        if (!c.awaitingFirstByte || acknowledged != 1)
            return;
        c.awaitingFirstByte = false;
        // The first progress is the answer to the byte after the start byte: the start byte
        // went out two line exchanges earlier. The new unit was put on swapS after the last
        // one's last answer.
        c.firstByteMs.push_back(now() - 2 * LineByteMs - (c.lastEndMs + swapS * 1000.0));
    });
    QObject::connect(&station, &Station::unitEnded, &app, [&](const Station::UnitEnd& e) {
        CableFigures& c = cables[size_t(e.cable)];
        c.lastEndMs = now();
        c.endsMs.push_back(c.lastEndMs);
        if (e.result.ok())
            c.uploadS.push_back(e.result.seconds);
        else
            ++c.failed;
    });
    QTimer::singleShot(seconds * 1000, &station, [&station] {
        station.stop();
        station.stop();
    });
    QObject::connect(&station, &Station::finished, &app, [&app] { app.quit(); });
    const double cpuBefore = BenchSupport::cpuSeconds();
    clock.start();
    station.start();
    app.exec();
    const double cpu = BenchSupport::cpuSeconds() - cpuBefore;
    sim.terminate();
    sim.waitForFinished(5000);

    std::printf("station: %d cables, largest configuration (%d bytes per unit), line timing, swaps of %.1f s, "
                "--poll-ms %d --answer-ms %d, %d s\n",
        units, work.bytesPerUnit, swapS, pollMs, answerMs, seconds);
    std::printf("targets: first byte within %d ms (check pace + 20 ms); ready within %d ms (0.5 s + check pace); "
                "units per hour at least 95 %% of the bound\n",
        Station::afterUnitPollMs(pollMs) > 0 ? pollMs + 20 : 0, 500 + pollMs);
    std::printf(
        "cable  units  first byte ms (median / max)  ready ms (median / max)  upload s  units/h  bound/h    %%\n");
    std::vector<double> allFirst, allReady, allShare;
    for (int i = 0; i < units; ++i) {
        const CableFigures& c = cables[size_t(i)];
        std::vector<double> cycles;
        for (size_t k = 1; k < c.endsMs.size(); ++k)
            cycles.push_back((c.endsMs[k] - c.endsMs[k - 1]) / 1000.0);
        const double upload = median(c.uploadS);
        const double perHour = cycles.empty() ? 0 : 3600.0 / median(cycles);
        const double bound = 3600.0 / (upload + swapS);
        std::printf("%5d  %5d  %13.1f / %6.1f          %7.1f / %6.1f      %7.3f  %7.1f  %7.1f  %5.1f\n", i + 1,
            int(c.endsMs.size()), median(c.firstByteMs), maximum(c.firstByteMs), median(c.readyMs), maximum(c.readyMs),
            upload, perHour, bound, bound > 0 ? 100.0 * perHour / bound : 0);
        allFirst.insert(allFirst.end(), c.firstByteMs.begin(), c.firstByteMs.end());
        allReady.insert(allReady.end(), c.readyMs.begin(), c.readyMs.end());
        if (bound > 0 && perHour > 0)
            allShare.push_back(100.0 * perHour / bound);
    }
    std::printf("all    first byte %.1f / %.1f ms, ready %.1f / %.1f ms (median / max), units per hour %.1f %% of "
                "the bound (median of cables, lowest %.1f %%), CPU %.1f %% of one core\n",
        median(allFirst), maximum(allFirst), median(allReady), maximum(allReady), median(allShare),
        allShare.empty() ? 0.0 : *std::min_element(allShare.begin(), allShare.end()), 100.0 * cpu / seconds);
    return 0;
}
