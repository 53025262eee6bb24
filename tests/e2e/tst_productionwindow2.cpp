/*
 * End-to-end tests that drive the production station window against a simulated device process
 * whose ports appear as entries in a folder. Before each test, init makes a fresh work folder,
 * points QSettings there, silences station sounds and saves four configuration files; cleanup
 * tears everything down again. The helpers run in a fixed order: startSim must succeed and set its
 * port folder as the default before makeProgram builds the Program. startProgram then waits for
 * the main window's device to go idle and loads a file, and only then does openStation trigger the
 * station action. Scripted message boxes record each prompt shown and supply the answers a test
 * queues.
 */
#include "ui/station/CableList.h"
#include "ui/ports/CommPortNum.h"
#include "DefaultPortFolder.h"
#include "FolderPorts.h"
#include "ui/main/Main_form.h"
#include "ui/files/OpenFile.h"
#include "ui/station/ProductionStation.h"
#include "RecordLines.h"
#include "ScriptedMessageBoxes.h"
#include "SimProcess.h"
#include "ui/station/StationSounds.h"
#include "ui/station/StationTile.h"
#include "WidgetHelpers.h"
#include "WorkFolder.h"
#include "config/ConfigFile.h"
#include "device/UploadPlan.h"
#include "editor/SerialStringRules.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QUrl>
#include <memory>

namespace {
// Builds a configuration whose stored strings are reset, with string 1 typed as the given text and
// a Delay of 5. headerAndFooter uses the same function with "DEMO" to work out demo.ovl's bytes
// per unit, so the two must stay in step.
DeviceConfig textConfig(const QString& text)
{
    DeviceConfig c;
    ResetStoredStrings(c);
    SerialStringRules::typeText(c.string(1), text);
    c.string(1).Delay = 5;
    return c;
}

// The name is appended straight after ConfigFolder() with no separator added, the same way
// newRunKeepsEveryChoice builds the path of the file the main window opens.
QString configPath(const char* name)
{
    return ConfigFile::ConfigFolder() + QLatin1String(name);
}
} // namespace

// Takes the URLs the window asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL passed to open, in the order it arrived.
    QList<QUrl> urls;
public Q_SLOTS:
    // setUrlHandler in endStaysUntilNewRun looks this slot up by the name "open", so it must stay
    // a slot with that name and signature.
    void open(const QUrl& url) { urls << url; }
};

