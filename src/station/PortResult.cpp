/*
 * Turns how one port attempt ended into words and data. fromPortError() and fromOutcome() build a
 * PortResult from a failed open or from an engine outcome. text() and code() give the technician's
 * and the machine's words, and json() and recordLine() carry them into events and record lines.
 * The predicates sort kinds for retries and for ExitCode::forResults(), which folds every port's
 * final result into one exit code.
 */
#include "PortResult.h"

#include <QDateTime>
#include <QSysInfo>

QString PortResult::code(Kind kind)
{
    switch (kind) {
    case Kind::Ok:
        return QStringLiteral("ok");
    case Kind::PortMissing:
        return QStringLiteral("port-missing");
    case Kind::PortBusy:
        return QStringLiteral("port-busy");
    case Kind::NoPermission:
        return QStringLiteral("no-permission");
    case Kind::PortError:
        return QStringLiteral("port-error");
    case Kind::PortLost:
        return QStringLiteral("port-lost");
    case Kind::NoFirmwareAnswer:
        return QStringLiteral("no-firmware-answer");
    case Kind::WrongFirmwareAnswer:
        return QStringLiteral("wrong-firmware-answer");
    case Kind::NoAnswer:
        return QStringLiteral("no-answer");
    case Kind::WrongAnswer:
        return QStringLiteral("wrong-answer");
    case Kind::Interrupted:
        return QStringLiteral("interrupted");
    case Kind::NotStarted:
        return QStringLiteral("not-started");
    }
    return {};
}

namespace {
// Two upper-case hex digits after 0x: 6 gives "0x06" and 255 gives "0xFF".
QString hex(int b)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}
} // namespace

QString PortResult::whereInStream() const
{
    // A part named "string …" takes "in" and any other takes "at the": part "string 4" with 965 of
    // 2585 acknowledged gives "in string 4 (965 of 2585 bytes)", and part "options" gives "at the
    // options (…)".
    return QStringLiteral("%1 %2 (%3 of %4 bytes)")
        .arg(part.startsWith(QLatin1String("string")) ? QStringLiteral("in") : QStringLiteral("at the"), part)
        .arg(acknowledged)
        .arg(total);
}

QString PortResult::text() const
{
    // The exchange is told only once a byte was sent, and the received byte only when one came, so
    // a time-out reads " (sent 0x41, expected 0x06)".
    const QString exchange = sentByte >= 0 ? QStringLiteral(" (sent %1, expected %2%3)")
                                                 .arg(hex(sentByte), hex(expected),
                                                     received ? QStringLiteral(", got %1").arg(hex(*received)) : QString())
                                           : QString();
    // Without a place, the step number is named instead: failedStep 7 gives "step 7".
    const QString at = place.isEmpty() ? QStringLiteral("step %1").arg(failedStep) : place;
    const QString because = message.isEmpty() ? QString() : QStringLiteral(": ") + message;
    switch (kind) {
    case Kind::Ok:
        return QStringLiteral("ok");
    case Kind::PortMissing:
        return QStringLiteral("port missing") + because;
    case Kind::PortBusy:
        return QStringLiteral("port busy: held by another program");
    case Kind::NoPermission:
        return QStringLiteral("no permission: add your user to the group dialout "
                              "(sudo usermod -aG dialout $USER), then log out and in again");
    case Kind::PortError:
        return QStringLiteral("port error") + because;
    case Kind::PortLost:
        // A loss in the firmware check never has a part, because fromOutcome() leaves its
        // failedStep at -1, so failedKind tells it apart here.
        if (failedKind == QLatin1String("firmware"))
            return QStringLiteral("port lost in the firmware check") + because;
        if (part.isEmpty())
            return QStringLiteral("port lost") + because;
        return QStringLiteral("port lost ") + whereInStream() + because;
    case Kind::NoFirmwareAnswer:
        return QStringLiteral("no answer to the firmware check: make sure the unit is not in Playback Mode");
    case Kind::WrongFirmwareAnswer:
        return QStringLiteral("wrong answer to the firmware check (%1): the unit may still be in the last upload; "
                              "cycle its power")
            .arg(hex(received.value_or(0)));
    case Kind::NoAnswer:
        return QStringLiteral("no answer at ") + at + exchange;
    case Kind::WrongAnswer:
        return QStringLiteral("wrong answer at ") + at + exchange;
    case Kind::Interrupted:
        if (part.isEmpty())
            return QStringLiteral("interrupted");
        return QStringLiteral("interrupted ") + whereInStream();
    case Kind::NotStarted:
        return QStringLiteral("not started");
    }
    return {};
}

QJsonObject PortResult::json() const
{
    // Unknown fields are written as JSON null instead of -1, because orNull(false, …) yields an
    // empty QJsonValue.
    const auto orNull = [](bool known, int value) { return known ? QJsonValue(value) : QJsonValue(); };
    // "seconds" is rounded to milliseconds: 1.23456 gives qRound(1234.56) = 1235, then 1.235.
    // "message" is empty for ok.
    return QJsonObject {
        { QStringLiteral("result"), code(kind) },
        { QStringLiteral("attempt"), attempt },
        { QStringLiteral("failed_step"), orNull(failedStep >= 0, failedStep) },
        { QStringLiteral("failed_kind"), failedKind.isEmpty() ? QJsonValue() : QJsonValue(failedKind) },
        { QStringLiteral("sent"), orNull(sentByte >= 0, sentByte) },
        { QStringLiteral("expected"), orNull(expected >= 0, expected) },
        { QStringLiteral("received"), orNull(received.has_value(), received.value_or(0)) },
        { QStringLiteral("acknowledged"), acknowledged },
        { QStringLiteral("total"), total },
        { QStringLiteral("seconds"), qRound(seconds * 1000.0) / 1000.0 },
        { QStringLiteral("message"), ok() ? QString() : text() },
    };
}

