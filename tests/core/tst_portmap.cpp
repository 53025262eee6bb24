/*
 * Checks how PortMap::build numbers serial ports 1 to PortMap::MaxPort from two sources. Links
 * named COMn in a port folder claim number n. The system's port list fills the numbers left free,
 * in an order that depends on the system. Each test builds a map from a temporary folder and a
 * hand-written port list, then reads it back through device(n) and description(n). The last test
 * gives QtSerialControl::classifyOpenError a Qt error code with its text and checks the error
 * number it picks.
 */
#include "device/PortMap.h"
#include "device/QtSerialControl.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestPortMap : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linksClaimTheirNumbers();
    void systemPortOrder();
    void eachSystemsNames_data();
    void eachSystemsNames();
    void openErrors_data();
    void openErrors();
};

void TestPortMap::linksClaimTheirNumbers()
{
    QTemporaryDir dir;
    QVERIFY(QFile::link("/dev/null", dir.filePath("COM3")));
    QVERIFY(QFile::link(dir.filePath("missing"), dir.filePath("COM16")));
    // COM16 is claimed below, so the top number here is 16; COM17 and the plain file notes.txt
    // claim nothing.
    QVERIFY(QFile::link("/dev/null", dir.filePath("COM17"))); // out of range: ignored
    QFile(dir.filePath("notes.txt")).open(QIODevice::WriteOnly);
    const PortMap map
        = PortMap::build(dir.path(), { { "/dev/ttyS0", "" }, { "/dev/ttyS1", "" }, { "/dev/ttyS2", "" } });
    QCOMPARE(map.device(1), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(map.device(2), QStringLiteral("/dev/ttyS1"));
    // The link's own path is returned, not its target, so the target is resolved again each time
    // the port is opened.
    QCOMPARE(map.device(3), dir.filePath("COM3")); // followed at every open
    QCOMPARE(QFileInfo(map.device(3)).canonicalFilePath(), QStringLiteral("/dev/null"));
    // The three system ports fill the free numbers in turn: ttyS0 takes 1 and ttyS1 takes 2; 3 is
    // held by the link, so ttyS2 takes 4.
    QCOMPARE(map.device(4), QStringLiteral("/dev/ttyS2"));
    QCOMPARE(map.device(16), dir.filePath("COM16")); // a dangling link still claims its number
    QVERIFY(map.device(5).isEmpty());
    QVERIFY(map.device(17).isEmpty());
    QVERIFY(map.description(3).contains(QStringLiteral("COM3")));
}

void TestPortMap::systemPortOrder()
{
    QTemporaryDir dir;
    const PortMap map = PortMap::build(dir.path(),
        { { "/dev/ttyACM0", "Arduino" }, { "/dev/ttyUSB10", "" }, { "/dev/ttyUSB2", "FT232R USB UART" },
            { "/dev/ttyS1", "" }, { "/dev/rfcomm0", "" }, { "/dev/ttyS0", "" } });
    QStringList got;
    // Six ports fill 1 to 6; number 7 is read to show that a number nobody filled maps to an empty
    // string.
    for (int n = 1; n <= 7; ++n)
        got << map.device(n);
    // Ports are grouped by kind first (ttyS, ttyUSB, ttyACM, rfcomm), then by trailing number
    // within a kind, so ttyUSB2 comes before ttyUSB10 although it sorts after it as text.
    QCOMPARE(got,
        QStringList(
            { "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyACM0", "/dev/rfcomm0", "" }));
    // The system port's description is carried into the description of the number it was given.
    QVERIFY(map.description(3).contains(QStringLiteral("FT232R")));
}

// The mapping is pure: each system's names are mapped here as they would be there.
// "@COMn" stands for the link COMn in the port folder.
void TestPortMap::eachSystemsNames_data()
{
    using S = PortMap::System;
    QTest::addColumn<int>("system");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QStringList>("expected"); // COM1, COM2, ...; the rest empty
    QTest::newRow("Linux") << int(S::Linux) << QStringList() << QStringList { "/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyACM1" }
                           << QStringList { "/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM1" };
    QTest::newRow("Linux, a link claims COM2") << int(S::Linux) << QStringList { "COM2" }
                                               << QStringList { "/dev/ttyS1", "/dev/ttyS0" }
                                               << QStringList { "/dev/ttyS0", "@COM2", "/dev/ttyS1" };
    QTest::newRow("Windows: the system's own numbers")
        << int(S::Windows) << QStringList { "COM2" }
        << QStringList { "COM3", "COM1", "COM17", "\\\\.\\COM10", "COM0", "com5", "LPT1" }
        << QStringList { "COM1", "", "COM3", "", "COM5", "", "", "", "", "COM10" };
    // Only the cu. devices are mapped and the tty. names are dropped; the two USB adapters take
    // numbers before the Bluetooth port.
    QTest::newRow("macOS: callout devices, adapters first")
        << int(S::MacOS) << QStringList()
        << QStringList { "/dev/tty.usbserial-A1", "/dev/cu.Bluetooth-Incoming-Port", "/dev/cu.usbmodem14101",
               "/dev/cu.usbserial-A1", "/dev/tty.Bluetooth-Incoming-Port" }
        << QStringList { "/dev/cu.usbserial-A1", "/dev/cu.usbmodem14101", "/dev/cu.Bluetooth-Incoming-Port" };
    QTest::newRow("macOS, a link claims COM1") << int(S::MacOS) << QStringList { "COM1" }
                                               << QStringList { "/dev/cu.usbserial-FT1" }
                                               << QStringList { "@COM1", "/dev/cu.usbserial-FT1" };
}

void TestPortMap::eachSystemsNames()
{
    QFETCH(int, system);
    QFETCH(QStringList, links);
    QFETCH(QStringList, ports);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    for (const QString& link : links)
        QVERIFY(QFile::link("/dev/null", dir.filePath(link)));
    QList<PortMap::SystemPort> systemPorts;
    for (const QString& p : ports)
        systemPorts.append({ p, QString() });
    const PortMap map = PortMap::build(dir.path(), systemPorts, PortMap::System(system));
    // Every number up to MaxPort is compared. expected.value returns an empty string past the end
    // of the list, which is how a row's unlisted numbers are checked to be empty.
    for (int n = 1; n <= PortMap::MaxPort; ++n) {
        QString want = expected.value(n - 1);
        if (want.startsWith(u'@'))
            want = dir.filePath(want.mid(1));
        QCOMPARE(map.device(n), want);
    }
}

void TestPortMap::openErrors_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    // The same Qt error code gives different numbers depending on its text, so the text is what
    // tells these rows apart.
    QTest::newRow("lock held") << int(QSerialPort::PermissionError) << "Permission error while locking the device"
                               << 8005;
    QTest::newRow("busy") << int(QSerialPort::PermissionError) << "Device or resource busy" << 8005;
    QTest::newRow("denied") << int(QSerialPort::PermissionError) << "Permission denied" << 8010;
    QTest::newRow("missing") << int(QSerialPort::DeviceNotFoundError) << "No such file or directory" << 8002;
}

void TestPortMap::openErrors()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    QFETCH(int, number);
    const PortError e = QtSerialControl::classifyOpenError(QSerialPort::SerialPortError(error), text, "/dev/ttyUSB0");
    QCOMPARE(e.number, number);
    // Only the permission-denied case is expected to name the dialout group in its description.
    if (number == 8010)
        QVERIFY(e.description.contains(QStringLiteral("dialout")));
}

QTEST_GUILESS_MAIN(TestPortMap)
#include "tst_portmap.moc"
