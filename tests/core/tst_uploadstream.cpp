#include "EngineRun.h"
#include "PtyUnit.h"
#include "device/DeviceEngine.h"
#include "device/QtSerialControl.h"
#include "device/UploadPlan.h"
#include "model/DeviceConfig.h"

#include <QSignalSpy>
#include <QTest>

using Status = DeviceEngine::Outcome::Status;

namespace {

DeviceConfig sampleConfig()
{
    DeviceConfig c;
    ResetStoredStrings(c);
    for (int s = 1; s <= 3; ++s) {
        for (int b = 0; b < 20; ++b)
            c.string(s).AppendToken("x", QByteArray(1, char('A' + b)));
        c.string(s).Delay = 100 * s;
    }
    c.ShowOnUpload = 1;
    return c;
}

// An upload's exchange on a real pseudo-terminal, served by the pump or byte by byte
// through the event loop, with the unit in this process.
struct Bench {
    explicit Bench(bool streaming, int timeoutMs = 1000)
        : port([this](int) { return unit.path(); })
        , engine(port, timeoutMs)
    {
        port.setStreaming(streaming);
        engine.setCommPort(1);
        QObject::connect(&engine, &DeviceEngine::progress, &engine, [this](int acknowledged, int total) {
            told << acknowledged;
            QCOMPARE(total, UploadPlan::progressMax(config));
        });
    }
    DeviceEngine::Outcome upload()
    {
        return runToEnd(engine, [&] { return startUpload(); });
    }
    // Starts the upload; the port's error, if any, for the test's message.
    QString start()
    {
        const auto error = startUpload();
        return error ? error->description : QString();
    }
    // Pseudo-terminal numbers are reused at once, and a test running beside this one may
    // have closed the same number a moment ago and not yet removed its port lock file:
    // the open is then refused as "Port already open" for a few milliseconds.
    std::optional<PortError> startUpload()
    {
        std::optional<PortError> error;
        for (int attempt = 0; attempt < 5; ++attempt) {
            error = engine.startUpload(UploadPlan::plan(config));
            if (!error || error->number != PortError::PortAlreadyOpen)
                break;
            QTest::qWait(100);
        }
        return error;
    }

    DeviceConfig config = sampleConfig();
    PtyUnit unit;
    QtSerialControl port;
    DeviceEngine engine;
    QList<int> told;
};

void bothPaths()
{
    QTest::addColumn<bool>("streaming");
    QTest::newRow("byte by byte") << false;
    QTest::newRow("pump") << true;
}

} // namespace

// The pump and the byte-by-byte path must end every upload the same way: what the unit
// got, where it stopped and why, field by field.
class TestUploadStream : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameEndBothWays_data();
    void sameEndBothWays();
    void abortEndsAtOnce_data();
    void abortEndsAtOnce();
    void abortAfterAnswerWaitsForIt_data();
    void abortAfterAnswerWaitsForIt();
    void partStartsToldAtOnce();
};

void TestUploadStream::sameEndBothWays_data()
{
    QTest::addColumn<int>("silentFrom");
    QTest::addColumn<int>("wrongAt");
    QTest::addColumn<int>("hangUpAfter");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("failedStep");

    QTest::newRow("complete") << 0 << 0 << -1 << int(Status::Completed) << -1;
    QTest::newRow("no answer to the start byte") << 1 << 0 << -1 << int(Status::NoAnswer) << 0;
    QTest::newRow("silent from byte 40") << 40 << 0 << -1 << int(Status::NoAnswer) << 39;
    QTest::newRow("wrong answer to byte 7") << 0 << 7 << -1 << int(Status::WrongAnswer) << 6;
    QTest::newRow("cable cut at byte 30") << 0 << 0 << 30 << int(Status::PortLost) << 29;
}

