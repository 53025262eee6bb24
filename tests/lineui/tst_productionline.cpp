#include "DefaultPortFolder.h"
#include "FolderPorts.h"
#include "LineStore.h"
#include "PgServer.h"
#include "RecordLines.h"
#include "ScriptedMessageBoxes.h"
#include "SimProcess.h"
#include "WidgetHelpers.h"
#include "WorkFolder.h"
#include "config/ConfigFile.h"
#include "editor/SerialStringRules.h"
#include "ui/common/RememberedPort.h"
#include "ui/main/Main_form.h"
#include "ui/station/CableList.h"
#include "ui/station/ProductionStation.h"
#include "ui/station/StationSounds.h"
#include "ui/station/StationTile.h"

#include <QAction>
#include <QComboBox>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <memory>

namespace {

// A password the line's connection carries in these tests: it is to show up nowhere.
const QString Password = QStringLiteral("Pw-not-for-eyes-71");

DeviceConfig cameraConfig()
{
    DeviceConfig c;
    ResetStoredStrings(c);
    SerialStringRules::typeText(c.string(1), QStringLiteral("{camera}"));
    c.string(1).Delay = 5;
    return c;
}

} // namespace

// The production window on a job of the line database, as an operator sets it up: the
// connection typed, the job chosen from the database's list, units swapped on simulated
// cables until the job is done; against a private PostgreSQL.
class TestProductionLine : public QObject {
    Q_OBJECT

    std::unique_ptr<PgServer> server;
    QString url;
    std::unique_ptr<WorkFolder> work;
    std::unique_ptr<ScriptedMessageBoxes> boxes;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<Program> program;

    // A job of rows CAM 1 up, made as job create makes it.
    bool makeJob(const QString& name, int rows, QString* error)
    {
        const QString path = work->path() + QStringLiteral("/cams.ovl");
        if (ConfigFile::save(path, cameraConfig())) {
            *error = QStringLiteral("cannot save %1").arg(path);
            return false;
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = f.errorString();
            return false;
        }
        LineStore::Job job;
        job.name = name;
        job.file = QStringLiteral("cams.ovl");
        job.config = f.readAll();
        job.sha256 = QString::fromLatin1(QCryptographicHash::hash(job.config, QCryptographicHash::Sha256).toHex());
        job.columns = QStringList { QStringLiteral("camera") };
        QList<QJsonObject> values;
        for (int i = 1; i <= rows; ++i)
            values << QJsonObject { { QStringLiteral("camera"), QStringLiteral("CAM %1").arg(i) } };
        LineStore store(url);
        return store.connect(error) && store.prepare(true, error) && store.createJob(job, values, error);
    }
    std::optional<QJsonObject> status(const QString& name)
    {
        QString error;
        LineStore store(url);
        if (!store.connect(&error))
            return std::nullopt;
        const auto job = store.job(name, &error);
        return job ? store.status(*job, &error) : std::nullopt;
    }

    ProductionStation* openStation(const QStringList& simArgs)
    {
        sim = std::make_unique<SimProcess>(simArgs, 5);
        if (sim->waitReady().isEmpty() || !useAsDefaultPortFolder(sim->portFolder(), work->path() + "/run"))
            return nullptr;
        Program::Services services = folderPortServices(sim->portFolder());
        services.commPort = QStringLiteral("5");
        services.timeoutMs = 1000;
        program = std::make_unique<Program>(std::move(services));
        program->services().refreshPorts();
        Main_form* main = program->mainForm();
        main->show();
        if (!QTest::qWaitFor([main] { return !main->device().isBusy(); }, 10000))
            return nullptr;
        main->findChild<QAction*>(QStringLiteral("ProductionStationAction"))->trigger();
        ProductionStation* w = program->productionStationIfLoaded();
        return w && QTest::qWaitForWindowExposed(w) ? w : nullptr;
    }
    // The set-up on a job, through its widgets; false when the job is not listed.
    static bool chooseJob(ProductionStation* w, const QString& connection, const QString& job, const QString& station)
    {
        QTest::mouseClick(child<QRadioButton>(w, "JobSource"), Qt::LeftButton);
        auto* database = child<QLineEdit>(w, "DatabaseUrl");
        database->selectAll();
        QTest::keyClicks(database, connection);
        auto* jobs = child<QComboBox>(w, "JobChooser");
        if (!QTest::qWaitFor([jobs, job] { return jobs->findText(job) >= 0; }, 15000))
            return false;
        auto* name = child<QLineEdit>(w, "StationName");
        name->selectAll();
        QTest::keyClicks(name, station);
        return pickEntry(jobs, job);
    }
    // Every text the window shows.
    static QStringList shownTexts(QWidget* w)
    {
        QStringList out { w->windowTitle() };
        for (const QWidget* c : w->findChildren<QWidget*>()) {
            out << c->toolTip() << c->accessibleName();
            if (const auto* l = qobject_cast<const QLabel*>(c))
                out << l->text();
            if (const auto* e = qobject_cast<const QLineEdit*>(c))
                out << e->text();
            if (const auto* b = qobject_cast<const QComboBox*>(c))
                out << entries(b);
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        server = std::make_unique<PgServer>();
        QVERIFY2(server->isRunning(), qPrintable(server->error()));
    }
    void init()
    {
        url = server->newDatabase();
        QVERIFY2(!url.isEmpty(), qPrintable(server->error()));
        work = std::make_unique<WorkFolder>();
        QVERIFY(work->isCurrent());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work->path() + QStringLiteral("/settings"));
        boxes = std::make_unique<ScriptedMessageBoxes>();
        StationSounds::setOutput([](StationSounds::Sound) {});
        QDir().mkpath(ConfigFile::ConfigFolder());
    }
    void cleanup()
    {
        program.reset();
        sim.reset();
        StationSounds::setOutput(nullptr);
        boxes.reset();
        work.reset();
    }

