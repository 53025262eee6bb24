// Renders the production window's screenshots against simulated units: four cables on one
// tq480vnx-sim (the third unit fails at its fifth byte; units are swapped 2 s after each
// upload), the set-up, and the run at 1x and as a full-screen 1920x1080 window.
//
//   QT_QPA_PLATFORM=offscreen build/tq480vnx-station-shots docs
//   QT_QPA_PLATFORM=offscreen build/tq480vnx-station-shots docs --2x   # the run at 200 %
//   xvfb-run -a build/tq480vnx-station-shots /tmp/shots --show         # on a real X server, left open 20 s
#include "ui/main/Main_form.h"
#include "ui/common/MessageBox.h"
#include "ui/station/ProductionStation.h"
#include "ui/Program.h"
#include "ui/station/StationSounds.h"
#include "config/ConfigFile.h"
#include "device/PortMap.h"
#include "device/QtSerialControl.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {
class SilentBoxes : public MessageBox::Handler {
public:
    MessageBox::Answer show(
        const QString& text, const QString&, MessageBox::Buttons, std::optional<MessageBox::Answer>) override
    {
        std::printf("box: %s\n", qPrintable(text));
        return MessageBox::Answer::Yes;
    }
};

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(QWidget* w, const QString& path)
{
    wait(50);
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}
} // namespace

int main(int argc, char* argv[])
{
    const QStringList args = [&] {
        QStringList a;
        for (int i = 1; i < argc; ++i)
            a << QString::fromLocal8Bit(argv[i]);
        return a;
    }();
    const bool doubled = args.contains(QStringLiteral("--2x"));
    const bool show = args.contains(QStringLiteral("--show"));
    if (doubled)
        qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    const QString out = QDir(args.value(0, QStringLiteral("."))).absolutePath();
    QDir().mkpath(out);
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toLocal8Bit());
    // The station looks its cables (COMn) up in the user's port folder at every open: the
    // simulator registers in this run's own.
    qputenv("XDG_RUNTIME_DIR", work.path().toLocal8Bit());
    const QString folder = work.filePath(QStringLiteral("tq480vnx/ports"));
    SilentBoxes boxes;
    MessageBox::setHandler(&boxes);
    StationSounds::setOutput([](StationSounds::Sound) {});

    QProcess sim;
    sim.setProgram(QStringLiteral(TQ_SIM_PATH));
    sim.setArguments({ "--units", "4", "--port", "13", "--port-folder", folder, "--swap-after", "2", "--line-timing",
        "--late", "8", "--unit", "3:--silent-from", "5", "--out", "/dev/null" });
    sim.start();
    QByteArray said;
    while (said.count("device: ") < 4 && sim.waitForReadyRead(3000))
        said += sim.readAllStandardOutput();

    DeviceConfig c;
    ResetStoredStrings(c);
    // About 200 bytes, so that an upload at line timing (and 8 ms late) takes two seconds.
    for (int n = 1; n <= 5; ++n) {
        const QByteArray line = "STUDIO 4 CAMERA " + QByteArray::number(n) + " ON AIR REC ";
        for (int k = 0; k < 3; ++k)
            for (char ch : line)
                c.string(n).AppendToken(QByteArray(1, ch), QByteArray(1, ch));
        c.string(n).Delay = 5;
    }
    QDir().mkpath(ConfigFile::ConfigFolder());
    ConfigFile::save(ConfigFile::ConfigFolder() + QStringLiteral("studio4.ovl"), c);
    ConfigFile::save(ConfigFile::ConfigFolder() + QStringLiteral("studio5.ovl"), c);

    auto ports = std::make_shared<PortMap>();
    auto resolver = [ports](int n) { return ports->device(n); };
    Program::Services s;
    s.port = std::make_unique<QtSerialControl>(resolver);
    s.probe = std::make_unique<QtSerialControl>(resolver);
    s.refreshPorts = [ports, folder] { *ports = PortMap::build(folder, {}); };
    s.describePort = [ports](int n) { return ports->description(n); };
    s.portDevice = [ports](int n) { return ports->device(n); };
    s.commPort = QStringLiteral("1");
    Program program(std::move(s));
    program.services().refreshPorts();
    Main_form* main = program.mainForm();
    main->load_file(ConfigFile::ConfigFolder() + QStringLiteral("studio4.ovl"));
    main->show();
    main->findChild<QAction*>(QStringLiteral("ProductionStationAction"))->trigger();
    ProductionStation* w = program.productionStationIfLoaded();
    w->resize(1024, 720);
    const QStringList labels { "Bay 1", "Bay 2", "Bay 3", "Bay 4" };
    for (int i = 0; i < 4; ++i)
        w->setup()->cables()->choose(13 + i, labels[i]);
    w->findChild<QLineEdit*>(QStringLiteral("Lot"))->setText(QStringLiteral("2026-12 STUDIO"));
    w->findChild<QLineEdit*>(QStringLiteral("Operator"))->setText(QStringLiteral("Ann"));
    w->findChild<QLineEdit*>(QStringLiteral("RecordFile"))
        ->setText(work.filePath(QStringLiteral("records/2026-12-13.jsonl")));
    w->setup()->findChild<QWidget*>(QStringLiteral("Target"))->setProperty("value", 40);
    w->show();
    bool ok = true;
    if (!doubled)
        ok = save(w, out + QStringLiteral("/station-setup.png")) && ok;
    w->start();
    // Late enough that the first units are done, swapped and the next are under way.
    wait(5200);
    ok = save(w, out + (doubled ? QStringLiteral("/station-2x.png") : QStringLiteral("/station.png"))) && ok;
    if (!doubled) {
        w->resize(1920, 1080);
        wait(2400);
        ok = save(w, out + QStringLiteral("/station-full-screen.png")) && ok;
    }
    std::printf("smallest window: %dx%d\n", w->minimumSizeHint().width(), w->minimumSizeHint().height());
    if (show) {
        w->showFullScreen();
        wait(20000);
    }
    w->stop();
    w->stop();
    wait(1500);
    MessageBox::setHandler(nullptr);
    sim.terminate();
    sim.waitForFinished(3000);
    return ok ? 0 : 1;
}
