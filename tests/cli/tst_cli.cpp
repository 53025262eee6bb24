/*
 * Runs the tq480vnx-cli program as a child process against simulator processes on
 * pseudo-terminals, and checks its exit codes, its JSON Lines or plain output, the bytes each
 * simulator received and the lines added to the record file. Each test builds a Bench, which owns
 * a temporary directory holding the port folder, the simulators registered there as COM<n>, and
 * the program run with XDG_RUNTIME_DIR pointed at that directory. The expected upload bytes come
 * from planning the same configuration file in this process with planBytes, so the simulators'
 * received logs can be compared byte for byte. jsonLines and events turn captured output into
 * objects and filter them by their "event" field. The same binary also serves as the port holder:
 * main returns early when holdPortIfAsked reports it took that role.
 */
#include "TestFiles.h"
#include "config/ConfigFile.h"
#include "device/UploadPlan.h"

#include "PortHolder.h"
#include "StreamWriter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// Builds the byte stream an upload of this configuration should send, by parsing, planning and
// serializing it here. Tests compare a simulator's received log with one byte 251 followed by this
// stream. They compare the program's per-unit byte counts with this stream's length minus one.
QByteArray planBytes(const QString& configPath)
{
    return UploadPlan::bytes(UploadPlan::plan(ConfigFile::parse(readAll(configPath)).config));
}

// Splits the output on newlines and keeps, in order, each line that parses as a JSON object. Blank
// lines are skipped without effect. Any other line that is not an object is dropped and clears
// *allParse. For "{\"a\":1}\n\nfoo\n" the result holds one object and *allParse ends false.
// allParse may be null when the caller only wants the objects.
QList<QJsonObject> jsonLines(const QByteArray& out, bool* allParse = nullptr)
{
    QList<QJsonObject> objects;
    // Set before the loop, so an empty output counts as fully parsed.
    if (allParse)
        *allParse = true;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error {};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // Arrays and scalars parse without error but are still refused here, since callers read
        // fields by name.
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            if (allParse)
                *allParse = false;
            continue;
        }
        objects << doc.object();
    }
    return objects;
}

// Keeps the objects whose "event" string equals name, in their original order. An object without
// "event" yields an empty string, so it matches only an empty name.
QList<QJsonObject> events(const QList<QJsonObject>& all, const QString& name)
{
    QList<QJsonObject> out;
    for (const QJsonObject& o : all)
        if (o.value("event").toString() == name)
            out << o;
    return out;
}

// Simulated units registered in one port folder, as the program's port numbering sees them.
class Bench {
public:
    // The port folder exists from construction on, so simulators started later can register their
    // COM entries in it.
    Bench() { QDir().mkpath(portFolder()); }
    // Each simulator gets a terminate request and up to three seconds to end; the holder is killed
    // outright. The members are destroyed after this body, m_dir last, so the temporary directory
    // is removed only after these processes were waited for.
    ~Bench()
    {
        for (auto& p : m_sims) {
            p->terminate();
            p->waitForFinished(3000);
        }
        if (m_holder) {
            m_holder->kill();
            m_holder->waitForFinished();
        }
    }

    // The same directory is the program's XDG_RUNTIME_DIR and the place where tests write records,
    // configurations and FIFOs.
    QString root() const { return m_dir.path(); }
    QString portFolder() const { return m_dir.filePath("tq480vnx/ports"); }
    // The simulator for this port logs here what it read. Tests expect an empty log whenever
    // nothing may be sent.
    QString received(int port) const { return m_dir.filePath(QStringLiteral("received%1.bin").arg(port)); }

    // Starts a simulator as COM<port>; returns its pty.
    QString addSim(int port, const QStringList& args)
    {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(TQ_SIM_PATH),
            QStringList { "--port-folder", portFolder(), "--port", QString::number(port), "--out",
                m_dir.filePath(QStringLiteral("uploads%1.txt").arg(port)), "--received", received(port) }
                + args);
        QByteArray out;
        // Polls standard output for up to 50 × 100 ms, five seconds in all, until the simulator
        // prints its "device: " line.
        for (int i = 0; i < 50 && !out.contains("device: "); ++i) {
            p->waitForReadyRead(100);
            out += p->readAllStandardOutput();
        }
        // Kept even when the line never came, so the destructor still stops that process.
        m_sims.push_back(std::move(p));
        const qsizetype at = out.indexOf("device: ");
        // Skips the 8 characters of "device: " and trims the rest. An empty string tells the
        // caller the simulator did not come up, which every test checks with isEmpty.
        return at < 0 ? QString() : QString::fromLocal8Bit(out.mid(at + 8).trimmed());
    }

    // Another process holds the device open, as a terminal program would.
    bool hold(const QString& device)
    {
        // Starts this same test binary with --hold, which main passes on to holdPortIfAsked.
        // Success needs the child to print exactly "holding" within five seconds. A later call
        // replaces the previous holder and destroys it.
        m_holder = std::make_unique<QProcess>();
        m_holder->start(QCoreApplication::applicationFilePath(), { "--hold", device });
        return m_holder->waitForReadyRead(5000) && m_holder->readAllStandardOutput().trimmed() == "holding";
    }

    // Starts the program without waiting, for tests that signal it or read from it while it runs.
    // The returned pointer stays owned by the Bench, and the next cli or run call destroys that
    // process object.
    QProcess* cli(const QStringList& args, const QStringList& wrapper = {}, std::function<void()> inChild = {})
    {
        m_cli = std::make_unique<QProcess>();
        // The modifier runs in the child after fork and before exec. slowReader and
        // readerThatNeverReads use it to put a pipe on the program's standard output.
        if (inChild)
            m_cli->setChildProcessModifier(inChild);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the program at the temporary directory, whose tq480vnx/ports folder holds the
        // simulators' port entries.
        env.insert("XDG_RUNTIME_DIR", root());
        // TERM is removed so the child's output does not depend on the terminal the tests happen
        // to run in.
        env.remove("TERM");
        m_cli->setProcessEnvironment(env);
        // With a wrapper, the program path goes after the wrapper's own arguments. For { "bash",
        // "-c", script } it becomes bash's $0. For setpriv it is the command setpriv runs.
        if (wrapper.isEmpty())
            m_cli->start(QStringLiteral(TQ_CLI_PATH), args);
        else
            m_cli->start(wrapper.first(), wrapper.mid(1) + QStringList { QStringLiteral(TQ_CLI_PATH) } + args);
        return m_cli.get();
    }

    // The outcome of one finished run. exitCode stays -1 when the program ends by a signal or does
    // not finish within 60 seconds; on that time-out, out and err are left empty.
    struct Run {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    // The blocking form of cli: it waits up to 60 seconds, then collects both streams.
    Run run(const QStringList& args, const QStringList& wrapper = {})
    {
        QProcess* p = cli(args, wrapper);
        Run r;
        if (!p->waitForFinished(60000))
            return r;
        r.exitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
        r.out = p->readAllStandardOutput();
        r.err = p->readAllStandardError();
        return r;
    }

private:
    // Declared first so it is destroyed last, after every process member.
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<QProcess>> m_sims;
    std::unique_ptr<QProcess> m_holder;
    std::unique_ptr<QProcess> m_cli;
};

