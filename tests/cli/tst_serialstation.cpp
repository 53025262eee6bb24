/*
 * Tests the station command, which gives each unit the next serial number, by running the command
 * line against a simulator program that presents units on ports COM1 and upward in a private port
 * folder. Bench holds the temporary directory, three saved configurations and the simulator
 * process. startUnits must report every unit before a run that uses the ports. The JSON-lines
 * record is read back after each run and sometimes seeded beforehand, so the tests can check
 * restarts, gap filling, reuse of a failed unit's value, values left in doubt until settled, the
 * widest-value check and the refused arguments.
 */
#include "TestFiles.h"
#include "RecordLines.h"
#include "config/ConfigFile.h"
#include "editor/SerialStringRules.h"
#include "fill/TableFill.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray line(const QJsonObject& o)
{
    // One record line: compact JSON ending in a newline.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// A good unit's end as an earlier run wrote it, on a cable this run does not use (a unit
// not seen leaving would keep that cable waiting for silence).
QByteArray doneLine(const QString& value)
{
    return line({ { "v", 1 }, { "host", QSysInfo::machineHostName() }, { "run", "00112233445566778899aabbccddeeff" },
        { "port", "COM9" }, { "file", "sn.ovl" }, { "result", "ok" }, { "seq", 1 }, { "unit", 1 },
        { "values", QJsonObject { { "serial", value } } } });
}

// A start line left by a station that lost its power while 001001 was on Bay 7.
QByteArray startOf1001()
{
    // A start line with no matching end is what leaves 001001 in doubt.
    return line({ { "v", 1 }, { "kind", "start" }, { "host", QSysInfo::machineHostName() },
        { "run", "ffeeddccbbaa99887766554433221100" }, { "port", "COM7" }, { "label", "Bay 7" }, { "file", "sn.ovl" },
        { "unit", 4 }, { "values", QJsonObject { { "serial", "001001" } } } });
}

// A bench: sn.ovl with {serial} in string 1, simulated units as COM1 up in a private port
// folder, and the command line run against them.
class Bench {
public:
    Bench()
    {
        // The simulator is told to use this folder for its ports.
        QDir().mkpath(path("tq480vnx/ports"));
        DeviceConfig c;
        ResetStoredStrings(c);
        SerialStringRules::typeText(c.string(1), QStringLiteral("SN {serial}"));
        // m_ok is true only if all three saves succeed; save returns false on success.
        m_ok = !ConfigFile::save(config(), c);
        DeviceConfig plain;
        ResetStoredStrings(plain);
        SerialStringRules::typeText(plain.string(1), QStringLiteral("NO FIELD"));
        m_ok = m_ok && !ConfigFile::save(path("plain.ovl"), plain);
        // two.ovl reuses plain, so string 1 still says "NO FIELD" and string 2 adds the fields
        // {serial} and {site}.
        SerialStringRules::typeText(plain.string(2), QStringLiteral("{serial} AT {site}"));
        m_ok = m_ok && !ConfigFile::save(path("two.ovl"), plain);
    }
    ~Bench()
    {
        // Stops a simulator that is still running, so it does not outlive the bench.
        if (m_sim.state() != QProcess::NotRunning) {
            m_sim.kill();
            m_sim.waitForFinished(3000);
        }
    }
    bool ok() const { return m_ok; }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString config() const { return path("sn.ovl"); }
    QString record() const { return path("record.jsonl"); }

    // Waits up to 10 s, reading the simulator's output until it has printed "device: " once per
    // unit. Returns false if the count is short or too high.
    bool startUnits(int units, const QStringList& more = {})
    {
        m_sim.start(QStringLiteral(TQ_SIM_PATH),
            QStringList { "--units", QString::number(units), "--port-folder", path("tq480vnx/ports"), "--port", "1",
                "--received", path("received") }
                + more);
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && out.count("device: ") < units) {
            m_sim.waitForReadyRead(100);
            out += m_sim.readAllStandardOutput();
        }
        return out.count("device: ") == units;
    }
    QByteArray received() const
    {
        // Joins what the simulator wrote to received and to received.1 through received.4, so one
        // search covers all of it.
        QByteArray all = readAll(path("received"));
        for (int k = 1; k <= 4; ++k)
            all += readAll(path(QStringLiteral("received.%1").arg(k)));
        return all;
    }

    struct Run {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Run cli(const QStringList& args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The runtime folder is the bench's directory, whose tq480vnx/ports is the simulator's
        // port folder.
        env.insert("XDG_RUNTIME_DIR", m_dir.path());
        // Removed so the program's output does not depend on the caller's terminal.
        env.remove("TERM");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TQ_CLI_PATH), args);
        Run r;
        // On timeout the process is killed and the result keeps exitCode -1.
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
    Run station(const QStringList& args) const
    {
        // serial=1000:6 starts at 1000, padded to 6 digits, so the first value is 001000;
        // --poll-ms 50 keeps the tests short.
        return cli(
            QStringList { "station", config(), "--serial", "serial=1000:6", "--record", record(), "--poll-ms", "50" }
            + args);
    }
    // The values of the record's unit lines of this result, in the order they were written.
    QStringList values(const QString& result = "ok") const
    {
        QStringList out;
        for (const QJsonObject& o : recordLines(record()))
            if (o.value("result").toString() == result)
                out << o.value("values").toObject().value("serial").toString();
        return out;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_sim;
    bool m_ok = false;
};

} // namespace

