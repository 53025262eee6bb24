/*
 * Runs the station program end to end against the simulator, each test inside its own temporary
 * folder managed by Line. Line starts the simulator first when a test needs units; startSim waits
 * for one "device: " line per unit. The station is then started with XDG_RUNTIME_DIR set to that
 * folder, so the simulator's port folder lies under the station's runtime directory. Standard
 * output is gathered bit by bit in waitForOutput and finish, and jsonLines and named pick the
 * station's --json events out of it, while uploads() and record() read back the simulator's upload
 * log and the station's record file. The exit codes checked are 0, 1 after a failed unit or a
 * power cycle, 2 for refused options, and 130 after a signal.
 */
#include "PortHolder.h"
#include "RecordLines.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <map>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Every station run gets this configuration before its options; its file name opens the station's
// first plain line, as failedUnitOthersGoOn checks.
const QString Config = QStringLiteral(TQ_DATA_DIR "/configs/special-bytes.ovl");

// Keeps only the lines that parse as a JSON object, in order. Blank lines, plain text and a
// half-written last line are dropped without error, so event counts are unaffected by them.
QList<QJsonObject> jsonLines(const QByteArray& text)
{
    QList<QJsonObject> out;
    for (const QByteArray& line : text.split('\n'))
        if (const QJsonDocument doc = QJsonDocument::fromJson(line); doc.isObject())
            out << doc.object();
    return out;
}

// Compares the "event" field exactly. An object without that field reads as an empty string and
// matches no name used here.
QList<QJsonObject> named(const QList<QJsonObject>& all, const QString& event)
{
    QList<QJsonObject> out;
    for (const QJsonObject& o : all)
        if (o.value("event").toString() == event)
            out << o;
    return out;
}

// One simulator serving several units as COM1 up, and the station run against them,
// with a private port folder.
class Line {
public:
    // The port folder exists before any process runs, so the station can be started with no
    // simulator yet, as in portPluggedInLater.
    Line() { QDir().mkpath(portFolder()); }
    ~Line()
    {
        // The station is stopped before the simulator. Each process gets terminate, up to 5 s to
        // exit, and then kill, so neither outlives the temporary folder.
        for (QProcess* p : { &m_station, &m_sim }) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
            }
        }
    }
    QString portFolder() const { return m_dir.filePath("tq480vnx/ports"); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // firstPort shifts the numbering: one unit with firstPort 4 appears as COM4. Standard output
    // is read only until `units` device lines have arrived, or for at most 5 s.
    bool startSim(int units, const QStringList& args, int firstPort = 1)
    {
        m_sim.start(QStringLiteral(TQ_SIM_PATH),
            QStringList { "--units", QString::number(units), "--port-folder", portFolder(), "--port",
                QString::number(firstPort), "--out", path("uploads.txt") }
                + args);
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000 && out.count("device: ") < units) {
            m_sim.waitForReadyRead(100);
            out += m_sim.readAllStandardOutput();
        }
        // Any count other than `units` reports failure, so a timeout or an extra device line both
        // fail the caller's QVERIFY.
        return out.count("device: ") == units;
    }
    // The completed uploads the simulator saw, per unit.
    std::map<int, int> uploads() const
    {
        QFile f(path("uploads.txt"));
        std::map<int, int> count;
        // A missing upload file gives an empty map, which the tests treat as no uploads at all.
        if (!f.open(QIODevice::ReadOnly))
            return count;
        for (const QByteArray& line : f.readAll().split('\n')) {
            // Other lines in the log are skipped, such as "unit 2: string 1: …".
            if (!line.contains(": upload ") && !line.startsWith("upload "))
                continue;
            // "unit 2: upload 1", or "upload 1" from a single unit
            const int unit = line.startsWith("unit ") ? line.mid(5).split(':').first().toInt() : 1;
            ++count[unit];
        }
        return count;
    }

    void startStation(const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_dir.path());
        env.remove("TERM");
        m_station.setProcessEnvironment(env);
        // The test's arguments follow the configuration, so a refused option is the only reason
        // the run can exit 2.
        m_station.start(QStringLiteral(TQ_CLI_PATH), QStringList { "station", Config } + args);
    }
    QProcess& station() { return m_station; }
    // Waits until standard output holds text; what it holds so far.
    bool waitForOutput(const QByteArray& text, int ms)
    {
        QElapsedTimer t;
        t.start();
        // m_out keeps everything read so far across calls, so text that arrived during an earlier
        // wait also satisfies a later one. The result tells whether the text showed up within ms.
        while (t.elapsed() < ms && !m_out.contains(text)) {
            m_station.waitForReadyRead(50);
            m_out += m_station.readAllStandardOutput();
        }
        return m_out.contains(text);
    }
    struct Run {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Run finish(int ms)
    {
        Run r;
        // If the station is still running after ms, the result has exit code -1 and empty output,
        // and the process is left for the destructor.
        if (!m_station.waitForFinished(ms))
            return r;
        // A crash or a kill also gives -1 even though its output is still collected; only a normal
        // exit gives its own code.
        r.exitCode = m_station.exitStatus() == QProcess::NormalExit ? m_station.exitCode() : -1;
        // The output already consumed by waitForOutput comes first, so out holds the whole stream
        // in order.
        r.out = m_out + m_station.readAllStandardOutput();
        r.err = m_station.readAllStandardError();
        return r;
    }
    // The units' lines (the station's other lines have a "kind").
    QList<QJsonObject> record() const
    {
        QList<QJsonObject> units;
        // recordEntries reads the JSON-lines record; entries that carry a "kind" are dropped here.
        for (const QJsonObject& o : recordEntries(path("record.jsonl")))
            if (!o.contains("kind"))
                units << o;
        return units;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_sim;
    QProcess m_station;
    // Standard output read so far by waitForOutput; finish puts it in front of the rest.
    QByteArray m_out;
};

} // namespace