// The configuration most tests upload. Its file name also appears in the plain output's first line
// and in every record line.
const QString SmallConfig = QStringLiteral(TQ_DATA_DIR "/configs/special-bytes.ovl");

} // namespace

// tq480vnx-cli against simulated units on pseudo-terminals.
class TestCli : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void upload_data();
    void upload();
    void unavailablePorts();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void interrupted_data();
    void interrupted();
    void closedOutput_data();
    void closedOutput();
    void slowReader();
    void readerThatNeverReads();
    void plainOutputAndRecord();
    void readOnlyCommands();
    void everyOpenFollowsTheLink();
    void recordOnAFullDisk_data();
    void recordOnAFullDisk();
    void recordMustBeARegularFile_data();
    void recordMustBeARegularFile();
    void unitNotStartedIsRecorded();
    void notAConfigurationFile_data();
    void notAConfigurationFile();
    void numbersOutOfRange_data();
    void numbersOutOfRange();
    void channelAnswers_data();
    void channelAnswers();
    void jsonEverywhereOrRefused();
    void leftoverAnswersToTheFirmwareCheck();
};

// The lists in a row line up by index. Entry i configures the simulator on COM(5+i), its expected
// end result and its received count. A -2 in "sent" means the unit was stopped somewhere inside
// the stream.
void TestCli::upload_data()
{
    QTest::addColumn<QStringList>("sims"); // one simulator per entry, its options
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("results"); // result, and @step where a byte failed
    QTest::addColumn<QList<int>>("sent"); // bytes each unit received: -1 the firmware query and the whole stream

    QTest::newRow("three units ok") << QStringList { "", "", "" } << QStringList {} << 0
                                    << QStringList { "ok", "ok", "ok" } << QList<int> { -1, -1, -1 };
    // A unit counts its answers from the upload's start byte: its 40th answer is step 39,
    // its 5th step 4. Received: the query, then the steps up to the failed one.
    QTest::newRow("silent, wrong answer, ok")
        << QStringList { "--silent-from 40", "--wrong-at 5", "" } << QStringList { "--timeout-ms", "300" } << 1
        << QStringList { "no-answer@39", "wrong-answer@4", "ok" } << QList<int> { 1 + 40, 1 + 5, -1 };
    // Three query bytes and nothing more: the first try plus two retries, each sending one 251
    // byte that gets no answer.
    QTest::newRow("no firmware answer, retried twice")
        << QStringList { "--no-firmware-answer" } << QStringList { "--timeout-ms", "200", "--retries", "2" } << 1
        << QStringList { "no-firmware-answer" } << QList<int> { 3 };
    // The silent unit logs the query and 10 stream bytes once (1 + 10), although two retries are
    // allowed. A try that got past the stream's start is not repeated.
    QTest::newRow("retries never repeat a stream past its start")
        << QStringList { "--silent-from 10", "" } << QStringList { "--timeout-ms", "200", "--retries", "2" } << 1
        << QStringList { "no-answer@9", "ok" } << QList<int> { 1 + 10, -1 };
    // The first unit fails at the query with no retries, so it logs one byte. --fail-fast then
    // interrupts the second unit, which the "--late 50" option keeps busy.
    QTest::newRow("fail-fast stops the others")
        << QStringList { "--no-firmware-answer", "--late 50" }
        << QStringList { "--timeout-ms", "200", "--fail-fast" } << 1 << QStringList { "no-firmware-answer", "interrupted" }
        << QList<int> { 1, -2 };
}

void TestCli::upload()
{
    QFETCH(QStringList, sims);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QStringList, results);
    QFETCH(QList<int>, sent);

    Bench bench;
    // --record goes into the temporary directory so its lines can be counted against the attempts
    // reported by the end events.
    QStringList args { "upload", SmallConfig, "--json", "--record", bench.root() + "/record.jsonl" };
    // Simulator i is registered as COM(5+i), and that same name goes on the command line. An
    // options string such as "--wrong-at 5" is split on spaces into separate arguments.
    for (int i = 0; i < sims.size(); ++i) {
        QVERIFY(!bench.addSim(5 + i, sims[i].split(' ', Qt::SkipEmptyParts)).isEmpty());
        args << "--port" << QStringLiteral("COM%1").arg(5 + i);
    }
    const Bench::Run run = bench.run(args + options);
    QCOMPARE(run.exitCode, exitCode);

    bool parsed = false;
    const QList<QJsonObject> all = jsonLines(run.out, &parsed);
    // Under --json, every line on standard output must be a JSON object.
    QVERIFY(parsed);
    const QList<QJsonObject> ends = events(all, "end");
    QCOMPARE(ends.size(), sims.size());
    const QByteArray stream = planBytes(SmallConfig);
    for (int i = 0; i < sims.size(); ++i) {
        const QString port = QStringLiteral("COM%1").arg(5 + i);
        // If several end events name one port, the last one wins. A port without an end event
        // leaves an empty object, whose empty result fails the comparison.
        QJsonObject end;
        for (const QJsonObject& e : ends)
            if (e.value("port").toString() == port)
                end = e;
        // "no-answer@39" splits into the result and the failed step. A bare "ok" gives one
        // element, and then failed_step must be JSON null.
        const QStringList expected = results[i].split('@');
        QCOMPARE(end.value("result").toString(), expected[0]);
        if (expected.size() > 1)
            QCOMPARE(end.value("failed_step").toInt(), expected[1].toInt());
        else
            QVERIFY(end.value("failed_step").isNull());

        const QByteArray received = readAll(bench.received(5 + i));
        // -1: the whole query-plus-stream arrived. acknowledged is the stream length minus one,
        // the same count as bytes_per_unit below.
        if (sent[i] == -1) {
            QCOMPARE(received, QByteArray(1, char(251)) + stream);
            QCOMPARE(end.value("acknowledged").toInt(), stream.size() - 1);
        } else if (sent[i] == -2) { // stopped somewhere in the stream
            QVERIFY(received.size() < stream.size() + 1);
        } else if (expected[0] == "no-firmware-answer") {
            QCOMPARE(received, QByteArray(sent[i], char(251)));
        } else {
            // Here sent includes the query byte. For 1 + 5, the unit logged 251 and then the first
            // 5 stream bytes.
            QCOMPARE(received, QByteArray(1, char(251)) + stream.left(sent[i] - 1));
        }
    }
    // The first line announces the upload. The SHA-256 is taken over the whole planned stream,
    // although bytes_per_unit is its length minus one.
    const QJsonObject first = all.first();
    QCOMPARE(first.value("event").toString(), QStringLiteral("upload"));
    QCOMPARE(first.value("bytes_per_unit").toInt(), stream.size() - 1);
    QCOMPARE(first.value("ports").toArray().size(), int(sims.size()));
    QCOMPARE(first.value("sha256").toString(),
        QString::fromLatin1(QCryptographicHash::hash(stream, QCryptographicHash::Sha256).toHex()));
    // The summary is the last line. For the "silent, wrong answer, ok" row, results.count("ok") is
    // 1 and exit is 1.
    const QJsonObject summary = all.last();
    QCOMPARE(summary.value("event").toString(), QStringLiteral("summary"));
    QCOMPARE(summary.value("exit").toInt(), exitCode);
    QCOMPARE(summary.value("ports").toInt(), int(sims.size()));
    QCOMPARE(summary.value("ok").toInt(), int(results.count("ok")));

    // One record line per attempt; a retried unit has one per try.
    const QList<QJsonObject> record = jsonLines(readAll(bench.root() + "/record.jsonl"));
    // Sums the attempt numbers of the end events. A unit that ends on its third try adds 3, so
    // three record lines are expected for it.
    int attempts = 0;
    for (const QJsonObject& e : ends)
        attempts += e.value("attempt").toInt();
    if (results.contains("interrupted")) // the unit stopped before its first try is not recorded
        QVERIFY(record.size() <= attempts);
    else
        QCOMPARE(record.size(), attempts);
}