// A station that hands out serial numbers on one computer, with its record as its memory.
class TestSerialStation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void restartsGoOnFromTheRecord_data()
    {
        // In a new record the first unit gets 001000. After 001000 to 001002 the next unit gets
        // 001003. After 001000 and 001002 the gap 001001 comes first, then 001003 and 001004.
        QTest::addColumn<QByteArray>("before"); // the record before the run
        QTest::addColumn<QStringList>("values"); // of the good units, in order, before and in the run
        QTest::addColumn<QString>("told");
        QTest::newRow("a new record") << QByteArray() << QStringList { "001000", "001001", "001002" }
                                      << "serial from 001000; the next unit takes 001000";
        QTest::newRow("after three done") << doneLine("001000") + doneLine("001001") + doneLine("001002")
                                          << QStringList { "001000", "001001", "001002", "001003", "001004", "001005" }
                                          << "3 done good before (by the record); the next unit takes 001003";
        QTest::newRow("a gap below the highest")
            << doneLine("001000") + doneLine("001002")
            << QStringList { "001000", "001002", "001001", "001003", "001004" } << "the next unit takes 001001";
    }
    // Each unit the next value, in order across swaps; a restart never gives a value done
    // good before, and fills a gap first.
    void restartsGoOnFromTheRecord()
    {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, values);
        QFETCH(QString, told);
        Bench b;
        QVERIFY(b.ok());
        QVERIFY(writeFile(b.record(), before));
        QVERIFY(b.startUnits(1, { "--swap-after", "0.3" }));
        // --good 3 ends the run after three good units.
        const Bench::Run run = b.station({ "--port", "COM1", "--good", "3" });
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY2(run.err.contains(told.toUtf8()), run.err.constData());
        QCOMPARE(b.values(), values);
        // What each unit got is its value.
        for (const QString& v : values.mid(values.size() - 3))
            QVERIFY2(b.received().contains("SN " + v.toLatin1()), qPrintable(v));
    }

    // A failed unit's value goes to the next unit that starts: one value per good unit.
    void failedUnitsValueReused()
    {
        Bench b;
        QVERIFY(b.ok());
        // Unit 2 answers wrongly at step 5, so one of its attempts fails.
        QVERIFY(b.startUnits(2, { "--swap-after", "0.3", "--unit", "2:--wrong-at", "5" }));
        const Bench::Run run = b.station({ "--port", "COM1", "--port", "COM2", "--good", "3" });
        // One failed unit makes the exit code 1.
        QVERIFY2(run.exitCode == 1, run.err.constData());
        QStringList good = b.values();
        const QStringList failed = b.values("wrong-answer");
        QCOMPARE(failed.size(), 1);
        QVERIFY2(good.contains(failed.first()), qPrintable(failed.first()));
        // Sorted, because the order in which the two ports finish is not fixed.
        good.sort();
        QCOMPARE(good, QStringList({ "001000", "001001", "001002" }));
    }

    void inDoubtUntilSettled_data()
    {
        // In the rows that succeed, the settlement's own ok line comes first. "done" records
        // 001001 as good and moves on to 001002. "redo" gives 001001 to a unit again. A value
        // typed without its zeros still matches, but a value that is not in doubt, or is not a
        // number, is refused with exit 2.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QStringList>("values"); // of the ok lines in order, the settlement's first
        QTest::newRow("not settled: refused")
            << QStringList() << 2 << "serial 001001 was on Bay 7 when the station stopped; its end is not in the record"
            << QStringList { "001000" };
        QTest::newRow("the way to settle it")
            << QStringList() << 2 << "--settle 001001=done when the unit is good, --settle 001001=redo"
            << QStringList { "001000" };
        QTest::newRow("settled done: never given out")
            << QStringList { "--settle", "001001=done" } << 0 << "serial 001001 settled: done"
            << QStringList { "001000", "001001", "001002", "001003" };
        QTest::newRow("settled redo, named without its zeros")
            << QStringList { "--settle", "1001=redo" } << 0 << "serial 001001 settled: to be done again"
            << QStringList { "001000", "001001", "001002" };
        QTest::newRow("a value not in doubt")
            << QStringList { "--settle", "1002=done" } << 2 << "serial 1002 is not in doubt in the record"
            << QStringList { "001000" };
        QTest::newRow("not a value") << QStringList { "--settle", "S1001=done" } << 2
                                     << "--settle takes VALUE=done or VALUE=redo" << QStringList { "001000" };
    }
    // A value given to a unit whose end the record lacks is given to no other unit until a
    // person says what became of it.
    void inDoubtUntilSettled()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, told);
        QFETCH(QStringList, values);
        Bench b;
        QVERIFY(b.ok());
        const QByteArray before = doneLine("001000") + startOf1001();
        QVERIFY(writeFile(b.record(), before));
        QVERIFY(b.startUnits(1, { "--swap-after", "0.3" }));
        const Bench::Run run = b.station(QStringList { "--port", "COM1", "--good", "2" } + args);
        QVERIFY2(run.exitCode == exitCode, run.err.constData());
        QVERIFY2(run.err.contains(told.toUtf8()), run.err.constData());
        // On a refusal nothing reaches any unit, and the record is left exactly as it was.
        if (exitCode != 0) {
            QVERIFY2(run.err.contains("nothing was sent") || run.err.contains("see tq480vnx-cli --help"),
                run.err.constData());
            QCOMPARE(b.received(), QByteArray());
            QCOMPARE(readAll(b.record()), before);
            return;
        }
        QCOMPARE(b.values(), values);
    }

    // The widest value --good N can reach must fit its string before anything is sent.
    void widestValueRefused()
    {
        Bench b;
        QVERIFY(b.ok());
        DeviceConfig c;
        ResetStoredStrings(c);
        // 190 fixed characters leave room in the string for only a few digits of {serial}.
        SerialStringRules::typeText(c.string(1), QString(190, u'S') + QStringLiteral("{serial}"));
        QVERIFY(!ConfigFile::save(b.path("long.ovl"), c));
        // The most digits the string takes.
        int digits = 0;
        // Tries values of 1 to 15 nines and keeps the widest width that fills successfully.
        for (int w = 1; w <= 15; ++w) {
            FillTable t;
            t.columns = QStringList { "serial" };
            t.rows = { QStringList { QString(w, u'9') } };
            t.rowLines = { 2 };
            if (TableFill::fill(c, t, 1).ok())
                digits = w;
        }
        // The limit lies strictly inside the range tried, so the start value below has at least
        // one 9.
        QVERIFY(digits > 1 && digits < 15);
        QVERIFY(b.startUnits(1));
        // Two values below the next power of ten, and a third that is one digit wider.
        const QString start = QString(digits, u'9').chopped(1) + u'8';
        const Bench::Run run = b.cli({ "station", b.path("long.ovl"), "--port", "COM1", "--serial",
            QStringLiteral("serial=%1").arg(start), "--good", "3" });
        // Exit 3 before any port is written to.
        QVERIFY2(run.exitCode == 3, run.err.constData());
        QVERIFY2(run.err.contains(QStringLiteral("serial 1%1, the last value --good 3 may reach, does not fit: ")
                                      .arg(QString(digits, u'0'))
                                      .toUtf8()),
            run.err.constData());
        QVERIFY2(run.err.contains("nothing was sent"), run.err.constData());
        QCOMPARE(b.received(), QByteArray());
    }

    void refused_data()
    {
        // Mismatches between the configuration and --serial exit with 3, and misuse of the
        // arguments exits with 2. "@" names a file in the bench's directory.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("words");
        QTest::newRow("the field missing") << QStringList { "station", "@plain.ovl", "--port", "COM1", "--serial",
            "serial=1" } << 3 << "plain.ovl has no field {serial} for --serial; nothing was sent";
        QTest::newRow("another field") << QStringList { "station", "@two.ovl", "--port", "COM1", "--serial",
            "serial=1" } << 3 << "two.ovl has fields --serial does not fill: {site}; nothing was sent";
        QTest::newRow("with a table") << QStringList { "station", "@sn.ovl", "--port", "COM1", "--serial", "serial=1",
            "--fill", "@t.csv" } << 2 << "station takes --fill TABLE or --serial FIELD=START[:WIDTH], not both";
        QTest::newRow("with a job") << QStringList { "station", "--db", "dbname=x", "--job", "j", "--port", "COM1",
            "--serial", "serial=1" } << 2
                                    << "no --serial: the job holds them";
        QTest::newRow("not a serial") << QStringList { "station", "@sn.ovl", "--port", "COM1", "--serial", "serial" }
                                      << 2 << "--serial takes FIELD=START[:WIDTH]";
        QTest::newRow("settle without a record")
            << QStringList { "station", "@sn.ovl", "--port", "COM1", "--serial", "serial=1", "--settle", "1=done" } << 2
            << "--settle is for a station with --fill or --serial, and --record";
        QTest::newRow("not for upload") << QStringList { "upload", "@sn.ovl", "--port", "COM1", "--serial", "serial=1" }
                                        << 2 << "--serial is for job, station, not upload";
    }
    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, words);
        Bench b;
        QVERIFY(b.ok());
        // A table file is needed for the row that gives both --fill and --serial.
        QVERIFY(writeFile(b.path("t.csv"), "serial\n1\n"));
        QVERIFY(b.startUnits(1));
        for (QString& a : args)
            if (a.startsWith('@'))
                a = b.path(a.mid(1));
        const Bench::Run run = b.cli(args);
        QVERIFY2(run.err.contains(words.toUtf8()), run.err.constData());
        QCOMPARE(run.exitCode, exitCode);
        // No row may send anything to the unit.
        QCOMPARE(b.received(), QByteArray());
    }
};

// Runs the tests under a full application object.
QTEST_MAIN(TestSerialStation)
#include "tst_serialstation.moc"
