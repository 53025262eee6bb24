/*
 * Exercises DeviceEngine against FakeSerialPort, whose in-process device model answers, stays
 * silent, or answers late or wrongly as each test sets its fields. An operation begins with a
 * start call that returns an error only when it cannot begin. It then runs on the event loop and
 * ends with a finished signal that carries an Outcome; runToEnd hands a test that Outcome. The
 * tests check timing against the time-out, how stray or undelivered bytes are treated, the bytes
 * sent and logged, upload progress and failure steps, abort from each state, listeners that
 * re-enter the engine, and several engines sharing one thread.
 */
#include "EngineRun.h"
#include "device/DeviceEngine.h"
#include "device/FakeSerialPort.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using Outcome = DeviceEngine::Outcome;
using Status = Outcome::Status;
using Operation = DeviceEngine::Operation;
using State = DeviceEngine::State;


namespace {

// Three one-letter tokens in string 1, so an upload carries A, B and C as its data bytes.
DeviceConfig threeLetters()
{
    DeviceConfig c;
    ResetStoredStrings(c);
    for (const char* t : { "A", "B", "C" })
        c.string(1).AppendToken(t, t);
    return c;
}

} // namespace

// The exchanges against the in-process device, with a short time-out.
class TestDeviceEngine : public QObject {
    Q_OBJECT

    static constexpr int Timeout = 300;

private Q_SLOTS:
    // Registering Outcome lets QSignalSpy store the finished argument and lets value<Outcome>()
    // read it back.
    void initTestCase() { qRegisterMetaType<Outcome>(); }
    void replyArrivesLater();
    void otherByteThenNothing();
    void otherByteThenExpected();
    void staleByteIsNotTheAnswer_data();
    void staleByteIsNotTheAnswer();
    void answerWaitingAtTheDeadline_data();
    void answerWaitingAtTheDeadline();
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
    void startReturnsAtOnce();
    void abortInEveryState_data();
    void abortInEveryState();
    void busyEngineRefusesASecondStart();
    void listenersThatReenter_data();
    void listenersThatReenter();
    void twoEnginesInterleave();
    void silentAndLateBesideAHealthyEngine();
};

void TestDeviceEngine::replyArrivesLater()
{
    FakeSerialPort port;
    // An answer after 10 ms must end the check before Timeout / 2 = 150 ms: the engine acts on the
    // reply, not on its timer.
    port.answerDelayMs = 10;
    DeviceEngine engine(port, Timeout);
    engine.setCommPort(1);
    QElapsedTimer t;
    t.start();
    const Outcome o = runToEnd(engine, [&] { return engine.startFirmwareCheck(); });
    QVERIFY(o.ok());
    QVERIFY(t.elapsed() < Timeout / 2);
    QCOMPARE(engine.state(), State::Idle);
}

void TestDeviceEngine::otherByteThenNothing()
{
    FakeSerialPort port;
    port.device.faults.ignoreFirmwareQuery = true;
    DeviceEngine engine(port, Timeout);
    engine.setCommPort(1);
    // The byte arrives 5 ms in, after the send, and readyRead is emitted by hand so the engine
    // hears it.
    QTimer::singleShot(5, &port, [&] { port.injectIncoming("\x15"), Q_EMIT port.readyRead(); });
    QElapsedTimer t;
    t.start();
    const Outcome o = runToEnd(engine, [&] { return engine.startFirmwareCheck(); });
    // A byte other than the expected 1 does not end the wait; at the deadline the engine reports
    // WrongAnswer with the byte it heard, after the full Timeout.
    QCOMPARE(o.status, Status::WrongAnswer);
    QCOMPARE(o.received, std::optional<quint8>(0x15));
    QCOMPARE(o.expected, quint8(1));
    QVERIFY(t.elapsed() >= Timeout);
}

void TestDeviceEngine::otherByteThenExpected()
{
    FakeSerialPort port;
    port.device.faults.ignoreFirmwareQuery = true;
    DeviceEngine engine(port, Timeout);
    engine.setCommPort(1);
    // When the expected byte follows the wrong one in the same delivery, the check succeeds.
    QTimer::singleShot(5, &port, [&] { port.injectIncoming("\x15\x01"), Q_EMIT port.readyRead(); });
    QVERIFY(runToEnd(engine, [&] { return engine.startFirmwareCheck(); }).ok());
}

