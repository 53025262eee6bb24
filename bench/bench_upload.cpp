// Upload speed against tq480vnx-sim on pseudo-terminals: the program's upload engine next
// to the smallest possible lock-step loop (write a byte, poll, read the answer), with
// instant answers and with the timing of a real 9600-baud line, and eight engines on
// eight simulated devices at once in one thread.
//
//   build/bench/bench_upload [--rounds N] [--engines N]
#include "BenchSupport.h"
#include "device/DeviceEngine.h"
#include "device/QtSerialControl.h"
#include "device/UploadPlan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Each exchange is 20 bits at 9600 baud, about 2.083 ms, so a plan of 3000 answered bytes cannot
// finish in under about 6.25 s on a real line.
constexpr double LineMsPerByte = 20.0 / 9600.0 * 1000.0; // a byte and its answer, 10 bits each

// One round's figures; bytes counts answered bytes, including the start byte for engine rounds.
struct Sample {
    double wallS = 0;
    double cpuS = 0;
    int bytes = 0;
    bool ok = false;
    // qMax keeps a round with zero bytes from dividing by zero; for example, 0.5 s over 240 bytes
    // gives about 2083 us per byte.
    double usPerByte() const { return wallS * 1e6 / qMax(1, bytes); }
    double cpuPercent() const { return 100.0 * cpuS / qMax(1e-9, wallS); }
};

// Starts one simulator and reads its output in up to 50 waits of 100 ms, about 5 s, until "device:
// " appears; if it never does, device stays empty, and callers test for that.
class Sim {
public:
    explicit Sim(bool lineTiming)
    {
        // The upload log goes into this object's own temporary folder, which is removed with it.
        QStringList args { QStringLiteral("--no-register"), QStringLiteral("--out"), m_out.filePath(QStringLiteral("uploads.txt")) };
        if (lineTiming)
            args << QStringLiteral("--line-timing");
        m_process.start(QStringLiteral(TQ_SIM_PATH), args);
        QByteArray out;
        for (int i = 0; i < 50 && !out.contains("device: "); ++i) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
        }
        // Takes everything after the first "device: " in what has been read, with the whitespace
        // at both ends trimmed.
        const qsizetype at = out.indexOf("device: ");
        if (at >= 0)
            device = QString::fromLocal8Bit(out.mid(at + 8).trimmed());
    }
    // Stops the simulator and hands back what it said of its own timing.
    QString stop()
    {
        // A second call, such as the destructor's after an explicit stop, finds the process gone
        // and returns nothing.
        if (m_process.state() == QProcess::NotRunning)
            return {};
        m_process.terminate();
        m_process.waitForFinished(3000);
        // Standard error is read only after the process has ended, so its full closing report is
        // there.
        return QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed();
    }
    ~Sim() { stop(); }
    QString device;

private:
    // Declared before the process, so the folder is destroyed after it.
    QTemporaryDir m_out;
    QProcess m_process;
};

