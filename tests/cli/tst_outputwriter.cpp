/*
 * Checks what the command line prints for each output mode, using in-memory buffers and a clock
 * the test sets, so redraw and throttle timing depends on the test and not on real time. Each
 * writer test registers ports with addPort and calls attemptStarted before progress, then finished
 * and summary, which is the order a run produces. The out buffer holds standard output and err
 * holds standard error: Json mode writes only to out, while Plain and Terminal write to err. The
 * same file checks the wording of PortResult::text, the step names from PortRunner::stepPlace, and
 * ExitCode::forResults.
 */
#include "OutputWriter.h"
#include "PortResult.h"
#include "PortRunner.h"
#include "UploadSession.h"
#include "device/UploadPlan.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "BufferStreams.h"

namespace {
// Builds a result of the given kind with total 100 and failedStep set to step; -1 is the value the
// tests use when there is no step.
PortResult failure(PortResult::Kind kind, int step = -1)
{
    PortResult r;
    r.kind = kind;
    r.failedStep = step;
    r.total = 100;
    return r;
}

// An output whose reader has fallen behind by as much as the test says.
class SlowOutput : public QBuffer {
public:
    // The count that bytesToWrite reports; setting it above OutputWriter::BacklogLimit makes the
    // writer see the reader as behind.
    qint64 waiting = 0;
    // Only the reported backlog is faked: QBuffer still stores every write, so size() shows what
    // the writer actually wrote.
    qint64 bytesToWrite() const override { return waiting; }
};
} // namespace

// What the command line prints, without any port.
class TestOutputWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void terminalRedrawsInPlace();
    void jsonProgressAtMostEvery250ms();
    void quietKeepsFailuresAndSummary_data();
    void quietKeepsFailuresAndSummary();
    void narrowTerminalKeepsTheResult_data();
    void narrowTerminalKeepsTheResult();
    void resultWords_data();
    void resultWords();
    void stepPlaces_data();
    void stepPlaces();
    void powerCycleAdvice_data();
    void powerCycleAdvice();
    void slowReaderLosesProgressOnly_data();
    void slowReaderLosesProgressOnly();
    void exitCodes_data();
    void exitCodes();
};

// With two ports, each drawing moves the cursor up two lines (the ANSI sequence ESC [2A) and
// rewrites both port lines. The call at 1000 draws. The call at 1050 falls inside the redraw
// interval, so it stores port b's text without drawing. The call at 1200 draws again with a at 50
// % and b at 20 %.
void TestOutputWriter::terminalRedrawsInPlace()
{
    Streams io;
    QBuffer& out = io.out;
    QBuffer& err = io.err;
    qint64 now = 0;
    OutputWriter w(OutputWriter::Mode::Terminal, false, &out, &err);
    w.setClock([&] { return now; });
    const int a = w.addPort("COM14", "/dev/pts/3");
    const int b = w.addPort("COM15", "/dev/pts/4");
    w.attemptStarted(a, 1, 1);
    w.attemptStarted(b, 1, 1);
    // Drops the start-up drawing so that only the progress drawings are counted; seek(0) makes the
    // next write start at the beginning of the emptied buffer.
    err.buffer().clear();
    err.seek(0);
    now = 1000;
    w.progress(a, 50, 100, "string 4");
    // Within the redraw interval nothing is drawn; the line is kept for the next drawing.
    now = 1050;
    w.progress(b, 10, 100, "string 1");
    // A single cursor-up shows that the call at 1050 did not draw.
    QCOMPARE(err.buffer().count("\x1b[2A"), 1);
    now = 1200;
    w.progress(b, 20, 100, "string 2");
    const QByteArray drawn = err.buffer();
    QCOMPARE(drawn.count("\x1b[2A"), 2); // back up over both port lines each time
    // The last drawing runs from the final cursor-up to the end and has one newline per port. The
    // bar is 30 cells wide: 50 % gives 15 '#' and 20 % gives 6.
    const QByteArray last = drawn.mid(drawn.lastIndexOf("\x1b[2A"));
    QCOMPARE(last.count('\n'), 2);
    QVERIFY(last.contains("COM14 /dev/pts/3  [###############---------------]     50 %  string 4\n"));
    QVERIFY(last.contains("COM15 /dev/pts/4  [######------------------------]     20 %  string 2\n"));
    QVERIFY(out.buffer().isEmpty());
}

