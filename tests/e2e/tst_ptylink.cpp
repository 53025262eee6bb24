#include "EngineRun.h"
#include "PortHolder.h"
#include "SimProcess.h"
#include "device/DeviceEngine.h"
#include "device/DeviceModel.h"
#include "device/PortMap.h"
#include "device/QtSerialControl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <ctime>
#include <QFileInfo>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <QThread>

// The real serial port code against tq480vnx-sim over a pseudo-terminal.
class TestPtyLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exchangesAndUpload();
    void portHeldByAnotherProcess();
    void silentDevice();
    void hungUpLineFailsAtOnce();
    void linkFollowedAtEveryOpen();
};

void TestPtyLink::exchangesAndUpload()
{
    SimProcess sim({ "--channel", "4" });
    QVERIFY(!sim.waitReady().isEmpty());
    const PortMap map = PortMap::build(sim.portFolder(), {});
    QCOMPARE(QFileInfo(map.device(5)).canonicalFilePath(), sim.device());
    QtSerialControl port([&](int n) { return map.device(n); });
    // Every answered byte told: the exchange that goes byte by byte through the event loop.
    port.setStreaming(false);
    DeviceEngine engine(port);
    engine.setCommPort(5);

    QVERIFY(runToEnd(engine, [&] { return engine.startFirmwareCheck(); }).ok());
    const auto channel = runToEnd(engine, [&] { return engine.startChannelQuery(); });
    QVERIFY(channel.ok());
    QCOMPARE(channel.channelDigit, 4);

    DeviceConfig c;
    ResetStoredStrings(c);
    for (int b = 0; b < 255; b += 3) { // every byte value passes unchanged
        const char three[] = { char(b), char(b + 1), char(b + 2) };
        c.string(1).AppendToken("x", QByteArray(three, 3));
    }
    c.string(2).AppendToken("\xff", "\xff");
    c.string(2).Delay = 300;
    c.ShowOnUpload = 2;
    c.CcAltIndex = 0;
    int acks = 0;
    connect(&engine, &DeviceEngine::progress, this, [&] { ++acks; });
    const auto outcome = runToEnd(engine, [&] { return engine.startUpload(UploadPlan::plan(c)); });
    QCOMPARE(outcome.status, DeviceEngine::Outcome::Status::Completed);
    QCOMPARE(acks, UploadPlan::progressMax(c));
    QVERIFY(!port.isOpen());

    DeviceModel::Upload expected;
    expected.strings[0] = c.string(1).bytes();
    expected.strings[1] = "\xff";
    expected.delays[1] = 300;
    expected.showOnUpload = 2;
    QTRY_VERIFY(sim.uploads().contains(DeviceModel::describe(expected)));
    QCOMPARE(runToEnd(engine, [&] { return engine.startChannelQuery(); }).channelDigit, 2);
}

void TestPtyLink::portHeldByAnotherProcess()
{
    SimProcess sim;
    QVERIFY(!sim.waitReady().isEmpty());
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), { "--hold", sim.device() });
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("holding"));

    const PortMap map = PortMap::build(sim.portFolder(), {});
    QtSerialControl port([&](int n) { return map.device(n); });
    const auto error = port.open(5, SerialControl::DefaultSettings, 1);
    QVERIFY(error);
    QCOMPARE(error->number, 8005);
    const auto missing = port.open(9, SerialControl::DefaultSettings, 1);
    QVERIFY(missing);
    QVERIFY(missing->number != 8005);
    holder.kill();
    holder.waitForFinished();
    QVERIFY(!port.open(5, SerialControl::DefaultSettings, 1));
    port.close();
}

void TestPtyLink::silentDevice()
{
    SimProcess sim({ "--no-firmware-answer" });
    QVERIFY(!sim.waitReady().isEmpty());
    const PortMap map = PortMap::build(sim.portFolder(), {});
    QtSerialControl port([&](int n) { return map.device(n); });
    DeviceEngine engine(port, 300);
    engine.setCommPort(5);
    QCOMPARE(runToEnd(engine, [&] { return engine.startFirmwareCheck(); }).status, DeviceEngine::Outcome::Status::NoAnswer);
    QVERIFY(!port.isOpen());
}

// The other end of the line goes away in the middle of an upload (a pty closed, as a
// USB adapter's driver can do too): the wait ends at once, without spinning.
void TestPtyLink::hungUpLineFailsAtOnce()
{
    SimProcess sim({ "--late", "20" });
    QVERIFY(!sim.waitReady().isEmpty());
    const PortMap map = PortMap::build(sim.portFolder(), {});
    QtSerialControl port([&](int n) { return map.device(n); });
    DeviceEngine engine(port, 3000);
    engine.setCommPort(5);
    DeviceConfig c;
    ResetStoredStrings(c);
    QElapsedTimer sinceHangUp;
    std::clock_t cpuAtHangUp = 0;
    QTimer::singleShot(200, [&] {
        sim.process().kill(); // the master side of the pty closes with the process
        sim.process().waitForFinished(2000);
        sinceHangUp.start();
        cpuAtHangUp = std::clock();
    });
    const auto outcome = runToEnd(engine, [&] { return engine.startUpload(UploadPlan::plan(c)); });
    const qint64 wallMs = sinceHangUp.elapsed();
    const double cpuMs = double(std::clock() - cpuAtHangUp) * 1000.0 / CLOCKS_PER_SEC;
    QVERIFY(sinceHangUp.isValid());
    // The window shows the boxes of the unanswered byte for this, as for silence.
    QCOMPARE(outcome.status, DeviceEngine::Outcome::Status::PortLost);
    qInfo("hang-up to end of wait: %lld ms wall, %.1f ms CPU", wallMs, cpuMs);
    QVERIFY2(wallMs < 500, qPrintable(QString::number(wallMs)));
    QVERIFY2(cpuMs < 200, qPrintable(QString::number(cpuMs)));
    QVERIFY(!port.isOpen());
}

// COM5 stays COM5 when the device behind its link changes (an adapter plugged back in
// under a new ttyUSB): the link is followed when the port opens, not when it was probed.
void TestPtyLink::linkFollowedAtEveryOpen()
{
    SimProcess first;
    QVERIFY(!first.waitReady().isEmpty());
    const PortMap map = PortMap::build(first.portFolder(), {});
    QtSerialControl port([&](int n) { return map.device(n); });
    DeviceEngine engine(port, 1000);
    engine.setCommPort(5);
    QVERIFY(runToEnd(engine, [&] { return engine.startFirmwareCheck(); }).ok());

    SimProcess second({ "--no-register" });
    QVERIFY(!second.waitReady().isEmpty());
    first.process().kill();
    first.process().waitForFinished(2000);
    const QString linkPath = first.portFolder() + QStringLiteral("/COM5");
    QFile::remove(linkPath);
    QVERIFY(QFile::link(second.device(), linkPath));
    const auto answer = runToEnd(engine, [&] { return engine.startFirmwareCheck(); });
    QVERIFY(!answer.error);
    QVERIFY(answer.ok());
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (const int held = holdPortIfAsked(argc, argv); held >= 0)
        return held;
    qRegisterMetaType<DeviceEngine::Outcome>();
    TestPtyLink test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ptylink.moc"