// The production station against one simulator serving several units that are taken off
// and replaced after each upload.
class TestStation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unitAfterUnit();
    void unitLeftOnTheCable();
    void unitLeftOnAHeldPort();
    void failedUnitOthersGoOn();
    void portPluggedInLater();
    void interruptedMidUpload_data();
    void interruptedMidUpload();
    void refusedOptions_data();
    void refusedOptions();
    void wrongAnswerToldOnce();
    void leftoverAnswerExitsOne();
    void labelsLotAndOperator();
    void goodBatch();
};

void TestStation::unitAfterUnit()
{
    Line line;
    // With --swap-after 1, each unit is swapped for a new one after every upload, so three ports
    // can serve six units.
    QVERIFY(line.startSim(3, { "--swap-after", "1" }));
    line.startStation({ "--port", "COM1", "--port", "COM2", "--port", "COM3", "--max-units", "6", "--poll-ms", "200",
        "--json", "--record", line.path("record.jsonl") });
    const Line::Run run = line.finish(60000);
    QCOMPARE(run.exitCode, 0);

    // Six lines, numbered 1 to 6 for the run and from 1 up on each port.
    const QList<QJsonObject> record = line.record();
    QCOMPARE(record.size(), 6);
    std::map<QString, int> perPort;
    for (int i = 0; i < record.size(); ++i) {
        const QJsonObject& r = record[i];
        QCOMPARE(r.value("seq").toInt(), i + 1);
        QCOMPARE(r.value("result").toString(), QStringLiteral("ok"));
        const QString port = r.value("port").toString();
        QVERIFY2(QStringList({ "COM1", "COM2", "COM3" }).contains(port), qPrintable(port));
        // perPort starts at 0, so the first line on each port must be unit 1. For example, if COM2
        // serves the 2nd and 5th units of the run, those carry unit 1 and unit 2.
        QCOMPARE(r.value("unit").toInt(), ++perPort[port]);
        QVERIFY(r.value("device").toString().startsWith("/dev/"));
    }
    // Each unit the simulator put on a cable got exactly one complete upload.
    const std::map<int, int> uploads = line.uploads();
    for (int k = 1; k <= 3; ++k)
        QCOMPARE(uploads.count(k) ? uploads.at(k) : 0, perPort[QStringLiteral("COM%1").arg(k)]);

    // The end events carry the same numbers; each unit was seen arriving, and taken off.
    const QList<QJsonObject> events = jsonLines(run.out);
    const QList<QJsonObject> ends = named(events, "end");
    QCOMPARE(ends.size(), 6);
    for (int i = 0; i < ends.size(); ++i) {
        QCOMPARE(ends[i].value("seq").toInt(), i + 1);
        QCOMPARE(ends[i].value("unit").toInt(), record[i].value("unit").toInt());
        QCOMPARE(ends[i].value("port").toString(), record[i].value("port").toString());
    }
    QCOMPARE(named(events, "unit-present").size(), 6);
    // Only a lower bound is checked: the test does not fix how many removals are reported before
    // the run ends.
    QVERIFY(named(events, "unit-removed").size() >= 3);
    const QList<QJsonObject> summary = named(events, "summary");
    QCOMPARE(summary.size(), 1);
    QCOMPARE(summary[0].value("units").toInt(), 6);
    QCOMPARE(summary[0].value("ok").toInt(), 6);
    QCOMPARE(summary[0].value("exit").toInt(), 0);
}

