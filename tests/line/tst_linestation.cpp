#include "TestFiles.h"
#include "LineStation.h"
#include "LineStore.h"
#include "PgServer.h"
#include "RecordLines.h"
#include "config/ConfigFile.h"
#include "editor/SerialStringRules.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

namespace {

// String 1 holds the field the job fills.
DeviceConfig fieldConfig(const QString& field)
{
    DeviceConfig c;
    ResetStoredStrings(c);
    SerialStringRules::typeText(c.string(1), QStringLiteral("{%1}").arg(field));
    c.string(1).Delay = 5;
    return c;
}

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A bench of the line: simulated units in a port folder shared by every station of the
// test, stations and job commands run as the operator runs them.
class Bench {
public:
    explicit Bench(QString url)
        : m_url(std::move(url))
    {
        QDir().mkpath(m_dir.filePath("tq480vnx/ports"));
    }
    ~Bench()
    {
        for (auto& p : m_stations)
            stop(*p, SIGKILL);
        if (m_sim.state() != QProcess::NotRunning) {
            m_sim.terminate();
            m_sim.waitForFinished(3000);
        }
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString url() const { return m_url; }

    bool startSim(int units, const QStringList& args)
    {
        m_sim.start(QStringLiteral(TQ_SIM_PATH),
            QStringList { "--units", QString::number(units), "--port-folder", m_dir.filePath("tq480vnx/ports"),
                "--port", "1", "--out", path("uploads.txt") }
                + args);
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000 && out.count("device: ") < units) {
            m_sim.waitForReadyRead(100);
            out += m_sim.readAllStandardOutput();
        }
        return out.count("device: ") == units;
    }
    int uploads() const
    {
        QFile f(path("uploads.txt"));
        int n = 0;
        // "unit 2: upload 1", or "upload 1" from a single unit
        for (const QByteArray& line : f.open(QIODevice::ReadOnly) ? f.readAll().split('\n') : QList<QByteArray> {})
            n += line.contains(": upload ") || line.startsWith("upload ") ? 1 : 0;
        return n;
    }

    Run cli(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral(TQ_CLI_PATH), args);
        Run r;
        if (!p.waitForFinished(60000))
            return r;
        r.exitCode = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }
    Run createJob(const QString& name, const QStringList& how)
    {
        return cli(QStringList { "job", "create", "--db", m_url, name, path("job.ovl") } + how);
    }
    QJsonObject status(const QString& job)
    {
        return QJsonDocument::fromJson(cli({ "job", "status", "--db", m_url, job, "--json" }).out).object();
    }

    // A station on the given COM ports, its record named after it.
    QProcess& station(const QString& name, const QString& job, const QStringList& ports, const QStringList& more = {})
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        QStringList args { "station", "--db", m_url, "--job", job, "--station", name, "--record", record(name),
            "--poll-ms", "100", "--json" };
        for (const QString& port : ports)
            args << "--port" << port;
        p->start(QStringLiteral(TQ_CLI_PATH), args + more);
        m_stations.push_back(std::move(p));
        return *m_stations.back();
    }
    QString record(const QString& station) const { return path(station + ".jsonl"); }
    static bool waitFor(QProcess& p, QByteArray* out, const QByteArray& text, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && !out->contains(text)) {
            p.waitForReadyRead(50);
            *out += p.readAllStandardOutput();
        }
        return out->contains(text);
    }
    static Run finish(QProcess& p, int ms)
    {
        Run r;
        if (p.state() != QProcess::NotRunning && !p.waitForFinished(ms))
            return r;
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }
    static void stop(QProcess& p, int signal)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(p.processId()), signal);
        p.waitForFinished(15000);
    }
    bool writeJob(const QString& field, const QByteArray& table = {})
    {
        return !ConfigFile::save(path("job.ovl"), fieldConfig(field))
            && (table.isEmpty() || writeFile(path("job.csv"), table));
    }

private:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_dir.path());
        env.remove("TERM");
        env.remove("TQ480VNX_DB");
        return env;
    }

    QTemporaryDir m_dir;
    QString m_url;
    QProcess m_sim;
    std::vector<std::unique_ptr<QProcess>> m_stations;
};

QByteArray cameras(int n)
{
    QByteArray t = "camera\n";
    for (int i = 1; i <= n; ++i)
        t += "CAM " + QByteArray::number(i).rightJustified(2, '0') + '\n';
    return t;
}

// The ok lines of the stations' records, each as its text, and how often each row shows.
QList<QByteArray> okLines(const QStringList& records, QMap<int, int>* rows)
{
    QList<QByteArray> out;
    for (const QString& r : records) {
        QFile f(r);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& text : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(text).object();
            if (o.value("result").toString() != QLatin1String("ok"))
                continue;
            out << text;
            ++(*rows)[o.value("row").toInt()];
        }
    }
    return out;
}

QList<QByteArray> exported(Bench& bench, const QString& job)
{
    const Run r = bench.cli({ "job", "export", "--db", bench.url(), job, "--out", bench.path("export.jsonl") });
    QFile f(bench.path("export.jsonl"));
    if (r.exitCode != 0 || !f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

} // namespace

// Stations sharing jobs of a private PostgreSQL, against simulated units that are swapped.
class TestLineStation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void stationsShareAJob_data();
    void stationsShareAJob();
    void settledFromTheLocalRecord_data();
    void settledFromTheLocalRecord();
    void killedMidUpload();
    void serverRestartedMidRun();
    void commandsRefused_data();
    void commandsRefused();
    void statusWatched();

private:
    std::unique_ptr<PgServer> m_server;
    QString m_url;
};

void TestLineStation::initTestCase()
{
    m_server = std::make_unique<PgServer>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->error()));
}

void TestLineStation::init()
{
    m_url = m_server->newDatabase();
    QVERIFY2(!m_url.isEmpty(), qPrintable(m_server->error()));
}

void TestLineStation::stationsShareAJob_data()
{
    QTest::addColumn<QStringList>("how"); // job create's options
    QTest::addColumn<int>("stations"); // each with two cables
    QTest::addColumn<int>("units"); // good units the job needs
    QTest::addColumn<QStringList>("values"); // what the units got, in row order; empty: CAM 01 up
    QTest::addColumn<QStringList>("more"); // the stations' further options
    QTest::newRow("three stations, thirty rows")
        << QStringList { "--fill", "job.csv" } << 3 << 30 << QStringList {} << QStringList {};
    // Two stations race for the last row: one gets it, the other ends with nothing to do.
    QTest::newRow("a race for the last row")
        << QStringList { "--fill", "job.csv" } << 2 << 1 << QStringList {} << QStringList {};
    QTest::newRow("serial numbers") << QStringList { "--serial", "serial=1000:6", "--good", "5" } << 1 << 5
                                    << QStringList { "001000", "001001", "001002", "001003", "001004" }
                                    << QStringList {};
    // Neither a table nor a serial: every unit the same bytes, the target counted across the line.
    QTest::newRow("one configuration for every unit")
        << QStringList { "--good", "3" } << 2 << 3 << QStringList {} << QStringList {};
    // The unit on the cable waits for its row, which comes long before the cable's next
    // check (an hour away): it starts as the row comes.
    QTest::newRow("a row between two checks")
        << QStringList { "--fill", "job.csv" } << 1 << 1 << QStringList {} << QStringList { "--poll-ms", "3600000" };
}