QJsonObject PortResult::recordLine(const QString& port, const QString& file, const QString& sha256) const
{
    // Starts from json(), so a record line holds every field of an end event, then adds the
    // identifying fields.
    QJsonObject line = json();
    line.insert(QStringLiteral("v"), JsonSchemaVersion);
    line.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    line.insert(QStringLiteral("host"), QSysInfo::machineHostName());
    line.insert(QStringLiteral("port"), port);
    line.insert(QStringLiteral("device"), device);
    line.insert(QStringLiteral("file"), file);
    line.insert(QStringLiteral("sha256"), sha256);
    line.insert(QStringLiteral("version"), QStringLiteral(TQ_VERSION));
    return line;
}

bool PortResult::isDeviceFailure() const
{
    // Interrupted and NotStarted are neither device failures nor unavailable ports, so
    // forResults() leaves them at Ok.
    return kind == Kind::PortLost || kind == Kind::NoFirmwareAnswer || kind == Kind::WrongFirmwareAnswer
        || kind == Kind::NoAnswer || kind == Kind::WrongAnswer;
}

bool PortResult::isUnavailable() const
{
    return kind == Kind::PortMissing || kind == Kind::PortBusy || kind == Kind::NoPermission
        || kind == Kind::PortError;
}

bool PortResult::isRetriable() const
{
    // A port that could not be had and a firmware check with no answer are always retried. A
    // missing or wrong answer is retried only at step 0, the start byte. Firmware failures keep
    // failedStep -1, so a wrong firmware answer is never retried, and PortLost never is.
    if (isUnavailable() || kind == Kind::NoFirmwareAnswer)
        return true;
    return (kind == Kind::NoAnswer || kind == Kind::WrongAnswer) && failedStep == 0;
}

PortResult PortResult::fromPortError(const PortError& error, const QString& device)
{
    // The port's own description stays the message, except for a missing port with a known device,
    // which gives "nothing at" that device.
    PortResult r;
    r.message = error.description;
    switch (error.number) {
    case PortError::InvalidPort:
        r.kind = Kind::PortMissing;
        if (!device.isEmpty())
            r.message = QStringLiteral("nothing at %1").arg(device);
        break;
    case PortError::PortAlreadyOpen:
        r.kind = Kind::PortBusy;
        break;
    case PortError::AccessDenied:
        r.kind = Kind::NoPermission;
        break;
    default:
        r.kind = Kind::PortError;
        break;
    }
    return r;
}

PortResult PortResult::fromOutcome(const DeviceEngine::Outcome& o)
{
    using Status = DeviceEngine::Outcome::Status;
    PortResult r;
    r.acknowledged = o.acknowledged;
    r.total = o.total;
    const bool firmware = o.operation == DeviceEngine::Operation::FirmwareCheck;
    switch (o.status) {
    // Completed and Aborted return before the step details are copied, so an interrupted result
    // carries only the counts.
    case Status::Completed:
        r.kind = Kind::Ok;
        return r;
    case Status::Aborted:
        r.kind = Kind::Interrupted;
        return r;
    case Status::PortLost:
        r.kind = Kind::PortLost;
        break;
    case Status::PortFailure:
        r.kind = Kind::PortLost;
        if (o.error)
            r.message = o.error->description;
        break;
    case Status::NoAnswer:
    case Status::WrongAnswer:
        if (firmware)
            r.kind = o.status == Status::NoAnswer ? Kind::NoFirmwareAnswer : Kind::WrongFirmwareAnswer;
        else
            r.kind = o.status == Status::NoAnswer ? Kind::NoAnswer : Kind::WrongAnswer;
        break;
    }
    // Step details are copied only when the engine names a failed step. For the firmware check,
    // failedStep stays -1 while the bytes sent, expected and received are kept, marked by
    // failedKind "firmware".
    if (o.failedStep >= 0) {
        r.failedStep = firmware ? -1 : o.failedStep;
        r.sentByte = o.sentByte;
        r.expected = o.expected;
        if (o.received)
            r.received = *o.received;
        if (firmware)
            r.failedKind = QStringLiteral("firmware");
        else if (o.failedKind == UploadStep::Kind::Start)
            r.failedKind = QStringLiteral("start");
        else if (o.failedKind == UploadStep::Kind::Parameter)
            r.failedKind = QStringLiteral("parameter");
        else
            r.failedKind = QStringLiteral("data");
    }
    return r;
}

int ExitCode::forResults(const QList<PortResult>& results, bool interrupted)
{
    // An interruption wins over everything, then any device failure, then any unavailable port:
    // one PortBusy and one WrongAnswer give DeviceFailed (1).
    if (interrupted)
        return Interrupted;
    bool deviceFailed = false;
    bool unavailable = false;
    for (const PortResult& r : results) {
        deviceFailed = deviceFailed || r.isDeviceFailure();
        unavailable = unavailable || r.isUnavailable();
    }
    if (deviceFailed)
        return DeviceFailed;
    return unavailable ? PortsUnavailable : Ok;
}