void TestStation::unitLeftOnTheCable()
{
    Line line;
    QVERIFY(line.startSim(2, {}));
    // Without --swap-after, the units stay on their cables after their upload.
    line.startStation({ "--port", "COM1", "--port", "COM2", "--poll-ms", "50", "--json" });
    QVERIFY(line.waitForOutput("\"event\":\"end\"", 20000));
    // Many polls later, the units still on their cables have had one upload each.
    QTest::qWait(1500);
    ::kill(pid_t(line.station().processId()), SIGINT);
    const Line::Run run = line.finish(20000);
    // Ended by a signal.
    QCOMPARE(run.exitCode, 130);
    QCOMPARE(line.uploads(), (std::map<int, int> { { 1, 1 }, { 2, 1 } }));
    const QList<QJsonObject> events = jsonLines(run.out);
    QCOMPARE(named(events, "end").size(), 2);
    QCOMPARE(named(events, "unit-removed").size(), 0);
    // value(0) on an empty list gives an empty object, so a missing summary fails as ok 0, not as
    // a crash.
    QCOMPARE(named(events, "summary").value(0).value("ok").toInt(), 2);
}

void TestStation::unitLeftOnAHeldPort()
{
    Line line;
    QVERIFY(line.startSim(1, {}));
    line.startStation({ "--port", "COM1", "--poll-ms", "50", "--json" });
    QVERIFY(line.waitForOutput("\"event\":\"end\"", 20000));
    // Another program takes the port for many polls while the unit stays on its cable.
    // The station opens the port for each check: the holder may find it taken, and tries again.
    QProcess holder;
    // The holder is this test program started again with --hold on the real device behind COM1. A
    // readable line means it holds the port. Otherwise it is waited out and started again, since
    // the station may have the port open at that moment; there are at most 10 tries.
    for (int tries = 0; tries < 10 && !holder.canReadLine(); ++tries) {
        holder.start(QCoreApplication::applicationFilePath(),
            { "--hold", QFileInfo(line.portFolder() + "/COM1").symLinkTarget() });
        holder.waitForReadyRead(5000);
        if (!holder.canReadLine())
            holder.waitForFinished(5000);
    }
    QVERIFY(holder.canReadLine());
    // About twelve polls at 50 ms pass with the port held, and the same again after it is freed.
    QTest::qWait(600);
    holder.kill();
    holder.waitForFinished(5000);
    QTest::qWait(600);
    ::kill(pid_t(line.station().processId()), SIGINT);
    const Line::Run run = line.finish(20000);
    QCOMPARE(run.exitCode, 130);
    // Still a single upload: a port that was busy for a while does not count as a new unit.
    QCOMPARE(line.uploads(), (std::map<int, int> { { 1, 1 } }));
    QCOMPARE(named(jsonLines(run.out), "unit-removed").size(), 0);
}

