/*
 * End-to-end tests that fill a configuration's {camera} and {site} fields from a CSV table, one
 * row per unit, through the production station window against a simulator with two units. Each
 * test's init gives it a fresh work folder and settings path and saves cameras.ovl. The test then
 * calls startProgram, openStation, writes the table and calls start, in that order. rowsPerUnit
 * checks that every row is recorded once as "ok", and that a restart on the same record sends only
 * a row added since. tableThatDoesNotFit checks that a refused table shows its message and the
 * station never runs.
 */
#include "ui/station/CableList.h"
#include "DefaultPortFolder.h"
#include "FolderPorts.h"
#include "ui/main/Main_form.h"
#include "ui/station/ProductionStation.h"
#include "RecordLines.h"
#include "ScriptedMessageBoxes.h"
#include "SimProcess.h"
#include "ui/station/StationSounds.h"
#include "ui/station/StationTile.h"
#include "WidgetHelpers.h"
#include "WorkFolder.h"
#include "config/ConfigFile.h"
#include "editor/SerialStringRules.h"

#include <QAction>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// String 1 is typed as a template whose two fields are filled from the table's "camera" and "site"
// columns, with a newline between them; every row must supply both.
DeviceConfig camerasConfig()
{
    DeviceConfig c;
    ResetStoredStrings(c);
    SerialStringRules::typeText(c.string(1), QStringLiteral("{camera}\n{site}"));
    c.string(1).Delay = 5;
    return c;
}

} // namespace

// The production window's set-up with a table of fields: a row per unit, shown on the
// tiles, checked before the station starts, and a restart going on after the rows done.
class TestProductionFill : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkFolder> work;
    // Collects the message boxes the program raises, so that failures can print their texts and
    // earlier boxes can be cleared.
    std::unique_ptr<ScriptedMessageBoxes> boxes;
    std::unique_ptr<SimProcess> sim;
    // Reset before the simulator in cleanup, so that the program lets go of the simulator's ports
    // before they disappear.
    std::unique_ptr<Program> program;

    Main_form* startProgram()
    {
        // waitReady returning empty means the simulator did not come up; every failed step returns
        // null so that the caller's QVERIFY fails.
        sim = std::make_unique<SimProcess>(QStringList { "--units", "2", "--swap-after", "1" }, 5);
        if (sim->waitReady().isEmpty())
            return nullptr;
        if (!useAsDefaultPortFolder(sim->portFolder(), work->path() + QStringLiteral("/run")))
            return nullptr;
        auto services = folderPortServices(sim->portFolder());
        // The main window talks to port 5, the first of the cables that start ticks.
        services.commPort = QStringLiteral("5");
        services.timeoutMs = 1000;
        program = std::make_unique<Program>(std::move(services));
        program->services().refreshPorts();
        Main_form* main = program->mainForm();
        main->show();
        // Waits up to 10 s for the main window's device to go idle before the configuration is
        // loaded.
        if (!QTest::qWaitFor([main] { return !main->device().isBusy(); }, 10000))
            return nullptr;
        if (!main->load_file(ConfigFile::ConfigFolder() + QStringLiteral("cameras.ovl")))
            return nullptr;
        // Boxes raised while starting up are dropped, so that a test's checks see only its own.
        boxes->clear();
        return main;
    }
    ProductionStation* openStation(Main_form* main)
    {
        main->findChild<QAction*>(QStringLiteral("ProductionStationAction"))->trigger();
        // productionStationIfLoaded gives the window only once the action has made it; null or a
        // window never exposed makes the test fail.
        ProductionStation* w = program->productionStationIfLoaded();
        return w && QTest::qWaitForWindowExposed(w) ? w : nullptr;
    }
    QString tablePath() const { return work->path() + QStringLiteral("/cameras.csv"); }
    bool writeTable(const QByteArray& csv)
    {
        QFile f(tablePath());
        // A failed open or a short write gives false.
        return f.open(QIODevice::WriteOnly) && f.write(csv) == csv.size();
    }
    // Both cables ticked, the table named, Start pressed.
    bool start(ProductionStation* w)
    {
        // Ports 5 and 6 are ticked with no label; false if either cannot be chosen.
        if (!w->setup()->cables()->choose(5, QString()) || !w->setup()->cables()->choose(6, QString()))
            return false;
        child<QLineEdit>(w, "TableFile")->setText(tablePath());
        QTest::mouseClick(child<QPushButton>(w, "StartButton"), Qt::LeftButton);
        return true;
    }

