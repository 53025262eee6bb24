/*
 * End-to-end tests that drive the production station window as an operator would, against
 * simulated units, plus direct checks on its parts: the cable list, serial socket names, lot and
 * operator text checks, tile grid columns, tile colours, a tile's accessible name and partial
 * redraw, and the sounds. Each init saves demo.ovl and other.ovl, redirects settings into a fresh
 * work folder and puts a SoundRecorder in place of the speaker. A test calls startProgram, then
 * openStation or startStation, which ticks cables, fills lot "L-7" and operator "Ann", and presses
 * Start. Record lines are read back with recordLines and checked against demo's upload hash, the
 * lot, the operator and the labels.
 */
#include "ui/station/CableList.h"
#include "DefaultPortFolder.h"
#include "FolderPorts.h"
#include "ui/main/Main_form.h"
#include "ui/station/ProductionStation.h"
#include "ui/files/SaveFile.h"
#include "RecordLines.h"
#include "ScriptedMessageBoxes.h"
#include "ui/SerialSocket.h"
#include "SimProcess.h"
#include "ui/station/StationSounds.h"
#include "ui/station/StationTile.h"
#include "ui/station/TileGrid.h"
#include "WidgetHelpers.h"
#include "WorkFolder.h"
#include "config/ConfigFile.h"
#include "device/UploadPlan.h"
#include "station/StationWords.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <memory>

namespace {
// Builds string 1 one token per byte, each token given that byte twice; "LINE" gives four tokens.
DeviceConfig sampleConfig(const QByteArray& text)
{
    DeviceConfig c;
    ResetStoredStrings(c);
    for (char ch : text)
        c.string(1).AppendToken(QByteArray(1, ch), QByteArray(1, ch));
    c.string(1).Delay = 5;
    return c;
}

// The SHA-256 in hex of the exact bytes UploadPlan would send for c, the figure the window shows
// and the record stores under "sha256".
QString shaOf(const DeviceConfig& c)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(UploadPlan::bytes(UploadPlan::plan(c)), QCryptographicHash::Sha256).toHex());
}

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor& c)
{
    // Turns an sRGB channel in 0..1 into linear light: values up to 0.03928 are divided by 12.92,
    // the rest go through the 2.4 power curve.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    // The weights sum to 1, so white gives 1 and black 0.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    // The lighter luminance over the darker, each plus 0.05: white on black gives 1.05 / 0.05 =
    // 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Records the sounds asked for in place of the speaker.
struct SoundRecorder {
    // Each sound asked for while the recorder is installed, in order.
    QList<StationSounds::Sound> asked;
    SoundRecorder()
    {
        // The output captures this, so the recorder must stay at one address; it is held through a
        // unique_ptr for that reason.
        StationSounds::setOutput([this](StationSounds::Sound s) { asked << s; });
    }
    // Clears the output so that nothing calls into a recorder already destroyed.
    ~SoundRecorder() { StationSounds::setOutput(nullptr); }
};
} // namespace

