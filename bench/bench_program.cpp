// The program itself, its windows and all, uploading the largest configuration through
// the main window to tq480vnx-sim with the timing of a real 9600-baud line: how much of a
// core the whole program takes while the device sets the pace.
//
//   build/bench/bench_program [--rounds N]
#include "BenchSupport.h"
#include "ui/main/Main_form.h"
#include "ui/common/MessageBox.h"
#include "ui/Program.h"
#include "device/PortMap.h"
#include "device/QtSerialControl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Answers every box as a user who reads it and presses Enter would, and remembers the last.
class Answers : public MessageBox::Handler {
public:
    MessageBox::Answer show(
        const QString& text, const QString&, MessageBox::Buttons buttons, std::optional<MessageBox::Answer>) override
    {
        last = text;
        return buttons == MessageBox::Buttons::Ok ? MessageBox::Answer::Ok : MessageBox::Answer::No;
    }
    QString last;
};

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 3;
    const QStringList args = app.arguments();
    rounds = BenchSupport::intOption(args, QStringLiteral("--rounds"), rounds);
    // --portable-io: the serial port through QSerialPort alone, as the portable build has it.
    const bool native = NativeSerial::Available && !args.contains(QStringLiteral("--portable-io"));

    QTemporaryDir work;
    QProcess sim;
    sim.start(QStringLiteral(TQ_SIM_PATH),
        { QStringLiteral("--line-timing"), QStringLiteral("--port-folder"), work.filePath(QStringLiteral("ports")),
            QStringLiteral("--port"), QStringLiteral("5"), QStringLiteral("--out"),
            work.filePath(QStringLiteral("uploads.txt")) });
    QByteArray out;
    for (int i = 0; i < 50 && !out.contains("device: "); ++i) {
        sim.waitForReadyRead(100);
        out += sim.readAllStandardOutput();
    }
    if (!out.contains("device: ")) {
        std::fprintf(stderr, "tq480vnx-sim did not start\n");
        return 1;
    }

    auto ports = std::make_shared<PortMap>(PortMap::build(work.filePath(QStringLiteral("ports")), {}));
    auto resolver = [ports](int n) { return ports->device(n); };
    Program::Services s;
    auto port = std::make_unique<QtSerialControl>(resolver);
    port->setNativeIo(native);
    s.port = std::move(port);
    s.probe = std::make_unique<QtSerialControl>(resolver);
    s.refreshPorts = [] {};
    s.describePort = [ports](int n) { return ports->device(n); };
    s.commPort = QStringLiteral("5");
    Answers answers;
    MessageBox::setHandler(&answers);
    QDir::setCurrent(work.path());
    Program program(std::move(s));
    Main_form* form = program.mainForm();
    auto* upload = form->findChild<QPushButton*>(QStringLiteral("UploadButton"));

    std::vector<double> cpu;
    std::vector<double> wall;
    bool ok = true;
    for (int r = 0; r < rounds; ++r) {
        QEventLoop idle;
        QTimer poll;
        // Waits for the load sequence's channel query or the last upload to end.
        QObject::connect(&poll, &QTimer::timeout, &idle, [&] {
            if (!form->device().isBusy())
                idle.quit();
        });
        poll.start(50);
        idle.exec();
        form->config() = BenchSupport::largestConfiguration();
        answers.last.clear();
        const double cpu0 = BenchSupport::cpuSeconds();
        QElapsedTimer t;
        t.start();
        upload->click();
        idle.exec();
        wall.push_back(double(t.nsecsElapsed()) / 1e9);
        cpu.push_back(BenchSupport::cpuSeconds() - cpu0);
        ok = ok && answers.last == QLatin1String("Upload completed successfully!");
    }
    MessageBox::setHandler(nullptr);
    sim.terminate();
    sim.waitForFinished(3000);

    std::vector<double> percent;
    for (size_t i = 0; i < cpu.size(); ++i)
        percent.push_back(100.0 * cpu[i] / wall[i]);
    std::sort(percent.begin(), percent.end());
    std::sort(wall.begin(), wall.end());
    std::printf("the program, largest configuration through the main window, 9600-baud line timing, %d rounds, "
                "serial %s\n",
        rounds, native ? "through the seam's own driver calls" : "through QSerialPort alone (portable)");
    std::printf("  %s  %.3f s wall (median)  %.2f %% CPU of one core (median; %.2f to %.2f)\n", ok ? "ok  " : "FAIL",
        wall[wall.size() / 2], percent[percent.size() / 2], percent.front(), percent.back());
    return ok ? 0 : 1;
}
