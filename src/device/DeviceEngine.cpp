#include "DeviceEngine.h"

#include <QPointer>

DeviceEngine::DeviceEngine(SerialControl& port, int timeoutMs, QObject* parent)
    : QObject(parent)
    , m_port(port)
    , m_timeoutMs(timeoutMs)
{
    // The default coarse timer may fire up to 5 % early; the time-out is a promise to the device.
    Timer1.setTimerType(Qt::PreciseTimer);
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &DeviceEngine::Timer1_Timer);
    m_clock.start();
    connect(&m_port, &SerialControl::readyRead, this, &DeviceEngine::readyRead);
    connect(&m_port, &SerialControl::failed, this, &DeviceEngine::portFailed);
    connect(&m_port, &SerialControl::streamProgress, this, &DeviceEngine::streamProgress);
    connect(&m_port, &SerialControl::streamEnded, this, &DeviceEngine::streamEnded);
}

DeviceEngine::~DeviceEngine()
{
    // Leaves the port as it found it, without telling anyone: whoever listened is going too.
    if (isBusy()) {
        const QSignalBlocker quiet(this);
        abort();
    }
}

std::optional<PortError> DeviceEngine::begin(Operation operation)
{
    if (isBusy())
        return PortError { PortError::PortAlreadyOpen, QStringLiteral("Port already open") };
    if (auto error = m_port.open(m_commPort, SerialControl::DefaultSettings, 1))
        return error;
    Timer1.stop();
    ++m_serial;
    m_operation = operation;
    m_state = State::Idle;
    m_step = 0;
    m_abortAfterAnswer = false;
    m_acknowledged = 0;
    m_total = 0;
    m_received.reset();
    m_report.reset();
    return std::nullopt;
}

std::optional<PortError> DeviceEngine::startFirmwareCheck()
{
    if (auto error = begin(Operation::FirmwareCheck))
        return error;
    sendAndWait(Protocol::FirmwareQuery, Protocol::FirmwareAnswer);
    return std::nullopt;
}

std::optional<PortError> DeviceEngine::startChannelQuery()
{
    if (auto error = begin(Operation::ChannelQuery))
        return error;
    m_reads = 0;
    m_channelReply.clear();
    if (!sendByte(quint8(Protocol::ChannelQuery)))
        return std::nullopt;
    m_state = State::ChannelPause;
    Timer1.start(Protocol::ShortPauseMs);
    return std::nullopt;
}

std::optional<PortError> DeviceEngine::startFactoryReset()
{
    if (auto error = begin(Operation::FactoryReset))
        return error;
    if (!sendByte(Protocol::FactoryReset))
        return std::nullopt;
    m_state = State::ResetPause;
    Timer1.start(Protocol::ShortPauseMs);
    return std::nullopt;
}

std::optional<PortError> DeviceEngine::startUpload(std::vector<UploadStep> plan)
{
    if (auto error = begin(Operation::Upload))
        return error;
    m_plan = std::move(plan);
    for (const UploadStep& s : m_plan)
        m_total += s.kind == UploadStep::Kind::Start ? 0 : 1;
    if (m_plan.empty()) {
        failLater(Outcome::Status::Completed);
        return std::nullopt;
    }
    if (!startStreaming())
        sendStep();
    return std::nullopt;
}

bool DeviceEngine::startStreaming()
{
    std::vector<SerialPump::Step> steps;
    steps.reserve(m_plan.size());
    m_startSteps.clear();
    for (const UploadStep& s : m_plan) {
        if (s.kind == UploadStep::Kind::Start)
            m_startSteps.push_back(int(steps.size()));
        steps.push_back({ s.byte, s.answer });
    }
    if (!m_port.startStream(std::move(steps), m_timeoutMs, m_marks))
        return false;
    m_streaming = true;
    m_state = State::WaitForReply;
    return true;
}

bool DeviceEngine::followStream(int answered, const std::optional<quint8>& received)
{
    m_step = qBound(0, answered, int(m_plan.size()));
    if (m_step < int(m_plan.size())) {
        m_sent = m_plan[size_t(m_step)].byte;
        m_expected = m_plan[size_t(m_step)].answer;
    }
    m_received = received;
    // Only start bytes go unacknowledged, and a plan has one or few of them.
    int acknowledged = m_step;
    for (const int start : m_startSteps)
        acknowledged -= start < m_step ? 1 : 0;
    if (acknowledged == m_acknowledged)
        return true;
    m_acknowledged = acknowledged;
    const quint64 serial = m_serial;
    const QPointer<DeviceEngine> self(this);
    Q_EMIT progress(m_acknowledged, m_total);
    return self && serial == m_serial;
}