private Q_SLOTS:
    void init()
    {
        work = std::make_unique<WorkFolder>();
        QVERIFY(work->isCurrent());
        // Settings go into the work folder, so that remembered ticks and labels do not carry from
        // one test to the next.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work->path() + QStringLiteral("/settings"));
        boxes = std::make_unique<ScriptedMessageBoxes>();
        StationSounds::setOutput([](StationSounds::Sound) {});
        QDir().mkpath(ConfigFile::ConfigFolder());
        // A successful save gives an empty result.
        QVERIFY(!ConfigFile::save(ConfigFile::ConfigFolder() + QStringLiteral("cameras.ovl"), camerasConfig()));
    }
    void cleanup()
    {
        // Torn down in reverse: the work folder goes last because the other objects use files
        // inside it.
        program.reset();
        sim.reset();
        StationSounds::setOutput(nullptr);
        boxes.reset();
        work.reset();
    }

    void rowsPerUnit()
    {
        QVERIFY(writeTable("camera,site\nCAM 1,NORTH\nCAM 2,SOUTH\nCAM 3,EAST\n"));
        Main_form* main = startProgram();
        QVERIFY(main);
        ProductionStation* w = openStation(main);
        QVERIFY(w);
        // A tile shows the row its unit is being programmed with. The tiles are made with
        // the station and listened to before its first unit can start: an upload with
        // instant answers is over within milliseconds.
        QStringList seen;
        // seen is captured by reference and outlives the run, so a late announcement still has
        // somewhere to go.
        connect(
            w, &ProductionStation::stationMade, this,
            [&seen, w] {
                for (StationTile* tile : w->tiles())
                    connect(tile, &StationTile::announced, tile, [&seen, tile] { seen << tile->detail(); });
            },
            Qt::QueuedConnection);
        QVERIFY(start(w));
        // The table is checked off the window's thread; the station starts once it is in.
        QTRY_VERIFY2_WITH_TIMEOUT(w->isRunning(), qPrintable(boxes->texts().join(QLatin1Char('\n'))), 30000);
        // Three rows: the station stops by itself when they are done.
        QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 30000);
        // The detail a tile shows names the row number and its camera value.
        QVERIFY2(seen.join(QLatin1Char('|')).contains(QStringLiteral("row 1: CAM 1")), qPrintable(seen.join('|')));
        const QString record = child<QLineEdit>(w, "RecordFile")->text();
        QList<int> rows;
        // Only lines whose result is "ok" count; the two cables may finish in any order, hence the
        // sort.
        for (const QJsonObject& line : recordLines(record))
            if (line.value("result").toString() == QLatin1String("ok"))
                rows << line.value("row").toInt();
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, (QList<int> { 1, 2, 3 }));

        // A row more, and the same record: only the new row goes out.
        QVERIFY(writeTable("camera,site\nCAM 1,NORTH\nCAM 2,SOUTH\nCAM 3,EAST\nCAM 4,WEST\n"));
        // Set-up is opened again so that Start can be pressed with the longer table.
        QTest::mouseClick(child<QPushButton>(w, "SetupButton"), Qt::LeftButton);
        // One row with instant answers: the run may be over before anyone looks.
        QSignalSpy made(w, &ProductionStation::stationMade);
        QVERIFY(start(w));
        QTRY_VERIFY2_WITH_TIMEOUT(made.size() == 1, qPrintable(boxes->texts().join(QLatin1Char('\n'))), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 30000);
        rows.clear();
        for (const QJsonObject& line : recordLines(record))
            if (line.value("result").toString() == QLatin1String("ok"))
                rows << line.value("row").toInt();
        std::sort(rows.begin(), rows.end());
        // Rows 1 to 3 appear once each and row 4 is added, so the first three were not sent again.
        QCOMPARE(rows, (QList<int> { 1, 2, 3, 4 }));
    }

    void tableThatDoesNotFit_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("message");
        QTest::newRow("a refused character") << QByteArray("camera,site\nCAM \xE2\x82\xAC,X\n")
                                             << QStringLiteral("row 1 (line 2), column \"camera\": '\u20AC' (U+20AC)");
        QTest::newRow("a field without a column")
            << QByteArray("camera\nCAM 1\n") << QStringLiteral("the field {site} names no column");
        // An empty file has no header row.
        QTest::newRow("not a table") << QByteArray() << QStringLiteral("the table is empty");
    }
    void tableThatDoesNotFit()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QString, message);
        QVERIFY(writeTable(csv));
        Main_form* main = startProgram();
        QVERIFY(main);
        ProductionStation* w = openStation(main);
        QVERIFY(w);
        QVERIFY(start(w));
        QTRY_VERIFY2_WITH_TIMEOUT(
            boxes->texts().join(QLatin1Char('\n')).contains(message), qPrintable(boxes->texts().join('\n')), 10000);
        // The station never ran after the refusal.
        QVERIFY(!w->isRunning());
    }
};

QTEST_MAIN(TestProductionFill)
#include "tst_productionfill.moc"
