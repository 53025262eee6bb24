#include "TestFiles.h"
#include "config/ConfigFile.h"
#include "device/UploadPlan.h"
#include "editor/SerialStringRules.h"
#include "fill/TableFill.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A folder with cams.ovl (string 1: "{camera} {site}"), the command line, and a simulated
// unit that stays on its cable as COM1.
class Bench {
public:
    Bench()
    {
        QDir().mkpath(path("tq480vnx/ports"));
        DeviceConfig c;
        ResetStoredStrings(c);
        SerialStringRules::typeText(c.string(1), QStringLiteral("{camera} {site}"));
        m_config = c;
        m_ok = !ConfigFile::save(config(), c);
    }
    ~Bench()
    {
        if (m_sim) {
            m_sim->terminate();
            m_sim->waitForFinished(3000);
        }
    }
    bool ok() const { return m_ok; }
    const DeviceConfig& configuration() const { return m_config; }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString config() const { return path("cams.ovl"); }

    bool startUnit(const QStringList& more = {})
    {
        m_sim = std::make_unique<QProcess>();
        m_sim->start(QStringLiteral(TQ_SIM_PATH),
            QStringList { "--units", "1", "--port-folder", path("tq480vnx/ports"), "--port", "1", "--out",
                path("uploads.txt") }
                + more);
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && !out.contains("device: ")) {
            m_sim->waitForReadyRead(100);
            out += m_sim->readAllStandardOutput();
        }
        return out.contains("device: ");
    }
    int uploads() const { return int(readAll(path("uploads.txt")).count("upload ")); }

    struct Run {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Run cli(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_dir.path());
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.remove("TERM");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TQ_CLI_PATH), args);
        Run r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_sim;
    DeviceConfig m_config;
    bool m_ok = false;
};

// The "bytes_per_unit" of the first JSON line that has one.
int bytesPerUnit(const QByteArray& out)
{
    for (const QByteArray& line : out.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.contains("bytes_per_unit"))
            return o.value("bytes_per_unit").toInt();
    }
    return -1;
}

} // namespace