// Four ports that fail to open in four ways. All give exit 4, and no simulator receives anything.
void TestCli::unavailablePorts()
{
    Bench bench;
    const QString busy = bench.addSim(5, {});
    const QString denied = bench.addSim(6, {});
    QVERIFY(!busy.isEmpty() && !denied.isEmpty());
    // The holder keeps COM5's device open, so the program must report it busy.
    QVERIFY(bench.hold(busy));
    // As root every device opens, so the program runs as nobody there; otherwise the
    // device loses its permissions.
    QStringList wrapper;
    QString config = SmallConfig;
    // setpriv drops to uid and gid 65534 with no supplementary groups, so no group grants access
    // to the device. The temporary directory then gets read and search for others, so that user
    // still reaches the port folder and the configuration.
    if (::getuid() == 0) {
        wrapper = QStringList { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
        QVERIFY(QFile::setPermissions(bench.root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther));
        QFile::setPermissions(denied, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } else {
        // Without root, clearing every permission bit is enough for the open to fail as
        // no-permission.
        QVERIFY(QFile::setPermissions(denied, {}));
    }
    // COM9 has no entry in the port folder, and the last port is a path that does not exist. Both
    // must come back as port-missing.
    const Bench::Run run = bench.run({ "upload", config, "--json", "--port", "COM5", "--port", "COM6", "--port",
                                         "COM9", "--port", bench.root() + "/no-such-tty" },
        wrapper);
    QCOMPARE(run.exitCode, 4);
    QMap<QString, QString> result;
    for (const QJsonObject& e : events(jsonLines(run.out), "end"))
        result[e.value("port").toString()] = e.value("result").toString();
    QCOMPARE(result.value("COM5"), QStringLiteral("port-busy"));
    QCOMPARE(result.value("COM6"), QStringLiteral("no-permission"));
    QCOMPARE(result.value("COM9"), QStringLiteral("port-missing"));
    QCOMPARE(result.value(bench.root() + "/no-such-tty"), QStringLiteral("port-missing"));
    // Busy and denied ports receive nothing, not even the query byte.
    QCOMPARE(readAll(bench.received(5)), QByteArray());
    QCOMPARE(readAll(bench.received(6)), QByteArray());

    // The human text carries the advice.
    const Bench::Run human = bench.run({ "upload", config, "--port", "COM6" }, wrapper);
    QCOMPARE(human.exitCode, 4);
    // The plain run on the denied port alone must mention the dialout group on standard error.
    QVERIFY(human.err.contains("dialout"));
}

void TestCli::refusedBeforeSending_data()
{
    QTest::addColumn<QStringList>("ports"); // %1 is the first unit's device path
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");

    // Replaces one run of numeric lines with a copy that has a letter in place of a digit and one
    // line fewer. The file stays a configuration in form but can no longer be read.
    QByteArray damaged = readAll(SmallConfig);
    damaged.replace("\r\n1\r\n0\r\n0\r\n0\r\n", "\r\n1\r\nx\r\n0\r\n0\r\n");
    QTest::newRow("damaged file") << QStringList { "COM5", "COM6" } << damaged << 3 << QByteArray("damaged");
    QTest::newRow("not a configuration") << QStringList { "COM5" } << QByteArray("hello\r\n") << 3
                                         << QByteArray("not a proper TQ-480-VNX Configuration file");
    // "%1" becomes the device COM5 leads to, so two names reach one device. The next row shows
    // port names are compared without regard to case. Both give exit 2, while file problems give
    // 3.
    QTest::newRow("same device twice") << QStringList { "COM5", "COM6", "%1" } << readAll(SmallConfig) << 2
                                       << QByteArray("same device");
    QTest::newRow("same port twice") << QStringList { "COM6", "com6" } << readAll(SmallConfig) << 2
                                     << QByteArray("same device");
}

void TestCli::refusedBeforeSending()
{
    QFETCH(QStringList, ports);
    QFETCH(QByteArray, file);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);

    Bench bench;
    const QString first = bench.addSim(5, {});
    QVERIFY(!first.isEmpty() && !bench.addSim(6, {}).isEmpty());
    // The row's bytes are written to a file of their own. After the run the file must still be
    // byte-identical.
    QFile config(bench.root() + "/config.ovl");
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(file);
    config.close();
    QStringList args { "upload", config.fileName() };
    // replace works on a copy, since p is const.
    for (const QString& p : ports)
        args << "--port" << QString(p).replace("%1", first);
    const Bench::Run run = bench.run(args);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), run.err.constData());
    QCOMPARE(readAll(bench.received(5)), QByteArray());
    QCOMPARE(readAll(bench.received(6)), QByteArray());
    QCOMPARE(readAll(config.fileName()), file); // only read
}

void TestCli::interrupted_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP, a closed terminal") << int(SIGHUP);
}