// Both ports are fed every 50 ms from 0 to 1000, which is 21 calls each. Only 5 progress lines per
// port come out, so the 250 ms limit applies to each port separately, and each line must be a JSON
// object with "v" set to 1.
void TestOutputWriter::jsonProgressAtMostEvery250ms()
{
    Streams io;
    QBuffer& out = io.out;
    QBuffer& err = io.err;
    qint64 now = 0;
    OutputWriter w(OutputWriter::Mode::Json, false, &out, &err);
    w.setClock([&] { return now; });
    const int a = w.addPort("COM5", "/dev/pts/1");
    const int b = w.addPort("COM6", "/dev/pts/2");
    w.attemptStarted(a, 1, 1);
    w.attemptStarted(b, 1, 1);
    // now drives both the clock and the percentage: now / 10 runs from 0 to 100.
    for (now = 0; now <= 1000; now += 50) {
        w.progress(a, int(now / 10), 100, "string 1");
        w.progress(b, int(now / 10), 100, "string 1");
    }
    int progressA = 0, progressB = 0;
    for (const QByteArray& line : out.buffer().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        QCOMPARE(o.value("v").toInt(), 1);
        if (o.value("event") == "progress")
            (o.value("port") == "COM5" ? progressA : progressB)++;
    }
    QCOMPARE(progressA, 5); // 0, 250, 500, 750, 1000
    QCOMPARE(progressB, 5);
    QVERIFY(err.buffer().isEmpty());
}

// The second constructor argument (quiet) is true in the test below.
void TestOutputWriter::quietKeepsFailuresAndSummary_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("plain") << int(OutputWriter::Mode::Plain);
    QTest::newRow("terminal") << int(OutputWriter::Mode::Terminal);
}

// When quiet, progress and the ok line are dropped, but the failed port's line and the summary
// with its power-cycle advice stay. The exact comparison also shows that Terminal mode adds no
// escape sequences when quiet.
void TestOutputWriter::quietKeepsFailuresAndSummary()
{
    QFETCH(int, mode);
    Streams io;
    QBuffer& out = io.out;
    QBuffer& err = io.err;
    OutputWriter w(OutputWriter::Mode(mode), true, &out, &err);
    const int a = w.addPort("COM5", "/dev/pts/1");
    const int b = w.addPort("COM6", "/dev/pts/2");
    w.attemptStarted(a, 1, 1);
    w.attemptStarted(b, 1, 1);
    w.progress(a, 10, 100, "string 1");
    w.progress(b, 10, 100, "string 1");
    PortResult ok;
    ok.total = 100;
    w.finished(a, ok);
    // No place is set, so the failure is described by its step number alone: "at step 12".
    w.finished(b, failure(PortResult::Kind::NoAnswer, 12));
    OutputWriter::Summary s;
    s.ports = 2;
    s.ok = 1;
    s.failed = 1;
    s.seconds = 1.5;
    s.exitCode = 1;
    w.summary(s);
    QCOMPARE(QString::fromLatin1(err.buffer()),
        QStringLiteral("COM6 /dev/pts/2  no answer at step 12\n"
                       "1 of 2 ports ok, 1 failed in 1.5 s (exit 1). Cycle power on the failed units before trying again.\n"));
}

