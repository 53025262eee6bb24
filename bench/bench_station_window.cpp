// The production window running 16 cables on one tq480vnx-sim --units 16 at the timing of
// a real 9600-baud line, with the largest configuration and units swapped after each
// upload: how much of one core the whole program takes (median of rounds), and how soon a
// tile shows a cable's change of state after the station tells it.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_station_window [--rounds N] [--seconds S] [--swap S] [--hidden]
#include "BenchSupport.h"
#include "ui/station/CableList.h"
#include "ui/common/MessageBox.h"
#include "ui/station/ProductionStation.h"
#include "ui/station/StationSounds.h"
#include "ui/station/StationTile.h"
#include "config/ConfigFile.h"
#include "device/PortMap.h"
#include "station/Station.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <utility>

namespace {
class Answers : public MessageBox::Handler {
public:
    MessageBox::Answer show(
        const QString& text, const QString&, MessageBox::Buttons, std::optional<MessageBox::Answer>) override
    {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return MessageBox::Answer::Yes;
    }
};

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// From a cable's change (the station's signal) to the next paint of its tile.
class TileLatency : public QObject {
public:
    QElapsedTimer clock;
    QList<qint64> pendingSince; // per tile, -1: nothing pending
    QList<double> samples; // ms
    QList<StationTile*> tiles;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const int i = int(tiles.indexOf(static_cast<StationTile*>(watched)));
            if (i >= 0 && pendingSince[i] >= 0) {
                samples << (clock.nsecsElapsed() - pendingSince[i]) / 1e6;
                pendingSince[i] = -1;
            }
        }
        return false;
    }
};

double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[qMin(v.size() - 1, qsizetype(p * (v.size() - 1) + 0.5))];
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = BenchSupport::intOption(args, QStringLiteral("--rounds"), 5);
    const int seconds = BenchSupport::intOption(args, QStringLiteral("--seconds"), 10);
    const int swap = BenchSupport::intOption(args, QStringLiteral("--swap"), 1);
    // --hidden: the same station with its window never drawn, for the share of the drawing.
    const bool hidden = args.contains(QStringLiteral("--hidden"));
    constexpr int Cables = 16;

    QTemporaryDir work;
    QDir::setCurrent(work.path());
    qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toLocal8Bit());
    // The window's cables are COMn, looked up in the user's port folder at every open: the
    // simulator registers in this run's own.
    qputenv("XDG_RUNTIME_DIR", work.path().toLocal8Bit());
    const QString portFolder = work.filePath(QStringLiteral("tq480vnx/ports"));
    Answers answers;
    MessageBox::setHandler(&answers);
    StationSounds::setOutput([](StationSounds::Sound) {});

    QProcess sim;
    sim.setProgram(QStringLiteral(TQ_SIM_PATH));
    sim.setArguments({ "--units", QString::number(Cables), "--port", "1", "--port-folder", portFolder, "--line-timing",
        "--swap-after", QString::number(swap), "--out", "/dev/null" });
    sim.start();
    QByteArray said;
    while (said.count("device: ") < Cables && sim.waitForReadyRead(5000))
        said += sim.readAllStandardOutput();
    if (said.count("device: ") < Cables) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }

    QDir().mkpath(ConfigFile::ConfigFolder());
    const QString file = ConfigFile::ConfigFolder() + QStringLiteral("largest.ovl");
    ConfigFile::save(file, BenchSupport::largestConfiguration());
    const PortMap ports = PortMap::build(portFolder, {});

    StationSetup::Sources sources;
    sources.currentFile = [file] { return file; };
    sources.hasUnsavedEdits = [] { return false; };
    sources.ports = [&ports] {
        QList<CableList::Port> out;
        for (int n = 1; n <= Cables; ++n)
            out.append({ n, ports.device(n), {} });
        return out;
    };
    ProductionStation window(sources, Protocol::DefaultTimeoutMs);
    window.resize(1920, 1080);
    if (!hidden)
        window.show();
    for (int n = 1; n <= Cables; ++n)
        window.setup()->cables()->choose(n, QStringLiteral("Bay %1").arg(n));
    window.findChild<QLineEdit*>(QStringLiteral("RecordFile"))->setText(work.filePath(QStringLiteral("record.jsonl")));
    TileLatency latency;
    latency.pendingSince = QList<qint64>(Cables, -1);
    latency.clock.start();
    // Heard before the window's own handler, which draws a new state at once.
    // Only changes of state count: a change of words within a state is drawn with the
    // progress, a few times a second.
    QList<Station::State> shown(Cables, Station::State::Waiting);
    QObject::connect(&window, &ProductionStation::stationMade, &latency, [&latency, &shown](Station* station) {
        // A unit's end tells its new state (done, failed) before the cable's change does.
        const auto heard = [&latency, &shown, station](int cable) {
            const Station::State now = station->cable(cable).state;
            if (now != std::exchange(shown[cable], now) && latency.pendingSince[cable] < 0)
                latency.pendingSince[cable] = latency.clock.nsecsElapsed();
        };
        QObject::connect(
            station, &Station::cableChanged, &latency, [heard](int cable, Station::Event) { heard(cable); });
        QObject::connect(
            station, &Station::unitEnded, &latency, [heard](const Station::UnitEnd& end) { heard(end.cable); });
    });
    window.start();
    if (!window.isRunning()) {
        std::fprintf(stderr, "the station did not start\n");
        return 1;
    }
    latency.tiles = window.tiles();
    for (StationTile* t : latency.tiles)
        t->installEventFilter(&latency);

    // The first units start together; the rounds measure the steady state after them.
    wait(3000);
    std::printf("16 cables, largest configuration, line timing, units swapped %d s after each upload%s\n", swap,
        hidden ? ", window not shown" : "");
    std::printf("round  seconds  cpu%%  units\n");
    QList<double> cpu;
    for (int r = 1; r <= rounds; ++r) {
        const int unitsBefore = window.station()->totals().units;
        QElapsedTimer wall;
        wall.start();
        const double before = BenchSupport::cpuSeconds();
        wait(seconds * 1000);
        const double used = BenchSupport::cpuSeconds() - before;
        const double elapsed = wall.nsecsElapsed() / 1e9;
        cpu << 100.0 * used / elapsed;
        std::printf("%5d  %7.1f  %4.1f  %5d\n", r, elapsed, cpu.last(), window.station()->totals().units - unitsBefore);
    }
    std::printf("cpu of one core, median of %d rounds: %.1f %%\n", rounds, percentile(cpu, 0.5));
    std::printf("change of state to tile painted: %lld changes, median %.1f ms, 95th %.1f ms, max %.1f ms\n",
        static_cast<long long>(latency.samples.size()), percentile(latency.samples, 0.5),
        percentile(latency.samples, 0.95), percentile(latency.samples, 1.0));
    window.stop();
    window.stop();
    QTimer::singleShot(10000, &app, &QApplication::quit);
    QObject::connect(window.station(), &Station::finished, &app, &QApplication::quit);
    if (window.isRunning())
        app.exec();
    MessageBox::setHandler(nullptr);
    sim.terminate();
    sim.waitForFinished(3000);
    return 0;
}
