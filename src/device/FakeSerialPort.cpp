/*
 * An in-process SerialControl for tests that records every open, byte sent and close in log, sent
 * and openAttempts, feeds each sent byte to the device model and queues any reply with a due time
 * taken from a running clock. Replies move from the pending queue into the receive buffer when a
 * timer fires after answerDelayMs, or when input(), inBufferCount() or discardInput() look. With
 * undelivered set, only fetchPending() moves them. A configured pull marks the port failed after a
 * number of bytes and reports failed() either during the send or from the event loop.
 */
#include "FakeSerialPort.h"

#include <QTimer>

FakeSerialPort::FakeSerialPort(QObject* parent)
    : SerialControl(parent)
{
    m_clock.start();
}

std::optional<PortError> FakeSerialPort::open(int commPort, const QString& settings, int inputLen)
{
    // Counted before any check, so refused opens are counted too.
    ++openAttempts[commPort];
    // The checks run in a fixed order: a port in both deniedPorts and heldPorts reports
    // AccessDenied, and an already open port beats every list.
    if (m_open)
        return PortError { PortError::PortAlreadyOpen, QStringLiteral("Port already open") };
    if (deniedPorts.contains(commPort))
        return PortError { PortError::AccessDenied, QStringLiteral("Permission denied opening COM%1").arg(commPort) };
    if (absentPorts.contains(commPort) || commPort < 1)
        return PortError { PortError::InvalidPort, QStringLiteral("Invalid port number: COM%1").arg(commPort) };
    if (heldPorts.contains(commPort))
        return PortError { PortError::PortAlreadyOpen, QStringLiteral("Port already open") };
    log << QStringLiteral("open %1 %2 %3").arg(commPort).arg(settings).arg(inputLen);
    m_open = true;
    m_failed = false;
    m_inputLen = inputLen;
    openPort = commPort;
    return std::nullopt;
}

void FakeSerialPort::close()
{
    if (m_open)
        log << QStringLiteral("close");
    m_open = false;
    m_failed = false;
    m_sends = 0; // an adapter plugged back in works until it is pulled again
    // Replies still queued are dropped, so a timer that fires after close() finds nothing to
    // deliver.
    m_pending.clear();
    m_buffer.clear();
}

std::optional<PortError> FakeSerialPort::send(const QByteArray& bytes)
{
    if (!m_open || failSends)
        return PortError { PortError::PortNotOpen, QStringLiteral("Port not open") };
    // Bytes sent after a pull are still recorded and logged, but the device model never sees them.
    for (char c : bytes) {
        sent.append(c);
        log << QStringLiteral("send ") + QString::number(quint8(c), 16).rightJustified(2, u'0').toUpper();
        if (m_failed)
            continue;
        // With pullAfterSends = 2, bytes one and two are answered and the third fails the port; 0
        // fails it on the first byte.
        if (pullAfterSends >= 0 && ++m_sends > pullAfterSends) {
            m_failed = true;
            if (failInsideSend) {
                Q_EMIT failed();
                continue;
            }
            // The check is made again when the timer runs, so a close() in between suppresses
            // failed().
            QTimer::singleShot(0, this, [this] {
                if (m_failed)
                    Q_EMIT failed();
            });
            continue;
        }
        const QByteArray reply = device.receive(quint8(c));
        if (reply.isEmpty())
            continue;
        // With a fixed answerDelayMs the entries are in due order, so deliverDue() can stop at the
        // first one that is not yet due.
        m_pending.append({ m_clock.elapsed() + answerDelayMs, reply });
        // One timer per reply; a timer whose reply a read already took moves nothing and emits
        // nothing.
        if (!undelivered)
            QTimer::singleShot(answerDelayMs, Qt::PreciseTimer, this, [this] { deliverDue(true); });
    }
    return std::nullopt;
}

void FakeSerialPort::deliverDue(bool notify)
{
    const qint64 now = m_clock.elapsed();
    bool moved = false;
    while (!m_pending.isEmpty() && m_pending.first().due <= now) {
        m_buffer += m_pending.takeFirst().bytes;
        moved = true;
    }
    if (moved && notify && m_open)
        Q_EMIT readyRead();
}

QByteArray FakeSerialPort::input()
{
    if (!undelivered)
        deliverDue(false);
    // Hands out at most m_inputLen bytes: with 1 and three bytes buffered, one is returned and two
    // stay.
    const QByteArray out = m_buffer.left(m_inputLen);
    m_buffer.remove(0, out.size());
    return out;
}

int FakeSerialPort::inBufferCount()
{
    if (!undelivered)
        deliverDue(false);
    return int(m_buffer.size());
}

void FakeSerialPort::discardInput()
{
    if (!undelivered)
        deliverDue(false);
    m_buffer.clear();
}