// Each row gives the expected progress line and result line at that width. The result with its
// percentage is 17 + 7 + 35 = 59 characters, so it fits in 60 columns. At 56 columns the
// percentage goes, giving 17 + 35 = 52. At 30 columns the result is cut to 28 characters plus an
// ellipsis, which makes 29.
void TestOutputWriter::narrowTerminalKeepsTheResult_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<QString>("result");
    const QString ok = QStringLiteral("ok: 100 bytes acknowledged in 0.0 s");
    QTest::newRow("wide") << 120 << "COM5 /dev/pts/1  [###############---------------]     50 %  string 4"
                          << "COM5 /dev/pts/1  [##############################]    100 %  " + ok;
    QTest::newRow("no room for the bar") << 60 << "COM5 /dev/pts/1  50 %  string 4"
                                         << "COM5 /dev/pts/1  100 %  " + ok;
    QTest::newRow("no room for the percentage")
        << 56 << "COM5 /dev/pts/1  50 %  string 4" << "COM5 /dev/pts/1  " + ok;
    QTest::newRow("no room for the result") << 30 << "COM5 /dev/pts/1  string 4"
                                            << QStringLiteral("COM5 /dev/pts/1  ok: 100 byt") + QChar(0x2026);
}

// A narrow terminal loses the bar, then the percentage, before it loses any of the result.
void TestOutputWriter::narrowTerminalKeepsTheResult()
{
    QFETCH(int, columns);
    QFETCH(QString, progress);
    QFETCH(QString, result);
    Streams io;
    QBuffer& out = io.out;
    QBuffer& err = io.err;
    qint64 now = 0;
    OutputWriter w(OutputWriter::Mode::Terminal, false, &out, &err);
    w.setClock([&] { return now; });
    w.setColumns(columns);
    const int a = w.addPort("COM5", "/dev/pts/1");
    w.attemptStarted(a, 1, 1);
    now = 1000;
    w.progress(a, 50, 100, "string 4");
    // Takes the text after the last erase-line sequence (ESC [2K, 4 bytes) and chops off the
    // newline that ends the line.
    const auto lastLine = [&] {
        const QString all = QString::fromUtf8(err.buffer());
        return all.mid(all.lastIndexOf(QStringLiteral("\x1b[2K")) + 4).chopped(1);
    };
    QCOMPARE(lastLine(), progress);
    PortResult ok;
    ok.total = 100;
    w.finished(a, ok);
    QCOMPARE(lastLine(), result);
    // Strictly less than columns, so a line never fills the terminal's last column.
    QVERIFY(lastLine().size() < columns);
}

// received -1 leaves the field unset. NoAnswer and WrongAnswer are described by place and bytes,
// PortLost and Interrupted by part and byte counts, PortBusy by neither, and WrongFirmwareAnswer
// by the byte it received.
void TestOutputWriter::resultWords_data()
{
    using K = PortResult::Kind;
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("received"); // -1: none
    QTest::addColumn<QString>("words");
    QTest::newRow("no answer") << int(K::NoAnswer) << "string 3" << "string 3, byte 12" << -1
                               << "no answer at string 3, byte 12 (sent 0x41, expected 0x06)";
    QTest::newRow("wrong answer") << int(K::WrongAnswer) << "string 3" << "string 3, byte 12" << 0x15
                                  << "wrong answer at string 3, byte 12 (sent 0x41, expected 0x06, got 0x15)";
    QTest::newRow("port lost") << int(K::PortLost) << "string 4" << "string 4, byte 7" << -1
                               << "port lost in string 4 (965 of 2585 bytes)";
    QTest::newRow("interrupted") << int(K::Interrupted) << "string 4" << "" << -1
                                 << "interrupted in string 4 (965 of 2585 bytes)";
    QTest::newRow("port busy") << int(K::PortBusy) << "" << "" << -1 << "port busy: held by another program";
    QTest::newRow("leftover answer to the firmware check")
        << int(K::WrongFirmwareAnswer) << "" << "" << 6
        << "wrong answer to the firmware check (0x06): the unit may still be in the last upload; cycle its power";
}