void TestStation::failedUnitOthersGoOn()
{
    Line line;
    // The second unit stops answering at its 40th byte of every upload.
    QVERIFY(line.startSim(2, { "--swap-after", "1", "--unit", "2:--silent-from", "40" }));
    line.startStation({ "--port", "COM1", "--port", "COM2", "--max-units", "3", "--poll-ms", "200", "--timeout-ms",
        "500", "--record", line.path("record.jsonl") });
    const Line::Run run = line.finish(60000);
    QCOMPARE(run.exitCode, 1);
    const QList<QJsonObject> record = line.record();
    QCOMPARE(record.size(), 3);
    QStringList results;
    for (const QJsonObject& r : record)
        results << r.value("port").toString() + u' ' + r.value("result").toString();
    // Sorted because the order in which the two ports finish is not fixed.
    results.sort();
    QCOMPARE(results, QStringList({ "COM1 ok", "COM1 ok", "COM2 no-answer" }));
    // Only complete uploads are logged, so COM2's failed one is absent and COM1 shows 2.
    QCOMPARE(line.uploads(), (std::map<int, int> { { 1, 2 } }));
    // Plain lines: one per change of state, and the summary per port and for the run.
    QVERIFY2(run.err.contains("COM2 ") && run.err.contains("no answer at "), run.err.constData());
    QVERIFY2(run.err.startsWith("special-bytes.ovl  SHA-256 "), run.err.constData());
    QVERIFY2(run.err.contains("COM1: 2 ok, 0 failed, 0 interrupted"), run.err.constData());
    QVERIFY2(run.err.contains("COM2: 0 ok, 1 failed, 0 interrupted"), run.err.constData());
    QVERIFY2(run.err.contains("3 units in "), run.err.constData());
}

void TestStation::portPluggedInLater()
{
    Line line;
    // Runs with no simulator: COM4 does not exist yet in the port folder.
    line.startStation({ "--port", "COM4", "--max-units", "1", "--poll-ms", "100", "--json" });
    QVERIFY(line.station().waitForStarted());
    // Nothing is numbered COM4 yet: the port waits, and is tried at every poll.
    QTest::qWait(600);
    QCOMPARE(line.station().state(), QProcess::Running);
    // The simulator is started with its first port at 4, so its one unit appears as COM4 while the
    // station keeps polling.
    QVERIFY(line.startSim(1, {}, 4));
    const Line::Run run = line.finish(30000);
    QCOMPARE(run.exitCode, 0);
    const QList<QJsonObject> ends = named(jsonLines(run.out), "end");
    QCOMPARE(ends.size(), 1);
    QCOMPARE(ends[0].value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(ends[0].value("port").toString(), QStringLiteral("COM4"));
    QCOMPARE(line.uploads(), (std::map<int, int> { { 1, 1 } }));
}

void TestStation::interruptedMidUpload_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("signals");
    // The second column is how many times the signal is sent.
    QTest::newRow("Ctrl+C") << int(SIGINT) << 1;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 1;
    QTest::newRow("a closed terminal") << int(SIGHUP) << 1;
    QTest::newRow("Ctrl+C twice") << int(SIGINT) << 2;
    QTest::newRow("SIGTERM twice") << int(SIGTERM) << 2;
}

// The first signal starts no new unit and lets the units under way finish; a second
// aborts them. Either way the run ends with 130.
void TestStation::interruptedMidUpload()
{
    QFETCH(int, signal);
    QFETCH(int, signals);
    Line line;
    // 20 ms an answer: the upload takes about a second.
    QVERIFY(line.startSim(2, { "--late", "20" }));
    line.startStation({ "--port", "COM1", "--port", "COM2", "--json", "--record", line.path("record.jsonl") });
    // Waiting for a progress event makes the signal land while both uploads are under way.
    QVERIFY(line.waitForOutput("\"event\":\"progress\"", 20000));
    ::kill(pid_t(line.station().processId()), signal);
    if (signals == 2) {
        // The second signal is sent only after the station reports that it is stopping, so it is
        // not taken as the first one.
        QVERIFY(line.waitForOutput("\"text\":\"stopping: 2 units under way; Ctrl+C again to abort them\"", 10000));
        ::kill(pid_t(line.station().processId()), signal);
    }
    const Line::Run run = line.finish(20000);
    QCOMPARE(run.exitCode, 130);
    const QString result = signals == 1 ? QStringLiteral("ok") : QStringLiteral("interrupted");
    const QList<QJsonObject> events = jsonLines(run.out);
    const QList<QJsonObject> ends = named(events, "end");
    QCOMPARE(ends.size(), 2);
    for (const QJsonObject& e : ends)
        QCOMPARE(e.value("result").toString(), result);
    const QList<QJsonObject> record = line.record();
    QCOMPARE(record.size(), 2);
    QCOMPARE(record[0].value("result").toString(), result);
    QCOMPARE(record[1].value("seq").toInt(), 2);
    const QJsonObject summary = named(events, "summary").value(0);
    QCOMPARE(summary.value("interrupted").toInt(), signals == 1 ? 0 : 2);
    QCOMPARE(summary.value("ok").toInt(), signals == 1 ? 2 : 0);
    // The per-port count is signals - 1: 0 after one signal, 1 after two, when COM1's unit is
    // aborted.
    QCOMPARE(summary.value("ports").toObject().value("COM1").toObject().value("interrupted").toInt(), signals - 1);
    QCOMPARE(summary.value("exit").toInt(), 130);
    // size() counts units with a completed upload: both after one signal, none after two.
    QCOMPARE(line.uploads().size(), size_t(signals == 1 ? 2 : 0));
}