void TestLineStation::stationsShareAJob()
{
    QFETCH(QStringList, how);
    QFETCH(int, stations);
    QFETCH(int, units);
    QFETCH(QStringList, values);
    QFETCH(QStringList, more);
    Bench bench(m_url);
    const bool serial = how.contains("--serial");
    QVERIFY(bench.writeJob(serial ? "serial" : "camera", serial ? QByteArray() : cameras(units)));
    for (QString& h : how)
        if (h == "job.csv")
            h = bench.path("job.csv");
    const Run made = bench.createJob("line", how);
    QVERIFY2(made.exitCode == 0, made.err.constData());
    QVERIFY(bench.startSim(2 * stations, { "--swap-after", "0.2" }));
    QStringList records;
    std::vector<QProcess*> running;
    for (int s = 0; s < stations; ++s) {
        const QString name = QStringLiteral("Bench %1").arg(s + 1);
        running.push_back(&bench.station(
            name, "line", { QStringLiteral("COM%1").arg(2 * s + 1), QStringLiteral("COM%1").arg(2 * s + 2) }, more));
        records << bench.record(name);
    }
    // Every station ends by itself once the job is done.
    for (QProcess* p : running) {
        const Run run = Bench::finish(*p, 120000);
        QVERIFY2(run.exitCode == 0, run.err.constData());
    }
    // Each row went to exactly one good unit, and each unit got one upload.
    QMap<int, int> rows;
    const QList<QByteArray> lines = okLines(records, &rows);
    QCOMPARE(lines.size(), units);
    QCOMPARE(rows.size(), units);
    QCOMPARE(rows.firstKey(), 1);
    QCOMPARE(rows.lastKey(), units);
    QCOMPARE(bench.uploads(), units);
    if (!values.isEmpty()) {
        QStringList got;
        for (const QList<QJsonObject> all = recordLines(records.first()); const QJsonObject& o : all)
            got << o.value("values").toObject().value("serial").toString();
        got.sort();
        QCOMPARE(got, values);
    }
    // The database says the same, and its export is the stations' own lines.
    const QJsonObject status = bench.status("line");
    QCOMPARE(status.value("good").toInt(), units);
    QCOMPARE(status.value("rows").toObject().value("left").toInt(), 0);
    QCOMPARE(status.value("in_doubt").toArray().size(), 0);
    QList<QByteArray> out = exported(bench, "line");
    QList<QByteArray> local = lines;
    std::sort(out.begin(), out.end());
    std::sort(local.begin(), local.end());
    QCOMPARE(out, local);
}

void TestLineStation::settledFromTheLocalRecord_data()
{
    QTest::addColumn<QString>("result"); // in the local record; empty: no line
    QTest::addColumn<int>("next"); // the row a new unit then takes
    QTest::addColumn<bool>("held"); // the cable starts as needing a power cycle
    QTest::newRow("ok: done") << "ok" << 2 << false;
    QTest::newRow("failed: free") << "no-answer" << 1 << false;
    QTest::newRow("interrupted: free") << "interrupted" << 1 << false;
    QTest::newRow("no line: free, cable held") << "" << 1 << true;
}

void TestLineStation::settledFromTheLocalRecord()
{
    QFETCH(QString, result);
    QFETCH(int, next);
    QFETCH(bool, held);
    Bench bench(m_url);
    QVERIFY(bench.writeJob("camera", cameras(3)));
    QCOMPARE(bench.createJob("j", { "--fill", bench.path("job.csv") }).exitCode, 0);
    LineStore store(m_url);
    QString error;
    QVERIFY(store.connect(&error));
    const auto job = store.job("j", &error);
    const auto t = store.take(*job, "S", 1, {}, &error);
    // Another job's line of the same unit id and a torn line are not this unit's end.
    QByteArray record = "{\"job\":\"other\",\"result\":\"ok\",\"unit_id\":\"" + t->unitId.toUtf8() + "\"}\n{\"job\":";
    if (!result.isEmpty())
        record = QJsonDocument(QJsonObject { { "job", "j" }, { "result", result }, { "row", 1 },
                                   { "unit_id", t->unitId }, { "station", "S" } })
                     .toJson(QJsonDocument::Compact)
            + '\n' + record;
    QVERIFY(writeFile(bench.path("S.jsonl"), record));

    int code = 0;
    const auto opened = LineStation::open(m_url, "j", "S", bench.path("S.jsonl"), &code, &error);
    QVERIFY2(opened, qPrintable(error));
    QCOMPARE(opened->heldCables, held ? QList<int> { 1 } : QList<int> {});
    QCOMPARE(opened->notes.size(), 1);
    QCOMPARE(store.take(*job, "T", 0, {}, &error)->row, next);
    QCOMPARE(store.lines(job->id, &error)->size(), result.isEmpty() ? 0 : 1);
}

