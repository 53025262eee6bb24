/*
 * Runs each device exchange as one blocking call on the calling thread: it opens the port, sends
 * bytes with fixed pauses or a ReplyWaiter wait, closes the port and returns the result as a
 * value. sendPlan expects the port to be open already.
 */
#include "DeviceLink.h"

#include <QThread>

namespace {
constexpr quint8 FirmwareQuery = 251;
constexpr quint8 FirmwareAnswerByte = 1;
constexpr quint8 FactoryResetByte = 250;
constexpr int ShortPauseMs = 5;
constexpr int ChannelReads = 10;
} // namespace

// Sets m_busy for one call and puts back the value it found, so a nested call leaves the link
// busy. Only the outermost call clears m_aborted, so a nested call cannot wipe an abort aimed at
// the running exchange.
class BusyScope {
public:
    explicit BusyScope(DeviceLink& link)
        : m_link(link)
        , m_was(link.m_busy)
    {
        m_link.m_busy = true;
        if (!m_was)
            m_link.m_aborted = false;
    }
    ~BusyScope() { m_link.m_busy = m_was; }

private:
    DeviceLink& m_link;
    bool m_was;
};

DeviceLink::DeviceLink(SerialControl& port, int timeoutMs, QObject* parent)
    : QObject(parent)
    , m_port(port)
    , m_waiter(port, timeoutMs)
{
}

void DeviceLink::pause(int ms)
{
    QThread::msleep(ulong(ms));
}

std::optional<PortError> DeviceLink::openPort()
{
    return m_port.open(CommPort.toInt(), SerialControl::DefaultSettings, 1);
}

void DeviceLink::closePort()
{
    m_port.close();
}

void DeviceLink::abort()
{
    m_aborted = true;
    m_waiter.abort();
}

// Input is dropped before the send so that only later bytes can count. A send error skips the
// wait, and answered is true only when the waiter left ReplyReceived at 1.
DeviceLink::Exchange DeviceLink::sendAndWait(quint8 byte, quint8 expected)
{
    m_port.discardInput();
    if (auto error = m_port.send(QByteArray(1, char(byte))))
        return { false, error };
    m_waiter.WaitForReply(expected);
    return { m_waiter.ReplyReceived == 1, std::nullopt };
}

DeviceLink::ChannelAnswer DeviceLink::queryCcAltChannel()
{
    BusyScope busy(*this);
    if (auto error = openPort())
        return { 0, error };
    ChannelAnswer answer;
    if (auto error = m_port.send(QByteArrayLiteral("?"))) {
        closePort();
        return { 0, error };
    }
    pause(ShortPauseMs);
    if (auto error = m_port.send(QByteArrayLiteral("A"))) {
        closePort();
        return { 0, error };
    }
    QByteArray reply;
    // Polls up to ChannelReads times, pausing after each empty read, so a silent device costs
    // about 55 ms with these constants. Only a single digit byte gives a digit; anything else
    // leaves 0.
    for (int i = 0; i < ChannelReads; ++i) {
        reply = m_port.input();
        if (!reply.isEmpty())
            break;
        pause(ShortPauseMs);
    }
    if (reply.size() == 1 && reply[0] >= '0' && reply[0] <= '9')
        answer.digit = reply[0] - '0';
    closePort();
    return answer;
}

DeviceLink::FirmwareAnswer DeviceLink::verifyFirmware()
{
    BusyScope busy(*this);
    if (auto error = openPort())
        return { false, error };
    const Exchange e = sendAndWait(FirmwareQuery, FirmwareAnswerByte);
    closePort();
    return { e.answered, e.error };
}

std::optional<PortError> DeviceLink::factoryReset()
{
    BusyScope busy(*this);
    if (auto error = openPort())
        return error;
    const auto error = m_port.send(QByteArray(1, char(FactoryResetByte)));
    pause(ShortPauseMs);
    closePort();
    return error;
}

DeviceLink::UploadOutcome DeviceLink::sendPlan(
    const std::vector<UploadStep>& plan, const std::function<void()>& onAcknowledged)
{
    BusyScope busy(*this);
    UploadOutcome outcome;
    for (size_t i = 0; i < plan.size(); ++i) {
        const UploadStep& step = plan[i];
        const Exchange e = sendAndWait(step.byte, step.answer);
        // The abort flag is checked before the step's own result, so a step whose wait was cut
        // short reports Aborted even when its answer had come.
        if (m_aborted) {
            outcome.status = UploadOutcome::Status::Aborted;
        } else if (e.error) {
            outcome.status = UploadOutcome::Status::PortFailure;
            outcome.error = e.error;
        } else if (!e.answered) {
            outcome.status = UploadOutcome::Status::NoAnswer;
        } else {
            if (step.kind != UploadStep::Kind::Start && onAcknowledged)
                onAcknowledged();
            continue;
        }
        outcome.failedStep = int(i);
        outcome.failedKind = step.kind;
        return outcome;
    }
    return outcome;
}
