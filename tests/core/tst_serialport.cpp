#include "device/QtSerialControl.h"

#include <QTest>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// The serial seam on a pseudo-terminal: a port whose driver has no latency setting.
class TestSerialPort : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void lowLatencyRefusedChangesNothing_data();
    void lowLatencyRefusedChangesNothing();

private:
    int m_master = -1;
    QString m_slave;
};

void TestSerialPort::init()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(m_master >= 0);
    QCOMPARE(::grantpt(m_master), 0);
    QCOMPARE(::unlockpt(m_master), 0);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slave = QString::fromLocal8Bit(::ptsname(m_master));
}

void TestSerialPort::cleanup()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

void TestSerialPort::lowLatencyRefusedChangesNothing_data()
{
    QTest::addColumn<bool>("native");
    QTest::newRow("driver calls of its own") << true;
    QTest::newRow("QSerialPort alone, as the portable build") << false;
}

// A pty refuses the low-latency request: the port opens as it would without the request,
// with the same line settings, says it has no latency setting, and carries bytes both ways.
void TestSerialPort::lowLatencyRefusedChangesNothing()
{
    QFETCH(bool, native);
    // The line as QSerialPort alone sets it up, without any request of ours.
    termios plain {};
    {
        QSerialPort port(m_slave);
        port.setBaudRate(9600);
        QVERIFY(port.open(QIODevice::ReadWrite));
        QCOMPARE(::tcgetattr(m_master, &plain), 0);
    }
    QtSerialControl control([this](int) { return m_slave; });
    control.setNativeIo(native);
    QVERIFY(!control.open(1, SerialControl::DefaultSettings, 1));
    QCOMPARE(control.lowLatency(), NativeSerial::LowLatency::Unsupported);
    termios now {};
    QCOMPARE(::tcgetattr(m_master, &now), 0);
    QCOMPARE(now.c_iflag, plain.c_iflag);
    QCOMPARE(now.c_oflag, plain.c_oflag);
    QCOMPARE(now.c_cflag, plain.c_cflag);
    QCOMPARE(now.c_lflag, plain.c_lflag);
    QCOMPARE(::cfgetospeed(&now), ::cfgetospeed(&plain));

    QVERIFY(!control.send(QByteArray("\xfb", 1)));
    char got = 0;
    ssize_t n = -1;
    for (int i = 0; i < 500 && (n = ::read(m_master, &got, 1)) != 1; ++i)
        QTest::qWait(10);
    QCOMPARE(n, ssize_t(1));
    QCOMPARE(quint8(got), quint8(0xfb));
    QCOMPARE(::write(m_master, "\x06", 1), ssize_t(1));
    QTRY_COMPARE_WITH_TIMEOUT(control.inBufferCount(), 1, 5000);
    QCOMPARE(control.input(), QByteArray("\x06"));
    control.close();
    QVERIFY(!control.isOpen());
}

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"