void TestUploadStream::sameEndBothWays()
{
    QFETCH(int, silentFrom);
    QFETCH(int, wrongAt);
    QFETCH(int, hangUpAfter);
    QFETCH(int, status);
    QFETCH(int, failedStep);

    DeviceEngine::Outcome ends[2];
    std::optional<DeviceModel::Upload> got[2];
    for (const bool streaming : { false, true }) {
        Bench b(streaming);
        DeviceModel::Faults faults;
        faults.silentFrom = silentFrom;
        faults.wrongAt = wrongAt;
        b.unit.replace(faults);
        b.unit.hangUpAfter = hangUpAfter;
        const DeviceEngine::Outcome o = b.upload();
        QVERIFY2(int(o.status) == status, qPrintable(o.error ? o.error->description : QString::number(int(o.status))));
        QCOMPARE(o.failedStep, failedStep);
        QVERIFY(!b.port.isOpen());
        // The last count is told before the end, whichever way the bytes went.
        QCOMPARE(b.told.isEmpty() ? 0 : b.told.last(), o.acknowledged);
        QVERIFY(std::is_sorted(b.told.begin(), b.told.end()));
        ends[streaming] = o;
        got[streaming] = b.unit.model.lastUpload;
    }
    const DeviceEngine::Outcome &bytewise = ends[0], &pumped = ends[1];
    QCOMPARE(pumped.failedKind, bytewise.failedKind);
    QCOMPARE(pumped.sentByte, bytewise.sentByte);
    QCOMPARE(pumped.expected, bytewise.expected);
    QCOMPARE(pumped.received, bytewise.received);
    QCOMPARE(pumped.acknowledged, bytewise.acknowledged);
    QCOMPARE(pumped.total, bytewise.total);
    QCOMPARE(pumped.error.has_value(), bytewise.error.has_value());
    QCOMPARE(got[1].has_value(), got[0].has_value());
    if (status == int(Status::Completed))
        QCOMPARE(pumped.acknowledged, UploadPlan::progressMax(sampleConfig()));
    if (wrongAt)
        QCOMPARE(pumped.received, std::optional<quint8>(0x15));
}

void TestUploadStream::abortEndsAtOnce_data()
{
    bothPaths();
}

void TestUploadStream::abortEndsAtOnce()
{
    QFETCH(bool, streaming);
    Bench b(streaming);
    // The unit keeps the tenth byte's answer: with instant answers the upload would
    // otherwise be over before anyone could stop it.
    b.unit.beforeAnswer = [&](int answered) {
        if (answered == 10)
            b.unit.holdNext = true;
    };
    QSignalSpy ended(&b.engine, &DeviceEngine::finished);
    QCOMPARE(b.start(), QString());
    QTRY_VERIFY(!b.unit.held.isEmpty());
    b.engine.abort();
    QCOMPARE(ended.size(), 1);
    const auto o = ended.first().first().value<DeviceEngine::Outcome>();
    QCOMPARE(o.status, Status::Aborted);
    QCOMPARE(o.failedStep, 9);
    QCOMPARE(o.acknowledged, o.failedStep - 1);
    QVERIFY(!b.port.isOpen());
    QVERIFY(!b.engine.isBusy());
    // Nothing of the stopped exchange is heard afterwards, and nothing goes out past the
    // byte that was waiting for its answer (the unit may still be reading that one).
    const int told = int(b.told.size());
    QTest::qWait(100);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(int(b.told.size()), told);
    QVERIFY2(b.unit.received <= o.failedStep + 1, qPrintable(QString::number(b.unit.received)));
    // The port is free for the next operation at once.
    b.unit.replace();
    QVERIFY(runToEnd(b.engine, [&] { return b.engine.startFirmwareCheck(); }).ok());
}

void TestUploadStream::abortAfterAnswerWaitsForIt_data()
{
    bothPaths();
}

void TestUploadStream::abortAfterAnswerWaitsForIt()
{
    QFETCH(bool, streaming);
    Bench b(streaming, 3000);
    QSignalSpy ended(&b.engine, &DeviceEngine::finished);
    b.unit.beforeAnswer = [&](int answered) {
        if (answered == 20)
            b.unit.holdNext = true;
    };
    QCOMPARE(b.start(), QString());
    QTRY_VERIFY(!b.unit.held.isEmpty());
    const int heldStep = b.unit.received - 1;
    b.engine.abortAfterAnswer();
    QTest::qWait(50);
    QVERIFY(ended.isEmpty()); // the byte out is still waited for
    b.unit.release();
    QTRY_COMPARE(ended.size(), 1);
    const auto o = ended.first().first().value<DeviceEngine::Outcome>();
    QCOMPARE(o.status, Status::Aborted);
    QCOMPARE(o.failedStep, heldStep + 1);
    QCOMPARE(o.acknowledged, heldStep);
    // Named by the byte answered last, as the record writes it.
    const UploadStep held = UploadPlan::plan(b.config)[size_t(heldStep)];
    QCOMPARE(o.sentByte, held.byte);
    QCOMPARE(o.expected, held.answer);
    QCOMPARE(b.unit.received, heldStep + 1);
}

void TestUploadStream::partStartsToldAtOnce()
{
    // Where the part under way changes, the count is told even when the answers come
    // faster than the pump tells progress otherwise.
    Bench b(true);
    const std::vector<int> starts { 2, 23, 47 };
    b.engine.setProgressMarks(starts);
    QVERIFY(b.upload().ok());
    for (const int step : starts)
        QVERIFY2(b.told.contains(step - 1), qPrintable(QStringLiteral("step %1").arg(step)));
    QCOMPARE(b.told.last(), UploadPlan::progressMax(b.config));
}

QTEST_GUILESS_MAIN(TestUploadStream)
#include "tst_uploadstream.moc"
