/*
 * Qt Test cases for ReplyWaiter and DeviceLink, run against FakeSerialPort, whose fields let each
 * test choose the device's answer, a delay, silence from a given byte, a wrong reply, a held port
 * or an adapter pulled after some sends. The simple exchanges open, send and close the port
 * themselves, and port.log records each step for comparison. Uploads instead need openPort before
 * sendPlan and closePort after it. Success from open, openPort and factoryReset reads as false,
 * hence the negated checks. Most timing checks compare elapsed time against the short time-out.
 */
#include "device/DeviceLink.h"
#include "device/FakeSerialPort.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

// The exchanges against the in-process device, with a short time-out.
class TestDeviceLink : public QObject {
    Q_OBJECT

    static constexpr int Timeout = 300;

private Q_SLOTS:
    void replyArrivesLater();
    void otherByteThenNothing();
    void otherByteThenExpected();
    void staleByteIsNotTheAnswer();
    void timeoutRunsFullLength();
    void channelQuery_data();
    void channelQuery();
    void channelQueryPortErrors();
    void firmwareCheck();
    void factoryReset();
    void uploadThroughModel();
    void uploadFailures_data();
    void uploadFailures();
    void pulledAdapter();
    void abortEndsWait();
};

// The matching byte arrives 10 ms into the wait, so the wait must end on it well before the
// time-out. It must also leave Timer1 stopped, so no stale time-out fires later.
void TestDeviceLink::replyArrivesLater()
{
    FakeSerialPort port;
    ReplyWaiter waiter(port, Timeout);
    QVERIFY(!port.open(1, SerialControl::DefaultSettings, 1));
    // The byte alone is not enough: readyRead is emitted after it so the waiter is notified as it
    // would be by a real port.
    QTimer::singleShot(10, &port, [&] { port.injectIncoming("\x0a"), Q_EMIT port.readyRead(); });
    QElapsedTimer t;
    t.start();
    waiter.WaitForReply(10);
    QCOMPARE(waiter.ReplyReceived, 1);
    QVERIFY(t.elapsed() < Timeout / 2);
    QVERIFY(!waiter.Timer1.isActive());
}

// 0x15 is 21, not the 6 awaited, so the wait runs to the full time-out and ReplyReceived stays 0.
void TestDeviceLink::otherByteThenNothing()
{
    FakeSerialPort port;
    ReplyWaiter waiter(port, Timeout);
    QVERIFY(!port.open(1, SerialControl::DefaultSettings, 1));
    QTimer::singleShot(5, &port, [&] { port.injectIncoming("\x15"), Q_EMIT port.readyRead(); });
    QElapsedTimer t;
    t.start();
    waiter.WaitForReply(6);
    QCOMPARE(waiter.ReplyReceived, 0);
    QVERIFY(t.elapsed() >= Timeout);
}

// The unexpected 0x15 is skipped rather than ending the wait, and the 0x06 behind it in the same
// read is the reply.
void TestDeviceLink::otherByteThenExpected()
{
    FakeSerialPort port;
    ReplyWaiter waiter(port, Timeout);
    QVERIFY(!port.open(1, SerialControl::DefaultSettings, 1));
    QTimer::singleShot(5, &port, [&] { port.injectIncoming("\x15\x06"), Q_EMIT port.readyRead(); });
    waiter.WaitForReply(6);
    QCOMPARE(waiter.ReplyReceived, 1);
}

// sendAndWait must not take a byte that was queued before the send as its answer.
void TestDeviceLink::staleByteIsNotTheAnswer()
{
    FakeSerialPort port;
    DeviceLink link(port, Timeout);
    link.CommPort = "1";
    QVERIFY(!link.openPort());
    // silentFrom 1 makes the device ignore the very first byte sent to it.
    port.device.faults.silentFrom = 1; // the device says nothing
    port.injectIncoming("\x09"); // but a 9 was already waiting
    QElapsedTimer t;
    t.start();
    const auto e = link.sendAndWait(0, 9);
    QVERIFY(!e.answered);
    QVERIFY(t.elapsed() >= Timeout);
}

