#pragma once

#include "PortError.h"
#include "platform/NativeSerial.h"
#include "platform/SerialPump.h"

#include <QByteArray>
#include <QObject>
#include <optional>
#include <vector>

// The serial port as the device exchanges use it. Implemented on QSerialPort for the
// program and by an in-process fake device for the tests.
class SerialControl : public QObject {
    Q_OBJECT

public:
    static inline const QString DefaultSettings = QStringLiteral("9600,n,8,1");

    using QObject::QObject;

    // Opens port number commPort (1 = COM1) with settings such as "9600,n,8,1"; input()
    // then takes at most inputLen bytes.
    virtual std::optional<PortError> open(int commPort, const QString& settings, int inputLen) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Sends the bytes, one byte per character. Every failure comes back as the error;
    // when the device itself went away, hasFailed() says so as well.
    virtual std::optional<PortError> send(const QByteArray& bytes) = 0;
    // Takes up to inputLen received bytes; empty when nothing has arrived.
    virtual QByteArray input() = 0;
    virtual int inBufferCount() = 0;
    // Throws away whatever has been received and not yet taken.
    virtual void discardInput() = 0;
    // Takes into the receive buffer what the driver holds and the event loop has not
    // delivered yet, without waiting and without readyRead(): the last look before a wait
    // ends with no answer, when several ports share one busy thread.
    virtual void fetchPending() = 0;
    // The device went away while open (an adapter pulled out); cleared by close().
    virtual bool hasFailed() const = 0;
    // Whether the driver passes received bytes on at once (asked for at every open); the
    // last open's answer, kept after close().
    virtual NativeSerial::LowLatency lowLatency() const { return NativeSerial::LowLatency::Unsupported; }

    // A lock-step exchange served away from the event loop (see SerialPump), where this
    // port can: false when it cannot, and the caller goes byte by byte. While it runs
    // nothing arrives through readyRead(); streamProgress() tells the answered steps at
    // each of marks and a few times a second, streamEnded() its end, once.
    virtual bool startStream(std::vector<SerialPump::Step> /*steps*/, int /*timeoutMs*/, std::vector<int> /*marks*/)
    {
        return false;
    }
    // Ends the exchange at once: its end when it had ended unheard, else where it was.
    // Nothing more is heard of it.
    virtual SerialPump::Report stopStream() { return {}; }
    // Ends it once the byte already out is answered (or its wait runs out).
    virtual void stopStreamAfterAnswer() { }

Q_SIGNALS:
    void readyRead();
    void failed();
    void streamProgress(int answered);
    // WriteFailed's why names the device; Lost, or a device gone, has failed the port.
    void streamEnded(const SerialPump::Report& end);
};
