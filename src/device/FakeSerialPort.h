#pragma once

#include "DeviceModel.h"
#include "SerialControl.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

// An in-process serial port with the device model behind it, for tests: answers arrive
// through the event loop after answerDelayMs, like bytes from a real line.
class FakeSerialPort : public SerialControl {
    Q_OBJECT

public:
    explicit FakeSerialPort(QObject* parent = nullptr);

    std::optional<PortError> open(int commPort, const QString& settings, int inputLen) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    std::optional<PortError> send(const QByteArray& bytes) override;
    QByteArray input() override;
    int inBufferCount() override;
    void discardInput() override;
    void fetchPending() override { deliverDue(false); }
    bool hasFailed() const override { return m_failed; }
    NativeSerial::LowLatency lowLatency() const override { return lowLatencyMode; }

    // Bytes that sit in the receive buffer as if they had come earlier.
    void injectIncoming(const QByteArray& bytes) { m_buffer += bytes; }

    DeviceModel device;
    int answerDelayMs = 0;
    QSet<int> heldPorts; // open fails with 8005
    QSet<int> absentPorts; // open fails as no such device
    QSet<int> deniedPorts; // open fails with "Permission denied"
    int pullAfterSends = -1; // the adapter goes away after this many bytes sent since the port was opened
    bool failSends = false; // every send fails as on a port that is not open
    bool failInsideSend = false; // a pull reports failed() while the byte is being sent
    NativeSerial::LowLatency lowLatencyMode = NativeSerial::LowLatency::Unsupported; // what every open reports
    // The event loop never gets round to delivering answers (a thread busy with many
    // ports): they sit in the "driver" until fetchPending() takes them.
    bool undelivered = false;

    QByteArray sent; // every byte sent, across exchanges
    QStringList log; // "open 3 9600,n,8,1", "send FB", "close"
    int openPort = 0;
    QMap<int, int> openAttempts; // by port number, failed ones included

private:
    void deliverDue(bool notify);

    struct Pending {
        qint64 due;
        QByteArray bytes;
    };
    QList<Pending> m_pending;
    QByteArray m_buffer;
    QElapsedTimer m_clock;
    bool m_open = false;
    bool m_failed = false;
    int m_inputLen = 1;
    int m_sends = 0;
};