// An unanswered wait lasts at least the time-out but ends within 200 ms of it. The ticking timer
// shows the wait keeps the event loop running.
void TestDeviceLink::timeoutRunsFullLength()
{
    FakeSerialPort port;
    ReplyWaiter waiter(port, Timeout);
    QVERIFY(!port.open(1, SerialControl::DefaultSettings, 1));
    bool timerRan = false;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] { timerRan = true; });
    tick.start(20);
    QElapsedTimer t;
    t.start();
    waiter.WaitForReply(1);
    QCOMPARE(waiter.ReplyReceived, 0);
    QVERIFY(t.elapsed() >= Timeout);
    QVERIFY(t.elapsed() < Timeout + 200);
    QVERIFY(timerRan); // other timers run during the wait
}

// Each row gives the digit the device reports, its answer delay and the digit expected. A 100 ms
// delay yields 0 even with the 300 ms time-out, and a non-digit also yields 0.
void TestDeviceLink::channelQuery_data()
{
    QTest::addColumn<char>("digit");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("expected");
    QTest::newRow("2") << '2' << 0 << 2;
    QTest::newRow("3") << '3' << 0 << 3;
    QTest::newRow("4 after 20 ms") << '4' << 20 << 4;
    QTest::newRow("7") << '7' << 0 << 7;
    QTest::newRow("2 too late") << '2' << 100 << 0;
    QTest::newRow("letter") << 'x' << 0 << 0;
}

// queryCcAltChannel opens the port itself, sends 3F then 41 and closes it again, even when it
// returns 0. A late or non-digit answer is not an error.
void TestDeviceLink::channelQuery()
{
    QFETCH(char, digit);
    QFETCH(int, delayMs);
    QFETCH(int, expected);
    FakeSerialPort port;
    port.device.channelDigit = digit;
    port.answerDelayMs = delayMs;
    DeviceLink link(port, Timeout);
    link.CommPort = "3";
    const auto answer = link.queryCcAltChannel();
    QVERIFY(!answer.error);
    QCOMPARE(answer.digit, expected);
    QCOMPARE(port.log, QStringList({ "open 3 9600,n,8,1 1", "send 3F", "send 41", "close" }));
    QVERIFY(!port.isOpen());
}

// Port 2 is held, so the open fails with error 8005; digit stays 0 and no byte is sent.
void TestDeviceLink::channelQueryPortErrors()
{
    FakeSerialPort port;
    port.heldPorts << 2;
    DeviceLink link(port, Timeout);
    link.CommPort = "2";
    const auto answer = link.queryCcAltChannel();
    QVERIFY(answer.error);
    QCOMPARE(answer.error->number, 8005);
    QCOMPARE(answer.digit, 0);
    QVERIFY(port.sent.isEmpty());
}

// A device that ignores FB gives ok false with no error, which keeps silence apart from a port
// failure. The port is closed after either result.
void TestDeviceLink::firmwareCheck()
{
    FakeSerialPort port;
    DeviceLink link(port, Timeout);
    link.CommPort = "1";
    QVERIFY(link.verifyFirmware().ok);
    QCOMPARE(port.log, QStringList({ "open 1 9600,n,8,1 1", "send FB", "close" }));
    port.device.faults.ignoreFirmwareQuery = true;
    const auto no = link.verifyFirmware();
    QVERIFY(!no.ok);
    QVERIFY(!no.error);
    QVERIFY(!port.isOpen());
}

// factoryReset sends the single byte FA, and the device counts exactly one reset.
void TestDeviceLink::factoryReset()
{
    FakeSerialPort port;
    DeviceLink link(port, Timeout);
    link.CommPort = "1";
    QVERIFY(!link.factoryReset());
    QCOMPARE(port.sent, QByteArray("\xfa"));
    QCOMPARE(port.device.factoryResets, 1);
    QVERIFY(!port.isOpen());
}

// string(1) and string(5) land in strings[0] and delays[4] of the device's upload. The callback
// fires once per acknowledged step, totalling progressMax(c).
void TestDeviceLink::uploadThroughModel()
{
    DeviceConfig c;
    ResetStoredStrings(c);
    c.string(1).AppendToken("A", "A");
    c.string(5).Delay = 70;
    c.CcAltIndex = 1;
    FakeSerialPort port;
    port.answerDelayMs = 1;
    DeviceLink link(port, Timeout);
    link.CommPort = "1";
    QVERIFY(!link.openPort());
    int acknowledged = 0;
    const auto outcome = link.sendPlan(UploadPlan::plan(c), [&] { ++acknowledged; });
    link.closePort();
    QCOMPARE(outcome.status, DeviceLink::UploadOutcome::Status::Completed);
    QCOMPARE(acknowledged, UploadPlan::progressMax(c));
    QVERIFY(port.device.lastUpload);
    QCOMPARE(port.device.lastUpload->strings[0], QByteArray("A"));
    QCOMPARE(port.device.lastUpload->delays[4], quint16(70));
}