// A byte that waits before the send is thrown away, so it never answers the byte sent:
// where the classic wait would take one waiting byte equal to the answer (or the second
// of two) as the answer, this one waits for the device.
void TestDeviceEngine::staleByteIsNotTheAnswer_data()
{
    QTest::addColumn<QByteArray>("waiting");
    QTest::newRow("the answer 1 waiting") << QByteArray("\x01");
    QTest::newRow("two waiting, the second the answer") << QByteArray("\x15\x01");
}

void TestDeviceEngine::staleByteIsNotTheAnswer()
{
    QFETCH(QByteArray, waiting);
    FakeSerialPort port;
    port.device.faults.ignoreFirmwareQuery = true; // the device says nothing
    // Queued before the engine is even built, so before anything is sent.
    port.injectIncoming(waiting); // but bytes were already waiting
    DeviceEngine engine(port, Timeout);
    engine.setCommPort(1);
    QElapsedTimer t;
    t.start();
    const Outcome o = runToEnd(engine, [&] { return engine.startFirmwareCheck(); });
    QCOMPARE(o.status, Status::NoAnswer);
    QVERIFY(!o.received);
    QVERIFY(t.elapsed() >= Timeout);
}

// The answers came in time but the event loop never delivered them (a thread busy with
// many ports): the deadline looks into the driver before it declares no answer.
void TestDeviceEngine::answerWaitingAtTheDeadline_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<bool>("wrong");
    QTest::addColumn<int>("status");
    QTest::newRow("firmware check") << false << false << int(Status::Completed);
    QTest::newRow("every byte of an upload") << true << false << int(Status::Completed);
    QTest::newRow("only a wrong byte waiting") << true << true << int(Status::WrongAnswer);
}

void TestDeviceEngine::answerWaitingAtTheDeadline()
{
    QFETCH(bool, upload);
    QFETCH(bool, wrong);
    QFETCH(int, status);
    const DeviceConfig c = threeLetters();
    FakeSerialPort port;
    // undelivered holds the device's answers back from readyRead, so only a look into the port at
    // the 20 ms deadline can find them.
    port.undelivered = true;
    // wrongAt counts from 1 and failedStep from 0: wrongAt 3 gives failedStep 2 below, while 0
    // leaves every answer right.
    port.device.faults.wrongAt = wrong ? 3 : 0;
    DeviceEngine engine(port, 20);
    engine.setCommPort(1);
    const Outcome o = runToEnd(engine, [&] {
        return upload ? engine.startUpload(UploadPlan::plan(c)) : engine.startFirmwareCheck();
    });
    QCOMPARE(int(o.status), status);
    if (wrong) {
        QCOMPARE(o.failedStep, 2);
        QCOMPARE(o.received, std::optional<quint8>(0x15));
    } else if (upload) {
        // Every step counts as acknowledged, though no answer was ever delivered through the event
        // loop.
        QCOMPARE(o.acknowledged, UploadPlan::progressMax(c));
        QCOMPARE(port.device.lastUpload->strings[0], QByteArray("ABC"));
    }
    QVERIFY(!port.isOpen());
}

void TestDeviceEngine::timeoutRunsFullLength()
{
    FakeSerialPort port;
    port.device.faults.ignoreFirmwareQuery = true;
    DeviceEngine engine(port, Timeout);
    engine.setCommPort(1);
    bool timerRan = false;
    // A 20 ms timer beside the wait; it must fire while the engine waits, so the wait does not
    // block the loop.
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] { timerRan = true; });
    tick.start(20);
    QElapsedTimer t;
    t.start();
    const Outcome o = runToEnd(engine, [&] { return engine.startFirmwareCheck(); });
    QCOMPARE(o.status, Status::NoAnswer);
    QVERIFY(t.elapsed() >= Timeout);
    // The wait ends within 200 ms after its deadline.
    QVERIFY(t.elapsed() < Timeout + 200);
    QVERIFY(timerRan); // other timers run during the wait
    QVERIFY(!port.isOpen());
}