void TestLineStation::killedMidUpload()
{
    Bench bench(m_url);
    QVERIFY(bench.writeJob("camera", cameras(4)));
    QCOMPARE(bench.createJob("j", { "--fill", bench.path("job.csv") }).exitCode, 0);
    // Slow answers: the upload is long enough to be killed in.
    QVERIFY(bench.startSim(1, { "--late", "40" }));
    QProcess& first = bench.station("Bay", "j", { "COM1" });
    QByteArray out;
    QVERIFY(Bench::waitFor(first, &out, "\"event\":\"unit-present\"", 20000));
    QTest::qWait(300);
    Bench::stop(first, SIGKILL);

    // Its row is in doubt within the time the line promises, and never handed out.
    QJsonArray doubt;
    QTRY_VERIFY_WITH_TIMEOUT((doubt = bench.status("j").value("in_doubt").toArray()).size() == 1, 15000);
    QCOMPARE(doubt[0].toObject().value("row").toInt(), 1);
    QCOMPARE(doubt[0].toObject().value("station").toString(), QStringLiteral("Bay"));
    // A cable without a label is named by its port, as in the record.
    QCOMPARE(doubt[0].toObject().value("cable").toVariant().toString(), QStringLiteral("COM1"));
    LineStore store(m_url);
    QString error;
    QVERIFY(store.connect(&error));
    const auto job = store.job("j", &error);
    const auto other = store.take(*job, "Other", 0, {}, &error);
    QCOMPARE(other->row, 2);
    QVERIFY(store.release(job->id, other->row, other->unitId, &error));

    // Restarted under its name: no line for the unit, so the row is free again and the
    // cable waits for the unit to be taken off (it is still inside its upload).
    QProcess& again = bench.station("Bay", "j", { "COM1" });
    QByteArray out2;
    QVERIFY(Bench::waitFor(again, &out2, "\"event\":\"", 20000));
    QTRY_VERIFY_WITH_TIMEOUT(store.heldBy(job->id, "Bay", &error)->isEmpty(), 10000);
    QCOMPARE(store.take(*job, "Other", 0, {}, &error)->row, 1);
    // The rows are settled before the cables start: the cable's word comes after.
    QVERIFY2(Bench::waitFor(again, &out2, "\"event\":\"needs-power-cycle\"", 20000), out2.constData());
    Bench::stop(again, SIGINT);
    const Run run = Bench::finish(again, 20000);
    out2 += run.out;
    QVERIFY2(out2.contains("row 1 of job j, in doubt since the last run: no line in the record, free again"),
        out2.constData());
    QVERIFY2(out2.contains("\"event\":\"needs-power-cycle\",\"port\":\"COM1\""), out2.constData());
    QCOMPARE(bench.uploads(), 0);
}

void TestLineStation::serverRestartedMidRun()
{
    Bench bench(m_url);
    QVERIFY(bench.writeJob("camera", cameras(12)));
    QCOMPARE(bench.createJob("j", { "--fill", bench.path("job.csv") }).exitCode, 0);
    QVERIFY(bench.startSim(2, { "--swap-after", "0.3" }));
    QProcess& p = bench.station("A", "j", { "COM1", "COM2" });
    QByteArray out;
    QVERIFY(Bench::waitFor(p, &out, "\"event\":\"end\"", 30000));
    QVERIFY(m_server->stop());
    QTest::qWait(2500);
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    const Run run = Bench::finish(p, 120000);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    out += run.out;
    QVERIFY2(out.contains("line database unreachable, retrying"), out.constData());
    QVERIFY2(out.contains("line database: job j reached"), out.constData());
    // No unit lost, no row twice, and the database has every line the station wrote.
    QMap<int, int> rows;
    const QList<QByteArray> lines = okLines({ bench.record("A") }, &rows);
    QCOMPARE(lines.size(), 12);
    QCOMPARE(rows.size(), 12);
    QCOMPARE(bench.uploads(), 12);
    QList<QByteArray> out2 = exported(bench, "j");
    QList<QByteArray> local = lines;
    std::sort(out2.begin(), out2.end());
    std::sort(local.begin(), local.end());
    QCOMPARE(out2, local);
}