    // Every row of the job reaches one good unit; the line's totals stand beside the
    // station's; the job's end ends the run; the password given in the connection is used
    // and shows up nowhere.
    void jobDoneOnceAcrossTheCables()
    {
        QString error;
        QVERIFY2(makeJob(QStringLiteral("cams"), 3, &error), qPrintable(error));
        ProductionStation* w = openStation({ "--units", "2", "--swap-after", "0.3" });
        QVERIFY(w);
        QVERIFY(chooseJob(w, url + QStringLiteral(" password=") + Password, "cams", "Bench A"));
        // The file's choices are not the job's.
        QVERIFY(!child<QComboBox>(w, "ConfigChooser")->isVisible());
        QVERIFY(!child<QLineEdit>(w, "TableFile")->isVisible());
        QTRY_VERIFY(child<QLabel>(w, "JobInfo")->text().startsWith(QStringLiteral("cams.ovl \u2014 0 of 3 rows done")));
        QVERIFY(child<QLabel>(w, "DatabaseHint")->text().contains(QStringLiteral("~/.pgpass")));
        QVERIFY(w->setup()->cables()->choose(5, QStringLiteral("Bay 1")));
        QVERIFY(w->setup()->cables()->choose(6, QStringLiteral("Bay 2")));
        QTest::mouseClick(child<QPushButton>(w, "StartButton"), Qt::LeftButton);
        // The database is reached off the window's thread, which says so meanwhile.
        QCOMPARE(child<QLabel>(w, "SetupBusy")->text(), QStringLiteral("connecting to the line database\u2026"));
        QVERIFY(!child<QPushButton>(w, "StartButton")->isEnabled());
        QTRY_VERIFY2_WITH_TIMEOUT(w->isRunning(), qPrintable(boxes->texts().join('\n')), 15000);
        QVERIFY(child<QWidget>(w, "LineTotals")->isVisible());
        QCOMPARE(child<QLabel>(w, "ConfigName")->text(), QStringLiteral("cams.ovl  \u2014  job cams"));
        // The run ends by itself once the job is done.
        QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 90000);
        QVERIFY2(boxes->boxes.isEmpty(), qPrintable(boxes->texts().join('\n')));
        QCOMPARE(child<QLabel>(w, "RunBanner")->text(), QStringLiteral("Job cams done"));

        // Each row once, to a good unit, in this station's record and in the database.
        const QString record = QFileInfo(StationSetup::defaultRecordPath()).dir().filePath("job cams.jsonl");
        QMap<int, int> rows;
        for (const QJsonObject& line : recordLines(record))
            if (line.value("result").toString() == "ok")
                ++rows[line.value("row").toInt()];
        QCOMPARE(rows.keys(), QList<int>({ 1, 2, 3 }));
        QCOMPARE(rows.values(), QList<int>({ 1, 1, 1 }));
        const auto line = status("cams");
        QVERIFY(line);
        QCOMPARE(line->value("good").toInt(), 3);
        QCOMPARE(line->value("rows").toObject().value("left").toInt(), 0);
        // The line's totals, as the database has them, beside the station's own.
        QTRY_COMPARE(child<QLabel>(w, "LineGood")->text(), QStringLiteral("3"));
        QCOMPARE(child<QLabel>(w, "LineFailed")->text(), QString::number(line->value("failed").toInt()));
        QCOMPARE(child<QLabel>(w, "LineRowsLeft")->text(), QStringLiteral("0"));
        QCOMPARE(child<QLabel>(w, "LineInDoubt")->text(), QStringLiteral("0"));
        QCOMPARE(child<QLabel>(w, "GoodCount")->text(), QStringLiteral("3"));