// Where a unit failed, in the words a technician reads.
void TestOutputWriter::resultWords()
{
    QFETCH(int, kind);
    QFETCH(QString, part);
    QFETCH(QString, place);
    QFETCH(int, received);
    QFETCH(QString, words);
    PortResult r;
    r.kind = PortResult::Kind(kind);
    r.part = part;
    r.place = place;
    // The step and the sent byte follow place, so a row without a place has neither of them.
    r.failedStep = place.isEmpty() ? -1 : 40;
    r.failedKind = QStringLiteral("data");
    r.sentByte = place.isEmpty() ? -1 : 0x41;
    r.expected = 0x06;
    if (received >= 0)
        r.received = received;
    r.acknowledged = 965;
    r.total = 2585;
    QCOMPARE(r.text(), words);
}

// String 1 holds two bytes, so its steps are its count, byte 1, byte 2 and the low and high delay
// bytes, which are steps 2 to 6; string 2 starts at step 7.
void TestOutputWriter::stepPlaces_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("place");
    // string 1 holds "AB", every other string is empty
    QTest::newRow("start") << 0 << "the start byte";
    QTest::newRow("first option") << 1 << "the option show strings on power-on";
    QTest::newRow("count") << 2 << "string 1, its byte count";
    QTest::newRow("first byte") << 3 << "string 1, byte 1";
    QTest::newRow("second byte") << 4 << "string 1, byte 2";
    QTest::newRow("delay low") << 5 << "string 1, delay (low byte)";
    QTest::newRow("delay high") << 6 << "string 1, delay (high byte)";
    QTest::newRow("empty string's count") << 7 << "string 2, its byte count";
    QTest::newRow("last option") << 7 + 27 + 2 << "the option CC streaming on upload";
    QTest::newRow("channel") << 7 + 27 + 3 << "the channel";
}

void TestOutputWriter::stepPlaces()
{
    QFETCH(int, step);
    QFETCH(QString, place);
    DeviceConfig c;
    ResetStoredStrings(c);
    c.string(1).AppendToken("A", "A");
    c.string(1).AppendToken("B", "B");
    const QStringList labels = UploadSession::stepLabels(c);
    // One label per planned step, so the indexes that stepPlace takes line up with the steps of
    // the plan.
    QCOMPARE(labels.size(), int(UploadPlan::plan(c).size()));
    QCOMPARE(PortRunner::stepPlace(labels, step), place);
}

// Advice names the failed units, the interrupted units or both; units that never started get no
// advice.
void TestOutputWriter::powerCycleAdvice_data()
{
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("interrupted");
    QTest::addColumn<int>("notStarted");
    QTest::addColumn<QString>("advice"); // empty: none
    QTest::newRow("all ok") << 0 << 0 << 0 << QString();
    QTest::newRow("a failure") << 1 << 0 << 0 << "Cycle power on the failed units before trying again.";
    QTest::newRow("an interrupted run") << 0 << 2 << 0 << "Cycle power on the interrupted units before trying again.";
    QTest::newRow("both") << 1 << 1 << 0 << "Cycle power on the failed and interrupted units before trying again.";
    QTest::newRow("stopped before starting") << 0 << 0 << 1 << QString();
}

// A unit stopped in the middle of its stream needs its power cycled as a failed one does.
void TestOutputWriter::powerCycleAdvice()
{
    QFETCH(int, failed);
    QFETCH(int, interrupted);
    QFETCH(int, notStarted);
    QFETCH(QString, advice);
    Streams io;
    QBuffer& out = io.out;
    QBuffer& err = io.err;
    OutputWriter w(OutputWriter::Mode::Plain, false, &out, &err);
    OutputWriter::Summary s;
    s.ports = 3;
    // Whatever is left of the 3 ports counts as ok.
    s.ok = 3 - failed - interrupted - notStarted;
    s.failed = failed;
    s.interrupted = interrupted;
    s.notStarted = notStarted;
    w.summary(s);
    const QString line = QString::fromLatin1(err.buffer());
    if (advice.isEmpty())
        QVERIFY2(!line.contains("Cycle power"), qPrintable(line));
    else
        QVERIFY2(line.trimmed().endsWith(advice), qPrintable(line));
}