// The production window driven as an operator drives it, against simulated units.
class TestProductionWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkFolder> work;
    std::unique_ptr<ScriptedMessageBoxes> boxes;
    std::unique_ptr<SoundRecorder> sounds;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<Program> program;
    // Kept beside the saved demo.ovl so that tests can compare byte counts and hashes with what
    // the window shows and records.
    DeviceConfig demo = sampleConfig("LINE");

    // The program on the simulator's ports, with demo.ovl loaded in the main window.
    Main_form* startProgram(const QStringList& simArgs = { "--units", "3", "--swap-after", "2" })
    {
        // Three simulated units by default; the simulator's ports become the program's ports
        // through the default port folder.
        sim = std::make_unique<SimProcess>(simArgs, 5);
        if (sim->waitReady().isEmpty())
            return nullptr;
        if (!useAsDefaultPortFolder(sim->portFolder(), work->path() + QStringLiteral("/run")))
            return nullptr;
        auto services = folderPortServices(sim->portFolder());
        // The main window talks to port 5, the cable most tests tick as Bay 1.
        services.commPort = QStringLiteral("5");
        services.timeoutMs = 1000;
        program = std::make_unique<Program>(std::move(services));
        program->services().refreshPorts();
        Main_form* main = program->mainForm();
        main->show();
        if (!QTest::qWaitFor([main] { return !main->device().isBusy(); }, 10000))
            return nullptr;
        if (!main->load_file(ConfigFile::ConfigFolder() + QStringLiteral("demo.ovl")))
            return nullptr;
        // Boxes raised while starting up are dropped, so that a test sees only its own.
        boxes->clear();
        return main;
    }
    ProductionStation* openStation(Main_form* main)
    {
        main->findChild<QAction*>(QStringLiteral("ProductionStationAction"))->trigger();
        ProductionStation* w = program->productionStationIfLoaded();
        return w && QTest::qWaitForWindowExposed(w) ? w : nullptr;
    }
    // A shorter name for child, to keep long lookups on one line.
    template <typename T> static T* in(QWidget* w, const char* name) { return child<T>(w, name); }

    // Ticks cables as (COMn, label), fills lot and operator, and presses Start.
    ProductionStation* startStation(Main_form* main, const QList<QPair<int, QString>>& cables)
    {
        ProductionStation* w = openStation(main);
        if (!w)
            return nullptr;
        // Returns null as soon as a port cannot be chosen.
        for (const auto& [n, label] : cables)
            if (!w->setup()->cables()->choose(n, label))
                return nullptr;
        in<QLineEdit>(w, "Lot")->setText(QStringLiteral("L-7"));
        in<QLineEdit>(w, "Operator")->setText(QStringLiteral("Ann"));
        QTest::mouseClick(in<QPushButton>(w, "StartButton"), Qt::LeftButton);
        // Checked right after the click: with no table, Start must take effect before the click
        // returns.
        return w->isRunning() ? w : nullptr;
    }
    // Every look each tile showed, in order, repeats left out.
    QList<QList<StationTile::Look>> looks;
    void watchTiles(ProductionStation* w)
    {
        // Each tile's index is captured by value; its starting look comes first, and only looks
        // that arrive with an announcement are added.
        looks.clear();
        for (StationTile* tile : w->tiles()) {
            const int i = int(looks.size());
            looks.append({ tile->look() });
            connect(tile, &StationTile::announced, this, [this, tile, i] {
                // A look equal to the last one is not added again.
                if (looks[i].last() != tile->look())
                    looks[i].append(tile->look());
            });
        }
    }
    void stopToTheEnd(ProductionStation* w)
    {
        // The first stop lets a unit under way finish; if the station is still running after 15 s,
        // a second stop aborts it.
        w->stop();
        if (!QTest::qWaitFor([w] { return !w->isRunning(); }, 15000))
            w->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 15000);
    }

