/*
 * Runs a unit simulator and the command-line program as separate processes in a temporary bench
 * folder, and checks the station across runs by its exit code, its error text, the record file and
 * the bytes each unit received. Bench owns the folder, the simulator and an optional long-running
 * station, and kills whichever is still running when it is destroyed. A prewritten start line
 * leaves row 2 in doubt so that --settle can be exercised. A held lock file makes a second station
 * be refused. StationConsole's advice and total wording is checked directly, without processes.
 */
#include "TestFiles.h"
#include "RecordLines.h"
#include "StationConsole.h"
#include "config/ConfigFile.h"
#include "editor/SerialStringRules.h"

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

// A bench: a configuration with a field, a three-row table, simulated units as COM1 up in
// a private port folder, and the command line run against them.
class Bench {
public:
    // Writes a configuration whose string 1 is the {camera} field and a three-row camera table;
    // ConfigFile::save's result is negated, so ok() holds only when save reports nothing and the
    // table is written.
    Bench()
    {
        QDir().mkpath(path("tq480vnx/ports"));
        DeviceConfig c;
        ResetStoredStrings(c);
        SerialStringRules::typeText(c.string(1), QStringLiteral("{camera}"));
        m_ok = !ConfigFile::save(config(), c) && writeFile(table(), "camera\nCAM 1\nCAM 2\nCAM 3\n");
    }
    ~Bench()
    {
        // Both processes are killed rather than asked to stop, and each gets up to three seconds
        // to finish.
        for (QProcess* p : { &m_station, &m_sim })
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
    }
    bool ok() const { return m_ok; }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString config() const { return path("cameras.ovl"); }
    QString table() const { return path("cameras.csv"); }
    QString record() const { return path("record.jsonl"); }

    // Reads the simulator's output in 100 ms waits for up to 10 s; it succeeds only when exactly
    // one "device: " line per unit has appeared, so startUnits(2) needs two.
    bool startUnits(int units)
    {
        m_sim.start(QStringLiteral(TQ_SIM_PATH),
            { "--units", QString::number(units), "--port-folder", path("tq480vnx/ports"), "--port", "1", "--received",
                path("received") });
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && out.count("device: ") < units) {
            m_sim.waitForReadyRead(100);
            out += m_sim.readAllStandardOutput();
        }
        return out.count("device: ") == units;
    }
    // Unit N's received bytes are read from received.N; the refused runs expect both files to be
    // empty.
    QByteArray received(int unit) const { return readAll(path(QStringLiteral("received.%1").arg(unit))); }

    // Each child gets the bench folder as XDG_RUNTIME_DIR and no TERM variable.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_dir.path());
        env.remove("TERM");
        return env;
    }
    // Every station run shares the configuration, table, record and a 50 ms poll; the test's own
    // arguments are appended after them.
    QStringList station(const QStringList& args) const
    {
        return QStringList { "station", config(), "--fill", table(), "--record", record(), "--poll-ms", "50" } + args;
    }
    // A station left running, as a second window on the bench would be.
    QProcess& startStation(const QStringList& args)
    {
        m_station.setProcessEnvironment(environment());
        m_station.start(QStringLiteral(TQ_CLI_PATH), station(args));
        return m_station;
    }

    struct Run {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    // Waits up to 60 s; on a timeout the process is killed and the default Run is returned, with
    // exit code -1 and empty output. A crash also yields -1.
    Run run(const QStringList& args) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral(TQ_CLI_PATH), station(args));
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
    // Declared before the processes, so it is destroyed after them.
    QTemporaryDir m_dir;
    QProcess m_sim;
    QProcess m_station;
    bool m_ok = false;
};

// A start line left by a station that lost its power while row 2 was on Bay 7.
QByteArray startOfRow2()
{
    // The host is this computer, and row 2 is on COM7 as unit 4 with its camera value; written
    // alone as the whole record, it has no end line, so row 2 is in doubt.
    const QJsonObject start { { "v", 1 }, { "kind", "start" }, { "host", QSysInfo::machineHostName() },
        { "run", "00112233445566778899aabbccddeeff" }, { "port", "COM7" }, { "label", "Bay 7" },
        { "file", "cameras.ovl" }, { "unit", 4 }, { "row", 2 }, { "values", QJsonObject { { "camera", "CAM 2" } } } };
    // Compact JSON plus a newline makes one record line; refused runs compare the record byte for
    // byte with it.
    return QJsonDocument(start).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

// The station's command line across runs: rows in doubt settled by a person, one station
// per record with a table, and its words.
class TestStationRestart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsInDoubt_data();
    void rowsInDoubt();
    void secondStationRefused();
    void words_data();
    void words();
};