void DeviceEngine::streamProgress(int answered)
{
    if (m_streaming)
        followStream(answered, std::nullopt);
}

void DeviceEngine::streamEnded(const SerialPump::Report& end)
{
    if (!m_streaming)
        return;
    m_streaming = false;
    if (!followStream(end.answered, end.received))
        return;
    using Kind = SerialPump::Report::Kind;
    switch (end.kind) {
    case Kind::Done:
        finish(outcome(Outcome::Status::Completed));
        break;
    case Kind::Stopped:
        // As the byte path says a stop after an answer: the next step, with the byte
        // that was answered last.
        if (m_step > 0) {
            m_sent = m_plan[size_t(m_step - 1)].byte;
            m_expected = m_plan[size_t(m_step - 1)].answer;
        }
        finish(outcome(Outcome::Status::Aborted));
        break;
    case Kind::Progress:
        finish(outcome(Outcome::Status::Aborted));
        break;
    case Kind::TimedOut:
        finish(outcome(m_received ? Outcome::Status::WrongAnswer : Outcome::Status::NoAnswer));
        break;
    case Kind::Lost:
        finish(outcome(Outcome::Status::PortLost));
        break;
    case Kind::WriteFailed:
        if (end.deviceGone) {
            finish(outcome(Outcome::Status::PortLost));
        } else {
            Outcome o = outcome(Outcome::Status::PortFailure);
            o.error = PortError { PortError::DeviceError, end.why };
            finish(o);
        }
        break;
    }
}

void DeviceEngine::sendStep()
{
    const UploadStep& s = m_plan[size_t(m_step)];
    sendAndWait(s.byte, s.answer);
}

void DeviceEngine::sendAndWait(quint8 byte, quint8 expected)
{
    // A byte that came before the send cannot be the answer to it.
    if (m_port.inBufferCount() > 0)
        m_port.discardInput();
    m_sent = byte;
    m_expected = expected;
    m_received.reset();
    if (!sendByte(byte))
        return;
    // Each byte has its own deadline, but the timer is not re-armed for every byte of an
    // upload: one that fires early finds a later deadline and waits out the rest.
    m_replyDeadlineNs = m_clock.nsecsElapsed() + qint64(m_timeoutMs) * 1000000;
    if (m_state != State::WaitForReply || !Timer1.isActive())
        Timer1.start(m_timeoutMs);
    m_state = State::WaitForReply;
}

bool DeviceEngine::sendByte(quint8 byte)
{
    const quint64 serial = m_serial;
    const QPointer<DeviceEngine> self(this);
    const auto error = m_port.send(QByteArray(1, char(byte)));
    // Whoever heard of an end while the byte went out may have started anew, or gone.
    if (!self || serial != m_serial)
        return false;
    if (m_port.hasFailed()) {
        failLater(Outcome::Status::PortLost);
        return false;
    }
    if (error) {
        failLater(Outcome::Status::PortFailure, error);
        return false;
    }
    return true;
}

void DeviceEngine::readyRead()
{
    if (!m_streaming && m_state == State::WaitForReply && takeAnswer())
        ReplyReceived();
}

bool DeviceEngine::takeAnswer()
{
    while (m_port.inBufferCount() > 0) {
        const QByteArray text = m_port.input();
        if (text.size() == 1 && quint8(text[0]) == m_expected)
            return true;
        if (!text.isEmpty())
            m_received = quint8(text.back());
    }
    return false;
}

void DeviceEngine::ReplyReceived()
{
    if (m_operation == Operation::FirmwareCheck) {
        finish(outcome(Outcome::Status::Completed));
        return;
    }
    if (m_plan[size_t(m_step)].kind != UploadStep::Kind::Start) {
        ++m_acknowledged;
        const quint64 serial = m_serial;
        const QPointer<DeviceEngine> self(this);
        Q_EMIT progress(m_acknowledged, m_total);
        // A listener may have aborted, started anew or deleted the engine.
        if (!self || serial != m_serial)
            return;
    }
    if (++m_step == int(m_plan.size())) {
        finish(outcome(Outcome::Status::Completed));
        return;
    }
    if (m_abortAfterAnswer) {
        finish(outcome(Outcome::Status::Aborted));
        return;
    }
    sendStep();
}

