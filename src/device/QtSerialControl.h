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

    std::optional<PortError> open(int commPort, const QString& settings, int inputLen) override;
    void close() override;
    bool isOpen() const override;
    std::optional<PortError> send(const QByteArray& bytes) override;
    QByteArray input() override;
    int inBufferCount() override;
    void discardInput() override;
    void fetchPending() override;
    bool hasFailed() const override { return m_failed; }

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

    // Exposed for tests: the error a QSerialPort open failure is reported as.
    static PortError classifyOpenError(
        QSerialPort::SerialPortError error, const QString& qtText, const QString& device);

private:
    // Whether the descriptor reports a hang-up or an error now.
    bool lineIsDown();
    void markFailed();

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
};