// Expected rows list the settlement line first, then each unit's row. For example, "2=done" with
// two units gives 2, 1, 3: row 2 is skipped, so the units take rows 1 and 3, while "2=redo" gives
// 2, 1, 2.
void TestStationRestart::rowsInDoubt_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QList<int>>("programmed"); // rows, in the record's unit lines
    QTest::newRow("not settled: refused")
        << QStringList() << 2 << "row 2 was on Bay 7 when the station stopped; its end is not in the record"
        << QList<int>();
    QTest::newRow("settled done: never given out") << QStringList { "--settle", "2=done", "--max-units", "2" } << 0
                                                   << "row 2 settled: done" << QList<int> { 2, 1, 3 };
    QTest::newRow("settled redo: given out again") << QStringList { "--settle", "2=redo", "--max-units", "2" } << 0
                                                   << "row 2 settled: to be done again" << QList<int> { 2, 1, 2 };
    QTest::newRow("a row not in doubt") << QStringList { "--settle", "3=done" } << 2
                                        << "row 3 is not in doubt in the record" << QList<int>();
    QTest::newRow("neither done nor redo")
        << QStringList { "--settle", "2=maybe" } << 2 << "--settle takes ROW=done or ROW=redo" << QList<int>();
}

void TestStationRestart::rowsInDoubt()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, told);
    QFETCH(QList<int>, programmed);
    Bench bench;
    QVERIFY(bench.ok());
    QVERIFY(bench.startUnits(2));
    QVERIFY(writeFile(bench.record(), startOfRow2()));
    const Bench::Run run = bench.run(QStringList { "--port", "COM1", "--port", "COM2" } + args);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(told.toUtf8()), run.err.constData());
    // A refusal exits with code 2, reaches neither unit and leaves the record exactly as written.
    if (exitCode != 0) {
        QVERIFY2(
            run.err.contains("nothing was sent") || run.err.contains("see tq480vnx-cli --help"), run.err.constData());
        QCOMPARE(bench.received(1) + bench.received(2), QByteArray());
        QCOMPARE(readAll(bench.record()), startOfRow2());
        return;
    }
    QList<int> rows;
    for (const QJsonObject& line : recordLines(bench.record()))
        rows << line.value("row").toInt();
    // The settlement first, then the units in the order they ended.
    QCOMPARE(rows.first(), programmed.first());
    // The units are sorted because two ports can end in either order.
    QList<int> units = rows.mid(1);
    std::sort(units.begin(), units.end());
    QCOMPARE(units, programmed.mid(1));
}

// A station with a table holds its record: a second one is refused at once and sends nothing.
void TestStationRestart::secondStationRefused()
{
    Bench bench;
    QVERIFY(bench.ok());
    QVERIFY(bench.startUnits(2));
    QProcess& first = bench.startStation({ "--port", "COM1" });
    QVERIFY(first.waitForStarted());
    const QByteArray pid = QByteArray::number(first.processId());
    // Once the first station holds the record, the lock file beside it begins with that station's
    // process id and a newline; waiting up to 20 s for this ensures the second run meets a held
    // lock.
    QTRY_VERIFY_WITH_TIMEOUT(readAll(bench.record() + ".lock").startsWith(pid + '\n'), 20000);
    const Bench::Run second = bench.run({ "--port", "COM2" });
    QCOMPARE(second.exitCode, 2);
    QVERIFY2(
        second.err.contains("is in use by another station (process " + pid + " on this computer); nothing was sent"),
        second.err.constData());
    // The refused second station sent nothing to COM2's unit.
    QCOMPARE(bench.received(2), QByteArray());
}

void TestStationRestart::words_data()
{
    // Each row gives counts of failed, interrupted and power-cycle units and the advice sentence
    // expected for them; all zero gives an empty sentence. One failed unit reads "the failed
    // unit", and two failed with one interrupted reads "the failed and interrupted units".
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("interrupted");
    QTest::addColumn<int>("powerCycle");
    QTest::addColumn<QString>("advice");
    QTest::newRow("none") << 0 << 0 << 0 << "";
    QTest::newRow("one failed") << 1 << 0 << 0 << "Cycle power on the failed unit before trying again.";
    QTest::newRow("failed and interrupted")
        << 2 << 1 << 0 << "Cycle power on the failed and interrupted units before trying again.";
    QTest::newRow("one needing a power cycle")
        << 0 << 0 << 1 << "Cycle power on the unit that needed a power cycle before trying again.";
    QTest::newRow("all three") << 1 << 1 << 2
                               << "Cycle power on the failed and interrupted units and the units that needed a power "
                                  "cycle before trying again.";
}

void TestStationRestart::words()
{
    QFETCH(int, failed);
    QFETCH(int, interrupted);
    QFETCH(int, powerCycle);
    QFETCH(QString, advice);
    QCOMPARE(StationConsole::advice(failed, interrupted, powerCycle), advice);
    Station::Totals t;
    // The units are the failed and interrupted counts plus one good unit, so "all three" gives 3.
    // Only the rows with no failed or interrupted units make it 1, which gives the singular
    // "total: 1 unit, ".
    t.units = failed + interrupted + 1;
    t.good = 1;
    t.failed = failed;
    t.interrupted = interrupted;
    t.powerCycle = powerCycle;
    // With maxUnits 1, every total line must end with "(at most 1 unit)".
    t.maxUnits = 1;
    const QString total = StationConsole::totalLine(t);
    const QString expected
        = t.units == 1 ? QStringLiteral("total: 1 unit, ") : QStringLiteral("total: %1 units, ").arg(t.units);
    QVERIFY2(total.startsWith(expected), qPrintable(total));
    QVERIFY2(total.endsWith("(at most 1 unit)"), qPrintable(total));
}

QTEST_MAIN(TestStationRestart)
#include "tst_stationrestart.moc"