void TestCli::interrupted()
{
    QFETCH(int, signal);
    Bench bench;
    QStringList devices;
    for (int port : { 5, 6 })
        devices << bench.addSim(port, { "--line-timing" });
    QVERIFY(!devices.contains(QString()));
    const QString record = bench.root() + "/record.jsonl";
    // Long enough that the signal lands in the middle of the stream.
    QProcess* cli = bench.cli({ "upload", QStringLiteral(TQ_DATA_DIR "/configs/full-string.ovl"), "--json", "--port",
        "COM5", "--port", "COM6", "--record", record });
    QByteArray out;
    QSet<QString> progressing;
    // Reads for up to 100 × 100 ms until both ports have reported progress. The whole output is
    // parsed again each time, so a line split across two reads counts once it is complete.
    for (int i = 0; i < 100 && progressing.size() < 2; ++i) {
        cli->waitForReadyRead(100);
        out += cli->readAllStandardOutput();
        for (const QJsonObject& e : events(jsonLines(out), "progress"))
            progressing << e.value("port").toString();
    }
    QCOMPARE(progressing.size(), 2);
    ::kill(pid_t(cli->processId()), signal);
    QVERIFY(cli->waitForFinished(5000));
    // A normal exit with code 130 means the program handled the signal and ended on its own rather
    // than being killed. The same 130 is expected for SIGINT, SIGTERM and SIGHUP.
    QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli->exitCode(), 130);
    out += cli->readAllStandardOutput();
    const QList<QJsonObject> all = jsonLines(out);
    const QList<QJsonObject> ends = events(all, "end");
    QCOMPARE(ends.size(), 2);
    // Each unit was stopped mid-stream: some bytes acknowledged, but fewer than its total.
    for (const QJsonObject& e : ends) {
        QCOMPARE(e.value("result").toString(), QStringLiteral("interrupted"));
        QVERIFY(e.value("acknowledged").toInt() > 0);
        QVERIFY(e.value("acknowledged").toInt() < e.value("total").toInt());
    }
    QCOMPARE(all.last().value("event").toString(), QStringLiteral("summary"));
    QCOMPARE(all.last().value("interrupted").toInt(), 2);
    QCOMPARE(all.last().value("exit").toInt(), 130);
    // A line per unit, each saying how far it got.
    const QList<QJsonObject> lines = jsonLines(readAll(record));
    QCOMPARE(lines.size(), 2);
    for (const QJsonObject& l : lines) {
        QCOMPARE(l.value("result").toString(), QStringLiteral("interrupted"));
        QVERIFY(l.value("acknowledged").toInt() > 0);
    }
    // Every port was closed and its lock given back: another program opens it at once.
    for (const QString& device : devices) {
        // Opening the device with QSerialPort right after the program exits shows the device is no
        // longer held or locked.
        QSerialPort again(device);
        QVERIFY2(again.open(QIODevice::ReadWrite), qPrintable(device + ": " + again.errorString()));
    }
}

void TestCli::closedOutput_data()
{
    QTest::addColumn<QString>("pipeline"); // %1 is the command line
    QTest::addColumn<bool>("json");
    // head reads three lines and exits, closing the pipe while the program still writes. "| true"
    // closes the pipe before any write. In the third row, "2>&1" first sends standard error into
    // the pipe, and ">/dev/null" then moves only standard output away.
    QTest::newRow("--json | head -n 3") << "%1 | head -n 3 >/dev/null" << true;
    QTest::newRow("standard output closed at once") << "%1 | true" << true;
    QTest::newRow("standard error closed, plain text") << "%1 2>&1 >/dev/null | true" << false;
}

// Whoever reads the output may go away: the uploads go on, every unit is recorded, and
// the exit code is the units' own.
void TestCli::closedOutput()
{
    QFETCH(QString, pipeline);
    QFETCH(bool, json);
    Bench bench;
    QVERIFY(!bench.addSim(5, { "--late", "2" }).isEmpty());
    QVERIFY(!bench.addSim(6, { "--late", "2" }).isEmpty());
    const QString record = bench.root() + "/record.jsonl";
    // The shell gets the command line's path as $0.
    QStringList command { "\"$0\"", "upload", QStringLiteral(TQ_DATA_DIR "/configs/full-string.ovl"),
        "--port", "COM5", "--port", "COM6", "--record", record };
    if (json)
        command << "--json";
    // The exit code of the command line, not of the reader; the reader goes before it ends.
    const QString script = "set -o pipefail; " + pipeline.arg(command.join(' '));
    // No arguments of its own: cli appends the program path after the script, where bash takes it
    // as $0.
    const Bench::Run run = bench.run({}, { "bash", "-c", script });
    // Both units got the whole stream and were recorded ok, although the reader went away.
    QCOMPARE(run.exitCode, 0);
    const QList<QJsonObject> lines = jsonLines(readAll(record));
    QCOMPARE(lines.size(), 2);
    for (const QJsonObject& l : lines)
        QCOMPARE(l.value("result").toString(), QStringLiteral("ok"));
    const QByteArray full = planBytes(QStringLiteral(TQ_DATA_DIR "/configs/full-string.ovl"));
    QCOMPARE(readAll(bench.received(5)), QByteArray(1, char(251)) + full);
    QCOMPARE(readAll(bench.received(6)), QByteArray(1, char(251)) + full);
}

// A reader that does not read for a while stalls no port: the units are programmed and
// recorded meanwhile, and once it reads it gets every end and the summary.
void TestCli::slowReader()
{
    Bench bench;
    QVERIFY(!bench.addSim(5, {}).isEmpty());
    QVERIFY(!bench.addSim(6, {}).isEmpty());
    const QString record = bench.root() + "/record.jsonl";
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the program after exec. The one exception is the copy
    // dup2 makes as its standard output, which carries no close-on-exec flag.
    QVERIFY(::pipe2(fds, O_CLOEXEC) == 0);
    // The pipe is full before the command line starts: its first write would wait.
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    // Writes 4096 newlines at a time, non-blocking, until the pipe refuses more. The write end is
    // then made blocking again, so the program's first write to standard output has to wait.
    const QByteArray newlines(4096, '\n');
    while (::write(fds[1], newlines.constData(), size_t(newlines.size())) > 0) { }
    ::fcntl(fds[1], F_SETFL, 0);
    QProcess* cli = bench.cli({ "upload", SmallConfig, "--json", "--port", "COM5", "--port", "COM6", "--record", record },
        {}, [w = fds[1]] { ::dup2(w, STDOUT_FILENO); });
    ::close(fds[1]);
    // Both record lines must appear within 20 seconds while standard output is still blocked.
    QTRY_COMPARE_WITH_TIMEOUT(jsonLines(readAll(record)).size(), 2, 20000);
    QCOMPARE(cli->state(), QProcess::Running); // still waiting to tell its reader
    QByteArray out;
    char buffer[65536];
    // Reads everything, the prefilled newlines included; jsonLines skips those as blank lines.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    ::close(fds[0]);
    QVERIFY(cli->waitForFinished(5000));
    QCOMPARE(cli->exitCode(), 0);
    const QList<QJsonObject> all = jsonLines(out);
    QCOMPARE(events(all, "end").size(), 2);
    QCOMPARE(all.last().value("event").toString(), QStringLiteral("summary"));
    QCOMPARE(all.last().value("ok").toInt(), 2);
}

