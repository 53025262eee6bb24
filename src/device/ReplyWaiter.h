#pragma once

#include "SerialControl.h"

#include <QTimer>

class QEventLoop;

// Waits for one answer byte of the device. The thread sleeps in the event loop until a
// byte arrives, the port fails or the time-out fires, so timers, repaints and clicks
// keep running meanwhile; nothing polls.
class ReplyWaiter : public QObject {
    Q_OBJECT

public:
    static constexpr int DefaultTimeoutMs = 3000;

    explicit ReplyWaiter(SerialControl& port, int timeoutMs = DefaultTimeoutMs, QObject* parent = nullptr);

    // Leaves 1 in ReplyReceived when the expected byte came within the time-out, else 0.
    // Other bytes are dropped and the wait goes on.
    void WaitForReply(quint8 expected);
    void Timer1_Timer();
    // Ends a running wait at once without a reply.
    void abort();
    bool isWaiting() const { return m_loop != nullptr; }

    int ReplyReceived = 0;
    bool ReplyWaitDone = false;
    QTimer Timer1;

private:
    void drain();
    void finish();

    SerialControl& m_port;
    int m_timeoutMs;
    quint8 m_expected = 0;
    QByteArray m_lastText;
    QEventLoop* m_loop = nullptr;
};