// Something on the cable that answers the firmware check, but not as a unit ready to be
// programmed does: it needs a power cycle, told in a pipe in one line, not one at every poll.
void TestStation::wrongAnswerToldOnce()
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    termios raw {};
    cfmakeraw(&raw);
    // openpty writes the secondary device's path into name, and the raw settings pass bytes
    // through unchanged. The station is given that path as its port.
    QVERIFY(::openpty(&master, &slave, name, &raw, nullptr) == 0);
    QSocketNotifier answers(master, QSocketNotifier::Read);
    // Each byte 251 read on the primary side gets the byte 6 written back, which the station
    // reports as an answer of 0x06.
    QObject::connect(&answers, &QSocketNotifier::activated, &answers, [master] {
        unsigned char buf[64];
        // Reads up to 64 bytes per notification; a result of 0 or -1 leaves the loop with nothing
        // to do.
        const ssize_t n = ::read(master, buf, sizeof buf);
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == 251) {
                const char leftover = 6;
                [[maybe_unused]] const ssize_t w = ::write(master, &leftover, 1);
            }
        }
    });
    Line line;
    line.startStation({ "--port", QString::fromLocal8Bit(name), "--poll-ms", "50" });
    QTest::qWait(1500); // some thirty polls, each answered 6
    ::kill(pid_t(line.station().processId()), SIGINT);
    const Line::Run run = line.finish(10000);
    ::close(slave);
    ::close(master);
    QCOMPARE(run.exitCode, 130);
    const QByteArray said = run.out + run.err;
    // Output and error are searched together: across some thirty polls the message must appear
    // exactly once.
    QCOMPARE(said.count("answers the check with 0x06"), 1);
    QVERIFY2(said.contains("1 needed a power cycle"), said.constData());
}

// Ended by itself, a run in which a unit needed a power cycle exits 1.
void TestStation::leftoverAnswerExitsOne()
{
    Line line;
    // Unit 1 answers 10 ms late, and unit 2 is set up to leave an extra answer behind.
    QVERIFY(line.startSim(2, { "--unit", "1:--late", "10", "--unit", "2:--leftover-answer" }));
    // With --max-units 1, COM1's single unit ends the run without a signal.
    line.startStation({ "--port", "COM1", "--port", "COM2", "--max-units", "1", "--poll-ms", "100", "--json" });
    const Line::Run run = line.finish(30000);
    QCOMPARE(run.exitCode, 1);
    const QList<QJsonObject> events = jsonLines(run.out);
    const QList<QJsonObject> told = named(events, "needs-power-cycle");
    QCOMPARE(told.size(), 1);
    QCOMPARE(told[0].value("port").toString(), QStringLiteral("COM2"));
    const QJsonObject summary = named(events, "summary").value(0);
    QCOMPARE(summary.value("needs_power_cycle").toInt(), 1);
    QCOMPARE(summary.value("ok").toInt(), 1);
}