// A reader that holds the pipe and never reads keeps the command line only for the
// streams' time limit after the end: the lines it never took are dropped, and the record
// says so after the units' own lines.
void TestCli::readerThatNeverReads()
{
    Bench bench;
    QVERIFY(!bench.addSim(5, {}).isEmpty());
    const QString record = bench.root() + "/record.jsonl";
    int fds[2];
    QVERIFY(::pipe2(fds, O_CLOEXEC) == 0);
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const QByteArray newlines(4096, '\n');
    while (::write(fds[1], newlines.constData(), size_t(newlines.size())) > 0) { }
    ::fcntl(fds[1], F_SETFL, 0);
    QProcess* cli = bench.cli({ "upload", SmallConfig, "--json", "--port", "COM5", "--record", record }, {},
        [w = fds[1]] { ::dup2(w, STDOUT_FILENO); });
    ::close(fds[1]);
    // Even with the pipe full and never read, the program must end within the writer's exit wait
    // plus one minute.
    QVERIFY(cli->waitForFinished(StreamWriter::ExitWaitMs + 60000));
    QCOMPARE(cli->exitCode(), 0);
    const QList<QJsonObject> lines = jsonLines(readAll(record));
    // The unit's own line first, then an output-dropped line that counts the standard output lines
    // never written.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first().value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(lines.last().value("event").toString(), QStringLiteral("output-dropped"));
    QVERIFY(lines.last().value("stdout_lines").toInt() > 0);
    ::close(fds[0]);
}

void TestCli::plainOutputAndRecord()
{
    Bench bench;
    QVERIFY(!bench.addSim(5, {}).isEmpty());
    // COM6 answers wrongly at its 5th step, so the run exits 1 with one unit ok and one failed.
    QVERIFY(!bench.addSim(6, { "--wrong-at", "5" }).isEmpty());
    const QString record = bench.root() + "/record.jsonl";
    const Bench::Run run
        = bench.run({ "upload", SmallConfig, "--port", "COM5", "--port", "COM6", "--timeout-ms", "200", "--record", record });
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.isEmpty()); // data only; progress is on the error stream
    QVERIFY(!run.err.contains('\r'));
    QVERIFY(!run.err.contains('\x1b'));
    const QList<QByteArray> lines = run.err.trimmed().split('\n');
    QVERIFY(lines.last().startsWith("1 of 2 ports ok, 1 failed"));
    QVERIFY(run.err.contains("COM5"));
    // COM6's message names string 1, byte 2, and the sent, expected and received bytes in
    // hexadecimal.
    QVERIFY(run.err.contains("COM6 ") && run.err.contains("wrong answer at string 1, byte 2 (sent 0x0A, expected 0x06, got 0x15)"));
    // The first line names the file, its SHA-256, the bytes per unit and the ports.
    const QString firstSha = QString::fromLatin1(
        QCryptographicHash::hash(planBytes(SmallConfig), QCryptographicHash::Sha256).toHex());
    // The byte count printed is the stream length minus one, the same as bytes_per_unit in JSON
    // mode.
    QCOMPARE(QString::fromLocal8Bit(lines.first()),
        QStringLiteral("special-bytes.ovl  SHA-256 %1  %2 bytes per unit  to COM5, COM6")
            .arg(firstSha)
            .arg(planBytes(SmallConfig).size() - 1));
    // One line per string and per result: no line is printed twice.
    QSet<QByteArray> distinct;
    // A set smaller than the list means some line was printed twice.
    for (const QByteArray& l : lines)
        distinct << l;
    QCOMPARE(distinct.size(), lines.size());
    QVERIFY(run.err.contains("COM5 ") && run.err.contains("string 10: "));

    const QString sha = QString::fromLatin1(
        QCryptographicHash::hash(planBytes(SmallConfig), QCryptographicHash::Sha256).toHex());
    const QList<QJsonObject> lines2 = jsonLines(readAll(record));
    QCOMPARE(lines2.size(), 2);
    QMap<QString, QString> results;
    for (const QJsonObject& l : lines2) {
        QCOMPARE(l.value("sha256").toString(), sha);
        QCOMPARE(l.value("file").toString(), QStringLiteral("special-bytes.ovl"));
        // Each record line carries the host, the time and the resolved /dev device, as well as the
        // port and the result.
        QVERIFY(!l.value("host").toString().isEmpty());
        QVERIFY(!l.value("time").toString().isEmpty());
        QVERIFY(l.value("device").toString().startsWith("/dev/"));
        results[l.value("port").toString()] = l.value("result").toString();
    }
    QCOMPARE(results.value("COM5"), QStringLiteral("ok"));
    QCOMPARE(results.value("COM6"), QStringLiteral("wrong-answer"));

    // Quiet: the failure and the summary only.
    const Bench::Run quiet
        = bench.run({ "upload", SmallConfig, "-q", "--port", "COM5", "--port", "COM6", "--timeout-ms", "200" });
    QCOMPARE(quiet.exitCode, 1);
    QCOMPARE(quiet.err.trimmed().split('\n').size(), 2);
    QVERIFY(quiet.err.startsWith("COM6"));
    // The record is appended to, never replaced.
    bench.run({ "upload", SmallConfig, "--port", "COM5", "--record", record });
    QCOMPARE(jsonLines(readAll(record)).size(), 3);
}