// Every mode must drop progress, and only progress, while its reader is behind.
void TestOutputWriter::slowReaderLosesProgressOnly_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("json") << int(OutputWriter::Mode::Json);
    QTest::newRow("plain") << int(OutputWriter::Mode::Plain);
    QTest::newRow("terminal") << int(OutputWriter::Mode::Terminal);
}

// Both outputs report a backlog just above BacklogLimit. Seven progress calls, at 1000 to 2800 ms
// and 300 ms apart, write nothing, yet the ok line and the summary still arrive.
void TestOutputWriter::slowReaderLosesProgressOnly()
{
    QFETCH(int, mode);
    SlowOutput out, err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    qint64 now = 0;
    OutputWriter w(OutputWriter::Mode(mode), false, &out, &err);
    w.setClock([&] { return now; });
    const int a = w.addPort("COM5", "/dev/pts/1");
    w.attemptStarted(a, 1, 1);
    // Json writes to standard output and the other modes write to standard error.
    QIODevice& used = mode == int(OutputWriter::Mode::Json) ? static_cast<QIODevice&>(out) : err;
    // Output written before the backlog began is left out of the checks.
    const qint64 before = used.size();
    out.waiting = err.waiting = OutputWriter::BacklogLimit + 1;
    for (now = 1000; now < 3000; now += 300)
        w.progress(a, int(now / 100), 100, QStringLiteral("string %1").arg(now / 300));
    QCOMPARE(used.size(), before); // nothing of the progress while the reader is behind
    PortResult ok;
    ok.total = 100;
    w.finished(a, ok);
    OutputWriter::Summary s;
    s.ports = s.ok = 1;
    w.summary(s);
    const QByteArray told = static_cast<QBuffer&>(used).buffer().mid(before);
    QVERIFY2(told.contains("ok"), told.constData());
    QVERIFY2(told.contains(mode == int(OutputWriter::Mode::Json) ? "\"summary\"" : "1 of 1 ports ok"), told.constData());
    // No progress text shows up later either, for example as a held-back line drawn when the port
    // finishes.
    QVERIFY(!told.contains("string "));
}

// Exit 0 when all are ok and 1 when any unit failed, PortLost included. Exit 4 when the only
// problems are PortBusy, PortMissing or NoPermission. Exit 130 on Ctrl+C, whatever the results
// are.
void TestOutputWriter::exitCodes_data()
{
    using K = PortResult::Kind;
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<bool>("interrupted");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("all ok") << QList<int> { int(K::Ok), int(K::Ok) } << false << 0;
    QTest::newRow("one unit failed") << QList<int> { int(K::Ok), int(K::WrongAnswer) } << false << 1;
    QTest::newRow("failure beats unavailable") << QList<int> { int(K::PortBusy), int(K::NoAnswer) } << false << 1;
    QTest::newRow("port lost is a failure") << QList<int> { int(K::PortLost), int(K::PortMissing) } << false << 1;
    QTest::newRow("only unavailable") << QList<int> { int(K::Ok), int(K::NoPermission) } << false << 4;
    QTest::newRow("fail-fast leftovers") << QList<int> { int(K::NoFirmwareAnswer), int(K::Interrupted) } << false << 1;
    QTest::newRow("Ctrl+C") << QList<int> { int(K::Ok), int(K::NoAnswer) } << true << 130;
}

void TestOutputWriter::exitCodes()
{
    QFETCH(QList<int>, kinds);
    QFETCH(bool, interrupted);
    QFETCH(int, exitCode);
    QList<PortResult> results;
    for (int k : kinds)
        results << failure(PortResult::Kind(k), 5);
    QCOMPARE(ExitCode::forResults(results, interrupted), exitCode);
}

// No application object is created, so nothing tested here may need one.
QTEST_APPLESS_MAIN(TestOutputWriter)
#include "tst_outputwriter.moc"