void TestDeviceEngine::channelQuery_data()
{
    QTest::addColumn<char>("digit");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("answer"); // the byte heard, -1 for none
    QTest::newRow("2") << '2' << 0 << 2 << int('2');
    QTest::newRow("3") << '3' << 0 << 3 << int('3');
    // 20 ms is still in time, but 100 ms is too late although Timeout is 300, so the channel read
    // has a shorter window of its own.
    QTest::newRow("4 after 20 ms") << '4' << 20 << 4 << int('4');
    QTest::newRow("7") << '7' << 0 << 7 << int('7');
    QTest::newRow("2 too late") << '2' << 100 << 0 << -1;
    // A byte that is not a digit is kept as channelAnswer but gives channelDigit 0; like a late
    // answer, it still ends ok.
    QTest::newRow("letter") << 'x' << 0 << 0 << int('x');
}

void TestDeviceEngine::channelQuery()
{
    QFETCH(char, digit);
    QFETCH(int, delayMs);
    QFETCH(int, expected);
    QFETCH(int, answer);
    FakeSerialPort port;
    port.device.channelDigit = digit;
    port.answerDelayMs = delayMs;
    DeviceEngine engine(port, Timeout);
    engine.setCommPort(3);
    const Outcome o = runToEnd(engine, [&] { return engine.startChannelQuery(); });
    QVERIFY(o.ok());
    QCOMPARE(o.channelDigit, expected);
    QCOMPARE(o.channelAnswer, answer < 0 ? std::nullopt : std::optional<quint8>(quint8(answer)));
    // The log shows port 3 opened with its settings, two bytes sent and the port closed, in that
    // order.
    QCOMPARE(port.log, QStringList({ "open 3 9600,n,8,1 1", "send 3F", "send 41", "close" }));
    QVERIFY(!port.isOpen());
}

void TestDeviceEngine::channelQueryPortErrors()
{
    FakeSerialPort port;
    // Port 2 counts as held, so opening it fails.
    port.heldPorts << 2;
    DeviceEngine engine(port, Timeout);
    engine.setCommPort(2);
    QSignalSpy done(&engine, &DeviceEngine::finished);
    const auto error = engine.startChannelQuery();
    QVERIFY(error);
    // The open failure comes back from the start call as error 8005, nothing goes out, and the
    // engine is not left busy.
    QCOMPARE(error->number, 8005);
    QVERIFY(port.sent.isEmpty());
    QVERIFY(!engine.isBusy());
    QTest::qWait(20);
    QVERIFY(done.isEmpty()); // an open failure is told once, by the call
}

void TestDeviceEngine::firmwareCheck()
{
    FakeSerialPort port;
    DeviceEngine engine(port, Timeout);
    engine.setCommPort(1);
    QVERIFY(runToEnd(engine, [&] { return engine.startFirmwareCheck(); }).ok());
    QCOMPARE(port.log, QStringList({ "open 1 9600,n,8,1 1", "send FB", "close" }));
    // The same engine runs a second operation after the first has ended; this time the device is
    // silent, which gives NoAnswer without an error.
    port.device.faults.ignoreFirmwareQuery = true;
    const Outcome no = runToEnd(engine, [&] { return engine.startFirmwareCheck(); });
    QCOMPARE(no.operation, Operation::FirmwareCheck);
    QCOMPARE(no.status, Status::NoAnswer);
    QVERIFY(!no.error);
    QVERIFY(!port.isOpen());
}

void TestDeviceEngine::factoryReset()
{
    FakeSerialPort port;
    DeviceEngine engine(port, Timeout);
    engine.setCommPort(1);
    QElapsedTimer t;
    t.start();
    QVERIFY(runToEnd(engine, [&] { return engine.startFactoryReset(); }).ok());
    // The reset takes at least Protocol::ShortPauseMs and sends a single byte.
    QVERIFY(t.elapsed() >= Protocol::ShortPauseMs);
    QCOMPARE(port.sent, QByteArray("\xfa"));
    QCOMPARE(port.device.factoryResets, 1);
    QVERIFY(!port.isOpen());
}