// The production window from run to run, as an operator on a bench uses it: what was
// chosen stays, the digits agree with the tiles, the end stays in sight, the table is shown.
class TestProductionWindow2 : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkFolder> work;
    // Recreated for each test; a test queues replies in answers and reads back the prompts that
    // were shown from boxes.
    std::unique_ptr<ScriptedMessageBoxes> boxes;
    std::unique_ptr<SimProcess> sim;
    // Owns the windows. cleanup resets it before sim, and stationAlone resets and rebuilds it to
    // act like a restart that keeps the same settings folder.
    std::unique_ptr<Program> program;

    bool startSim(const QStringList& args)
    {
        // The second argument is passed as given. The && stops early, so the default port folder
        // is set only once waitReady returns something non-empty.
        sim = std::make_unique<SimProcess>(args, 5);
        return !sim->waitReady().isEmpty() && useAsDefaultPortFolder(sim->portFolder(), runtime());
    }
    // The runtime folder handed to useAsDefaultPortFolder; cableFollowsItsNumber builds its own
    // tq480vnx/ports tree under it.
    QString runtime() const { return work->path() + QStringLiteral("/run"); }
    void makeProgram(Program::Services services)
    {
        // Services are taken by value: the COM port and a 1000 ms timeout are forced, then the
        // services are moved into the Program. The port list is refreshed at once, so it reflects
        // the folder before any window reads it.
        services.commPort = QStringLiteral("5");
        services.timeoutMs = 1000;
        program = std::make_unique<Program>(std::move(services));
        program->services().refreshPorts();
    }
    // The program with file loaded in the main window.
    Main_form* startProgram(const QStringList& simArgs, const char* file = "demo.ovl")
    {
        // Each failed step returns nullptr, so the caller's QVERIFY(main) fails at that point.
        if (!startSim(simArgs))
            return nullptr;
        makeProgram(folderPortServices(sim->portFolder()));
        Main_form* main = program->mainForm();
        main->show();
        if (!QTest::qWaitFor([main] { return !main->device().isBusy(); }, 10000))
            return nullptr;
        if (!main->load_file(configPath(file)))
            return nullptr;
        // Drops any prompt recorded during start-up and loading, so a test sees only the boxes
        // raised by its own steps.
        boxes->clear();
        return main;
    }
    ProductionStation* openStation(Main_form* main)
    {
        // The station is opened through the action found by its object name, as the menu would
        // open it.
        main->findChild<QAction*>(QStringLiteral("ProductionStationAction"))->trigger();
        ProductionStation* w = program->productionStationIfLoaded();
        // Null unless the station exists and was exposed within QTest's default wait.
        return w && QTest::qWaitForWindowExposed(w) ? w : nullptr;
    }
    template <typename T> static T* in(QWidget* w, const char* name) { return child<T>(w, name); }
    // Each pair is a COM number and a label to choose in the cable list. Any refused choice
    // returns false before Start is clicked. An empty list starts with whatever cables the set-up
    // already holds, as the second start in newRunKeepsEveryChoice does.
    static bool start(ProductionStation* w, const QList<QPair<int, QString>>& cables)
    {
        for (const auto& [n, label] : cables)
            if (!w->setup()->cables()->choose(n, label))
                return false;
        QTest::mouseClick(in<QPushButton>(w, "StartButton"), Qt::LeftButton);
        return QTest::qWaitFor([w] { return w->isRunning(); }, 10000);
    }
    static void stopToTheEnd(ProductionStation* w)
    {
        // A first Stop. If the run is still going after 15 s, a second Stop follows; numbersAgree
        // shows that two Stops leave a unit counted as interrupted. The test then fails if the run
        // lasts another 15 s.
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
        // Native-format user settings go into the work folder, so choices saved by the station do
        // not leak from one test to the next. stationAlone reads them back after rebuilding the
        // program.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work->path() + QStringLiteral("/settings"));
        boxes = std::make_unique<ScriptedMessageBoxes>();
        // A no-op output, so no sound plays during tests; cleanup puts nullptr back.
        StationSounds::setOutput([](StationSounds::Sound) {});
        QDir().mkpath(ConfigFile::ConfigFolder());
        // save gives back a false value on success, so the negation checks that each file was
        // written.
        QVERIFY(!ConfigFile::save(configPath("demo.ovl"), textConfig(QStringLiteral("DEMO"))));
        QVERIFY(!ConfigFile::save(configPath("other.ovl"), textConfig(QStringLiteral("OTHER"))));
        QVERIFY(!ConfigFile::save(configPath("third.ovl"), textConfig(QStringLiteral("THIRD"))));
        // The two placeholders are filled from table columns of the same names in tableInSight and
        // failedRowGoesOn.
        QVERIFY(!ConfigFile::save(configPath("cameras.ovl"), textConfig(QStringLiteral("{camera}\n{site}"))));
    }
    void cleanup()
    {
        // The program goes first, so its windows are gone before the simulator, the sound output
        // and the folders they used.
        program.reset();
        sim.reset();
        StationSounds::setOutput(nullptr);
        boxes.reset();
        work.reset();
    }

    // "New run…" keeps every choice of the set-up; a file opened in the main window since
    // replaces the configuration only when the operator says so.
    void newRunKeepsEveryChoice_data()
    {
        QTest::addColumn<QString>("mainOpens"); // a file the main window opens during the run
        QTest::addColumn<int>("answer"); // to "Program ... from now on?"
        QTest::addColumn<QString>("chosenAfter");
        // Nothing opened means no prompt at all. With third.ovl opened, No keeps other.ovl and Yes
        // takes third.ovl.
        QTest::newRow("nothing opened") << QString() << int(MessageBox::Answer::No) << QStringLiteral("other.ovl");
        QTest::newRow("third opened, kept")
            << QStringLiteral("third.ovl") << int(MessageBox::Answer::No) << QStringLiteral("other.ovl");
        QTest::newRow("third opened, taken")
            << QStringLiteral("third.ovl") << int(MessageBox::Answer::Yes) << QStringLiteral("third.ovl");
    }
    void newRunKeepsEveryChoice()
    {
        QFETCH(QString, mainOpens);
        QFETCH(int, answer);
        QFETCH(QString, chosenAfter);
        // Two units are simulated, and the station uses the cables on COM5 and COM6.
        Main_form* main = startProgram({ "--units", "2", "--swap-after", "1" });
        QVERIFY(main);
        ProductionStation* w = openStation(main);
        QVERIFY(w);
        QVERIFY(pickEntry(in<QComboBox>(w, "ConfigChooser"), QStringLiteral("other.ovl")));
        in<QLineEdit>(w, "Lot")->setText(QStringLiteral("L-2026-12-A"));
        in<QLineEdit>(w, "Operator")->setText(QStringLiteral("Maria"));
        in<QSpinBox>(w, "Target")->setValue(50);
        const QString record = work->path() + QStringLiteral("/mine.jsonl");
        in<QLineEdit>(w, "RecordFile")->setText(record);
        QVERIFY(start(w, { { 5, QStringLiteral("Bay 1") }, { 6, QStringLiteral("Bay 2") } }));
        // The configuration's name is large on the run page, not only in the header line.
        QCOMPARE(in<QLabel>(w, "ConfigName")->text(), QStringLiteral("other.ovl"));
        // The name must be set in a larger pixel size than the heading line to count as large.
        QVERIFY(in<QLabel>(w, "ConfigName")->font().pixelSize() > in<QLabel>(w, "RunHeading")->font().pixelSize());
        // The main window changes file only after the run has programmed a unit.
        QTRY_VERIFY_WITH_TIMEOUT(w->tiles()[0]->goodCount() >= 1, 20000);
        if (!mainOpens.isEmpty())
            QVERIFY(main->load_file(ConfigFile::ConfigFolder() + mainOpens));
        stopToTheEnd(w);
        // The answer is queued before New run… is clicked, because the prompt comes up during that
        // click.
        boxes->clear();
        boxes->answers << MessageBox::Answer(answer);
        QTest::mouseClick(in<QPushButton>(w, "SetupButton"), Qt::LeftButton);
        if (mainOpens.isEmpty()) {
            // On failure, the texts of any boxes shown are printed.
            QVERIFY2(boxes->boxes.isEmpty(), qPrintable(boxes->texts().join('\n')));
        } else {
            // Exactly one Yes/No prompt, whose text names the newly opened file and the file the
            // set-up keeps.
            QCOMPARE(boxes->boxes.size(), 1);
            QVERIFY2(boxes->boxes[0].text.startsWith(
                         QStringLiteral("The main window has %1 open now. The set-up keeps other.ovl").arg(mainOpens)),
                qPrintable(boxes->boxes[0].text));
            QCOMPARE(boxes->boxes[0].buttons, MessageBox::Buttons::YesNo);
        }
        // For example, in the row "third opened, taken", Yes makes the chosen file third.ovl; with
        // No it stays other.ovl.
        QCOMPARE(QFileInfo(w->setup()->chosenConfiguration()).fileName(), chosenAfter);
        const QList<CableList::Cable> cables = w->setup()->cables()->chosen();
        QCOMPARE(cables.size(), 2);
        QCOMPARE(cables[0].label, QStringLiteral("Bay 1"));
        QCOMPARE(cables[1].label, QStringLiteral("Bay 2"));
        QCOMPARE(in<QLineEdit>(w, "Lot")->text(), QStringLiteral("L-2026-12-A"));
        QCOMPARE(in<QLineEdit>(w, "Operator")->text(), QStringLiteral("Maria"));
        QCOMPARE(in<QSpinBox>(w, "Target")->value(), 50);
        QCOMPARE(in<QLineEdit>(w, "RecordFile")->text(), record);
        // And the next Start programs what the set-up shows.
        boxes->clear();
        // An empty cable list starts with the two cables kept from the first run.
        QVERIFY(start(w, {}));
        // The run page shows the file the set-up now holds, so the answer really changed what gets
        // programmed.
        QCOMPARE(in<QLabel>(w, "ConfigName")->text(), chosenAfter);
        stopToTheEnd(w);
    }

    // Started for the line: the production window alone, with the file given; what the set-up
    // had is there at the next start, but lot and operator start empty.
    void stationAlone()
    {
        // The desktop's way in: a second entry that starts the window alone.
        QFile entry(QStringLiteral(TQ_DATA_DIR "/../../resources/com.quillonvideolabs.tq480vnx.station.desktop"));
        // The desktop entry is read from the resources folder, found relative to TQ_DATA_DIR.
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray desktop = entry.readAll();
        // Leading and trailing newlines make each check match a whole line, not a piece of a
        // longer one.
        QVERIFY(desktop.contains("\nName=TQ-480-VNX Production Station\n"));
        QVERIFY(desktop.contains("\nExec=tq480vnx --desktop --station %f\n"));

        QVERIFY(startSim({ "--units", "1", "--swap-after", "1" }));
        makeProgram(folderPortServices(sim->portFolder()));
        // The station opens with a file given and no main window created; the port and open-file
        // dialogs are either never built or hidden.
        program->startStation(configPath("other.ovl"));
        ProductionStation* w = program->productionStationIfLoaded();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(!program->commPortNumIfLoaded() || !program->commPortNumIfLoaded()->isVisible());
        QVERIFY(!program->openFileIfLoaded() || !program->openFileIfLoaded()->isVisible());
        QVERIFY(!program->mainFormIfLoaded());
        QCOMPARE(QFileInfo(w->setup()->chosenConfiguration()).fileName(), QStringLiteral("other.ovl"));
        in<QLineEdit>(w, "Lot")->setText(QStringLiteral("L-9"));
        in<QLineEdit>(w, "Operator")->setText(QStringLiteral("Maria"));
        QVERIFY(start(w, { { 5, QStringLiteral("Bay 1") } }));
        stopToTheEnd(w);
        // The editor is a button away.
        QTest::mouseClick(in<QPushButton>(w, "MainWindowButton"), Qt::LeftButton);
        QVERIFY(program->mainFormIfLoaded());
        QVERIFY(QTest::qWaitForWindowExposed(program->mainFormIfLoaded()));
        // close must accept, which is allowed here because the run has stopped.
        QVERIFY(w->close());

        // A restart with the same simulator and settings folder. startStation without a file must
        // bring back other.ovl and the Bay 1 cable, while lot and operator come up empty.
        program.reset();
        makeProgram(folderPortServices(sim->portFolder()));
        program->startStation();
        w = program->productionStationIfLoaded();
        QVERIFY(w);
        QCOMPARE(QFileInfo(w->setup()->chosenConfiguration()).fileName(), QStringLiteral("other.ovl"));
        QCOMPARE(w->setup()->cables()->chosen().size(), 1);
        QCOMPARE(w->setup()->cables()->chosen().first().label, QStringLiteral("Bay 1"));
        QCOMPARE(in<QLineEdit>(w, "Lot")->text(), QString());
        QCOMPARE(in<QLineEdit>(w, "Operator")->text(), QString());
    }

    // The big digits count what the tiles count, in the same words; a tile that needs the
    // operator leads with what to do.
    void numbersAgree_data()
    {
        QTest::addColumn<QStringList>("sim");
        // Stop is clicked this many times once the second tile is programming; 0 waits for a
        // failure instead.
        QTest::addColumn<int>("stops"); // once the second cable is under way; 0: none
        QTest::addColumn<QString>("shown"); // the digit beside good and failed, or none
        // shown is empty here, so every tile digit stays hidden and the tile text says "failed 1".
        QTest::newRow("a failing unit") << QStringList { "--units", "2", "--swap-after", "2", "--unit",
            "2:--silent-from", "5" } << 0
                                        << QString();
        // Two Stops interrupt the unit in progress, so only the interrupted digit may show and the
        // tile text says "interrupted 1".
        QTest::newRow("an aborted unit") << QStringList { "--units", "2", "--late", "30" } << 2
                                         << QStringLiteral("InterruptedCount");
    }
    void numbersAgree()
    {
        QFETCH(QStringList, sim);
        QFETCH(int, stops);
        QFETCH(QString, shown);
        Main_form* main = startProgram(sim);
        QVERIFY(main);
        ProductionStation* w = openStation(main);
        QVERIFY(w);
        QVERIFY(start(w, { { 5, QStringLiteral("Bay 1") }, { 6, QStringLiteral("Bay 2") } }));
        StationTile* second = w->tiles()[1];
        if (stops) {
            // Waiting for Programming makes the Stops land on a unit that is under way.
            QTRY_COMPARE_WITH_TIMEOUT(second->look(), StationTile::Look::Programming, 10000);
            for (int i = 0; i < stops; ++i)
                QTest::mouseClick(in<QPushButton>(w, "StopButton"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 20000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(second->look(), StationTile::Look::Failed, 20000);
        }
        // Both rows end with the same action on the second tile. The detail must be non-empty and
        // must not repeat that action.
        QCOMPARE(second->action(), QStringLiteral("Take it off; power-cycle it; try again"));
        QVERIFY(!second->detail().isEmpty());
        QVERIFY(!second->detail().contains(second->action()));
        // The tiles' own counts are summed and compared with the big digits in the header.
        int good = 0, failed = 0, interrupted = 0;
        for (StationTile* t : w->tiles()) {
            good += t->goodCount();
            failed += t->failedCount();
            interrupted += t->interruptedCount();
        }
        QCOMPARE(in<QLabel>(w, "GoodCount")->text(), QString::number(good));
        QCOMPARE(in<QLabel>(w, "FailedCount")->text(), QString::number(failed));
        QCOMPARE(in<QLabel>(w, "InterruptedCount")->text(), QString::number(interrupted));
        // Both rows leave at least one unit that did not succeed.
        QVERIFY(failed + interrupted >= 1);
        // Only the digit named by shown is visible. No row names PowerCycleCount, so it stays
        // hidden in both.
        for (const char* digit : { "InterruptedCount", "PowerCycleCount" })
            QCOMPARE(in<QLabel>(w, digit)->isVisible(), shown == QLatin1String(digit));
        QVERIFY2(second->countsText().contains(
                     shown.isEmpty() ? QStringLiteral("failed 1") : QStringLiteral("interrupted 1")),
            qPrintable(second->countsText()));
        // In the failing row the run may still be going, so it is stopped only then.
        if (w->isRunning())
            stopToTheEnd(w);
    }

    // After a run the summary stays, with the lines the record took, until New run… is
    // pressed: Stop does not turn into it, and it has its own place.
    void endStaysUntilNewRun()
    {
        Main_form* main = startProgram({ "--units", "1", "--swap-after", "1" });
        QVERIFY(main);
        ProductionStation* w = openStation(main);
        QVERIFY(w);
        QVERIFY(start(w, { { 5, QStringLiteral("Bay 1") } }));
        QTRY_VERIFY_WITH_TIMEOUT(w->tiles()[0]->goodCount() >= 1, 20000);
        auto* stop = in<QPushButton>(w, "StopButton");
        auto* newRun = in<QPushButton>(w, "SetupButton");
        // New run… is hidden while the run is going.
        QVERIFY(!newRun->isVisible());
        stopToTheEnd(w);
        // Counts the lines in the record file.
        const int lines = int(recordLines(in<QLineEdit>(w, "RecordFile")->text()).size());
        QVERIFY(lines >= 1);
        const QString summary = in<QLabel>(w, "StationStatus")->text();
        // The count sets the word: 1 gives "(1 line written)", 3 gives "(3 lines written)".
        QVERIFY2(summary.contains(QStringLiteral("(%1 %2 written)").arg(lines).arg(lines == 1 ? "line" : "lines")),
            qPrintable(summary));
        QVERIFY(newRun->isVisible());
        // New run… must not have focus, so a key press meant for Stop cannot start the set-up.
        QVERIFY(QApplication::focusWidget() != newRun);
        // Both rectangles are in the window's coordinates, because mapTo(w, QPoint()) gives each
        // button's top-left corner inside w.
        const QRect stopPlace(stop->mapTo(w, QPoint()), stop->size());
        const QRect newRunPlace(newRun->mapTo(w, QPoint()), newRun->size());
        QVERIFY(!stopPlace.intersects(newRunPlace));
        // Stop pressed again, and a key meant for it: the end stays on screen.
        QTest::mouseClick(stop, Qt::LeftButton);
        QTest::keyClick(w, Qt::Key_Space);
        QCOMPARE(in<QLabel>(w, "StationStatus")->text(), summary);
        QVERIFY(w->findChild<QStackedWidget*>()->currentWidget()->objectName() == QLatin1String("RunPage"));

        UrlCatcher catcher;
        // Catches file URLs instead of letting the desktop open them. The handler is removed right
        // after the click, before the local catcher goes away.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        QTest::mouseClick(in<QPushButton>(w, "OpenRecordFolder"), Qt::LeftButton);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // Exactly one URL: the folder that holds the record file.
        QCOMPARE(catcher.urls,
            QList<QUrl> { QUrl::fromLocalFile(QFileInfo(in<QLineEdit>(w, "RecordFile")->text()).absolutePath()) });

        QTest::mouseClick(newRun, Qt::LeftButton);
        // Only New run… brings back the set-up page.
        QVERIFY(w->findChild<QStackedWidget*>()->currentWidget() == w->setup());
    }

    // With a table: its rows, fields and next row before Start, checked again as the file
    // grows; the rows as the target digit; the end in large type; the record is the table's.
    void tableInSight()
    {
        const QString table = work->path() + QStringLiteral("/cameras.csv");
        // WriteOnly truncates, so each call replaces the whole table. The lambda returns true only
        // when the file opened and every byte was written.
        const auto writeTable = [&table](const QByteArray& csv) {
            QFile f(table);
            return f.open(QIODevice::WriteOnly) && f.write(csv) == csv.size();
        };
        // A header line and three rows.
        QVERIFY(writeTable("camera,site\nCAM 1,NORTH\nCAM 2,SOUTH\nCAM 3,EAST\n"));
        Main_form* main = startProgram({ "--units", "2", "--swap-after", "1" }, "cameras.ovl");
        QVERIFY(main);
        ProductionStation* w = openStation(main);
        QVERIFY(w);
        in<QLineEdit>(w, "TableFile")->setText(table);
        // The info label is polled because it may update after the edit, not at once.
        QTRY_COMPARE_WITH_TIMEOUT(in<QLabel>(w, "TableInfo")->text(),
            QStringLiteral("3 rows; fields {camera}, {site}; the next unit takes row 1"), 10000);
        // The record file field holds records/cameras.jsonl under the work folder, though the test
        // never typed it.
        QCOMPARE(in<QLineEdit>(w, "RecordFile")->text(),
            QDir(work->path()).filePath(QStringLiteral("records/cameras.jsonl")));
        // Empty labels are passed for both cables.
        QVERIFY(start(w, { { 5, QString() }, { 6, QString() } }));
        // The target digit counts table rows, so with 3 rows it ends in " of 3".
        QVERIFY(in<QLabel>(w, "TargetCount")->text().endsWith(QStringLiteral(" of 3")));
        QVERIFY(!in<QLabel>(w, "RunBanner")->isVisible());
        // No Stop is clicked: the run ends by itself once all three rows are used.
        QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 30000);
        QCOMPARE(in<QLabel>(w, "RunBanner")->text(), QStringLiteral("Table done: 3 of 3 rows"));
        QVERIFY(in<QLabel>(w, "RunBanner")->isVisible());
        QCOMPARE(in<QLabel>(w, "TargetCount")->text(), QStringLiteral("3 of 3"));
        // The screen-reader name spells out what the digits mean.
        QCOMPARE(in<QLabel>(w, "TargetCount")->accessibleName(), QStringLiteral("rows: 3 of 3 done"));

        // The table grows while the set-up is shown: the next unit takes the new row.
        QTest::mouseClick(in<QPushButton>(w, "SetupButton"), Qt::LeftButton);
        // Back at the set-up, the record already covers all three rows.
        QTRY_COMPARE_WITH_TIMEOUT(in<QLabel>(w, "TableInfo")->text(),
            QStringLiteral("3 rows; fields {camera}, {site}; all 3 rows are done by the record (3 done before)"),
            10000);
        // A fourth row is added while the set-up is on screen.
        QVERIFY(writeTable("camera,site\nCAM 1,NORTH\nCAM 2,SOUTH\nCAM 3,EAST\nCAM 4,WEST\n"));
        // The new row is picked up without reopening the table: the next unit takes row 4.
        QTRY_COMPARE_WITH_TIMEOUT(in<QLabel>(w, "TableInfo")->text(),
            QStringLiteral("4 rows; fields {camera}, {site}; the next unit takes row 4 (3 done before)"), 10000);
    }

    // A tile shows its unit's row, also when the unit failed: the row goes to the next unit.
    void failedRowGoesOn()
    {
        const QString table = work->path() + QStringLiteral("/cameras.csv");
        QFile f(table);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("camera,site\nCAM 1,NORTH\nCAM 2,SOUTH\nCAM 3,EAST\nCAM 4,WEST\n");
        f.close();
        // One unit, run with options that make it fail.
        Main_form* main = startProgram({ "--units", "1", "--swap-after", "60", "--silent-from", "5" }, "cameras.ovl");
        QVERIFY(main);
        ProductionStation* w = openStation(main);
        QVERIFY(w);
        in<QLineEdit>(w, "TableFile")->setText(table);
        QVERIFY(start(w, { { 5, QStringLiteral("Bay 1") } }));
        StationTile* tile = w->tiles().first();
        QTRY_COMPARE_WITH_TIMEOUT(tile->look(), StationTile::Look::Failed, 20000);
        // The tile names its row and says the row passes on to the next unit.
        QVERIFY2(tile->detail().endsWith(QStringLiteral("row 1 goes to the next unit")), qPrintable(tile->detail()));
        stopToTheEnd(w);
    }

    // The header is shortened by whole words, the SHA-256 with a tooltip for the rest; the
    // full-screen hint says how to leave; the mute box grows with the window.
    void headerAndFooter_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("shortened");
        // At 660 pixels the header must be cut short; at 1600 pixels it must be shown whole.
        QTest::newRow("narrow") << 660 << true;
        QTest::newRow("wide") << 1600 << false;
    }
    void headerAndFooter()
    {
        QFETCH(int, width);
        QFETCH(bool, shortened);
        Main_form* main = startProgram({ "--units", "1", "--swap-after", "60" });
        QVERIFY(main);
        ProductionStation* w = openStation(main);
        QVERIFY(w);
        QVERIFY(start(w, { { 5, QStringLiteral("Bay 1") } }));
        w->resize(width, 1000);
        // QTRY waits until the window manager has applied the new width.
        QTRY_COMPARE(w->width(), width);
        auto* heading = in<QLabel>(w, "RunHeading");
        // Once shortened, the heading must fit inside the label's width.
        QTRY_VERIFY(heading->fontMetrics().horizontalAdvance(heading->text()) <= heading->width());
        QVERIFY(heading->toolTip().startsWith(QStringLiteral("SHA-256 ")));
        // "SHA-256 " is 8 characters, followed by the 64 hex digits of the digest.
        QCOMPARE(heading->toolTip().size(), 8 + 64);
        // Every word shown is whole: the shown words are the first words of the whole line.
        const QStringList whole = QStringLiteral("demo.ovl \u2014 %1 bytes per unit \u2014 SHA-256\u00a0%2\u2026")
                                      .arg(UploadPlan::progressMax(textConfig(QStringLiteral("DEMO"))))
                                      .arg(heading->toolTip().mid(8, 16))
                                      .split(u' ');
        QStringList words = heading->text().split(u' ');
        // The line has fewer words exactly when it was shortened.
        QCOMPARE(words.size() < whole.size(), shortened);
        if (shortened) {
            // When shortened, the last word is a lone ellipsis, and at least one real word comes
            // before it.
            QCOMPARE(words.takeLast(), QStringLiteral("\u2026"));
            QVERIFY2(words.size() >= 1, qPrintable(heading->text()));
        }
        // The rest must be the first words of the whole line. For example, "demo.ovl — N …" leaves
        // demo.ovl, — and N, which are the first three words of the whole line.
        QCOMPARE(words, whole.mid(0, words.size()));

        auto* hint = in<QLabel>(w, "FullScreenHint");
        QCOMPARE(hint->text(), QStringLiteral("F11: full screen"));
        // The hint follows the window into full screen and back out again.
        w->showFullScreen();
        QTRY_VERIFY(w->isFullScreen());
        QCOMPARE(hint->text(), QStringLiteral("F11 or Esc: leave full screen"));
        w->showNormal();
        QTRY_VERIFY(!w->isFullScreen());
        QCOMPARE(hint->text(), QStringLiteral("F11: full screen"));
        // The mute box's size hint is measured at a height of 420 and again at 1000; the taller
        // window must give the larger hint.
        w->resize(width, 420);
        QTRY_COMPARE(w->height(), 420);
        const int low = in<QCheckBox>(w, "Mute")->sizeHint().height();
        w->resize(width, 1000);
        QTRY_COMPARE(w->height(), 1000);
        QVERIFY(in<QCheckBox>(w, "Mute")->sizeHint().height() > low);
        stopToTheEnd(w);
    }

    // A cable is its COMn, looked up at every open: the adapter that comes back under another
    // device is found, and the adapter that takes its old device is never programmed under
    // the cable's label.
    void cableFollowsItsNumber()
    {
        QVERIFY(startSim({ "--units", "2", "--swap-after", "1" }));
        // Devices as the system names them, and COMn links that follow an adapter (as a
        // by-id link does): COM5 is the adapter on ttyUSB0 at first.
        const QString dev = work->path() + QStringLiteral("/dev");
        QVERIFY(QDir().mkpath(dev));
        // The port folder the program is given, rebuilt here so that each COMn is a link to a
        // device entry under dev.
        const QString ports = runtime() + QStringLiteral("/tq480vnx/ports");
        // Canonical paths resolve the simulator's COM5 and COM6 to the real devices behind them;
        // each record line is checked against first.
        const QString first = QFileInfo(sim->portFolder() + QStringLiteral("/COM5")).canonicalFilePath();
        const QString second = QFileInfo(sim->portFolder() + QStringLiteral("/COM6")).canonicalFilePath();
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        // Removes anything already at that path before it is made again as a folder.
        QFile::remove(ports);
        QVERIFY(QDir().mkpath(ports));
        // The link chain is COM5 → dev/ttyUSB0 → the simulator's first device.
        QVERIFY(QFile::link(first, dev + QStringLiteral("/ttyUSB0")));
        QVERIFY(QFile::link(dev + QStringLiteral("/ttyUSB0"), ports + QStringLiteral("/COM5")));
        auto services = folderPortServices(ports);
        // The device reported for COMn is the target of that one link, a dev/ttyUSB path, shown in
        // column 3 of the cable list.
        services.portDevice
            = [ports](int n) { return QFileInfo(ports + QStringLiteral("/COM%1").arg(n)).symLinkTarget(); };
        makeProgram(std::move(services));
        Main_form* main = program->mainForm();
        main->show();
        QVERIFY(QTest::qWaitFor([main] { return !main->device().isBusy(); }, 10000));
        QVERIFY(main->load_file(configPath("demo.ovl")));
        ProductionStation* w = openStation(main);
        QVERIFY(w);
        QCOMPARE(w->setup()->cables()->item(0, 3)->text(), dev + QStringLiteral("/ttyUSB0"));
        QVERIFY(start(w, { { 5, QStringLiteral("Bay 1") } }));
        QTRY_VERIFY_WITH_TIMEOUT(w->tiles()[0]->goodCount() >= 1, 20000);

        // Replugged: the adapter is ttyUSB1 now, COM5 follows it; another adapter is ttyUSB0.
        QVERIFY(QFile::link(first, dev + QStringLiteral("/ttyUSB1")));
        QVERIFY(relink(ports + QStringLiteral("/COM5"), dev + QStringLiteral("/ttyUSB1")));
        QVERIFY(relink(dev + QStringLiteral("/ttyUSB0"), second));
        const int before = w->tiles()[0]->goodCount();
        // Two more good units after the replug show the station looked COM5 up again.
        QTRY_VERIFY_WITH_TIMEOUT(w->tiles()[0]->goodCount() >= before + 2, 30000);
        stopToTheEnd(w);
        const QList<QJsonObject> lines = recordLines(in<QLineEdit>(w, "RecordFile")->text());
        QVERIFY(lines.size() >= 3);
        // Every line, from before and after the replug, carries Bay 1 and the first device, so no
        // unit was programmed through the second device under that label.
        for (const QJsonObject& line : lines) {
            QCOMPARE(line.value(QStringLiteral("label")).toString(), QStringLiteral("Bay 1"));
            QCOMPARE(line.value(QStringLiteral("device")).toString(), first);
        }
    }
};

// Runs each private slot as a test, with init before it and cleanup after it.
QTEST_MAIN(TestProductionWindow2)
#include "tst_productionwindow2.moc"
