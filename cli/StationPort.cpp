#include "StationPort.h"

#include "OutputWriter.h"

namespace {
// Two checks in a row without an answer: the unit has been taken off.
constexpr int MissesForRemoval = 2;
} // namespace

StationPort::StationPort(int index, const QString& name, const QString& device, std::vector<UploadStep> plan,
    QStringList stepLabels, const Settings& settings, OutputWriter& writer, QObject* parent)
    : QObject(parent)
    , m_index(index)
    , m_name(name)
    , m_settings(settings)
    , m_writer(writer)
    , m_runner(index, name, device, std::move(plan), std::move(stepLabels),
          PortRunner::Settings { settings.timeoutMs, 0, 0 }, writer)
    , m_pollPort([device](int) { return device; })
    , m_pollEngine(m_pollPort, qMin(settings.timeoutMs, settings.pollMs))
{
    m_pollEngine.setCommPort(1);
    m_pollTimer.setSingleShot(true);
    m_pollTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pollTimer, &QTimer::timeout, this, &StationPort::poll);
    connect(&m_pollEngine, &DeviceEngine::finished, this, &StationPort::pollFinished);
    connect(&m_runner, &PortRunner::attemptEnded, this, [this](int, const PortResult& r) { Q_EMIT unitEnding(m_index, r); });
    connect(&m_runner, &PortRunner::done, this, &StationPort::runnerDone);
    updateCounts();
}

QString StationPort::stateName(State state)
{
    switch (state) {
    case State::Waiting:
        return QStringLiteral("waiting");
    case State::Programming:
        return QStringLiteral("programming");
    case State::Done:
        return QStringLiteral("done");
    case State::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

void StationPort::start()
{
    m_clock.start();
    enter(State::Waiting, nullptr, QStringLiteral("waiting for a unit"));
    poll();
}

void StationPort::schedulePoll()
{
    if (m_stopping)
        return;
    // On a fixed beat from the first poll, however long each check took.
    const qint64 now = m_clock.elapsed();
    while (m_nextPollMs <= now)
        m_nextPollMs += m_settings.pollMs;
    m_pollTimer.start(int(m_nextPollMs - now));
}

void StationPort::poll()
{
    if (m_stopping)
        return;
    if (m_nextPollMs == 0)
        m_nextPollMs = m_clock.elapsed();
    if (const auto error = m_pollEngine.startFirmwareCheck()) {
        const PortResult r = PortResult::fromPortError(*error);
        noUnit(r.text(), r.kind == PortResult::Kind::PortMissing);
    }
}

void StationPort::pollFinished(const DeviceEngine::Outcome& o)
{
    if (m_stopping) {
        finishStop();
        return;
    }
    switch (o.status) {
    case DeviceEngine::Outcome::Status::Completed:
        unitAnswered(true);
        break;
    case DeviceEngine::Outcome::Status::WrongAnswer:
        // Something answers, but not as a unit ready to be programmed does.
        unitAnswered(false, PortResult::fromOutcome(o).text());
        break;
    case DeviceEngine::Outcome::Status::NoAnswer:
        noUnit(QString());
        break;
    default:
        // A port lost in the check went with its adapter; any other port failure says
        // nothing about whether the unit is still on the cable.
        noUnit(PortResult::fromOutcome(o).text(), o.status == DeviceEngine::Outcome::Status::PortLost);
        break;
    }
}

void StationPort::noUnit(const QString& reason, bool unitGone)
{
    if (m_state == State::Done || m_state == State::Failed) {
        // A port held by another program cannot tell that the unit went: counting that as
        // a removal would program a unit still on its cable a second time.
        if (!unitGone) {
            schedulePoll();
            return;
        }
        if (++m_misses >= MissesForRemoval) {
            m_misses = 0;
            m_reason = reason;
            enter(State::Waiting, "unit-removed",
                QStringLiteral("unit removed, ready for the next unit (last: %1)").arg(m_last)
                    + (reason.isEmpty() ? QString() : QStringLiteral("; ") + reason));
        }
    } else if (reason != m_reason) {
        // A port that is missing or busy waits with the reason shown, and is tried at every poll.
        m_reason = reason;
        enter(State::Waiting, nullptr,
            reason.isEmpty() ? QStringLiteral("waiting for a unit") : QStringLiteral("waiting: ") + reason);
    }
    schedulePoll();
}

void StationPort::unitAnswered(bool present, const QString& reason)
{
    m_misses = 0;
    if (m_state != State::Waiting || !present || (mayProgram && !mayProgram())) {
        // The same answer at every poll is told once, as a missing port is.
        if (m_state == State::Waiting && !present && reason != m_reason) {
            m_reason = reason;
            enter(State::Waiting, nullptr, QStringLiteral("waiting: ") + reason);
        }
        schedulePoll();
        return;
    }
    m_reason.clear();
    enter(State::Programming, "unit-present", QStringLiteral("unit present, programming"));
    m_runner.restart();
}

void StationPort::runnerDone()
{
    const PortResult& r = m_runner.result();
    if (r.isUnavailable()) {
        // The port went away between the check and the upload: no unit was reached.
        m_state = State::Waiting;
        Q_EMIT unitEnded(m_index, r);
        if (m_stopping)
            finishStop();
        else
            noUnit(r.text());
        return;
    }
    if (r.ok())
        ++m_ok;
    else if (r.kind == PortResult::Kind::Interrupted)
        ++m_interrupted;
    else
        ++m_failed;
    m_last = r.ok() ? QStringLiteral("ok") : r.text();
    // The writer has told the end already; the state follows without a second event.
    m_state = r.ok() ? State::Done : State::Failed;
    updateCounts();
    Q_EMIT unitEnded(m_index, r);
    if (m_stopping) {
        finishStop();
        return;
    }
    if (m_settings.bell)
        m_writer.bell();
    schedulePoll();
}

void StationPort::enter(State state, const char* event, const QString& line)
{
    m_state = state;
    updateCounts();
    m_writer.stationEvent(m_index, event, line);
}

void StationPort::updateCounts()
{
    m_writer.setCounts(m_index,
        stateName(m_state).leftJustified(12) + QStringLiteral("ok %1 failed %2").arg(m_ok, 3).arg(m_failed + m_interrupted, 3));
}

void StationPort::stop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_pollTimer.stop();
    if (m_state == State::Programming && !m_runner.isDone()) {
        m_runner.interrupt(); // its end comes back through runnerDone
        return;
    }
    if (m_pollEngine.isBusy()) {
        m_pollEngine.abort(); // reports Aborted at once
        return;
    }
    finishStop();
}

void StationPort::finishStop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    Q_EMIT stopped(m_index);
}