void TestDeviceEngine::uploadThroughModel()
{
    DeviceConfig c;
    ResetStoredStrings(c);
    c.string(1).AppendToken("A", "A");
    c.string(5).Delay = 70;
    c.CcAltIndex = 1;
    FakeSerialPort port;
    port.answerDelayMs = 1;
    DeviceEngine engine(port, Timeout);
    engine.setCommPort(1);
    QList<int> counts;
    // progress gives the acknowledged count and the total from UploadPlan::progressMax, once per
    // acknowledged step, so the number of signals and the last count both equal the total.
    connect(&engine, &DeviceEngine::progress, this, [&](int acknowledged, int total) {
        QCOMPARE(total, UploadPlan::progressMax(c));
        counts << acknowledged;
    });
    const Outcome o = runToEnd(engine, [&] { return engine.startUpload(UploadPlan::plan(c)); });
    QCOMPARE(o.status, Status::Completed);
    QCOMPARE(o.acknowledged, UploadPlan::progressMax(c));
    QCOMPARE(counts.size(), UploadPlan::progressMax(c));
    QCOMPARE(counts.last(), UploadPlan::progressMax(c));
    QVERIFY(!port.isOpen());
    QVERIFY(port.device.lastUpload);
    QCOMPARE(port.device.lastUpload->strings[0], QByteArray("A"));
    // Index 4 is string 5, since delays count from 0.
    QCOMPARE(port.device.lastUpload->delays[4], quint16(70));
}

void TestDeviceEngine::uploadFailures_data()
{
    QTest::addColumn<int>("silentFrom");
    QTest::addColumn<int>("wrongAt");
    QTest::addColumn<int>("failedStep");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("acknowledged");
    QTest::addColumn<int>("status");
    // silentFrom and wrongAt count device answers from 1 and failedStep counts sent bytes from 0,
    // so silentFrom 5 and wrongAt 7 fail at steps 4 and 6. acknowledged is one less than
    // failedStep, or 0 at steps 0 and 1, so the answer to the start byte is not counted.
    QTest::newRow("no answer to 238") << 1 << 0 << 0 << int(UploadStep::Kind::Start) << 0 << int(Status::NoAnswer);
    QTest::newRow("silent at power-on flag")
        << 2 << 0 << 1 << int(UploadStep::Kind::Parameter) << 0 << int(Status::NoAnswer);
    // stream: 238, flag, count 3, A, B, C, ...
    QTest::newRow("silent in string data") << 5 << 0 << 4 << int(UploadStep::Kind::Data) << 3 << int(Status::NoAnswer);
    QTest::newRow("wrong answer to a delay byte")
        << 0 << 7 << 6 << int(UploadStep::Kind::Parameter) << 5 << int(Status::WrongAnswer);
}

void TestDeviceEngine::uploadFailures()
{
    QFETCH(int, silentFrom);
    QFETCH(int, wrongAt);
    QFETCH(int, failedStep);
    QFETCH(int, kind);
    QFETCH(int, acknowledged);
    QFETCH(int, status);
    const DeviceConfig c = threeLetters();
    FakeSerialPort port;
    port.device.faults.silentFrom = silentFrom;
    port.device.faults.wrongAt = wrongAt;
    // A 100 ms time-out keeps the silent rows short.
    DeviceEngine engine(port, 100);
    engine.setCommPort(1);
    int acks = 0;
    connect(&engine, &DeviceEngine::progress, this, [&] { ++acks; });
    const Outcome o = runToEnd(engine, [&] { return engine.startUpload(UploadPlan::plan(c)); });
    QCOMPARE(int(o.status), status);
    QCOMPARE(o.failedStep, failedStep);
    QCOMPARE(int(o.failedKind), kind);
    QCOMPARE(o.acknowledged, acknowledged);
    QCOMPARE(acks, acknowledged);
    // The engine stops at the failing byte, so sent holds steps 0 to failedStep.
    QCOMPARE(port.sent.size(), failedStep + 1); // nothing after the unanswered byte
    // sentByte is the last byte that went out.
    QCOMPARE(o.sentByte, quint8(port.sent.back()));
    QVERIFY(!port.isOpen());
}

void TestDeviceEngine::pulledAdapter()
{
    DeviceConfig c;
    ResetStoredStrings(c);
    FakeSerialPort port;
    // Ten bytes, steps 0 to 9, go out before the port is lost, so step 10 fails; with a 2000 ms
    // time-out the loss must be reported without waiting.
    port.pullAfterSends = 10;
    DeviceEngine engine(port, 2000);
    engine.setCommPort(1);
    QElapsedTimer t;
    t.start();
    const Outcome o = runToEnd(engine, [&] { return engine.startUpload(UploadPlan::plan(c)); });
    QCOMPARE(o.status, Status::PortLost);
    QCOMPARE(o.failedStep, 10);
    QVERIFY(t.elapsed() < 1000); // no need to sit out the time-out
    QVERIFY(!port.isOpen());
}

