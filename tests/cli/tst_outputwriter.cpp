#include "OutputWriter.h"
#include "PortResult.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {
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
    qint64 waiting = 0;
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
    void slowReaderLosesProgressOnly_data();
    void slowReaderLosesProgressOnly();
    void exitCodes_data();
    void exitCodes();
};

void TestOutputWriter::terminalRedrawsInPlace()
{
    QBuffer out, err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    qint64 now = 0;
    OutputWriter w(OutputWriter::Mode::Terminal, false, &out, &err);
    w.setClock([&] { return now; });
    const int a = w.addPort("COM14", "/dev/pts/3");
    const int b = w.addPort("COM15", "/dev/pts/4");
    w.attemptStarted(a, 1, 1);
    w.attemptStarted(b, 1, 1);
    err.buffer().clear();
    err.seek(0);
    now = 1000;
    w.progress(a, 50, 100, "string 4");
    // Within the redraw interval nothing is drawn; the line is kept for the next drawing.
    now = 1050;
    w.progress(b, 10, 100, "string 1");
    QCOMPARE(err.buffer().count("\x1b[2A"), 1);
    now = 1200;
    w.progress(b, 20, 100, "string 2");
    const QByteArray drawn = err.buffer();
    QCOMPARE(drawn.count("\x1b[2A"), 2); // back up over both port lines each time
    const QByteArray last = drawn.mid(drawn.lastIndexOf("\x1b[2A"));
    QCOMPARE(last.count('\n'), 2);
    QVERIFY(last.contains("COM14 /dev/pts/3  [###############---------------]     50 %  string 4\n"));
    QVERIFY(last.contains("COM15 /dev/pts/4  [######------------------------]     20 %  string 2\n"));
    QVERIFY(out.buffer().isEmpty());
}

void TestOutputWriter::jsonProgressAtMostEvery250ms()
{
    QBuffer out, err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    qint64 now = 0;
    OutputWriter w(OutputWriter::Mode::Json, false, &out, &err);
    w.setClock([&] { return now; });
    const int a = w.addPort("COM5", "/dev/pts/1");
    const int b = w.addPort("COM6", "/dev/pts/2");
    w.attemptStarted(a, 1, 1);
    w.attemptStarted(b, 1, 1);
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

void TestOutputWriter::quietKeepsFailuresAndSummary_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("plain") << int(OutputWriter::Mode::Plain);
    QTest::newRow("terminal") << int(OutputWriter::Mode::Terminal);
}

void TestOutputWriter::quietKeepsFailuresAndSummary()
{
    QFETCH(int, mode);
    QBuffer out, err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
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

void TestOutputWriter::slowReaderLosesProgressOnly_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("json") << int(OutputWriter::Mode::Json);
    QTest::newRow("plain") << int(OutputWriter::Mode::Plain);
    QTest::newRow("terminal") << int(OutputWriter::Mode::Terminal);
}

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
    QIODevice& used = mode == int(OutputWriter::Mode::Json) ? static_cast<QIODevice&>(out) : err;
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
    QVERIFY(!told.contains("string "));
}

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

QTEST_APPLESS_MAIN(TestOutputWriter)
#include "tst_outputwriter.moc"
