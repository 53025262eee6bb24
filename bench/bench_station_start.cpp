// Start in the production window with a large table of fields: the table is read and
// checked on a worker thread, so that the window's event loop goes on meanwhile. Prints
// the longest the event loop went without turning, from the table being named to the
// station running, and how long that took.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_station_start [--rows N]

#include "ui/station/CableList.h"
#include "ui/common/MessageBox.h"
#include "ui/station/ProductionStation.h"
#include "ui/station/StationSounds.h"
#include "config/ConfigFile.h"
#include "editor/SerialStringRules.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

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
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--rows")));
    const int rows = at > 0 ? args.value(at + 1).toInt() : 20000;

    QTemporaryDir work;
    QDir::setCurrent(work.path());
    qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", work.path().toLocal8Bit());
    // COM1 is a link to nothing: the cable waits, and no port of this machine is touched.
    QDir().mkpath(work.filePath(QStringLiteral("tq480vnx/ports")));
    QFile::link(QStringLiteral("/nonexistent/tty"), work.filePath(QStringLiteral("tq480vnx/ports/COM1")));
    Answers answers;
    MessageBox::setHandler(&answers);
    StationSounds::setOutput([](StationSounds::Sound) {});

    DeviceConfig c;
    ResetStoredStrings(c);
    SerialStringRules::typeText(c.string(1), QStringLiteral("CAMERA {camera}\n{site}"));
    QDir().mkpath(ConfigFile::ConfigFolder());
    const QString file = ConfigFile::ConfigFolder() + QStringLiteral("cameras.ovl");
    ConfigFile::save(file, c);
    const QString table = work.filePath(QStringLiteral("cameras.csv"));
    {
        QFile t(table);
        t.open(QIODevice::WriteOnly);
        t.write("camera,site\n");
        for (int r = 1; r <= rows; ++r)
            t.write(QByteArray("CAM ") + QByteArray::number(r) + ",SITE " + QByteArray::number(r % 97) + "\n");
    }

    StationSetup::Sources sources;
    sources.currentFile = [file] { return file; };
    sources.ports = [] { return QList<CableList::Port> { { 1, QStringLiteral("/nonexistent/tty"), {} } }; };
    ProductionStation window(std::move(sources), 1000);
    window.show();
    window.setup()->cables()->choose(1, QStringLiteral("Bay 1"));

    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (window.isRunning())
            app.quit();
    });
    clock.start();
    tick.start();
    // Named, and Start pressed at once: the check is not in yet.
    window.findChild<QLineEdit*>(QStringLiteral("TableFile"))->setText(table);
    QTimer::singleShot(0, [&] { window.start(); });
    QTimer::singleShot(120000, &app, &QApplication::quit);
    app.exec();
    const qint64 took = clock.elapsed();
    std::printf("rows: %d\nrunning after: %lld ms\nlongest event-loop gap: %lld ms\n", rows, took, longest);
    window.stop();
    window.stop();
    MessageBox::setHandler(nullptr);
    return window.isRunning() || window.station() ? 0 : 1;
}
