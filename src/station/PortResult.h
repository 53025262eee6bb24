#pragma once

#include "device/DeviceEngine.h"
#include "device/PortError.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The schema version every JSON object the command line writes carries as "v".
inline constexpr int JsonSchemaVersion = 1;

// How one attempt on one port ended, in the words the command line prints and records.
struct PortResult {
    enum class Kind {
        Ok,
        PortMissing,
        PortBusy,
        NoPermission,
        PortError, // the port could not be opened for another reason
        PortLost,
        NoFirmwareAnswer,
        WrongFirmwareAnswer, // bytes other than the answer: the unit is likely still in an upload
        NoAnswer,
        WrongAnswer,
        Interrupted,
        NotStarted, // stopped (--fail-fast, a signal) before its first attempt
    };

    Kind kind = Kind::Ok;
    QString device; // the device the attempt opened (or tried to), links followed at that moment
    int attempt = 1;
    int failedStep = -1; // position of the failed byte in the upload stream (0 = the start byte)
    QString failedKind; // "start", "parameter", "data" or "firmware"
    QString part; // the part of the stream the failed step belongs to: "string 4", "options", "start"
    QString place; // the failed step itself: "string 3, byte 12", "the channel"
    int sentByte = -1;
    int expected = -1;
    std::optional<int> received;
    int acknowledged = 0;
    int total = 0;
    double seconds = 0;
    QString message; // what the port service said, when it said something

    // Short machine name: "ok", "port-busy", "no-answer", ...
    static QString code(Kind kind);
    // A line a technician reads: "no answer at string 3, byte 12 (sent 0x41, expected 0x06)".
    QString text() const;

    // "in string 4 (965 of 2585 bytes)": the part of the stream and how much was acknowledged.
    QString whereInStream() const;

    bool ok() const { return kind == Kind::Ok; }
    // The unit did something wrong (or went away) once its port was open.
    bool isDeviceFailure() const;
    // The port could not be had: missing, busy, no permission.
    bool isUnavailable() const;
    // Whether trying again is safe: nothing past the start byte has been acknowledged, so
    // the unit still holds its old configuration.
    bool isRetriable() const;

    // What an end event and a record line say of the attempt: result, attempt, failed
    // step and kind, byte sent, answer expected and received, counts, seconds, message.
    QJsonObject json() const;
    // A line of the production record: json(), the device, and which port, configuration
    // file (its name and the SHA-256 of its stream), time, host and program version.
    QJsonObject recordLine(const QString& port, const QString& file, const QString& sha256) const;

    // device: the device the open tried, for the words of a missing one.
    static PortResult fromPortError(const PortError& error, const QString& device = {});
    static PortResult fromOutcome(const DeviceEngine::Outcome& outcome);
};

namespace ExitCode {
inline constexpr int Ok = 0;
inline constexpr int DeviceFailed = 1;
inline constexpr int Usage = 2;
inline constexpr int BadConfiguration = 3;
inline constexpr int PortsUnavailable = 4;
inline constexpr int RecordIncomplete = 5; // units programmed, but the record lacks lines
inline constexpr int Interrupted = 130;

// The program's exit code for the final results of all ports.
int forResults(const QList<PortResult>& results, bool interrupted);
} // namespace ExitCode
