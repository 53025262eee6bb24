/*
 * Simulates the device one byte at a time. receive() routes each byte by the current state, idle()
 * takes the bytes that begin an exchange, and answer() makes every upload reply and applies the
 * configured faults. An upload walks a fixed sequence of states. It reaches lastUpload only when
 * its channel byte arrives, so an upload cut short keeps the previous record and leaves the model
 * off Idle.
 */
#include "DeviceModel.h"

#include "Protocol.h"

namespace {
constexpr quint8 Ack = Protocol::ParameterAnswer;
constexpr quint8 DataAck = Protocol::DataAnswer;
} // namespace

// Every answered upload byte is counted, silenced ones too. Silence is checked first: with
// silentFrom 3, the start answer (1) and the first ack (2) go out and later answers are empty. A
// wrongAt at or past silentFrom never shows.
QByteArray DeviceModel::answer(quint8 byte)
{
    ++answered;
    if (faults.silentFrom > 0 && answered >= faults.silentFrom)
        return {};
    if (faults.wrongAt > 0 && answered == faults.wrongAt)
        return QByteArray(1, char(faults.wrongByte));
    return QByteArray(1, char(byte));
}

QByteArray DeviceModel::idle(quint8 byte)
{
    switch (byte) {
    case Protocol::FirmwareQuery:
        if (faults.ignoreFirmwareQuery)
            return {};
        // The firmware query bypasses answer(), so it is neither counted nor silenced.
        return QByteArray(1, char(faults.wrongFirmwareAnswer ? faults.wrongByte : Protocol::FirmwareAnswer));
    case Protocol::StartByte:
        // The faults count the answered bytes of each upload from its start byte.
        answered = 0;
        m_pending = Upload {};
        m_state = State::ShowOnPower;
        return answer(Protocol::StartAnswer);
    case quint8(Protocol::ChannelQuery):
        m_state = State::QueryA;
        return {};
    case Protocol::FactoryReset:
        ++factoryResets;
        channelDigit = '3';
        return {};
    default:
        return {};
    }
}

QByteArray DeviceModel::receive(quint8 byte)
{
    switch (m_state) {
    case State::Idle:
        return idle(byte);
    case State::QueryA:
        m_state = State::Idle;
        if (byte == Protocol::ChannelQuerySecond)
            return QByteArray(1, channelDigit);
        // Any byte other than the second query byte is handled as if the model were idle.
        return idle(byte);
    case State::ShowOnPower:
        m_pending.showOnPower = byte;
        m_string = 0;
        m_state = State::Count;
        return answer(Ack);
    case State::Count:
        m_remaining = byte;
        // A count of zero skips Data and goes straight to that string's delay.
        m_state = m_remaining > 0 ? State::Data : State::DelayLo;
        return answer(Ack);
    case State::Data:
        m_pending.strings[size_t(m_string)].append(char(byte));
        if (--m_remaining == 0)
            m_state = State::DelayLo;
        return answer(DataAck);
    case State::DelayLo:
        m_pending.delays[size_t(m_string)] = byte;
        m_state = State::DelayHi;
        return answer(Ack);
    case State::DelayHi:
        // The delay comes low byte first: 0xE8 then 0x03 gives 1000.
        m_pending.delays[size_t(m_string)] |= quint16(byte << 8);
        m_state = ++m_string < 10 ? State::Count : State::ShowOnUpload;
        return answer(Ack);
    case State::ShowOnUpload:
        m_pending.showOnUpload = byte;
        m_state = State::CcOnPower;
        return answer(Ack);
    case State::CcOnPower:
        m_pending.ccOnPower = byte;
        m_state = State::CcOnUpload;
        return answer(Ack);
    case State::CcOnUpload:
        m_pending.ccOnUpload = byte;
        m_state = State::Channel;
        return answer(Ack);
    case State::Channel: {
        m_pending.channel = byte;
        m_state = State::Idle;
        const QByteArray reply = answer(Ack);
        // The reply is made before the upload is recorded, so a fault on this byte still records
        // it. Index 0 to 2 sets the digit to '2' to '4'; 1 gives '3'.
        if (byte <= 2)
            channelDigit = char('2' + byte);
        lastUpload = m_pending;
        ++uploadsCompleted;
        return reply;
    }
    }
    return {};
}

QString DeviceModel::describe(const Upload& u)
{
    QString out;
    for (size_t n = 0; n < u.strings.size(); ++n) {
        // Strings and delays are numbered from 1, and each string's bytes are shown as uppercase
        // hex separated by spaces.
        out += QStringLiteral("string %1: %2\n").arg(n + 1).arg(QString::fromLatin1(u.strings[n].toHex(' ').toUpper()));
        out += QStringLiteral("delay %1: %2\n").arg(n + 1).arg(u.delays[n]);
    }
    out += QStringLiteral("show strings on power-on: %1\n").arg(u.showOnPower);
    out += QStringLiteral("show strings on upload: %1\n").arg(u.showOnUpload);
    out += QStringLiteral("cc streaming on power-on: %1\n").arg(u.ccOnPower);
    out += QStringLiteral("cc streaming on upload: %1\n").arg(u.ccOnUpload);
    // The channel as the window names it, with the index the upload sent.
    const QString channel = u.channel <= 2 ? QStringLiteral("CC%1 (%2)").arg(u.channel + 2).arg(u.channel)
                                           : QStringLiteral("unknown (%1)").arg(u.channel);
    out += QStringLiteral("channel: %1\n").arg(channel);
    return out;
}
