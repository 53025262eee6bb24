// Upload speed against tq480vnx-sim on a pseudo-terminal: the program's upload engine
// next to the smallest possible lock-step loop (write a byte, poll, read the answer),
// with instant answers and with the timing of a real 9600-baud line.
//
//   build/bench/bench_upload [--rounds N]
#include "device/DeviceEngine.h"

#include <QEventLoop>
#include "device/QtSerialControl.h"
#include "device/UploadPlan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr double LineMsPerByte = 20.0 / 9600.0 * 1000.0; // a byte and its answer, 10 bits each

struct Sample {
    double wallS = 0;
    double cpuS = 0;
    int bytes = 0;
    bool ok = false;
};

double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

DeviceConfig largestConfiguration()
{
    DeviceConfig c;
    ResetStoredStrings(c);
    for (int n = 1; n <= DeviceConfig::StringCount; ++n) {
        for (int k = 0; k < 85; ++k)
            c.string(n).AppendToken(" 'Cursor Position 7' ", QByteArray("\xff\x02\x07"));
        c.string(n).Delay = 65535;
    }
    return c;
}

class Sim {
public:
    explicit Sim(bool lineTiming)
    {
        QStringList args { QStringLiteral("--no-register"), QStringLiteral("--out"), QStringLiteral("/dev/null") };
        if (lineTiming)
            args << QStringLiteral("--line-timing");
        m_process.start(QStringLiteral(TQ_SIM_PATH), args);
        QByteArray out;
        for (int i = 0; i < 50 && !out.contains("device: "); ++i) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
        }
        const qsizetype at = out.indexOf("device: ");
        if (at >= 0)
            device = QString::fromLocal8Bit(out.mid(at + 8).trimmed());
    }
    ~Sim()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    QString device;

private:
    QProcess m_process;
};

Sample runEngine(const QString& device, const std::vector<UploadStep>& plan)
{
    QtSerialControl port([device](int) { return device; });
    DeviceEngine engine(port);
    engine.setCommPort(1);
    Sample s;
    const double cpu0 = cpuSeconds();
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    DeviceEngine::Outcome outcome;
    QObject::connect(&engine, &DeviceEngine::finished, &loop, [&](const DeviceEngine::Outcome& o) {
        outcome = o;
        loop.quit();
    });
    if (engine.startUpload(plan))
        return s;
    loop.exec();
    s.wallS = double(t.nsecsElapsed()) / 1e9;
    s.cpuS = cpuSeconds() - cpu0;
    s.bytes = outcome.acknowledged + 1; // the start byte is answered too
    s.ok = outcome.ok();
    return s;
}

Sample runRaw(const QString& device, const std::vector<UploadStep>& plan)
{
    Sample s;
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return s;
    termios tio {};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B9600);
    tcsetattr(fd, TCSANOW, &tio);
    const double cpu0 = cpuSeconds();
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
        if (::poll(&p, 1, 3000) != 1) {
            s.ok = false;
            break;
        }
        unsigned char a = 0;
        if (::read(fd, &a, 1) != 1 || a != step.answer) {
            s.ok = false;
            break;
        }
        ++s.bytes;
    }
    s.wallS = double(t.nsecsElapsed()) / 1e9;
    s.cpuS = cpuSeconds() - cpu0;
    ::close(fd);
    return s;
}

void print(const char* name, const Sample& s)
{
    std::printf("  %-7s %s  %5d bytes  %8.1f us/byte  %7.3f s wall  %5.2f %% CPU\n", name, s.ok ? "ok  " : "FAIL",
        s.bytes, s.wallS * 1e6 / qMax(1, s.bytes), s.wallS, 100.0 * s.cpuS / qMax(1e-9, s.wallS));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int rounds = 3;
    const QStringList args = app.arguments();
    if (const qsizetype i = args.indexOf(QStringLiteral("--rounds")); i >= 0 && i + 1 < args.size())
        rounds = qMax(1, args[i + 1].toInt());

    const std::vector<UploadStep> plan = UploadPlan::plan(largestConfiguration());
    std::printf("largest configuration: %zu answered bytes; best of %d rounds\n", plan.size(), rounds);
    bool allOk = true;
    for (const bool line : { false, true }) {
        Sim sim(line);
        if (sim.device.isEmpty()) {
            std::fprintf(stderr, "tq480vnx-sim did not start\n");
            return 1;
        }
        Sample engine;
        Sample raw;
        for (int r = 0; r < rounds; ++r) {
            const Sample e = runEngine(sim.device, plan);
            const Sample w = runRaw(sim.device, plan);
            if (r == 0 || e.wallS < engine.wallS)
                engine = e;
            if (r == 0 || w.wallS < raw.wallS)
                raw = w;
            allOk = allOk && e.ok && w.ok;
        }
        const double bound = double(plan.size()) * LineMsPerByte / 1000.0;
        std::printf("%s\n", line ? "(b) 9600-baud line timing" : "(a) instant answers");
        print("engine", engine);
        print("raw", raw);
        std::printf("  engine/raw %.3f", engine.wallS / raw.wallS);
        if (line)
            std::printf("   engine/line bound %.3f (bound %.3f s)", engine.wallS / bound, bound);
        std::printf("\n");
    }
    return allOk ? 0 : 1;
}
