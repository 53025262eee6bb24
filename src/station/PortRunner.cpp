#include "PortRunner.h"

PortRunner::PortRunner(int index, const QString& name, const QString& device, std::vector<UploadStep> plan,
    QStringList stepLabels, const Settings& settings, QObject* parent)
    : PortRunner(
        index, name, Locator([device] { return device; }), std::move(plan), std::move(stepLabels), settings, parent)
{
}

PortRunner::PortRunner(int index, const QString& name, Locator locator, std::vector<UploadStep> plan,
    QStringList stepLabels, const Settings& settings, QObject* parent)
    : QObject(parent)
    , m_index(index)
    , m_name(name)
    , m_locator(std::move(locator))
    , m_device(m_locator())
    , m_plan(std::move(plan))
    , m_labels(std::move(stepLabels))
    , m_settings(settings)
    , m_port([this](int) { return m_device; })
    , m_engine(m_port, settings.timeoutMs)
{
    m_engine.setCommPort(1);
    m_engine.setProgressMarks(partStarts(m_labels));
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &PortRunner::attempt);
    connect(&m_engine, &DeviceEngine::finished, this, &PortRunner::engineFinished);
    connect(&m_engine, &DeviceEngine::progress, this, [this](int acknowledged, int total) {
        // The step that is answered next; the start byte is step 0 and never counted.
        const int next = qMin(acknowledged + 1, int(m_labels.size()) - 1);
        Q_EMIT progress(m_index, acknowledged, total, m_labels.value(next));
    });
}

void PortRunner::start()
{
    if (!m_done)
        attempt();
}

void PortRunner::restart()
{
    m_done = false;
    m_attempt = 0;
    m_result = {};
    attempt();
}

void PortRunner::restart(std::vector<UploadStep> plan, QStringList stepLabels)
{
    m_plan = std::move(plan);
    m_labels = std::move(stepLabels);
    m_engine.setProgressMarks(partStarts(m_labels));
    restart();
}

std::vector<int> PortRunner::partStarts(const QStringList& labels)
{
    // The part under way shows in the progress; where it changes is told at once.
    std::vector<int> starts;
    for (int i = 1; i < labels.size(); ++i) {
        if (labels[i] != labels[i - 1])
            starts.push_back(i);
    }
    return starts;
}

void PortRunner::attempt()
{
    ++m_attempt;
    m_clock.start();
    // Read again at every attempt: the name may lead elsewhere since the last one.
    m_device = m_locator();
    Q_EMIT attemptStarted(m_index, m_attempt, m_settings.retries + 1,
        m_device.isEmpty() ? QString() : QtSerialControl::resolveDevice(m_device));
    m_phase = Phase::FirmwareCheck;
    if (m_device.isEmpty()) {
        portError({ PortError::InvalidPort, QStringLiteral("no device is numbered %1").arg(m_name) });
        return;
    }
    if (const auto error = m_engine.startFirmwareCheck())
        portError(*error);
}

QString PortRunner::stepPlace(const QStringList& labels, int step)
{
    const QString label = labels.value(step);
    if (step == 0)
        return QStringLiteral("the start byte");
    if (label.startsWith(QLatin1String("string"))) {
        const int first = int(labels.indexOf(label));
        const int last = int(labels.lastIndexOf(label));
        const int k = step - first;
        if (k == 0)
            return label + QStringLiteral(", its byte count");
        if (step == last - 1)
            return label + QStringLiteral(", delay (low byte)");
        if (step == last)
            return label + QStringLiteral(", delay (high byte)");
        return label + QStringLiteral(", byte %1").arg(k);
    }
    static const char* const options[] = { "the option show strings on upload", "the option CC streaming on power-on",
        "the option CC streaming on upload", "the channel" };
    if (step == 1)
        return QStringLiteral("the option show strings on power-on");
    const int fromEnd = int(labels.size()) - 1 - step;
    return fromEnd >= 0 && fromEnd < 4 ? QLatin1String(options[3 - fromEnd]) : QStringLiteral("step %1").arg(step);
}

void PortRunner::portError(const PortError& error)
{
    PortResult r = PortResult::fromPortError(error, m_port.openedDevice());
    r.total = int(m_plan.size()) - 1;
    end(r);
}

void PortRunner::engineFinished(const DeviceEngine::Outcome& outcome)
{
    if (m_phase == Phase::FirmwareCheck && outcome.ok()) {
        m_phase = Phase::Upload;
        if (const auto error = m_engine.startUpload(m_plan))
            portError(*error);
        return;
    }
    PortResult r = PortResult::fromOutcome(outcome);
    if (m_phase == Phase::FirmwareCheck)
        r.total = int(m_plan.size()) - 1;
    if (r.failedStep >= 0) {
        r.part = m_labels.value(r.failedStep);
        r.place = stepPlace(m_labels, r.failedStep);
    } else if (r.kind == PortResult::Kind::Interrupted && m_phase == Phase::Upload && outcome.failedStep >= 0) {
        r.part = m_labels.value(outcome.failedStep); // how far the unit got matters for what it now holds
    }
    end(r);
}

void PortRunner::end(PortResult r)
{
    r.attempt = m_attempt;
    // The node behind a link may change between opens (an adapter plugged back in, a
    // pseudo-terminal's number taken again): the result names the one really opened.
    r.device = m_port.openedDevice().isEmpty() ? m_device : m_port.openedDevice();
    r.seconds = double(m_clock.nsecsElapsed()) / 1e9;
    m_phase = Phase::Idle;
    Q_EMIT attemptEnded(m_index, r);
    if (r.isRetriable() && m_attempt <= m_settings.retries) {
        Q_EMIT retrying(m_index, r, m_attempt + 1, m_settings.retries + 1);
        m_phase = Phase::Pause;
        m_pause.start(m_settings.retryPauseMs);
        return;
    }
    finalize(r);
}

void PortRunner::finalize(const PortResult& r)
{
    m_phase = Phase::Idle;
    m_result = r;
    m_done = true;
    Q_EMIT finished(m_index, r);
    Q_EMIT done(m_index);
}

void PortRunner::interruptAfterAnswer()
{
    if (!m_done && m_phase == Phase::Upload && m_engine.isBusy()) {
        m_engine.abortAfterAnswer();
        return;
    }
    interrupt();
}

void PortRunner::interrupt()
{
    if (m_done)
        return;
    // A running exchange reports Aborted before abort() returns, which ends the attempt.
    if (m_engine.isBusy()) {
        m_engine.abort();
        return;
    }
    // Pausing before another attempt: the last one is recorded already. Not started at
    // all: the record still gets a line, or the unit would leave no trace.
    m_pause.stop();
    PortResult r;
    r.kind = m_attempt == 0 ? PortResult::Kind::NotStarted : PortResult::Kind::Interrupted;
    r.attempt = qMax(1, m_attempt);
    r.total = int(m_plan.size()) - 1;
    r.device = m_device.isEmpty() ? QString() : QtSerialControl::resolveDevice(m_device);
    if (m_attempt == 0)
        Q_EMIT attemptEnded(m_index, r);
    finalize(r);
}