void TestCli::readOnlyCommands()
{
    Bench bench;
    const QString a = QStringLiteral(TQ_DATA_DIR "/configs/cr-and-hex.ovl");
    const QString b = QStringLiteral(TQ_DATA_DIR "/configs/special-bytes.ovl");
    Bench::Run run = bench.run({ "diff", a, a });
    QCOMPARE(run.exitCode, 0);
    // Different files: exit 1, with each difference on its own JSON line.
    run = bench.run({ "diff", a, b, "--json" });
    QCOMPARE(run.exitCode, 1);
    bool parsed = false;
    const QList<QJsonObject> diff = jsonLines(run.out, &parsed);
    QVERIFY(parsed);
    QCOMPARE(diff.last().value("same_bytes").toBool(), false);
    // The last diff line is the summary. Every line before it is one difference, so the count is
    // the list size minus one.
    QCOMPARE(diff.last().value("differences").toInt(), int(diff.size()) - 1);
    // A missing file is a file problem: exit 3.
    QCOMPARE(bench.run({ "diff", a, bench.root() + "/missing.ovl" }).exitCode, 3);

    run = bench.run({ "check", a, "--json" });
    QCOMPARE(run.exitCode, 0);
    const QJsonObject check = jsonLines(run.out).first();
    QCOMPARE(check.value("channel").toString(), QStringLiteral("CC4"));
    QCOMPARE(check.value("show_on_power").toInt(), 1);
    QCOMPARE(check.value("stream_bytes").toInt(), 38);

    run = bench.run({ "show", a });
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.startsWith("Stored String #  1:\n   String =>  "));
    QVERIFY(run.out.contains("&h41"));

    // Each of these is a usage error with exit 2: reset without --yes, upload without --port, an
    // unknown command, and an unknown option.
    QCOMPARE(bench.run({ "reset", "--port", "COM5" }).exitCode, 2);
    QCOMPARE(bench.run({ "upload", a }).exitCode, 2);
    QCOMPARE(bench.run({ "frobnicate" }).exitCode, 2);
    QCOMPARE(bench.run({ "upload", a, "--port", "COM5", "--bogus" }).exitCode, 2);
    run = bench.run({ "--help" });
    QCOMPARE(run.exitCode, 0);
    // The help text mentions 130, the exit code of an interrupted run.
    QVERIFY(run.out.contains("130"));
    // The program's name, not its path; the default time-out; three examples.
    QVERIFY2(run.out.startsWith("Usage: tq480vnx-cli [options]"), run.out.constData());
    QVERIFY(!run.out.contains(TQ_CLI_PATH));
    QVERIFY(run.out.contains("default 3000 ms"));
    // Counts lines after "Examples:" that start with two spaces and the program name.
    QCOMPARE(run.out.mid(run.out.indexOf("Examples:")).count("\n  tq480vnx-cli "), 3);

    // This simulator, started with "--channel 4", answers the channel query as CC4.
    QVERIFY(!bench.addSim(5, { "--channel", "4" }).isEmpty());
    run = bench.run({ "channel", "--port", "COM5" });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("CC4\n"));
    QCOMPARE(bench.run({ "reset", "--port", "COM5", "--yes" }).exitCode, 0);
    // The simulator logs the last byte when it reads it, which may be after the command ended.
    QTRY_COMPARE_WITH_TIMEOUT(readAll(bench.received(5)), QByteArray("?A\xfa"), 5000);
    run = bench.run({ "ports", "--json" });
    QCOMPARE(run.exitCode, 0);
    bool listed = false;
    // Only COM5's entry is checked. listed stays false if COM5 is not in the list.
    for (const QJsonObject& p : jsonLines(run.out)) {
        if (p.value("port").toString() != "COM5")
            continue;
        listed = p.value("status").toString() == "free";
        // A pseudo-terminal has no latency setting: said, and nothing else changes.
        QCOMPARE(p.value("low_latency").toString(), QStringLiteral("unsupported"));
        QVERIFY(p.value("latency_timer_ms").isNull());
    }
    QVERIFY(listed);
}

// A link that comes to name another unit between two tries (an adapter plugged back in
// under another node) is followed again, and the result names the unit really reached.
void TestCli::everyOpenFollowsTheLink()
{
    Bench bench;
    const QString silent = bench.addSim(5, { "--no-firmware-answer" });
    const QString healthy = bench.addSim(6, {});
    QVERIFY(!silent.isEmpty() && !healthy.isEmpty());
    const QString record = bench.root() + "/record.jsonl";
    QProcess* cli = bench.cli({ "upload", SmallConfig, "--json", "--port", "COM5", "--timeout-ms", "200", "--retries",
        "1", "--record", record });
    QByteArray out;
    // Waits up to 5 seconds for the first retry event before changing the link.
    for (int i = 0; i < 50 && events(jsonLines(out), "retry").isEmpty(); ++i) {
        cli->waitForReadyRead(100);
        out += cli->readAllStandardOutput();
    }
    QCOMPARE(events(jsonLines(out), "retry").size(), 1);
    // Half a second before the second try: COM5 now leads to the other unit.
    const QString link = bench.portFolder() + "/COM5";
    // Port folder entries are symbolic links to device paths. Replacing COM5's link sends the next
    // try to the healthy simulator.
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(healthy, link));
    QVERIFY(cli->waitForFinished(10000));
    out += cli->readAllStandardOutput();
    // Exit 0 because the retry reached the healthy unit, which received the whole stream.
    QCOMPARE(cli->exitCode(), 0);
    const QList<QJsonObject> ends = events(jsonLines(out), "end");
    QCOMPARE(ends.size(), 1);
    QCOMPARE(ends[0].value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(ends[0].value("device").toString(), healthy);
    QCOMPARE(readAll(bench.received(6)), QByteArray(1, char(251)) + planBytes(SmallConfig));
    const QList<QJsonObject> lines = jsonLines(readAll(record));
    // Two record lines, one per attempt, each naming the device that try actually opened.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].value("result").toString(), QStringLiteral("no-firmware-answer"));
    QCOMPARE(lines[0].value("device").toString(), silent);
    QCOMPARE(lines[1].value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(lines[1].value("device").toString(), healthy);
}

// A small file system of its own, mounted for the test and gone with it.
class SmallDisk {
public:
    // Mounting needs privileges. If mount fails, m_mounted stays false and the test using it
    // skips.
    explicit SmallDisk(const QString& at, int kib)
        : m_at(at)
    {
        QDir().mkpath(at);
        // For kib 64 the options read size=64k, a 64 KiB file system.
        m_mounted = QProcess::execute("mount", { "-t", "tmpfs", "-o", QStringLiteral("size=%1k").arg(kib), "tmpfs", at })
            == 0;
    }
    // Only a file system this object mounted is unmounted. recordOnAFullDisk declares it after the
    // Bench, so it is unmounted before the temporary directory is removed.
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute("umount", { m_at });
    }
    bool isMounted() const { return m_mounted; }

private:
    QString m_at;
    bool m_mounted = false;
};

void TestCli::recordOnAFullDisk_data()
{
    QTest::addColumn<bool>("tmpfs");
    // A device as the record (/dev/full) is refused before anything is sent:
    // recordMustBeARegularFile.
    QTest::newRow("full tmpfs, room for part of a line") << true;
}

// A record that is no regular file (a FIFO nobody reads, a device, a folder) is refused at
// once, exit 2, by upload and station alike; nothing is sent.
void TestCli::recordMustBeARegularFile_data()
{
    // Two commands times three kinds make six rows, such as "upload, fifo". The kind is /dev/full
    // itself, or a word the test turns into a path.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("kind");
    for (const char* command : { "upload", "station" })
        for (const char* kind : { "fifo", "/dev/full", "folder" })
            QTest::addRow("%s, %s", command, kind) << QString::fromLatin1(command) << QString::fromLatin1(kind);
}

