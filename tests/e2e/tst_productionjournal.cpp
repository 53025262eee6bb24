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
#include "platform/RecordLock.h"
#include "station/Station.h"
#include "station/StationWords.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSysInfo>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

DeviceConfig camerasConfig()
{
    DeviceConfig c;
    ResetStoredStrings(c);
    SerialStringRules::typeText(c.string(1), QStringLiteral("{camera}\n{site}"));
    c.string(1).Delay = 5;
    return c;
}

const QByteArray ThreeRows = "camera,site\nCAM 1,NORTH\nCAM 2,SOUTH\nCAM 3,EAST\n";

// A line an earlier station left in the record: kind "start" (its end not written), or a
// unit's end on a cable ("seq") that was not seen leaving.
QByteArray earlierLine(
    const QString& kind, int row, const QString& camera, const QString& site, const QString& label, const QString& port)
{
    QJsonObject o { { "v", 1 }, { "host", QSysInfo::machineHostName() }, { "run", "00112233445566778899aabbccddeeff" },
        { "port", port }, { "label", label }, { "file", "cameras.ovl" }, { "unit", 1 }, { "row", row },
        { "values", QJsonObject { { "camera", camera }, { "site", site } } } };
    if (kind.isEmpty()) {
        o.insert("seq", 1);
        o.insert("result", "ok");
    } else {
        o.insert("kind", kind);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

// The production window on the station's journal: the record held for one station, rows
// done before found by their values, rows in doubt settled by the operator, a unit left on
// its cable by an earlier run, and a record that waits for room.
class TestProductionJournal : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkFolder> work;
    std::unique_ptr<ScriptedMessageBoxes> boxes;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<Program> program;

    ProductionStation* openStation()
    {
        sim = std::make_unique<SimProcess>(QStringList { "--units", "2", "--swap-after", "1" }, 5);
        if (sim->waitReady().isEmpty())
            return nullptr;
        if (!useAsDefaultPortFolder(sim->portFolder(), work->path() + QStringLiteral("/run")))
            return nullptr;
        auto services = folderPortServices(sim->portFolder());
        services.commPort = QStringLiteral("5");
        services.timeoutMs = 1000;
        program = std::make_unique<Program>(std::move(services));
        program->services().refreshPorts();
        Main_form* main = program->mainForm();
        main->show();
        if (!QTest::qWaitFor([main] { return !main->device().isBusy(); }, 10000))
            return nullptr;
        if (!main->load_file(ConfigFile::ConfigFolder() + QStringLiteral("cameras.ovl")))
            return nullptr;
        boxes->clear();
        main->findChild<QAction*>(QStringLiteral("ProductionStationAction"))->trigger();
        ProductionStation* w = program->productionStationIfLoaded();
        return w && QTest::qWaitForWindowExposed(w) ? w : nullptr;
    }
    QString tablePath() const { return work->path() + QStringLiteral("/cameras.csv"); }
    QString recordPath() const { return work->path() + QStringLiteral("/records/cameras.jsonl"); }
    bool write(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }
    // The record and the table named (in that order, so that the record stays the one
    // named), the cables Bay 5 and Bay 6 ticked.
    bool name(ProductionStation* w)
    {
        if (!w->setup()->cables()->choose(5, QStringLiteral("Bay 5"))
            || !w->setup()->cables()->choose(6, QStringLiteral("Bay 6")))
            return false;
        child<QLineEdit>(w, "RecordFile")->setText(recordPath());
        child<QLineEdit>(w, "TableFile")->setText(tablePath());
        return true;
    }
    void pressStart(ProductionStation* w) { QTest::mouseClick(child<QPushButton>(w, "StartButton"), Qt::LeftButton); }
    // The rows of the record's lines that say result, in order; programmed: only units'
    // ends ("seq"), not settlements.
    QList<int> rows(const QString& result, bool programmed) const
    {
        QList<int> out;
        for (const QJsonObject& line : recordLines(recordPath()))
            if (line.value("result").toString() == result && !line.contains("kind")
                && (!programmed || line.contains("seq")))
                out << line.value("row").toInt();
        std::sort(out.begin(), out.end());
        return out;
    }

private Q_SLOTS:
    void init()
    {
        work = std::make_unique<WorkFolder>();
        QVERIFY(work->isCurrent());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work->path() + QStringLiteral("/settings"));
        boxes = std::make_unique<ScriptedMessageBoxes>();
        StationSounds::setOutput([](StationSounds::Sound) {});
        QDir().mkpath(ConfigFile::ConfigFolder());
        QVERIFY(!ConfigFile::save(ConfigFile::ConfigFolder() + QStringLiteral("cameras.ovl"), camerasConfig()));
        QVERIFY(write(tablePath(), ThreeRows));
    }
    void cleanup()
    {
        program.reset();
        sim.reset();
        StationSounds::setOutput(nullptr);
        boxes.reset();
        work.reset();
    }

    // Rows done before are known by their values, wherever they stand; those the table
    // lacks are counted in the set-up.
    void doneBefore_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("elsewhere"); // "... not in this table" is shown

        const QByteArray row2 = earlierLine({}, 7, "CAM 2", "SOUTH", "Bay 1", "COM1");
        QTest::newRow("a row done, now standing elsewhere")
            << row2 << QStringLiteral("the next unit takes row 1 (1 done before)") << false;
        QTest::newRow("a row the table lacks") << row2 + earlierLine({}, 4, "CAM 4", "WEST", "Bay 1", "COM1")
                                               << QStringLiteral("1 row done before is not in this table") << true;
        QTest::newRow("two rows the table lacks") << earlierLine({}, 4, "CAM 4", "WEST", "Bay 1", "COM1")
                + earlierLine({}, 5, "CAM 1", "WEST", "Bay 1", "COM1")
                                                  << QStringLiteral("2 rows done before are not in this table") << true;
    }
    void doneBefore()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, shown);
        QFETCH(bool, elsewhere);
        QVERIFY(write(recordPath(), record));
        ProductionStation* w = openStation();
        QVERIFY(w);
        QVERIFY(name(w));
        QLabel* info = child<QLabel>(w, "TableInfo");
        QTRY_VERIFY2_WITH_TIMEOUT(info->text().contains(shown), qPrintable(info->text()), 10000);
        QCOMPARE(info->text().contains(QStringLiteral("not in this table")), elsewhere);
    }

    // With a table the window holds its record, as the command line does: a station that
    // holds it already refuses this Start in the core's words, and one that starts later is
    // refused while this window runs.
    void recordHeld()
    {
        QDir().mkpath(QFileInfo(recordPath()).absolutePath());
        auto other = std::make_unique<RecordLock>();
        QString words;
        QCOMPARE(other->lock(recordPath(), &words), RecordLock::Result::Locked);
        ProductionStation* w = openStation();
        QVERIFY(w);
        QVERIFY(name(w));
        pressStart(w);
        const QString refused
            = QStringLiteral("the production record %1 is in use by another station (process %2 on this computer); "
                             "nothing was sent")
                  .arg(QDir::toNativeSeparators(recordPath()))
                  .arg(QCoreApplication::applicationPid());
        QTRY_VERIFY2_WITH_TIMEOUT(boxes->texts().contains(refused), qPrintable(boxes->texts().join('\n')), 10000);
        QVERIFY(!w->isRunning());
        QVERIFY(recordEntries(recordPath()).isEmpty());

        other.reset();
        boxes->clear();
        pressStart(w);
        QTRY_VERIFY2_WITH_TIMEOUT(w->isRunning(), qPrintable(boxes->texts().join('\n')), 10000);
        RecordLock second;
        QCOMPARE(second.lock(recordPath(), &words), RecordLock::Result::Held);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 30000);
        QCOMPARE(rows("ok", true), (QList<int> { 1, 2, 3 }));
    }

    // A row whose unit's end the record lacks: the operator says whether the unit is good
    // (the row is done), must be programmed again, or the Start is called off.
    void rowInDoubt_data()
    {
        QTest::addColumn<int>("answer"); // MessageBox::Answer
        QTest::addColumn<QString>("settled"); // the settlement's result; empty: none written
        QTest::addColumn<QList<int>>("programmed");
        QTest::newRow("good: done") << int(MessageBox::Answer::Yes) << QStringLiteral("ok") << QList<int> { 1, 3 };
        QTest::newRow("programmed again")
            << int(MessageBox::Answer::No) << QStringLiteral("interrupted") << QList<int> { 1, 2, 3 };
        QTest::newRow("Start cancelled") << int(MessageBox::Answer::Cancel) << QString() << QList<int> {};
    }
    void rowInDoubt()
    {
        QFETCH(int, answer);
        QFETCH(QString, settled);
        QFETCH(QList<int>, programmed);
        QVERIFY(write(recordPath(), earlierLine("start", 2, "CAM 2", "SOUTH", "Bay 7", "COM7")));
        ProductionStation* w = openStation();
        QVERIFY(w);
        QVERIFY(name(w));
        boxes->answers << MessageBox::Answer(answer);
        QSignalSpy made(w, &ProductionStation::stationMade);
        pressStart(w);
        const QString words
            = QStringLiteral("row 2 was on Bay 7 when the station stopped; its end is not in the record");
        QTRY_VERIFY2_WITH_TIMEOUT(
            boxes->texts().join('\n').contains(words), qPrintable(boxes->texts().join('\n')), 10000);
        QCOMPARE(boxes->boxes.last().buttons, MessageBox::Buttons::YesNoCancel);
        if (settled.isEmpty()) {
            QVERIFY(!w->isRunning());
            QCOMPARE(recordEntries(recordPath()).size(), 1); // the start line alone
            return;
        }
        // It started (with instant answers its two units may be done already).
        QCOMPARE(made.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 30000);
        QCOMPARE(boxes->boxes.size(), 1);
        QList<int> settlement;
        for (const QJsonObject& line : recordLines(recordPath()))
            if (line.contains("settled"))
                settlement << line.value("row").toInt();
        QCOMPARE(settlement, QList<int> { 2 });
        QCOMPARE(rows(settled, false).contains(2), true);
        QCOMPARE(rows("ok", true), programmed);
    }

    // A cable whose unit an earlier run left on it starts as done (from before) and tells
    // the operator to take it off; a full record shows in the header until it is written.
    void leftOnTheCableAndFullRecord()
    {
        QVERIFY(write(recordPath(), earlierLine({}, 1, "CAM 1", "NORTH", "Bay 5", "COM5")));
        ProductionStation* w = openStation();
        QVERIFY(w);
        QVERIFY(name(w));
        pressStart(w);
        QTRY_VERIFY2_WITH_TIMEOUT(w->isRunning(), qPrintable(boxes->texts().join('\n')), 10000);
        StationTile* tile = w->tiles().value(0);
        QVERIFY(tile);
        QCOMPARE(tile->look(), StationTile::Look::Done);
        QCOMPARE(tile->detail(), StationWords::DoneFromBefore);
        QCOMPARE(tile->action(), QStringLiteral("Take the unit off"));

        QLabel* full = child<QLabel>(w, "RecordFull");
        QVERIFY(full->isHidden());
        Q_EMIT w->station()->recordHeld(3, QStringLiteral("/srv/records"), QStringLiteral("No space left on device"));
        QVERIFY(full->isVisible());
        QCOMPARE(full->text(), QStringLiteral("record full: 3 lines waiting; free space on /srv/records"));
        QVERIFY(full->font().pixelSize() > child<QLabel>(w, "StationStatus")->font().pixelSize());
        Q_EMIT w->station()->recordResumed(3);
        QVERIFY(full->isHidden());

        w->stop();
        w->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 30000);
    }
};

QTEST_MAIN(TestProductionJournal)
#include "tst_productionjournal.moc"
