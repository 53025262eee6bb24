/*
 * Blocks its caller in a nested event loop until the port hands over a read that is exactly the
 * expected byte, or the timeout fires, the port fails, or abort() is called. Each readyRead drains
 * the buffer, and each chunk replaces the last text. ReplyReceived becomes 1 only when the last
 * chunk kept matches.
 */
#include "ReplyWaiter.h"

#include <QEventLoop>

ReplyWaiter::ReplyWaiter(SerialControl& port, int timeoutMs, QObject* parent)
    : QObject(parent)
    , m_port(port)
    , m_timeoutMs(timeoutMs)
{
    // The default coarse timer may fire up to 5 % early; the time-out is a promise to the device.
    Timer1.setTimerType(Qt::PreciseTimer);
    // WaitForReply() replaces this interval with the time-out; finish() stops the repeating timer.
    Timer1.setInterval(100);
    Timer1.setSingleShot(false);
    connect(&Timer1, &QTimer::timeout, this, &ReplyWaiter::Timer1_Timer);
    connect(&m_port, &SerialControl::readyRead, this, [this] {
        if (m_loop)
            drain();
    });
    connect(&m_port, &SerialControl::failed, this, [this] {
        if (m_loop)
            finish();
    });
}

void ReplyWaiter::finish()
{
    ReplyWaitDone = true;
    Timer1.stop();
    if (m_loop)
        m_loop->quit();
}

void ReplyWaiter::Timer1_Timer()
{
    finish();
}

void ReplyWaiter::abort()
{
    if (m_loop) {
        m_lastText.clear();
        finish();
    }
}

void ReplyWaiter::drain()
{
    // Reads in input() sized chunks; a chunk counts only when it is exactly one byte equal to the
    // expected one.
    while (!ReplyWaitDone && m_port.inBufferCount() > 0) {
        m_lastText = m_port.input();
        if (m_lastText.size() == 1 && quint8(m_lastText[0]) == m_expected)
            finish();
    }
}

void ReplyWaiter::WaitForReply(quint8 expected)
{
    ReplyReceived = 0;
    m_expected = expected;
    m_lastText.clear();
    Timer1.stop();
    Timer1.setInterval(m_timeoutMs);
    ReplyWaitDone = false;
    Timer1.start();

    QEventLoop loop;
    m_loop = &loop;
    drain(); // an answer may already be in
    // A port that has already failed ends the wait at once instead of waiting out the time-out.
    if (m_port.hasFailed())
        finish();
    if (!ReplyWaitDone)
        loop.exec();
    m_loop = nullptr;
    Timer1.stop();
    // After abort() the text is empty, so ReplyReceived stays 0.
    if (m_lastText.size() == 1 && quint8(m_lastText[0]) == expected)
        ReplyReceived = 1;
}