void TestDeviceEngine::startReturnsAtOnce()
{
    FakeSerialPort port;
    // The device is silent from its first answer, so the engine stays in WaitForReply at step 0.
    port.device.faults.silentFrom = 1;
    DeviceEngine engine(port, 5000);
    engine.setCommPort(1);
    QSignalSpy done(&engine, &DeviceEngine::finished);
    QElapsedTimer t;
    t.start();
    QVERIFY(!engine.startUpload(UploadPlan::plan(threeLetters())));
    QVERIFY(t.elapsed() < 100);
    QVERIFY(engine.isBusy());
    QCOMPARE(engine.state(), State::WaitForReply);
    QCOMPARE(engine.currentStep(), 0);
    QVERIFY(done.isEmpty());
    // Abort ends the 5000 ms wait before the engine goes out of scope.
    engine.abort();
}

void TestDeviceEngine::abortInEveryState_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("state");
    QTest::newRow("firmware check waiting") << int(Operation::FirmwareCheck) << int(State::WaitForReply);
    QTest::newRow("upload waiting") << int(Operation::Upload) << int(State::WaitForReply);
    QTest::newRow("channel pause") << int(Operation::ChannelQuery) << int(State::ChannelPause);
    QTest::newRow("channel read") << int(Operation::ChannelQuery) << int(State::ChannelRead);
    QTest::newRow("reset pause") << int(Operation::FactoryReset) << int(State::ResetPause);
    QTest::newRow("reporting a send failure") << int(Operation::Upload) << int(State::Reporting);
}

void TestDeviceEngine::abortInEveryState()
{
    QFETCH(int, operation);
    QFETCH(int, state);
    FakeSerialPort port;
    // Each setting holds one operation in the state its row names: silence for the upload, no
    // firmware answer, a channel answer 1000 ms late, and failing sends for Reporting.
    port.device.faults.silentFrom = 1;
    port.device.faults.ignoreFirmwareQuery = true;
    port.answerDelayMs = 1000; // the channel answer comes too late
    if (State(state) == State::Reporting)
        port.failSends = true;
    DeviceEngine engine(port, 5000);
    engine.setCommPort(1);
    QSignalSpy done(&engine, &DeviceEngine::finished);
    switch (Operation(operation)) {
    case Operation::FirmwareCheck:
        QVERIFY(!engine.startFirmwareCheck());
        break;
    case Operation::Upload:
        QVERIFY(!engine.startUpload(UploadPlan::plan(threeLetters())));
        break;
    case Operation::ChannelQuery:
        QVERIFY(!engine.startChannelQuery());
        break;
    case Operation::FactoryReset:
        QVERIFY(!engine.startFactoryReset());
        break;
    case Operation::None:
        break;
    }
    // ChannelRead follows the channel pause, so the test waits up to 1000 ms to reach it; the late
    // answer keeps the engine there.
    if (State(state) == State::ChannelRead)
        QTRY_COMPARE_WITH_TIMEOUT(int(engine.state()), state, 1000);
    QCOMPARE(int(engine.state()), state);
    QCOMPARE(int(engine.operation()), operation);
    engine.abort();
    QCOMPARE(done.size(), 1); // at once, before abort returns
    // finished carries the Outcome as its first argument.
    const Outcome o = done.first().first().value<Outcome>();
    QCOMPARE(o.status, Status::Aborted);
    QCOMPARE(int(o.operation), operation);
    QVERIFY(!engine.isBusy());
    QCOMPARE(engine.state(), State::Idle);
    QVERIFY(!port.isOpen());
    const QByteArray sentAtAbort = port.sent;
    QTest::qWait(60); // nothing more goes out, nothing more is told
    QCOMPARE(done.size(), 1);
    QCOMPARE(port.sent, sentAtAbort);
    engine.abort(); // idle: nothing happens
    QCOMPARE(done.size(), 1);
}