        // The password: not in the window's words, not remembered, not in the record.
        w->setup()->remember();
        for (const QString& text : shownTexts(w))
            QVERIFY2(!text.contains(Password), qPrintable(text));
        QSettings settings = RememberedPort::settings();
        settings.sync();
        for (const QString& key : settings.allKeys())
            QVERIFY2(!settings.value(key).toString().contains(Password), qPrintable(key));
        QFile stored(settings.fileName());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QVERIFY(!stored.readAll().contains(Password.toUtf8()));
        QVERIFY(!settings.value("station/database").toString().isEmpty());
        QFile kept(record);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(!kept.readAll().contains(Password.toUtf8()));
    }

    // The database going away mid-run is said in the header; back, the station goes on.
    void databaseAwayIsSaid()
    {
        QString error;
        QVERIFY2(makeJob(QStringLiteral("cams"), 20, &error), qPrintable(error));
        // One unit, never taken off: programmed, it stays on its cable while the database
        // goes and comes.
        ProductionStation* w = openStation({ "--units", "1" });
        QVERIFY(w);
        QVERIFY(chooseJob(w, url, "cams", "Bench B"));
        QVERIFY(w->setup()->cables()->choose(5, QStringLiteral("Bay 1")));
        QTest::mouseClick(child<QPushButton>(w, "StartButton"), Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(w->isRunning(), qPrintable(boxes->texts().join('\n')), 15000);
        auto* note = child<QLabel>(w, "LineNote");
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(w, "LineRowsLeft")->text(), QStringLiteral("19"), 20000);
        QVERIFY(server->stop());
        QTRY_COMPARE_WITH_TIMEOUT(note->text(), QStringLiteral("waiting: line database unreachable, retrying"), 20000);
        QVERIFY(server->start());
        QTRY_VERIFY_WITH_TIMEOUT(note->text() != QStringLiteral("waiting: line database unreachable, retrying"), 30000);
        QVERIFY(note->text().contains(QStringLiteral("reached")));
        w->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 30000);
        const auto line = status("cams");
        QVERIFY(line);
        QCOMPARE(line->value("rows").toObject().value("left").toInt(), 19);
        QCOMPARE(line->value("in_doubt").toArray().size(), 0);
    }

    // This station's rows left in doubt by its last run are settled from its record when it
    // starts, as station --job settles them; a unit whose end no one knows holds its cable.
    void settledAtTheStart_data()
    {
        QTest::addColumn<QString>("result"); // in the local record; empty: no line
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("held");
        QTest::newRow("ok: done") << "ok"
                                  << "row 1 of job cams, in doubt since the last run: done (the record has it ok)"
                                  << false;
        QTest::newRow("no line: free, cable held")
            << ""
            << "row 1 of job cams, in doubt since the last run: no line in the record, free again" << true;
    }
    void settledAtTheStart()
    {
        QFETCH(QString, result);
        QFETCH(QString, note);
        QFETCH(bool, held);
        QString error;
        QVERIFY2(makeJob(QStringLiteral("cams"), 3, &error), qPrintable(error));
        {
            // The last run of Bench D took row 1 for its first cable and was cut off.
            LineStore store(url);
            QVERIFY2(store.connect(&error), qPrintable(error));
            const auto job = store.job(QStringLiteral("cams"), &error);
            QVERIFY2(job, qPrintable(error));
            const auto taken = store.take(*job, QStringLiteral("Bench D"), 0, QStringLiteral("Bay 1"), &error);
            QVERIFY2(taken && taken->kind == LineStore::Taken::Kind::Row, qPrintable(error));
            QCOMPARE(taken->row, 1);
            const QString record = StationSetup::jobRecordPath(QStringLiteral("cams"));
            QVERIFY(QDir().mkpath(QFileInfo(record).absolutePath()));
            QFile f(record);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (!result.isEmpty())
                f.write(QJsonDocument(QJsonObject { { "result", result }, { "row", 1 }, { "unit_id", taken->unitId },
                                          { "job", "cams" }, { "station", "Bench D" } })
                            .toJson(QJsonDocument::Compact)
                    + '\n');
        }
        ProductionStation* w = openStation({ "--units", "1" });
        QVERIFY(w);
        QVERIFY(chooseJob(w, url, "cams", "Bench D"));
        QVERIFY(w->setup()->cables()->choose(5, QStringLiteral("Bay 1")));
        QTest::mouseClick(child<QPushButton>(w, "StartButton"), Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(w->isRunning(), qPrintable(boxes->texts().join('\n')), 15000);
        QVERIFY2(child<QLabel>(w, "LineNote")->text().split('\n').contains(note),
            qPrintable(child<QLabel>(w, "LineNote")->text()));
        QCOMPARE(w->tiles()[0]->look() == StationTile::Look::PowerCycle, held);
        // Settled: no row of the line is in doubt any more; the unit on the cable takes the
        // next free row unless it has to come off first.
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(w, "LineInDoubt")->text(), QStringLiteral("0"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(
            child<QLabel>(w, "LineGood")->text(), held ? QStringLiteral("0") : QStringLiteral("2"), 20000);
        w->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 30000);
    }

    // TQ480VNX_DB fills the connection in, shown without its password, which is still used.
    void environmentFillsTheConnection()
    {
        QString error;
        QVERIFY2(makeJob(QStringLiteral("cams"), 1, &error), qPrintable(error));
        const QString withPassword = url + QStringLiteral(" password=") + Password;
        qputenv("TQ480VNX_DB", withPassword.toUtf8());
        ProductionStation* w = openStation({ "--units", "1" });
        qunsetenv("TQ480VNX_DB");
        QVERIFY(w);
        QCOMPARE(child<QLineEdit>(w, "DatabaseUrl")->text(), StationSetup::masked(withPassword));
        QVERIFY(!child<QLineEdit>(w, "DatabaseUrl")->text().contains(Password));
        QVERIFY(child<QLineEdit>(w, "DatabaseUrl")
                    ->text()
                    .endsWith(QStringLiteral(" password=\u2022\u2022\u2022\u2022\u2022\u2022")));
        QCOMPARE(w->setup()->databaseUrl(), withPassword);
        QTest::mouseClick(child<QRadioButton>(w, "JobSource"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(child<QComboBox>(w, "JobChooser")->findText("cams") >= 0, 15000);
        w->setup()->remember();
        QCOMPARE(RememberedPort::settings().value("station/database").toString(), LineStore::redacted(withPassword));
        for (const QString& text : shownTexts(w))
            QVERIFY2(!text.contains(Password), qPrintable(text));
        // The next start's set-up takes the remembered connection for TQ480VNX_DB's again.
        qputenv("TQ480VNX_DB", withPassword.toUtf8());
        const StationSetup again(StationSetup::Sources {});
        qunsetenv("TQ480VNX_DB");
        QCOMPARE(again.databaseUrl(), withPassword);
    }

    // What the database refuses is told, and nothing starts.
    void startRefused_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<bool>("nameTaken"); // another station works the job under this one's name
        QTest::addColumn<QString>("why");
        QTest::newRow("no such job") << "nosuch" << false << "no job named \"nosuch\"";
        QTest::newRow("name taken") << "cams" << true
                                    << "another station named Bench C works job cams: give each station its own "
                                       "station name";
    }
    void startRefused()
    {
        QFETCH(QString, job);
        QFETCH(bool, nameTaken);
        QFETCH(QString, why);
        QString error;
        QVERIFY2(makeJob(QStringLiteral("cams"), 1, &error), qPrintable(error));
        // The other station's session holds its name for as long as it lives.
        LineStore other(url);
        if (nameTaken) {
            bool got = false;
            QVERIFY2(other.connect(&error), qPrintable(error));
            const auto held = other.job(QStringLiteral("cams"), &error);
            QVERIFY2(
                held && other.lockStation(held->id, QStringLiteral("Bench C"), &got, &error) && got, qPrintable(error));
        }
        ProductionStation* w = openStation({ "--units", "1" });
        QVERIFY(w);
        QVERIFY(chooseJob(w, url, "cams", "Bench C"));
        child<QComboBox>(w, "JobChooser")->setEditText(job);
        QVERIFY(w->setup()->cables()->choose(5, QStringLiteral("Bay 1")));
        QTest::mouseClick(child<QPushButton>(w, "StartButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(boxes->boxes.size(), 1, 15000);
        QVERIFY2(boxes->boxes[0].text.startsWith(QStringLiteral("The station did not start: ")),
            qPrintable(boxes->boxes[0].text));
        QVERIFY2(boxes->boxes[0].text.contains(why), qPrintable(boxes->boxes[0].text));
        QVERIFY(!w->isRunning());
        QVERIFY(child<QPushButton>(w, "StartButton")->isEnabled());
        QCOMPARE(child<QLabel>(w, "SetupBusy")->text(), QString());
    }
};

QTEST_MAIN(TestProductionLine)
#include "tst_productionline.moc"