void DeviceEngine::Timer1_Timer()
{
    switch (m_state) {
    case State::WaitForReply:
        if (const qint64 leftNs = m_replyDeadlineNs - m_clock.nsecsElapsed(); leftNs > 0) {
            Timer1.start(int((leftNs + 999999) / 1000000));
            break;
        }
        // With many ports on one thread the answer may have come in time and still sit in
        // the driver, its notification queued behind this timer: look before giving up.
        m_port.fetchPending();
        if (takeAnswer()) {
            ReplyReceived();
            break;
        }
        finish(outcome(m_received ? Outcome::Status::WrongAnswer : Outcome::Status::NoAnswer));
        break;
    case State::ChannelPause:
        if (!sendByte(quint8(Protocol::ChannelQuerySecond)))
            return;
        m_state = State::ChannelRead;
        readChannel();
        break;
    case State::ChannelRead:
        if (m_reads == Protocol::ChannelReads)
            finish(outcome(Outcome::Status::Completed));
        else
            readChannel();
        break;
    case State::ResetPause:
        finish(outcome(Outcome::Status::Completed));
        break;
    case State::Reporting:
        finish(*m_report);
        break;
    case State::Idle:
        break;
    }
}

void DeviceEngine::readChannel()
{
    // The device answers the query within a few pauses or not at all.
    ++m_reads;
    m_channelReply = m_port.input();
    if (!m_channelReply.isEmpty()) {
        finish(outcome(Outcome::Status::Completed));
        return;
    }
    Timer1.start(Protocol::ShortPauseMs);
}

void DeviceEngine::portFailed()
{
    if (!isBusy() || m_state == State::Reporting)
        return;
    // A port that fails while it streams tells the stream's end as a lost line itself.
    if (m_streaming)
        return;
    finish(outcome(Outcome::Status::PortLost));
}

void DeviceEngine::failLater(Outcome::Status status, std::optional<PortError> error)
{
    Outcome o = outcome(status);
    o.error = std::move(error);
    m_report = o;
    m_state = State::Reporting;
    Timer1.start(0);
}

DeviceEngine::Outcome DeviceEngine::outcome(Outcome::Status status) const
{
    Outcome o;
    o.operation = m_operation;
    o.status = status;
    o.acknowledged = m_acknowledged;
    o.total = m_total;
    if (m_operation == Operation::ChannelQuery) {
        const QByteArray& r = m_channelReply;
        if (r.size() == 1 && r[0] >= '0' && r[0] <= '9')
            o.channelDigit = r[0] - '0';
        if (!r.isEmpty())
            o.channelAnswer = quint8(r[0]);
    }
    if (status == Outcome::Status::Completed)
        return o;
    const bool inPlan = m_operation == Operation::Upload && m_step < int(m_plan.size());
    if (inPlan || m_operation == Operation::FirmwareCheck) {
        o.failedStep = inPlan ? m_step : 0;
        o.failedKind = inPlan ? m_plan[size_t(m_step)].kind : UploadStep::Kind::Start;
        o.sentByte = m_sent;
        o.expected = m_expected;
        o.received = m_received;
    }
    return o;
}

void DeviceEngine::abort()
{
    if (!isBusy())
        return;
    if (m_streaming) {
        // Stopped where it was (told as Aborted), or its end when that had not come yet.
        streamEnded(m_port.stopStream());
        return;
    }
    finish(outcome(Outcome::Status::Aborted));
}

void DeviceEngine::abortAfterAnswer()
{
    if (m_streaming)
        m_port.stopStreamAfterAnswer();
    else if (m_operation == Operation::Upload && m_state == State::WaitForReply)
        m_abortAfterAnswer = true;
    else
        abort();
}

void DeviceEngine::finish(Outcome result)
{
    ++m_serial;
    Timer1.stop();
    m_port.close();
    m_operation = Operation::None;
    m_state = State::Idle;
    m_plan.clear();
    m_report.reset();
    // The engine is idle before anyone hears of it, so a listener may start the next operation.
    Q_EMIT finished(result);
}