// silentFrom and wrongAt count bytes from 1, and failedStep counts from 0, so silent from 5 fails
// at step 4. The start byte is never counted as acknowledged, so that row has 3 acknowledgements:
// flag, count and A.
void TestDeviceLink::uploadFailures_data()
{
    QTest::addColumn<int>("silentFrom");
    QTest::addColumn<int>("wrongAt");
    QTest::addColumn<int>("failedStep");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("acknowledged");
    QTest::newRow("no answer to 238") << 1 << 0 << 0 << int(UploadStep::Kind::Start) << 0;
    QTest::newRow("silent at power-on flag") << 2 << 0 << 1 << int(UploadStep::Kind::Parameter) << 0;
    // stream: 238, flag, count 3, A, B, C, ...
    QTest::newRow("silent in string data") << 5 << 0 << 4 << int(UploadStep::Kind::Data) << 3;
    QTest::newRow("wrong answer to a delay byte") << 0 << 7 << 6 << int(UploadStep::Kind::Parameter) << 5;
}

// A 100 ms time-out keeps the failing rows short. Every row ends in NoAnswer at the step and kind
// given.
void TestDeviceLink::uploadFailures()
{
    QFETCH(int, silentFrom);
    QFETCH(int, wrongAt);
    QFETCH(int, failedStep);
    QFETCH(int, kind);
    QFETCH(int, acknowledged);
    DeviceConfig c;
    ResetStoredStrings(c);
    for (const char* t : { "A", "B", "C" })
        c.string(1).AppendToken(t, t);
    FakeSerialPort port;
    port.device.faults.silentFrom = silentFrom;
    port.device.faults.wrongAt = wrongAt;
    DeviceLink link(port, 100);
    link.CommPort = "1";
    QVERIFY(!link.openPort());
    int acks = 0;
    const auto outcome = link.sendPlan(UploadPlan::plan(c), [&] { ++acks; });
    QCOMPARE(outcome.status, DeviceLink::UploadOutcome::Status::NoAnswer);
    QCOMPARE(outcome.failedStep, failedStep);
    QCOMPARE(int(outcome.failedKind), kind);
    QCOMPARE(acks, acknowledged);
    // Sent size failedStep + 1 shows the unanswered byte was the last one sent.
    QCOMPARE(port.sent.size(), failedStep + 1); // nothing after the unanswered byte
}

// The adapter vanishes after 10 sends. Step 10 must fail well inside the 2000 ms time-out, and
// closePort must still leave the port closed.
void TestDeviceLink::pulledAdapter()
{
    DeviceConfig c;
    ResetStoredStrings(c);
    FakeSerialPort port;
    port.pullAfterSends = 10;
    DeviceLink link(port, 2000);
    link.CommPort = "1";
    QVERIFY(!link.openPort());
    QElapsedTimer t;
    t.start();
    const auto outcome = link.sendPlan(UploadPlan::plan(c), {});
    QCOMPARE(outcome.status, DeviceLink::UploadOutcome::Status::NoAnswer);
    QCOMPARE(outcome.failedStep, 10);
    QVERIFY(t.elapsed() < 1000); // no need to sit out the time-out
    link.closePort();
    QVERIFY(!port.isOpen());
}

// The device goes silent at the third byte. abort() from a timer during the 5000 ms wait must end
// sendPlan as Aborted within a second.
void TestDeviceLink::abortEndsWait()
{
    DeviceConfig c;
    ResetStoredStrings(c);
    FakeSerialPort port;
    port.device.faults.silentFrom = 3;
    DeviceLink link(port, 5000);
    link.CommPort = "1";
    QVERIFY(!link.openPort());
    QTimer::singleShot(50, &link, [&] { link.abort(); });
    QElapsedTimer t;
    t.start();
    const auto outcome = link.sendPlan(UploadPlan::plan(c), {});
    QCOMPARE(outcome.status, DeviceLink::UploadOutcome::Status::Aborted);
    QVERIFY(t.elapsed() < 1000);
}

// The wait tests need an event loop for their timers, which this main sets up without a GUI.
QTEST_GUILESS_MAIN(TestDeviceLink)
#include "tst_devicelink.moc"