void TestDeviceEngine::busyEngineRefusesASecondStart()
{
    FakeSerialPort port;
    port.device.faults.ignoreFirmwareQuery = true;
    DeviceEngine engine(port, 200);
    engine.setCommPort(1);
    QVERIFY(!engine.startFirmwareCheck());
    // A start while busy is refused with error 8005 and sends nothing, so the only byte out is the
    // one the firmware check sends.
    const auto second = engine.startFactoryReset();
    QVERIFY(second);
    QCOMPARE(second->number, 8005);
    QCOMPARE(port.sent, QByteArray("\xfb"));
    engine.abort();
}

// Whoever hears of progress or of an end may abort, start anew or delete the engine; a
// port may fail while a byte goes out. Each operation still ends exactly once.
void TestDeviceEngine::listenersThatReenter_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("abort and start anew on progress") << "restart";
    QTest::newRow("delete the engine on progress") << "delete";
    QTest::newRow("delete the engine when it finishes") << "delete on finish";
    QTest::newRow("port fails inside a send") << "fail inside send";
}

void TestDeviceEngine::listenersThatReenter()
{
    QFETCH(QString, what);
    const DeviceConfig c = threeLetters();
    FakeSerialPort port;
    // Created on the heap so that listeners can delete it; alive turns null when they do.
    auto* engine = new DeviceEngine(port, 200);
    engine->setCommPort(1);
    QPointer<DeviceEngine> alive(engine);
    QList<Outcome> ends;
    connect(engine, &DeviceEngine::finished, this, [&](const Outcome& o) {
        ends << o;
        if (what == QLatin1String("delete on finish"))
            delete engine;
    });
    bool restarted = false;
    connect(engine, &DeviceEngine::progress, this, [&](int acknowledged) {
        // At the second acknowledgement: abort, reset the device model, and start the same upload
        // again from inside the progress signal.
        if (what == QLatin1String("restart") && !restarted && acknowledged == 2) {
            restarted = true;
            engine->abort();
            port.device = DeviceModel {}; // the unit's power cycled, as after any broken upload
            QVERIFY(!engine->startUpload(UploadPlan::plan(c)));
        } else if (what == QLatin1String("delete") && acknowledged == 2) {
            delete engine;
        }
    });
    if (what == QLatin1String("fail inside send")) {
        port.pullAfterSends = 5;
        port.failInsideSend = true;
    }
    QVERIFY(!engine->startUpload(UploadPlan::plan(c)));
    if (what == QLatin1String("delete")) {
        QTRY_VERIFY(!alive);
        QTest::qWait(300);
        QVERIFY(ends.isEmpty()); // a deleted engine tells nothing
        QVERIFY(!port.isOpen());
        return;
    }
    // Waits up to 3000 ms for the engine to be deleted or idle.
    QTRY_VERIFY_WITH_TIMEOUT(!alive || !engine->isBusy(), 3000);
    QTest::qWait(400); // longer than the time-out: a stray timer would report again
    if (what == QLatin1String("restart")) {
        // The aborted run and the restarted one each end once, and the restart delivered the whole
        // string.
        QCOMPARE(ends.size(), 2);
        QCOMPARE(ends[0].status, Status::Aborted);
        QCOMPARE(ends[1].status, Status::Completed);
        QCOMPARE(port.device.lastUpload->strings[0], QByteArray("ABC"));
    } else if (what == QLatin1String("delete on finish")) {
        QCOMPARE(ends.size(), 1);
        QVERIFY(!alive);
    } else {
        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends[0].status, Status::PortLost);
        // Five sends succeed and the sixth fails during the send call itself, so the engine
        // reports PortLost at step 5 and is idle again.
        QCOMPARE(ends[0].failedStep, 5);
        QVERIFY(!engine->isBusy());
        QCOMPARE(engine->state(), State::Idle);
    }
    QVERIFY(!port.isOpen());
    // Deleting a null pointer has no effect, so this line covers the case where a listener already
    // deleted the engine.
    delete alive.data();
}