private Q_SLOTS:
    void init()
    {
        work = std::make_unique<WorkFolder>();
        QVERIFY(work->isCurrent());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work->path() + QStringLiteral("/settings"));
        boxes = std::make_unique<ScriptedMessageBoxes>();
        sounds = std::make_unique<SoundRecorder>();
        QDir().mkpath(ConfigFile::ConfigFolder());
        QVERIFY(!ConfigFile::save(ConfigFile::ConfigFolder() + QStringLiteral("demo.ovl"), demo));
        // A second configuration in the folder, with a different hash, for the chooser.
        QVERIFY(!ConfigFile::save(ConfigFile::ConfigFolder() + QStringLiteral("other.ovl"), sampleConfig("OTHER")));
    }
    void cleanup()
    {
        // The program goes before the simulator, so that it lets go of the simulator's ports
        // first.
        program.reset();
        sim.reset();
        sounds.reset();
        boxes.reset();
        work.reset();
    }

    // One window for the run: the menu entry brings the same one forward.
    void oneWindowFromTheFileMenu()
    {
        Main_form* main = startProgram();
        QVERIFY(main);
        ProductionStation* first = openStation(main);
        QVERIFY(first);
        // Hiding the window and triggering the action again must return the same window, shown
        // again.
        first->hide();
        QCOMPARE(openStation(main), first);
        QVERIFY(first->isVisible());
        QVERIFY(main->isVisible());
    }

    // The main window's file is chosen by default, the folder's others are offered, and the
    // figures shown are those of the bytes that go out.
    void setUpShowsTheConfiguration()
    {
        Main_form* main = startProgram();
        QVERIFY(main);
        ProductionStation* w = openStation(main);
        QVERIFY(w);
        auto* chooser = in<QComboBox>(w, "ConfigChooser");
        // The main window's file comes first and is marked as open there; the folder's other files
        // follow.
        QCOMPARE(entries(chooser),
            (QStringList { QStringLiteral("demo.ovl (open in the main window)"), QStringLiteral("other.ovl") }));
        const QString info = in<QLabel>(w, "ConfigInfo")->text();
        // The byte count shown is UploadPlan::progressMax for demo.
        QVERIFY2(
            info.contains(QStringLiteral("%1 bytes per unit").arg(UploadPlan::progressMax(demo))), qPrintable(info));
        QVERIFY2(info.contains(shaOf(demo)), qPrintable(info));
        // Choosing other.ovl changes the figures to that file's hash.
        QVERIFY(pickEntry(chooser, QStringLiteral("other.ovl")));
        QVERIFY(in<QLabel>(w, "ConfigInfo")->text().contains(shaOf(sampleConfig("OTHER"))));
        // The record goes to a dated file in the records folder beside the configurations.
        const QString record = in<QLineEdit>(w, "RecordFile")->text();
        // Named after today's date in ISO form, in a records folder under the work folder.
        QCOMPARE(QFileInfo(record).fileName(), QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(".jsonl"));
        QCOMPARE(QFileInfo(record).absolutePath(), QDir(work->path()).filePath(QStringLiteral("records")));
    }

    // The cables: every numbered port, with ticks and labels kept for the next run.
    void cablesAreRemembered()
    {
        Main_form* main = startProgram();
        QVERIFY(main);
        ProductionStation* w = openStation(main);
        QVERIFY(w);
        CableList* cables = w->setup()->cables();
        // One row for each of the simulator's three ports, starting at COM5.
        QCOMPARE(cables->rowCount(), 3);
        QCOMPARE(cables->item(0, 0)->text(), QStringLiteral("COM5"));
        // Fresh settings, so nothing is ticked at first.
        QVERIFY(cables->chosen().isEmpty());
        // Ticked with the keyboard, labelled by typing, as an operator does.
        cables->setFocus();
        // Column 0 holds the tick and column 1 the label; Space ticks the current row and F2 opens
        // the label's editor.
        cables->setCurrentCell(1, 0);
        QTest::keyClick(cables, Qt::Key_Space);
        cables->setCurrentCell(1, 1);
        QTest::keyClick(cables, Qt::Key_F2);
        auto* editor = cables->findChild<QLineEdit*>();
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("Bay 2"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The table takes the typed label once the editor closes.
        QTRY_COMPARE(cables->item(1, 1)->text(), QStringLiteral("Bay 2"));
        QCOMPARE(cables->chosen().size(), 1);
        QCOMPARE(cables->chosen().first().label, QStringLiteral("Bay 2"));
        QCOMPARE(cables->chosen().first().name, QStringLiteral("COM6"));
        // Writes the ticks and labels into settings for the next list.
        w->setup()->remember();

        CableList again;
        // Given other device paths, a new list still ticks port 6 and restores its label.
        again.setPorts({ { 5, QStringLiteral("/dev/a"), {} }, { 6, QStringLiteral("/dev/b"), {} } });
        QCOMPARE(again.chosen().size(), 1);
        QCOMPARE(again.chosen().first().label, QStringLiteral("Bay 2"));
    }

    // The socket a device sits in, by the system's by-path names.
    void socketNames()
    {
        QTemporaryDir dev;
        // A fake device folder: two device files, and a by-path link to ttyUSB1 only.
        QFile(dev.filePath(QStringLiteral("ttyUSB0"))).open(QIODevice::WriteOnly);
        QFile(dev.filePath(QStringLiteral("ttyUSB1"))).open(QIODevice::WriteOnly);
        QDir(dev.path()).mkdir(QStringLiteral("by-path"));
        QFile::link(dev.filePath(QStringLiteral("ttyUSB1")),
            dev.filePath(QStringLiteral("by-path/pci-0:14.0-usb-0:2:1.0-port0")));
        const QString folder = dev.filePath(QStringLiteral("by-path"));
        // A device with a by-path link gets the link's name.
        QCOMPARE(serialSocketName(dev.filePath(QStringLiteral("ttyUSB1")), folder),
            QStringLiteral("pci-0:14.0-usb-0:2:1.0-port0"));
        // A device with no link, or no path, gets an empty name.
        QCOMPARE(serialSocketName(dev.filePath(QStringLiteral("ttyUSB0")), folder), QString());
        QCOMPARE(serialSocketName(QString(), folder), QString());
    }

    void textChecks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fine");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("plain") << QStringLiteral("LOT 2026-12 / A") << true;
        QTest::newRow("accented") << QStringLiteral("Müller") << true;
        // The bound is 64 characters; one more is refused, as are tabs and newlines, while an
        // empty or accented text is accepted.
        QTest::newRow("64 characters") << QString(64, u'x') << true;
        QTest::newRow("65 characters") << QString(65, u'x') << false;
        QTest::newRow("tab") << QStringLiteral("a\tb") << false;
        QTest::newRow("new line") << QStringLiteral("a\nb") << false;
    }
    // Lot and operator: printable and at most 64 characters, as they go into every record line.
    void textChecks()
    {
        QFETCH(QString, text);
        QFETCH(bool, fine);
        // An empty problem text means the value is accepted.
        QCOMPARE(StationSetup::textProblem(QStringLiteral("lot"), text).isEmpty(), fine);
    }

    // Unsaved edits in the main window are saved before the station starts, through the
    // main window's own save window; without a save nothing starts.
    void unsavedEditsAskToSaveBeforeStart_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("saved") << true;
        QTest::newRow("declined") << false;
    }
    void unsavedEditsAskToSaveBeforeStart()
    {
        QFETCH(bool, save);
        Main_form* main = startProgram();
        QVERIFY(main);
        // An edit to string 2 leaves the main window modified, so Start must ask first.
        main->config().string(2).AppendToken("Z", "Z");
        QVERIFY(main->isModified());
        ProductionStation* w = openStation(main);
        QVERIFY(w);
        QVERIFY(w->setup()->cables()->choose(5, QStringLiteral("Bay 1")));
        // The answer to the "not saved" question.
        boxes->answers << (save ? MessageBox::Answer::Yes : MessageBox::Answer::No);
        QTest::mouseClick(in<QPushButton>(w, "StartButton"), Qt::LeftButton);
        // Exactly one question, with Yes and No only.
        QCOMPARE(boxes->boxes.size(), 1);
        QVERIFY2(boxes->boxes[0].text.contains(QStringLiteral("not saved")), qPrintable(boxes->boxes[0].text));
        QCOMPARE(boxes->boxes[0].buttons, MessageBox::Buttons::YesNo);
        // The save window may never have been made, so null counts as not shown.
        SaveFile* saveWindow = program->saveFileIfLoaded();
        if (!save) {
            QVERIFY(!saveWindow || !saveWindow->isVisible());
            QVERIFY(!w->isRunning());
            return;
        }
        QVERIFY(saveWindow && saveWindow->isVisible());
        QVERIFY(!w->isRunning());
        // Saved over demo.ovl: the station starts with what is now in the file.
        boxes->answers << MessageBox::Answer::Yes; // replace the existing file
        // Choosing "demo" in the save window saves; that window then closes.
        QVERIFY(pickEntry(child<QComboBox>(saveWindow, "PatternSelector"), QStringLiteral("demo")));
        QTRY_VERIFY(!saveWindow->isVisible());
        QVERIFY(!main->isModified());
        // The station starts once the save is done, with no second press of Start.
        QTRY_VERIFY(w->isRunning());
        QVERIFY(in<QLabel>(w, "RunHeading")->text().contains(QStringLiteral("demo.ovl")));
        // The file on disk now holds the edit: string 2 is "Z".
        QCOMPARE(ConfigFile::load(ConfigFile::ConfigFolder() + QStringLiteral("demo.ovl")).config.string(2).bytes(),
            QByteArray("Z"));
        w->stop();
        // The second stop aborts any unit under way, so the test ends at once.
        w->stop();
    }

    // Start, Stop, the target and the cable list are reached with Tab.
    void keyboardReachesTheControls()
    {
        Main_form* main = startProgram({ "--units", "1" });
        QVERIFY(main);
        ProductionStation* w = openStation(main);
        QVERIFY(w);
        QStringList reached;
        QWidget* at = w;
        // At most 200 steps, in case the focus chain never comes back to the window.
        for (int i = 0; i < 200; ++i) {
            at = at->nextInFocusChain();
            if (at == w)
                break;
            // Only enabled widgets that take focus from Tab count as reached.
            if ((at->focusPolicy() & Qt::TabFocus) && at->isEnabled())
                reached << at->objectName();
        }
        for (const char* name : { "ConfigChooser", "CableList", "RecordFile", "Lot", "Operator", "Target",
                 "StartButton", "StopButton", "Mute" })
            QVERIFY2(reached.contains(QLatin1String(name)), name);
    }

    // F11 toggles full screen; the tiles and the totals grow with the window.
    void fullScreenAndScaling()
    {
        Main_form* main = startProgram();
        QVERIFY(main);
        ProductionStation* w = openStation(main);
        QVERIFY(w);
        QTest::keyClick(w, Qt::Key_F11);
        // Full screen comes from the window system later, hence the waits.
        QTRY_VERIFY(w->isFullScreen());
        QTest::keyClick(w, Qt::Key_F11);
        QTRY_VERIFY(!w->isFullScreen());
        w->resize(800, 560);
        QTRY_COMPARE(w->size(), QSize(800, 560));
        // The good count's font size at 800x560 is compared with its size at 1400x1000.
        const int small = in<QLabel>(w, "GoodCount")->font().pixelSize();
        w->resize(1400, 1000);
        QTRY_COMPARE(w->size(), QSize(1400, 1000));
        QVERIFY(in<QLabel>(w, "GoodCount")->font().pixelSize() > small);
    }

    void gridColumns_data()
    {
        QTest::addColumn<int>("tiles");
        QTest::addColumn<QSize>("space");
        QTest::addColumn<int>("columns");
        QTest::newRow("one") << 1 << QSize(800, 600) << 1;
        // Four tiles in 1200x800 go two by two, in a 1600x300 strip four in a row; sixteen in
        // 1920x1000 use four columns, and three in a 400x900 column stack in one.
        QTest::newRow("four, landscape") << 4 << QSize(1200, 800) << 2;
        QTest::newRow("four, wide strip") << 4 << QSize(1600, 300) << 4;
        QTest::newRow("sixteen, full HD") << 16 << QSize(1920, 1000) << 4;
        QTest::newRow("three, tall") << 3 << QSize(400, 900) << 1;
    }
    void gridColumns()
    {
        QFETCH(int, tiles);
        QFETCH(QSize, space);
        QFETCH(int, columns);
        QCOMPARE(TileGrid::columnsFor(tiles, space), columns);
    }

    void tileLooks_data()
    {
        QTest::addColumn<int>("look");
        QTest::newRow("waiting") << int(StationTile::Look::Waiting);
        QTest::newRow("programming") << int(StationTile::Look::Programming);
        QTest::newRow("done") << int(StationTile::Look::Done);
        QTest::newRow("failed") << int(StationTile::Look::Failed);
        QTest::newRow("needs power cycle") << int(StationTile::Look::PowerCycle);
    }
    // Every state's text stands out from its colour well enough to read across a room.
    void tileLooks()
    {
        QFETCH(int, look);
        const auto l = StationTile::Look(look);
        // 4.5:1 is the WCAG AA contrast minimum for normal text.
        QVERIFY(contrast(StationTile::background(l), StationTile::foreground(l)) >= 4.5);
    }

    // A tile's accessible name says label, state and last result; a change of state is said.
    void tileSpeaks()
    {
        StationTile tile(QStringLiteral("Bay 1"), QStringLiteral("COM5"));
        QSignalSpy said(&tile, &StationTile::announced);
        QCOMPARE(tile.accessibleName(), QStringLiteral("Bay 1: waiting"));
        tile.setState(StationTile::Look::Programming, QStringLiteral("programming"));
        tile.setProgress(40);
        tile.setDetail(QStringLiteral("string 2"));
        // The change to Programming is announced once; progress and detail alone add nothing.
        QCOMPARE(said.size(), 1);
        tile.setLastResult(QStringLiteral("failed"));
        tile.setState(StationTile::Look::Failed, QStringLiteral("failed"), QStringLiteral("no answer at string 2"));
        QCOMPARE(said.size(), 2);
        // The last result set before the Failed state is part of the name announced with it.
        QCOMPARE(said.last().first().toString(), QStringLiteral("Bay 1: failed, last unit failed"));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&tile);
        QVERIFY(a);
        // Assistive tools read the same text through the accessibility interface.
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Bay 1: failed, last unit failed"));
        // The same state again is no news.
        tile.setState(StationTile::Look::Failed, QStringLiteral("failed"), QStringLiteral("no answer at string 2"));
        QCOMPARE(said.size(), 2);
    }

    // Progress alone redraws only the bar, and what it draws is what a whole drawing of the
    // tile at that progress shows.
    void barAloneDrawsTheSame_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("alone"); // whether the bar is drawn alone at all
        QTest::newRow("16 tiles on a full-HD screen") << QSize(480, 270) << true;
        QTest::newRow("a large tile") << QSize(960, 640) << true;
        // Too little room around the bar for its margin: the word above would be wiped.
        QTest::newRow("a small tile") << QSize(150, 100) << false;
    }
    void barAloneDrawsTheSame()
    {
        QFETCH(QSize, size);
        QFETCH(bool, alone);
        StationTile tile(QStringLiteral("Bay 1"), QStringLiteral("COM5  /dev/pts/7"));
        tile.resize(size);
        tile.setState(StationTile::Look::Programming, QStringLiteral("programming"), QStringLiteral("string 3"));
        tile.setCounts(4, 1);
        // whole is drawn at 62.5 percent, partly at 20, so the two must differ.
        QImage whole(tile.size(), QImage::Format_ARGB32);
        tile.setProgress(62.5);
        tile.render(&whole);
        QImage partly(tile.size(), QImage::Format_ARGB32);
        tile.setProgress(20);
        tile.render(&partly);
        const QRect bar = tile.barArea();
        // An empty bar area means the bar is never redrawn alone at this size.
        QCOMPARE(!bar.isEmpty(), alone);
        if (!alone)
            return;
        // The bar takes less than a quarter of the tile's height.
        QVERIFY(bar.height() < tile.height() / 4);
        QVERIFY(partly != whole);
        tile.setProgress(62.5);
        // Only the bar's area is redrawn at 62.5 percent, and the result must match the whole
        // drawing pixel for pixel.
        tile.render(&partly, bar.topLeft(), QRegion(bar));
        QCOMPARE(partly, whole);
    }

    // The sounds are asked for unless muted; muting is remembered.
    void soundsAndMute()
    {
        {
            // Good is asked for; after muting, Failed is not.
            StationSounds s;
            QVERIFY(!s.isMuted());
            s.play(StationSounds::Sound::Good);
            s.setMuted(true);
            s.play(StationSounds::Sound::Failed);
        }
        QCOMPARE(sounds->asked, QList<StationSounds::Sound> { StationSounds::Sound::Good });
        // A new instance reads the mute back from the redirected settings.
        StationSounds again;
        QVERIFY(again.isMuted());
    }

    // A run as an operator sees it: tiles through waiting, programming, done and back to
    // waiting as units are swapped; a failing unit's tile stays failed with its reason; the
    // sounds; the record's lines with labels, lot and operator.
    void run_data()
    {
        QTest::addColumn<QStringList>("faults"); // sim options added to --units 3 --swap-after 2
        QTest::addColumn<bool>("secondFails");
        QTest::newRow("two cables, one labelled") << QStringList() << false;
        // The simulator is given an option for unit 2, whose tile on COM6 must then fail.
        QTest::newRow("a failing unit") << QStringList { "--unit", "2:--silent-from", "5" } << true;
    }
    void run()
    {
        QFETCH(QStringList, faults);
        QFETCH(bool, secondFails);
        Main_form* main = startProgram(QStringList { "--units", "3", "--swap-after", "2" } + faults);
        QVERIFY(main);
        // COM6 is ticked with no label, so its tile and record lines use the port name.
        ProductionStation* w = startStation(main, { { 5, QStringLiteral("Bay 1") }, { 6, QString() } });
        QVERIFY(w);
        watchTiles(w);
        QCOMPARE(w->tiles().size(), 2);
        QCOMPARE(w->tiles()[0]->label(), QStringLiteral("Bay 1"));
        QCOMPARE(w->tiles()[1]->label(), QStringLiteral("COM6"));
        using L = StationTile::Look;
        // Bay 1: a unit done, taken off, and the next one done too.
        QTRY_VERIFY_WITH_TIMEOUT(w->tiles()[0]->goodCount() >= 2, 30000);
        // The first five looks on Bay 1; on failure, the message gives how many looks were seen.
        QVERIFY2(looks[0].mid(0, 5) == (QList<L> { L::Waiting, L::Programming, L::Done, L::Waiting, L::Programming }),
            qPrintable(QString::number(looks[0].size())));
        QVERIFY(sounds->asked.contains(StationSounds::Sound::Good));
        StationTile* second = w->tiles()[1];
        if (secondFails) {
            QTRY_COMPARE_WITH_TIMEOUT(second->look(), L::Failed, 15000);
            QCOMPARE(second->word(), StationWords::Failed);
            QVERIFY2(second->detail().contains(StationWords::TakeItOff), qPrintable(second->detail()));
            QVERIFY(sounds->asked.contains(StationSounds::Sound::Failed));
            // The unit stops answering, but nobody took it off: the failure stays on screen.
            QTest::qWait(2500);
            QCOMPARE(second->look(), L::Failed);
            QVERIFY(second->accessibleName().contains(QStringLiteral("failed")));
            QCOMPARE(in<QLabel>(w, "FailedCount")->text(), QStringLiteral("1"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(second->goodCount() >= 1, 15000);
        }
        stopToTheEnd(w);
        const QList<QJsonObject> lines = recordLines(in<QLineEdit>(w, "RecordFile")->text());
        // At least three lines: two good units on Bay 1 and one on COM6.
        QVERIFY(lines.size() >= 3);
        QSet<QString> labels;
        for (const QJsonObject& line : lines) {
            labels << line.value(QStringLiteral("label")).toString();
            QCOMPARE(line.value(QStringLiteral("lot")).toString(), QStringLiteral("L-7"));
            QCOMPARE(line.value(QStringLiteral("operator")).toString(), QStringLiteral("Ann"));
            QCOMPARE(line.value(QStringLiteral("file")).toString(), QStringLiteral("demo.ovl"));
            QCOMPARE(line.value(QStringLiteral("sha256")).toString(), shaOf(demo));
            // Lines marked "interrupted" by the stop are skipped; every other line is "ok" unless
            // it is on the failing cable.
            const bool failedCable
                = secondFails && line.value(QStringLiteral("port")).toString() == QStringLiteral("COM6");
            if (line.value(QStringLiteral("result")).toString() != QStringLiteral("interrupted"))
                QCOMPARE(line.value(QStringLiteral("result")).toString() == QStringLiteral("ok"), !failedCable);
        }
        // Only the two cables appear, each under its label or port name.
        QCOMPARE(labels, (QSet<QString> { QStringLiteral("Bay 1"), QStringLiteral("COM6") }));
        QVERIFY(in<QPushButton>(w, "SetupButton")->isVisible());
    }

    // Stop: the first lets the unit under way finish, a second aborts it.
    void stopInTwoSteps_data()
    {
        QTest::addColumn<int>("stops");
        QTest::addColumn<QString>("result");
        QTest::newRow("one stop: the unit finishes") << 1 << QStringLiteral("ok");
        QTest::newRow("two stops: the unit is aborted") << 2 << QStringLiteral("interrupted");
    }
    void stopInTwoSteps()
    {
        QFETCH(int, stops);
        QFETCH(QString, result);
        // Each answer 30 ms late, so that the upload runs for a second or two.
        Main_form* main = startProgram({ "--units", "1", "--late", "30" });
        QVERIFY(main);
        ProductionStation* w = startStation(main, { { 5, QStringLiteral("Bay 1") } });
        QVERIFY(w);
        StationTile* tile = w->tiles().first();
        // Stop is pressed only once a unit is under way.
        QTRY_COMPARE_WITH_TIMEOUT(tile->look(), StationTile::Look::Programming, 10000);
        QTest::mouseClick(in<QPushButton>(w, "StopButton"), Qt::LeftButton);
        QVERIFY2(in<QLabel>(w, "StationStatus")->text().startsWith(QStringLiteral("stopping: 1 unit under way")),
            qPrintable(in<QLabel>(w, "StationStatus")->text()));
        // After one stop the station is still running, waiting for its unit.
        QVERIFY(w->isRunning());
        if (stops == 2)
            QTest::mouseClick(in<QPushButton>(w, "StopButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 20000);
        const QList<QJsonObject> lines = recordLines(in<QLineEdit>(w, "RecordFile")->text());
        // One line: "ok" if the unit finished, "interrupted" if aborted, with the tile Done or
        // Failed to match.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].value(QStringLiteral("result")).toString(), result);
        QCOMPARE(tile->look(), stops == 1 ? StationTile::Look::Done : StationTile::Look::Failed);
    }

    // Closing the window while the station runs asks, then stops it in both steps; the
    // window goes once the last cable has stopped, at once when no unit is under way.
    void closingWhileRunning_data()
    {
        QTest::addColumn<bool>("underWay");
        QTest::newRow("a unit under way") << true;
        QTest::newRow("no unit under way") << false;
    }
    void closingWhileRunning()
    {
        QFETCH(bool, underWay);
        // Under way: each answer 30 ms late; else the unit is off its cable for a minute.
        Main_form* main = startProgram(underWay ? QStringList { "--units", "1", "--late", "30" }
                                                : QStringList { "--units", "1", "--swap-after", "60" });
        QVERIFY(main);
        ProductionStation* w = startStation(main, { { 5, QStringLiteral("Bay 1") } });
        QVERIFY(w);
        StationTile* tile = w->tiles().first();
        if (underWay) {
            QTRY_COMPARE_WITH_TIMEOUT(tile->look(), StationTile::Look::Programming, 10000);
        } else {
            // Done and then Waiting: the unit was taken off and no other is under way.
            QTRY_COMPARE_WITH_TIMEOUT(tile->look(), StationTile::Look::Done, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(tile->look(), StationTile::Look::Waiting, 10000);
        }
        boxes->clear();
        // The answer to "Stop it now?".
        boxes->answers << MessageBox::Answer::Yes;
        w->close();
        QCOMPARE(boxes->boxes.size(), 1);
        QVERIFY2(boxes->boxes[0].text.startsWith(QStringLiteral("The station is running. Stop it now?")),
            qPrintable(boxes->boxes[0].text));
        // With no unit under way the station has stopped by the time close returns.
        if (!underWay)
            QVERIFY(!w->isRunning());
        // The window goes only once the last cable has stopped.
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 20000);
        QVERIFY(!w->isRunning());
    }

    // The window's record is the command line's: the same fields, written by the same
    // writer, so that every tool that reads one reads the other.
    void recordAsTheCommandLineWritesIt()
    {
        Main_form* main = startProgram({ "--units", "2" });
        QVERIFY(main);
        ProductionStation* w = startStation(main, { { 5, QStringLiteral("Bay 1") } });
        QVERIFY(w);
        // One good unit on Bay 1 before stopping.
        QTRY_COMPARE_WITH_TIMEOUT(w->tiles().first()->goodCount(), 1, 20000);
        stopToTheEnd(w);
        const QList<QJsonObject> window = recordLines(in<QLineEdit>(w, "RecordFile")->text());
        QCOMPARE(window.size(), 1);

        const QString cliRecord = work->path() + QStringLiteral("/cli.jsonl");
        QProcess cli;
        // TQ_CLI_PATH is set at build time; the tool programs one unit on port 6's device under
        // the label Bay 2, with the same lot, operator and configuration.
        cli.start(QStringLiteral(TQ_CLI_PATH),
            { QStringLiteral("station"), ConfigFile::ConfigFolder() + QStringLiteral("demo.ovl"),
                QStringLiteral("--port"), QStringLiteral("Bay 2=") + program->services().portDevice(6),
                QStringLiteral("--lot"), QStringLiteral("L-7"), QStringLiteral("--operator"), QStringLiteral("Ann"),
                QStringLiteral("--record"), cliRecord, QStringLiteral("--max-units"), QStringLiteral("1") });
        QVERIFY(cli.waitForFinished(30000));
        // Exit code 0 means the command-line run succeeded.
        QCOMPARE(cli.exitCode(), 0);
        const QList<QJsonObject> fromCli = recordLines(cliRecord);
        QCOMPARE(fromCli.size(), 1);
        QStringList windowKeys = window[0].keys();
        QStringList cliKeys = fromCli[0].keys();
        windowKeys.sort();
        cliKeys.sort();
        // Both lines carry the same set of keys.
        QCOMPARE(windowKeys, cliKeys);
        // These values must match; label differs by choice, and fields such as port are not
        // compared.
        for (const char* same : { "v", "file", "sha256", "result", "lot", "operator", "unit", "seq" })
            QCOMPARE(window[0].value(QLatin1String(same)), fromCli[0].value(QLatin1String(same)));
        QCOMPARE(window[0].value(QStringLiteral("label")).toString(), QStringLiteral("Bay 1"));
        QCOMPARE(fromCli[0].value(QStringLiteral("label")).toString(), QStringLiteral("Bay 2"));
    }

    // While the station holds a port, the main window's Upload and Restore Factory Defaults
    // refuse it with a clear message; another port still works.
    void mainWindowRefusesHeldPort_data()
    {
        QTest::addColumn<int>("mainPort");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("refused");
        QTest::newRow("upload on the station's port") << 5 << QStringLiteral("UploadButton") << true;
        QTest::newRow("factory reset on the station's port") << 5 << QStringLiteral("FactoryDefButton") << true;
        // Port 7 is not held by the station, so an upload there must go through.
        QTest::newRow("upload on another port") << 7 << QStringLiteral("UploadButton") << false;
    }
    void mainWindowRefusesHeldPort()
    {
        QFETCH(int, mainPort);
        QFETCH(QString, button);
        QFETCH(bool, refused);
        Main_form* main = startProgram({ "--units", "3" });
        QVERIFY(main);
        ProductionStation* w = startStation(main, { { 5, QStringLiteral("Bay 1") } });
        QVERIFY(w);
        main->setCommPort(QString::number(mainPort));
        boxes->clear();
        // Restoring factory defaults first asks to confirm; Yes lets it reach the port check.
        if (button == QLatin1String("FactoryDefButton"))
            boxes->answers << MessageBox::Answer::Yes;
        QTest::mouseClick(main->findChild<QPushButton*>(button), Qt::LeftButton);
        // The refusal or the upload is over once the main window's device is idle.
        QTRY_VERIFY_WITH_TIMEOUT(!main->device().isBusy(), 20000);
        if (refused) {
            QCOMPARE(boxes->boxes.size(), 1);
            // The refusal names the port and its cable's label, and the station keeps running.
            QVERIFY2(boxes->boxes[0].text.startsWith(
                         QStringLiteral("COM5 is in use by the production station (cable \"Bay 1\"). ")),
                qPrintable(boxes->boxes[0].text));
            QVERIFY(w->isRunning());
        } else {
            // On a free port no box mentions the station, and the upload reports success.
            QVERIFY(!boxes->texts().filter(QStringLiteral("production station")).size());
            QVERIFY(boxes->texts().contains(QStringLiteral("Upload completed successfully!")));
        }
        stopToTheEnd(w);
    }
};

QTEST_MAIN(TestProductionWindow)
#include "tst_productionwindow.moc"