// A table at the station as an operator edits it between runs, and the files made from it.
class TestTableStation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two rows with the same values in the columns the fields use cannot be told apart in
    // the record: the table is refused before anything is sent, naming both.
    void rowsWithTheSameKeyRefused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("check") << "check";
        QTest::newRow("station") << "station";
        QTest::newRow("upload") << "upload";
    }
    void rowsWithTheSameKeyRefused()
    {
        QFETCH(QString, command);
        Bench b;
        QVERIFY(b.ok());
        QVERIFY(writeFile(b.path("cams.csv"), "camera,site,note\nCAM 1,N,a\nCAM 2,N,b\nCAM 1,N,c\n"));
        QStringList args { command, b.config(), "--fill", b.path("cams.csv") };
        if (command != QLatin1String("check"))
            args << "--port"
                 << "COM1";
        const Bench::Run run = b.cli(args);
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.contains("row 1 (line 2) and row 3 (line 4) have the same values in the columns "
                                  "\"camera\", \"site\""),
            run.err.constData());
    }

    // With a table every path says the longest unit's bytes, also where the unit it
    // programs is a shorter row.
    void bytesPerUnitAgree_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("check") << QStringList { "check" };
        QTest::newRow("upload of row 1") << QStringList { "upload", "--row", "1", "-p", "COM1" };
        QTest::newRow("station") << QStringList { "station", "-p", "COM1", "--max-units", "1" };
    }
    void bytesPerUnitAgree()
    {
        QFETCH(QStringList, args);
        Bench b;
        QVERIFY(b.ok());
        const QByteArray csv = "camera,site\nA,B\nA MUCH LONGER CAMERA,AND SITE\nC,D\n";
        QVERIFY(writeFile(b.path("cams.csv"), csv));
        if (args.first() != QLatin1String("check"))
            QVERIFY(b.startUnit());
        const FillTable t = *FillTable::parse(csv, false).table;
        const int longest = UploadPlan::progressMax(TableFill::fill(b.configuration(), t, 2).config);
        QVERIFY(longest > UploadPlan::progressMax(TableFill::fill(b.configuration(), t, 1).config));
        args.insert(1, b.config());
        const Bench::Run run = b.cli(args + QStringList { "--fill", b.path("cams.csv"), "--json" });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(bytesPerUnit(run.out), longest);
    }

    // The station ends as soon as the table is done, with the unit still on its cable; a
    // restart with the table edited goes on by the rows' values, not their places. Each
    // programmed unit is taken off for a while and a new one put on, so that the next run
    // sees its cable empty before the next unit.
    void editedTableAcrossRuns()
    {
        Bench b;
        QVERIFY(b.ok());
        QVERIFY(b.startUnit({ "--swap-after", "3" }));
        const QString table = b.path("cams.csv");
        const QString record = b.path("record.jsonl");
        const QStringList station { "station", b.config(), "--fill", table, "-p", "COM1", "--poll-ms", "50", "--record",
            record };
        QVERIFY(writeFile(table, "camera,site\nCAM 1,NORTH\n"));
        Bench::Run run = b.cli(station);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("table done: 1 rows, 1 good"), run.err.constData());
        QCOMPARE(b.uploads(), 1);

        // A row inserted above, a column that no field uses: only the new row is programmed.
        QVERIFY(writeFile(table, "note,camera,site\nnew,CAM 0,WEST\nold,CAM 1,NORTH\n"));
        run = b.cli(station);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("2 rows, 1 done good before (by the record); the next unit takes row 1"),
            run.err.constData());
        QVERIFY2(run.err.contains("table done: 2 rows, 2 good (1 before this run)"), run.err.constData());
        QCOMPARE(b.uploads(), 2);

        // Rows done before that the table no longer has are told, and the station goes on.
        QVERIFY(writeFile(table, "camera,site\nCAM 9,EAST\n"));
        run = b.cli(station);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("2 rows done before are not in this table"), run.err.constData());
        QVERIFY2(run.err.contains("table done: 1 rows, 1 good"), run.err.constData());
        QCOMPARE(b.uploads(), 3);
    }

    // Every place a file goes is checked before the first is written.
    void fillOutChecksEveryTarget_data()
    {
        QTest::addColumn<QString>("blocker"); // what stands where row 2's file goes
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("message");
        QTest::newRow("a folder") << "folder" << true << "cams-2.ovl\" cannot be written: ";
        QTest::newRow("a link") << "link" << true << "is a link (to ";
        QTest::newRow("a name too long") << "long" << false << "bytes long, over the 255 a file system takes";
    }
    void fillOutChecksEveryTarget()
    {
        QFETCH(QString, blocker);
        QFETCH(bool, force);
        QFETCH(QString, message);
        Bench b;
        QVERIFY(b.ok());
        const QString out = b.path("out");
        QVERIFY(QDir().mkpath(out));
        QByteArray csv = "camera,site,file\nCAM 1,N,cams-1\nCAM 2,S,cams-2\nCAM 3,E,cams-3\n";
        if (blocker == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(out + "/cams-2.ovl"));
        if (blocker == QLatin1String("link")) {
            QVERIFY(writeFile(b.path("elsewhere.ovl"), "kept"));
            QVERIFY(QFile::link(b.path("elsewhere.ovl"), out + "/cams-2.ovl"));
        }
        if (blocker == QLatin1String("long"))
            csv.replace("cams-2", QByteArray(260, 'x'));
        QVERIFY(writeFile(b.path("cams.csv"), csv));
        QStringList args { "fill", b.config(), b.path("cams.csv"), "--out", out, "--name", "file" };
        if (force)
            args << "--force";
        const Bench::Run run = b.cli(args);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
        QVERIFY2(run.err.contains("row 2 (line 3)"), run.err.constData());
        QVERIFY2(run.err.contains("nothing was written"), run.err.constData());
        // Not row 1's file either, and not through the link.
        QVERIFY(!QFile::exists(out + "/cams-1.ovl"));
        QVERIFY(!QFile::exists(out + "/cams-3.ovl"));
        if (blocker == QLatin1String("link"))
            QCOMPARE(readAll(b.path("elsewhere.ovl")), QByteArray("kept"));
    }
};

QTEST_GUILESS_MAIN(TestTableStation)
#include "tst_tablestation.moc"
