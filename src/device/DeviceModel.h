#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

// The TQ-480-VNX as seen from its serial port: a byte goes in, the answer bytes (or
// none) come out. Serves the tests in-process and the simulator on a pseudo-terminal.
class DeviceModel {
public:
    struct Faults {
        // Counted per upload: the start byte is 1. The firmware and channel queries are
        // answered regardless (see ignoreFirmwareQuery).
        int silentFrom = 0; // no answer from the k-th answered byte on (1-based; 0 = never)
        int wrongAt = 0; // the k-th answer is wrongByte instead
        quint8 wrongByte = 0x15;
        bool ignoreFirmwareQuery = false;
        bool wrongFirmwareAnswer = false; // wrongByte instead of 1
    };

    struct Upload {
        std::array<QByteArray, 10> strings;
        std::array<quint16, 10> delays {};
        quint8 showOnPower = 0;
        quint8 showOnUpload = 0;
        quint8 ccOnPower = 0;
        quint8 ccOnUpload = 0;
        quint8 channel = 0;
        bool operator==(const Upload&) const = default;
    };

    QByteArray receive(quint8 byte);
    bool isIdle() const { return m_state == State::Idle; }

    // Plain text of an upload: each string's bytes in hex with its delay, the flags, the channel.
    static QString describe(const Upload& upload);

    char channelDigit = '3';
    Faults faults;
    std::optional<Upload> lastUpload;
    int uploadsCompleted = 0;
    int factoryResets = 0;
    int answered = 0; // answered bytes of the current (or last) upload

private:
    enum class State {
        Idle,
        QueryA,
        ShowOnPower,
        Count,
        Data,
        DelayLo,
        DelayHi,
        ShowOnUpload,
        CcOnPower,
        CcOnUpload,
        Channel
    };
    QByteArray answer(quint8 byte);
    QByteArray idle(quint8 byte);

    State m_state = State::Idle;
    int m_string = 0;
    int m_remaining = 0;
    Upload m_pending;
};