void TestCli::recordMustBeARegularFile()
{
    QFETCH(QString, command);
    QFETCH(QString, kind);
    Bench bench;
    QVERIFY(!bench.addSim(5, {}).isEmpty());
    // /dev/full is used as given; "fifo" and "folder" become paths under the temporary directory.
    QString record = kind;
    if (kind == QLatin1String("fifo")) {
        record = bench.root() + "/record.fifo";
        QCOMPARE(::mkfifo(QFile::encodeName(record).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        record = bench.root();
    }
    const Bench::Run run = bench.run({ command, SmallConfig, "--port", "COM5", "--record", record });
    // Refused with exit 2 before any byte reaches the simulator, whichever command was run.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("not a regular file"), run.err.constData());
    QVERIFY2(run.err.contains("nothing was sent"), run.err.constData());
    QCOMPARE(readAll(bench.received(5)), QByteArray());
}

// A record line the disk does not take leaves no torn piece; the units are named, exit 5.
void TestCli::recordOnAFullDisk()
{
    QFETCH(bool, tmpfs);
    Bench bench;
    QVERIFY(!bench.addSim(5, {}).isEmpty());
    QString record = "/dev/full";
    QByteArray before;
    std::unique_ptr<SmallDisk> disk;
    if (tmpfs) {
        // A 64 KiB tmpfs inside the temporary directory. The test is skipped where mounting is not
        // allowed.
        disk = std::make_unique<SmallDisk>(bench.root() + "/disk", 64);
        if (!disk->isMounted())
            QSKIP("mounting a tmpfs is not allowed here");
        record = bench.root() + "/disk/record.jsonl";
        // Whole lines filling most of one page, then every other page taken: the next line
        // fits only in part.
        while (before.size() < 3900)
            before += "{\"v\":1,\"result\":\"ok\",\"port\":\"COM1\"}\n";
        QFile f(record);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(before), before.size());
        f.close();
        QFile filler(bench.root() + "/disk/filler");
        // Unbuffered, so each 4096-byte write reaches the file system. The loop stops at the first
        // short or failed write, once the disk is full.
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        while (filler.write(QByteArray(4096, 'x')) == 4096) { }
        filler.close();
    }
    const Bench::Run run = bench.run({ "upload", SmallConfig, "--json", "--port", "COM5", "--record", record });
    // Exit 5: the upload itself succeeded, but its record line could not be written.
    QCOMPARE(run.exitCode, 5);
    // The unit itself was programmed; the summary names the unit the record lacks.
    QCOMPARE(readAll(bench.received(5)), QByteArray(1, char(251)) + planBytes(SmallConfig));
    const QList<QJsonObject> all = jsonLines(run.out);
    QCOMPARE(events(all, "end").first().value("result").toString(), QStringLiteral("ok"));
    const QJsonObject summary = all.last();
    QCOMPARE(summary.value("exit").toInt(), 5);
    // record_missing names each unit and attempt whose record line is absent.
    QCOMPARE(summary.value("record_missing").toArray().first().toString(), QStringLiteral("COM5 (attempt 1)"));
    QVERIFY(!events(all, "message").isEmpty());
    if (!tmpfs)
        return;
    QCOMPARE(readAll(record), before); // byte for byte: no torn line
    // Human words say the same.
    const Bench::Run human = bench.run({ "upload", SmallConfig, "--port", "COM5", "--record", record });
    QCOMPARE(human.exitCode, 5);
    QVERIFY2(human.err.contains("no line for COM5 (attempt 1)"), human.err.constData());
    // Either wording of the error is accepted.
    QVERIFY2(human.err.contains("No space left on device") || human.err.contains("disk full"), human.err.constData());
    QCOMPARE(readAll(record), before);
    // Room again: the next line is whole and follows the old ones.
    QVERIFY(QFile::remove(bench.root() + "/disk/filler"));
    // With the filler removed there is room again, and the run exits 0.
    QCOMPARE(bench.run({ "upload", SmallConfig, "--port", "COM5", "--record", record }).exitCode, 0);
    const QByteArray after = readAll(record);
    QVERIFY(after.startsWith(before));
    // Parses only what follows the old bytes. Exactly one complete line must be there.
    const QList<QJsonObject> added = jsonLines(after.mid(before.size()));
    QCOMPARE(added.size(), 1);
    QCOMPARE(added[0].value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(added[0].value("version").toString(), QStringLiteral("2.1"));
}

// --fail-fast stops a unit before its first attempt: it still has its line in the record.
void TestCli::unitNotStartedIsRecorded()
{
    Bench bench;
    QVERIFY(!bench.addSim(5, {}).isEmpty());
    const QString record = bench.root() + "/record.jsonl";
    const Bench::Run run
        = bench.run({ "upload", SmallConfig, "--json", "--fail-fast", "--port", "COM9", "--port", "COM5", "--record", record });
    QCOMPARE(run.exitCode, 4);
    QCOMPARE(readAll(bench.received(5)), QByteArray());
    QMap<QString, QJsonObject> lines;
    for (const QJsonObject& l : jsonLines(readAll(record)))
        lines[l.value("port").toString()] = l;
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines["COM9"].value("result").toString(), QStringLiteral("port-missing"));
    QCOMPARE(lines["COM5"].value("result").toString(), QStringLiteral("not-started"));
    QCOMPARE(lines["COM5"].value("message").toString(), QStringLiteral("not started"));
}

void TestCli::notAConfigurationFile_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("/dev/zero") << "/dev/zero" << QByteArray("this is a device, not a configuration file");
    QTest::newRow("a pipe with no writer") << "fifo" << QByteArray("this is a pipe");
    QTest::newRow("a folder") << "folder" << QByteArray("this is a folder");
    QTest::newRow("a file larger than any configuration")
        << "big" << QByteArray("is more than any configuration file can be (at most ");
}

// Only a regular file of a configuration's size is read; the rest is refused at once.
void TestCli::notAConfigurationFile()
{
    QFETCH(QString, what);
    QFETCH(QByteArray, message);
    Bench bench;
    QVERIFY(!bench.addSim(5, {}).isEmpty());
    QString path = what;
    if (what == "fifo") {
        path = bench.root() + "/config.ovl";
        // A FIFO with no writer: opening it for reading would block, so the five-second limit
        // below also checks that the program does not hang on it.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (what == "folder") {
        path = bench.root() + "/folder.ovl";
        QVERIFY(QDir().mkpath(path));
    } else if (what == "big") {
        // A real configuration at its head, and far too much after it.
        path = bench.root() + "/big.ovl";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(readAll(SmallConfig));
        // 600 KiB of '0' characters after a real configuration.
        f.write(QByteArray(600 * 1024, '0'));
    }
    // Both upload and check must refuse each case with exit 3 in under five seconds, without
    // reading the whole input.
    for (const QStringList& args : { QStringList { "upload", path, "--port", "COM5" }, QStringList { "check", path } }) {
        QElapsedTimer t;
        t.start();
        const Bench::Run run = bench.run(args);
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.contains(message), run.err.constData());
        QVERIFY(t.elapsed() < 5000);
    }
    QCOMPARE(readAll(bench.received(5)), QByteArray());
}