// Two units programmed side by side in one thread: their answers interleave, each
// engine hears only its own port.
void TestDeviceEngine::twoEnginesInterleave()
{
    DeviceConfig a = threeLetters();
    DeviceConfig b;
    ResetStoredStrings(b);
    b.string(3).AppendToken("z", "z");
    // A delay of 513 is above the range of a single byte.
    b.string(3).Delay = 513;
    FakeSerialPort portA;
    FakeSerialPort portB;
    portA.answerDelayMs = 1;
    // Different answer delays make the answers of the two engines arrive interleaved.
    portB.answerDelayMs = 2;
    DeviceEngine engineA(portA, Timeout);
    DeviceEngine engineB(portB, Timeout);
    engineA.setCommPort(1);
    engineB.setCommPort(2);
    QSignalSpy doneA(&engineA, &DeviceEngine::finished);
    QSignalSpy doneB(&engineB, &DeviceEngine::finished);
    QString order;
    connect(&engineA, &DeviceEngine::progress, this, [&] { order += u'a'; });
    connect(&engineB, &DeviceEngine::progress, this, [&] { order += u'b'; });
    QVERIFY(!engineA.startUpload(UploadPlan::plan(a)));
    QVERIFY(!engineB.startUpload(UploadPlan::plan(b)));
    QTRY_VERIFY_WITH_TIMEOUT(doneA.size() == 1 && doneB.size() == 1, 5000);
    QVERIFY(doneA.first().first().value<Outcome>().ok());
    QVERIFY(doneB.first().first().value<Outcome>().ok());
    QCOMPARE(portA.device.lastUpload->strings[0], QByteArray("ABC"));
    QCOMPARE(portB.device.lastUpload->strings[2], QByteArray("z"));
    QCOMPARE(portB.device.lastUpload->delays[2], quint16(513));
    // Each port received exactly the bytes of its own plan, nothing from the other engine.
    QCOMPARE(portA.sent, UploadPlan::bytes(UploadPlan::plan(a)));
    QCOMPARE(portB.sent, UploadPlan::bytes(UploadPlan::plan(b)));
    // Neither waited for the other to finish.
    const qsizetype firstB = order.indexOf(u'b');
    // order gets one letter per progress signal; a b before the last a shows that B advanced while
    // A was still running.
    const qsizetype lastA = order.lastIndexOf(u'a');
    QVERIFY2(firstB >= 0 && firstB < lastA, qPrintable(order));
}

// One engine's silent device and another's late answer cost the healthy third no time.
void TestDeviceEngine::silentAndLateBesideAHealthyEngine()
{
    const DeviceConfig c = threeLetters();
    FakeSerialPort silent;
    FakeSerialPort late;
    FakeSerialPort healthy;
    // The silent device stops answering at step 3 and fails there after the full Timeout; late
    // answers every byte after 150 ms, within Timeout; healthy answers at once.
    silent.device.faults.silentFrom = 4;
    late.answerDelayMs = 150; // within the time-out, every byte
    DeviceEngine engineSilent(silent, Timeout);
    DeviceEngine engineLate(late, Timeout);
    DeviceEngine engineHealthy(healthy, Timeout);
    engineSilent.setCommPort(1);
    engineLate.setCommPort(2);
    engineHealthy.setCommPort(3);
    QSignalSpy doneSilent(&engineSilent, &DeviceEngine::finished);
    QSignalSpy doneLate(&engineLate, &DeviceEngine::finished);
    QSignalSpy doneHealthy(&engineHealthy, &DeviceEngine::finished);
    QElapsedTimer t;
    t.start();
    QVERIFY(!engineSilent.startUpload(UploadPlan::plan(c)));
    QVERIFY(!engineLate.startFirmwareCheck());
    QVERIFY(!engineHealthy.startUpload(UploadPlan::plan(c)));
    QVERIFY(doneHealthy.wait(2000));
    // The healthy upload ends before one Timeout has passed, while the others are still waiting.
    QVERIFY(t.elapsed() < Timeout);
    QVERIFY(doneHealthy.first().first().value<Outcome>().ok());
    QTRY_COMPARE_WITH_TIMEOUT(doneLate.size(), 1, 2000);
    QVERIFY(doneLate.first().first().value<Outcome>().ok());
    QTRY_COMPARE_WITH_TIMEOUT(doneSilent.size(), 1, 2000);
    const Outcome s = doneSilent.first().first().value<Outcome>();
    QCOMPARE(s.status, Status::NoAnswer);
    QCOMPARE(s.failedStep, 3);
}

QTEST_GUILESS_MAIN(TestDeviceEngine)
#include "tst_deviceengine.moc"