// One engine per device, all in this thread, each uploading the plan.
// native false: every call through QSerialPort alone, as the portable build makes them.
Sample runEngines(const QStringList& devices, const std::vector<UploadStep>& plan, bool native = true)
{
    // Each engine is built on a port held in a unique_ptr, so the port's address stays fixed as
    // the vector grows; engines, declared later, are destroyed first.
    std::vector<std::unique_ptr<QtSerialControl>> ports;
    std::vector<std::unique_ptr<DeviceEngine>> engines;
    for (const QString& device : devices) {
        // The lambda ignores the port number it is given and always names this device.
        ports.push_back(std::make_unique<QtSerialControl>([device](int) { return device; }));
        ports.back()->setNativeIo(native);
        engines.push_back(std::make_unique<DeviceEngine>(*ports.back()));
        // Every engine uses port 1, which its own port's lambda turns into its own device.
        engines.back()->setCommPort(1);
    }
    Sample s;
    QEventLoop loop;
    int running = 0;
    int okCount = 0;
    const double cpu0 = BenchSupport::cpuSeconds();
    QElapsedTimer t;
    t.start();
    for (auto& engine : engines) {
        QObject::connect(engine.get(), &DeviceEngine::finished, &loop, [&](const DeviceEngine::Outcome& o) {
            okCount += o.ok() ? 1 : 0;
            // The count is acknowledged bytes plus one for the start byte: 500 acknowledged count
            // as 501.
            s.bytes += o.acknowledged + 1; // the start byte is answered too
            // The loop quits when the last engine counted in running has finished.
            if (--running == 0)
                loop.quit();
        });
        // Only engines whose startUpload returned false are counted as running and waited for.
        if (!engine->startUpload(plan))
            ++running;
    }
    // With nothing counted, the loop is skipped, so it cannot wait for a signal that will not
    // come.
    if (running > 0)
        loop.exec();
    s.wallS = double(t.nsecsElapsed()) / 1e9;
    s.cpuS = BenchSupport::cpuSeconds() - cpu0;
    // The round is ok only if every engine reported ok; an engine that never finished counts
    // against it.
    s.ok = okCount == int(engines.size());
    return s;
}

Sample runRaw(const QString& device, const std::vector<UploadStep>& plan)
{
    Sample s;
    // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return s;
    termios tio {};
    tcgetattr(fd, &tio);
    // Raw mode passes each byte unchanged, with no line editing or echo.
    cfmakeraw(&tio);
    cfsetspeed(&tio, B9600);
    tcsetattr(fd, TCSANOW, &tio);
    const double cpu0 = BenchSupport::cpuSeconds();
    QElapsedTimer t;
    t.start();
    s.ok = true;
    for (const UploadStep& step : plan) {
        const unsigned char b = step.byte;
        if (::write(fd, &b, 1) != 1) {
            s.ok = false;
            break;
        }
        pollfd p { fd, POLLIN, 0 };
        // Each byte waits up to 3 s for its answer; a timeout ends the round as failed.
        if (::poll(&p, 1, 3000) != 1) {
            s.ok = false;
            break;
        }
        unsigned char a = 0;
        // A wrong answer also ends the round, so bytes counts only matched exchanges.
        if (::read(fd, &a, 1) != 1 || a != step.answer) {
            s.ok = false;
            break;
        }
        ++s.bytes;
    }
    s.wallS = double(t.nsecsElapsed()) / 1e9;
    s.cpuS = BenchSupport::cpuSeconds() - cpu0;
    ::close(fd);
    return s;
}

