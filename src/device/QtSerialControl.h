#pragma once

#include "SerialControl.h"

#include <QSerialPort>
#include <functional>

// SerialControl on a real serial port (or a pseudo-terminal).
class QtSerialControl : public SerialControl {
    Q_OBJECT

public:
    // Maps a port number to the device to open; an empty text means no such port.
    using Resolver = std::function<QString(int)>;

    explicit QtSerialControl(Resolver resolver, QObject* parent = nullptr);
    ~QtSerialControl() override;

    std::optional<PortError> open(int commPort, const QString& settings, int inputLen) override;
    void close() override;
    bool isOpen() const override;
    std::optional<PortError> send(const QByteArray& bytes) override;
    QByteArray input() override;
    int inBufferCount() override;
    void discardInput() override;
    void fetchPending() override;
    bool hasFailed() const override { return m_failed; }
    bool startStream(std::vector<SerialPump::Step> steps, int timeoutMs, std::vector<int> marks) override;
    SerialPump::Report stopStream() override;
    void stopStreamAfterAnswer() override;

    // The device the last open() reached for: a link followed to what it names at that
    // moment. Kept after close() so that a result can say which unit it talked to.
    QString openedDevice() const { return m_opened; }
    // What a path names now: the device behind a link, the path itself when it names nothing.
    static QString resolveDevice(const QString& path);

    // What the driver runs the open port in (kept after close(), like openedDevice()).
    NativeSerial::LowLatency lowLatency() const override { return m_lowLatency; }
    // Off: every call through QSerialPort alone, as the portable build does (benchmarks
    // compare the two). A build without the native calls ignores on.
    void setNativeIo(bool native);
    bool nativeIo() const { return m_native; }
    // Off: uploads go byte by byte through the event loop even where the pump could serve
    // them (tests hold the two to the same outcomes; benchmarks compare them).
    void setStreaming(bool on) { m_streaming = on; }
    // The default for every port of the process: on, unless TQ480VNX_SERIAL_PUMP=off (a
    // way back to the event loop's path for a driver that misbehaves, and the benchmarks'
    // comparison).
    static bool streamingByDefault();

    // Exposed for tests: the error a QSerialPort open failure is reported as.
    static PortError classifyOpenError(
        QSerialPort::SerialPortError error, const QString& qtText, const QString& device);

private:
    // Whether the descriptor reports a hang-up or an error now.
    bool lineIsDown();
    void markFailed();
    void streamReport(quint64 serial, const SerialPump::Report& report);
    // The port after the pump let go: failed when the line went, else listened to again.
    SerialPump::Report settleStream(SerialPump::Report r);
    // QSerialPort has no switch of its own for its read notification: while the pump owns
    // the descriptor, a second reader would take answers from under it and wake the event
    // loop for every byte.
    void setReadNotification(bool on);

    Resolver m_resolver;
    QSerialPort m_port;
    QString m_opened;
    QByteArray m_ahead; // taken from the driver by fetchPending(), behind QSerialPort's own buffer
    int m_inputLen = 1;
    bool m_failed = false;
    bool m_native = NativeSerial::Available;
    NativeSerial::LowLatency m_lowLatency = NativeSerial::LowLatency::Unsupported;
    // fetchPending() read the descriptor behind QSerialPort's back: a notification it had
    // pending then reads nothing, which Qt reports as a read error.
    bool m_fetched = false;
    bool m_streaming = streamingByDefault();
    quint64 m_stream = 0; // the pump's id of the exchange running, 0 when none
    quint64 m_streamSerial = 0; // reports of an exchange stopped meanwhile are dropped
};
