#pragma once

#include "device/DeviceModel.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// One unit played in this process on a pseudo-terminal, on the shared device model: it can
// be taken off its cable and replaced by a new one at any moment, and can hold back the
// answer to one byte until released.
class PtyUnit {
public:
    PtyUnit()
    {
        char name[256] = {};
        termios raw {};
        cfmakeraw(&raw);
        ::openpty(&m_master, &m_slave, name, &raw, nullptr);
        m_path = QString::fromLocal8Bit(name);
        m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
            unsigned char buf[256];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            received += int(std::max<ssize_t>(n, 0));
            for (ssize_t i = 0; i < n && onCable; ++i) {
                if (received - n + i + 1 == hangUpAfter) {
                    hangUp();
                    return;
                }
                const QByteArray answer = model.receive(buf[i]);
                if (answer.isEmpty())
                    continue;
                if (beforeAnswer)
                    beforeAnswer(model.answered);
                if (holdNext) {
                    held = answer;
                    holdNext = false;
                    continue;
                }
                send(answer);
            }
        });
    }
    ~PtyUnit()
    {
        m_notifier.reset();
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }
    PtyUnit(const PtyUnit&) = delete;
    PtyUnit& operator=(const PtyUnit&) = delete;

    QString path() const { return m_path; }
    // A new unit on the cable, with these faults.
    void replace(DeviceModel::Faults faults = {})
    {
        model = DeviceModel {};
        model.faults = faults;
        onCable = true;
    }
    // The cable is cut: the other end reads a hang-up from now on.
    void hangUp()
    {
        if (m_master < 0)
            return;
        // Often called from the notifier's own signal: it goes once that has returned.
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
        ::close(m_master);
        m_master = -1;
        ::close(m_slave);
        m_slave = -1;
    }
    // Sends the answer held back.
    void release()
    {
        send(held);
        held.clear();
    }

    DeviceModel model;
    bool onCable = true;
    bool holdNext = false; // hold back the next answer until release()
    QByteArray held;
    int received = 0; // bytes the station sent, on the cable or not
    // Called before each answer goes out, with the upload's answered count (the start byte
    // is 1): a test acts at an exact byte of the upload, however seldom progress is told.
    std::function<void(int answered)> beforeAnswer;
    int hangUpAfter = -1; // the cable is cut as this byte (1-based) arrives, unanswered

private:
    void send(const QByteArray& bytes)
    {
        [[maybe_unused]] const ssize_t w = ::write(m_master, bytes.constData(), size_t(bytes.size()));
    }

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