void TestLineStation::commandsRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("words");
    QTest::newRow("no database") << QStringList { "job", "list" } << 2 << "needs --db URL or TQ480VNX_DB";
    QTest::newRow("a table and a serial")
        << QStringList { "job", "create", "@", "x", "@job.ovl", "--fill", "@job.csv", "--serial", "camera=1" } << 2
        << "takes --fill TABLE or --serial";
    QTest::newRow("serial without its field")
        << QStringList { "job", "create", "@", "x", "@job.ovl", "--serial", "number=1" } << 3 << "no field {number}";
    QTest::newRow("bad serial") << QStringList { "job", "create", "@", "x", "@job.ovl", "--serial", "camera" } << 2
                                << "--serial takes FIELD=START[:WIDTH]";
    QTest::newRow("no such job") << QStringList { "job", "status", "@", "nope" } << 2 << "no job named \"nope\"";
    QTest::newRow("resolve a free row") << QStringList { "job", "resolve", "@", "j", "--row", "2", "--as", "done" } << 2
                                        << "row 2 is free";
    QTest::newRow("station with a file") << QStringList { "station", "@", "--job", "j", "--port", "COM1", "@job.ovl" }
                                         << 2 << "takes no configuration file";
    QTest::newRow("station of a job with a serial")
        << QStringList { "station", "@", "--job", "j", "--port", "COM1", "--serial", "camera=1" } << 2
        << "no --serial: the job holds them";
    QTest::newRow("a password is not shown")
        << QStringList { "job", "list", "--db", "postgresql://tq:s3cret@localhost:1/x?connect_timeout=2" } << 4
        << "user=tq";
}

void TestLineStation::commandsRefused()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, words);
    Bench bench(m_url);
    QVERIFY(bench.writeJob("camera", cameras(2)));
    QCOMPARE(bench.createJob("j", { "--fill", bench.path("job.csv") }).exitCode, 0);
    for (QString& a : args) {
        if (a == "@")
            a = QStringLiteral("--db=") + m_url;
        else if (a.startsWith('@'))
            a = bench.path(a.mid(1));
    }
    const Run run = bench.cli(args);
    QVERIFY2(run.err.contains(words.toUtf8()), run.err.constData());
    QVERIFY(!run.err.contains("s3cret"));
    QCOMPARE(run.exitCode, exitCode);
}

void TestLineStation::statusWatched()
{
    Bench bench(m_url);
    QVERIFY(bench.writeJob("camera", cameras(3)));
    QCOMPARE(bench.createJob("j", { "--fill", bench.path("job.csv") }).exitCode, 0);
    QProcess watch;
    watch.start(QStringLiteral(TQ_CLI_PATH), { "job", "status", "--db", m_url, "j", "--watch", "--json" });
    QByteArray out;
    // Refreshed until interrupted: a row taken in between shows in a later refresh.
    QVERIFY2(Bench::waitFor(watch, &out, "\"under_way\":[]", 10000), (out + watch.readAllStandardError()).constData());
    LineStore store(m_url);
    QString error;
    QVERIFY(store.connect(&error));
    QVERIFY(store.take(*store.job("j", &error), "A", 0, "Bay 1", &error));
    QVERIFY(Bench::waitFor(watch, &out, "\"cable\":\"Bay 1\"", 10000));
    Bench::stop(watch, SIGINT);
    QCOMPARE(watch.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestLineStation)
#include "tst_linestation.moc"