void TestStation::labelsLotAndOperator()
{
    Line line;
    QVERIFY(line.startSim(2, {}));
    // A port given as "label=port" carries a label; here the labels contain spaces.
    line.startStation({ "--port", "Bay 1=COM1", "--port", "Bay 2=COM2", "--max-units", "2", "--lot", "L-7",
        "--operator", "Ann", "--record", line.path("record.jsonl") });
    const Line::Run run = line.finish(30000);
    QCOMPARE(run.exitCode, 0);
    // The first line names the cables, the lot and the operator; every line its cable.
    const QByteArray first = run.err.left(run.err.indexOf('\n'));
    QVERIFY2(first.endsWith("to Bay 1 COM1, Bay 2 COM2  lot L-7  operator Ann"), first.constData());
    QVERIFY2(run.err.contains("\nBay 2 COM2 /dev/"), run.err.constData());
    const QList<QJsonObject> record = line.record();
    QCOMPARE(record.size(), 2);
    for (const QJsonObject& r : record) {
        // The label ends in the port's last character, so "COM2" must carry "Bay 2".
        QCOMPARE(r.value("label").toString(), QStringLiteral("Bay ") + r.value("port").toString().back());
        QCOMPARE(r.value("lot").toString(), QStringLiteral("L-7"));
        QCOMPARE(r.value("operator").toString(), QStringLiteral("Ann"));
    }
}

// The batch counts good units: the failing cable does not end it, and its total says so.
void TestStation::goodBatch()
{
    Line line;
    // Units swap after half a second; unit 2 goes silent at its 40th byte and times out after 300
    // ms.
    QVERIFY(line.startSim(2, { "--swap-after", "0.5", "--unit", "2:--silent-from", "40" }));
    line.startStation({ "--port", "COM1", "--port", "COM2", "--good", "2", "--poll-ms", "100", "--timeout-ms", "300" });
    const Line::Run run = line.finish(60000);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("batch complete: 2 good units"), run.err.constData());
    // Three units were tried: two good ones on COM1 and one failed one on COM2. The batch
    // completes and still exits 1.
    QVERIFY2(run.err.contains("3 units in ") && run.err.contains(": 2 of 2 good, 1 failed, 0 interrupted (exit 1)"), run.err.constData());
    QCOMPARE(line.uploads(), (std::map<int, int> { { 1, 2 } }));
}

void TestStation::refusedOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no port") << QStringList {};
    QTest::newRow("a poll of 0 ms") << QStringList { "--port", "COM1", "--poll-ms", "0" };
    QTest::newRow("no units") << QStringList { "--port", "COM1", "--max-units", "0" };
    QTest::newRow("a port twice") << QStringList { "--port", "COM1", "--port", "com1" };
    // Both 10 ms and 4000 ms are refused, so an accepted answer wait lies strictly between them.
    QTest::newRow("an answer wait of 10 ms") << QStringList { "--port", "COM1", "--answer-ms", "10" };
    QTest::newRow("an answer wait of 4 s") << QStringList { "--port", "COM1", "--answer-ms", "4000" };
    QTest::newRow("no good units") << QStringList { "--port", "COM1", "--good", "0" };
    QTest::newRow("a lot with a line break") << QStringList { "--port", "COM1", "--lot", "L\n7" };
    // 65 characters is refused.
    QTest::newRow("a lot of 65 characters") << QStringList { "--port", "COM1", "--lot", QString(65, u'x') };
    QTest::newRow("an empty operator") << QStringList { "--port", "COM1", "--operator", "" };
    QTest::newRow("a label with a tab") << QStringList { "--port", "Bay\t1=COM1" };
}

void TestStation::refusedOptions()
{
    QFETCH(QStringList, args);
    Line line;
    // Refusal is checked without any simulator: the options alone must make the run exit 2.
    line.startStation(args);
    const Line::Run run = line.finish(10000);
    QCOMPARE(run.exitCode, 2);
    // A refused run writes nothing to standard output; its complaint goes elsewhere.
    QVERIFY(run.out.isEmpty());
}

int main(int argc, char* argv[])
{
    // holdPortIfAsked returns a value of 0 or more only when this program was started as a port
    // holder, and that value becomes the exit code. Otherwise the tests run.
    if (const int held = holdPortIfAsked(argc, argv); held >= 0)
        return held;
    QCoreApplication app(argc, argv);
    TestStation test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_station.moc"