void TestCli::numbersOutOfRange_data()
{
    QTest::addColumn<QStringList>("option");
    QTest::addColumn<QByteArray>("message");
    const QByteArray retries("--retries takes a whole number from 0 to 100");
    const QByteArray timeout("--timeout-ms takes a whole number from 10 to 60000");
    // 2147483647 is the largest 32-bit signed value, still out of range. The next row overflows 32
    // bits, and the last time-out row overflows 64 bits.
    QTest::newRow("retries past a signed integer") << QStringList { "--retries", "2147483647" } << retries;
    QTest::newRow("retries far past it") << QStringList { "--retries", "99999999999999" } << retries;
    QTest::newRow("negative retries") << QStringList { "--retries", "-1" } << retries;
    QTest::newRow("retries 101") << QStringList { "--retries", "101" } << retries;
    QTest::newRow("retries in words") << QStringList { "--retries", "two" } << retries;
    QTest::newRow("time-out 0") << QStringList { "--timeout-ms", "0" } << timeout;
    QTest::newRow("time-out of a day") << QStringList { "--timeout-ms", "86400000" } << timeout;
    QTest::newRow("time-out past 64 bits") << QStringList { "--timeout-ms", "99999999999999999999" } << timeout;
}

void TestCli::numbersOutOfRange()
{
    QFETCH(QStringList, option);
    QFETCH(QByteArray, message);
    Bench bench;
    QVERIFY(!bench.addSim(5, {}).isEmpty());
    // The bad option comes after a valid port and configuration. Only the number is wrong, and
    // nothing may be sent.
    const Bench::Run run = bench.run(QStringList { "upload", SmallConfig, "--port", "COM5" } + option);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message), run.err.constData());
    QCOMPARE(readAll(bench.received(5)), QByteArray());
}

void TestCli::channelAnswers_data()
{
    QTest::addColumn<QString>("digit");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("printed");
    QTest::addColumn<QString>("result");
    QTest::newRow("CC4") << "4" << 0 << QByteArray("CC4\n") << "ok";
    QTest::newRow("7") << "7" << 1 << QByteArray("unexpected answer 7\n") << "unexpected-answer";
    QTest::newRow("a letter") << "x" << 1 << QByteArray("unexpected answer x\n") << "unexpected-answer";
}

// What the unit said to the channel query, as it said it: "no answer" only for silence.
void TestCli::channelAnswers()
{
    QFETCH(QString, digit);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, printed);
    QFETCH(QString, result);
    Bench bench;
    const QString device = bench.addSim(5, { "--channel", digit });
    QVERIFY(!device.isEmpty());
    const Bench::Run run = bench.run({ "channel", "--port", "COM5" });
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, printed);
    const Bench::Run json = bench.run({ "channel", "--port", "COM5", "--json" });
    QCOMPARE(json.exitCode, exitCode);
    // value(0) yields an empty object if no line parsed, which then fails on "v".
    const QJsonObject o = jsonLines(json.out).value(0);
    QCOMPARE(o.value("v").toInt(), 1);
    QCOMPARE(o.value("event").toString(), QStringLiteral("channel"));
    QCOMPARE(o.value("result").toString(), result);
    QCOMPARE(o.value("device").toString(), device);
    if (exitCode == 0)
        QCOMPARE(o.value("channel").toString(), QStringLiteral("CC") + digit);
    else
        QCOMPARE(o.value("answer").toInt(), int(digit[0].unicode()));
}

// Every command either speaks JSON Lines with --json or refuses it.
void TestCli::jsonEverywhereOrRefused()
{
    Bench bench;
    QVERIFY(!bench.addSim(5, {}).isEmpty());
    // reset with --json must print exactly one JSON line.
    const Bench::Run reset = bench.run({ "reset", "--port", "COM5", "--yes", "--json" });
    QCOMPARE(reset.exitCode, 0);
    bool parsed = false;
    const QList<QJsonObject> lines = jsonLines(reset.out, &parsed);
    QVERIFY(parsed);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].value("event").toString(), QStringLiteral("reset"));
    QCOMPARE(lines[0].value("result").toString(), QStringLiteral("ok"));
    // Even a port that cannot be opened gets a JSON line with its result, with exit 4.
    const Bench::Run missing = bench.run({ "channel", "--port", "COM9", "--json" });
    QCOMPARE(missing.exitCode, 4);
    QCOMPARE(jsonLines(missing.out).value(0).value("result").toString(), QStringLiteral("port-missing"));
    // show refuses --json with exit 2 and writes nothing to standard output.
    const Bench::Run show = bench.run({ "show", SmallConfig, "--json" });
    QCOMPARE(show.exitCode, 2);
    QVERIFY(show.out.isEmpty());
    QVERIFY2(show.err.contains("no --json"), show.err.constData());
}

// A run stopped in the middle leaves the unit in its upload: the next firmware check gets
// the upload's answers, and the words say so, not the Playback Mode advice.
void TestCli::leftoverAnswersToTheFirmwareCheck()
{
    Bench bench;
    QVERIFY(!bench.addSim(5, { "--line-timing" }).isEmpty());
    QProcess* cli = bench.cli({ "upload", QStringLiteral(TQ_DATA_DIR "/configs/full-string.ovl"), "--json", "--port",
        "COM5" });
    QByteArray out;
    // Waits up to 10 seconds for the first progress event, then interrupts the upload.
    for (int i = 0; i < 100 && events(jsonLines(out), "progress").isEmpty(); ++i) {
        cli->waitForReadyRead(100);
        out += cli->readAllStandardOutput();
    }
    ::kill(pid_t(cli->processId()), SIGINT);
    QVERIFY(cli->waitForFinished(5000));
    QCOMPARE(cli->exitCode(), 130);
    out += cli->readAllStandardOutput();
    QVERIFY(out.contains("\"interrupted\""));
    // A second run against the unit left in its upload, with two retries allowed.
    const Bench::Run again = bench.run({ "upload", SmallConfig, "--port", "COM5", "--timeout-ms", "200", "--retries", "2" });
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains("wrong answer to the firmware check (0x06): the unit may still be in the last upload; "
                                "cycle its power"),
        again.err.constData());
    QVERIFY(!again.err.contains("Playback"));
    QVERIFY2(!again.err.contains("attempt 2"), again.err.constData()); // more bytes would only feed the unfinished upload
}

// A non-negative value from holdPortIfAsked means this process was started as a port holder, as
// Bench::hold does with --hold, and it ends with that code. Otherwise the arguments go to QTest,
// which runs TestCli's slots.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (const int held = holdPortIfAsked(argc, argv); held >= 0)
        return held;
    TestCli test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_cli.moc"
