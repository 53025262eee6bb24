#pragma once

#include "PortError.h"
#include "platform/NativeSerial.h"

#include <QByteArray>
#include <QObject>
#include <optional>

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

Q_SIGNALS:
    void readyRead();
    void failed();
};