double median(std::vector<double> v)
{
    // For an even count this takes the upper middle value: of four values, index 2, the third
    // smallest.
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The round whose wall time is the median of all rounds.
Sample medianSample(std::vector<Sample> v)
{
    // Picks a whole round by wall time, so its bytes and CPU belong to that same round.
    std::sort(v.begin(), v.end(), [](const Sample& a, const Sample& b) { return a.wallS < b.wallS; });
    return v.empty() ? Sample {} : v[v.size() / 2];
}

void print(const char* name, const Sample& s)
{
    std::printf("  %-9s %s  %6d bytes  %8.1f us/byte  %7.3f s wall  %5.2f %% CPU\n", name, s.ok ? "ok  " : "FAIL",
        s.bytes, s.usPerByte(), s.wallS, s.cpuPercent());
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Registers the outcome type so it can be carried by queued signal connections.
    qRegisterMetaType<DeviceEngine::Outcome>();
    int rounds = 5;
    int engineCount = 8;
    const QStringList args = app.arguments();
    rounds = BenchSupport::intOption(args, QStringLiteral("--rounds"), rounds);
    engineCount = BenchSupport::intOption(args, QStringLiteral("--engines"), engineCount);

    // The plan is built once and reused for every round and every engine.
    const std::vector<UploadStep> plan = UploadPlan::plan(BenchSupport::largestConfiguration());
    std::printf("largest configuration: %zu answered bytes; medians of %d rounds\n", plan.size(), rounds);
    std::printf("%s\n",
        NativeSerial::Available ? "engine: the serial seam's own driver calls; portable: QSerialPort alone (TQ_PORTABLE)"
                                : "portable build: QSerialPort alone");
    bool allOk = true;

    // Two passes, first instant answers and then line timing, each with a fresh simulator.
    for (const bool line : { false, true }) {
        Sim sim(line);
        if (sim.device.isEmpty()) {
            std::fprintf(stderr, "tq480vnx-sim did not start\n");
            return 1;
        }
        std::vector<Sample> engine;
        std::vector<Sample> raw;
        std::vector<Sample> portable;
        std::vector<double> ratios;
        // The round's runs go one after another on the same device, so they never compete for it.
        for (int r = 0; r < rounds; ++r) {
            engine.push_back(runEngines({ sim.device }, plan));
            if (NativeSerial::Available) {
                portable.push_back(runEngines({ sim.device }, plan, false));
                allOk = allOk && portable.back().ok;
            }
            raw.push_back(runRaw(sim.device, plan));
            // Ratios are taken within each round and then their median is used, so each engine run
            // is set against the raw run just after it.
            ratios.push_back(engine.back().wallS / raw.back().wallS);
            allOk = allOk && engine.back().ok && raw.back().ok;
        }
        std::printf("%s\n", line ? "(b) 9600-baud line timing" : "(a) instant answers");
        print(NativeSerial::Available ? "engine" : "portable", medianSample(engine));
        if (!portable.empty())
            print("portable", medianSample(portable));
        print("raw", medianSample(raw));
        std::printf("  engine/raw %.3f (median of the rounds' ratios)", median(ratios));
        if (line) {
            // The bound is the plan's byte count times about 2.083 ms; a ratio of 1.000 means the
            // engine keeps pace with the line.
            const double bound = double(plan.size()) * LineMsPerByte / 1000.0;
            std::printf("   engine/line bound %.3f (bound %.3f s)", medianSample(engine).wallS / bound, bound);
        }
        std::printf("\n");
        // Only the line-timing pass prints the report; in the other pass the destructor stops the
        // simulator and its report is dropped.
        if (line)
            std::printf("  simulator: %s\n", qPrintable(sim.stop()));
    }

    // Several units at once: the same engine, one per port, all in this thread.
    std::vector<std::unique_ptr<Sim>> sims;
    QStringList devices;
    for (int i = 0; i < engineCount; ++i) {
        sims.push_back(std::make_unique<Sim>(true));
        if (sims.back()->device.isEmpty()) {
            std::fprintf(stderr, "tq480vnx-sim did not start\n");
            return 1;
        }
        devices << sims.back()->device;
    }
    std::vector<Sample> alone;
    std::vector<Sample> together;
    std::vector<double> ratios;
    // Half the rounds, at least one: 5 rounds give 2, and 1 round gives 1.
    for (int r = 0; r < qMax(1, rounds / 2); ++r) {
        alone.push_back(runEngines({ devices.first() }, plan));
        together.push_back(runEngines(devices, plan));
        // A ratio near 1 means all the engines in one thread finish about as fast as one alone.
        ratios.push_back(together.back().wallS / alone.back().wallS);
        allOk = allOk && alone.back().ok && together.back().ok;
    }
    std::printf("(c) %d engines on %d simulated devices at once, 9600-baud line timing, one thread\n", engineCount,
        engineCount);
    print("1 alone", medianSample(alone));
    const QByteArray label = QByteArray::number(engineCount) + " at once";
    print(label.constData(), medianSample(together));
    std::printf("  at once/alone %.3f (median of the rounds' ratios)\n", median(ratios));
    // Stopping here prints each report; the destructors then find the processes already ended.
    for (size_t i = 0; i < sims.size(); ++i)
        std::printf("  simulator %zu: %s\n", i + 1, qPrintable(sims[i]->stop()));
    // Exit code 1 if any run in any section was not ok.
    return allOk ? 0 : 1;
}
