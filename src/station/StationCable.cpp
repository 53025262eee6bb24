#include "StationCable.h"

#include "StationWords.h"
#include "device/PortMap.h"

namespace {
QString hex(int b)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}
} // namespace

StationCable::StationCable(Station& station, int index, const Station::Cable& cable, const UnitWork& work)
    : QObject(&station)
    , m_station(station)
    , m_index(index)
    , m_cable(cable)
    , m_binding(cable.port, cable.device)
    , m_work(work)
    , m_runner(index, cable.port, PortRunner::Locator([this] { return locate(); }), work.plan, work.stepLabels,
          PortRunner::Settings { station.options().timeoutMs, 0, 0 })
    , m_checkPort([this](int) { return locate(); })
    , m_checkEngine(m_checkPort, station.options().answerMs)
{
    m_status.label = cable.label;
    m_status.port = cable.port;
    m_status.device = QtSerialControl::resolveDevice(locate());
    m_status.text = StationWords::WaitingForAUnit;
    m_checkEngine.setCommPort(1);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &StationCable::check);
    connect(&m_checkEngine, &DeviceEngine::finished, this, &StationCable::checkFinished);
    connect(
        &m_runner, &PortRunner::attemptStarted, this, [this](int, int attempt, int attempts, const QString& device) {
            if (!device.isEmpty())
                m_status.device = device;
            Q_EMIT m_station.attemptStarted(m_index, attempt, attempts);
        });
    connect(&m_runner, &PortRunner::progress, this, [this](int, int acknowledged, int total, const QString& part) {
        m_status.acknowledged = acknowledged;
        m_status.total = total;
        m_status.part = part;
        Q_EMIT m_station.progress(m_index, acknowledged, total, part);
    });
    connect(&m_runner, &PortRunner::attemptEnded, this, [this](int, const PortResult& r) { runnerFinished(r); });
    connect(&m_runner, &PortRunner::done, this, [this] {
        if (m_stopping)
            finishStop();
        else
            schedule();
    });
}

QString StationCable::locate() const
{
    return m_binding.locate(PortMap::defaultFolder(), [] { return PortMap::fromSystem(); });
}

void StationCable::resumeOnCable()
{
    m_awaitingSilence = true;
    m_status.state = Station::State::Done;
    m_status.text = StationWords::DoneFromBefore;
    m_stateText = m_status.text; // what the cable says again when a vanished port comes back
}

void StationCable::start()
{
    m_clock.start();
    if (m_awaitingSilence && m_status.state == Station::State::NeedsPowerCycle)
        Q_EMIT changed(m_index, Station::Event::NeedsPowerCycle); // held by hold()
    check();
}

void StationCable::schedule()
{
    if (m_stopping)
        return;
    // A unit that ended is checked at the faster pace until it goes, so that a quick
    // swap is seen; the pace counts from the start of the last check.
    const bool unitOn = m_awaitingSilence || m_status.state == Station::State::NeedsPowerCycle;
    const int pace = unitOn ? Station::afterUnitPollMs(m_station.options().pollMs) : m_station.options().pollMs;
    const qint64 now = m_clock.elapsed();
    m_timer.start(int(qBound(qint64(0), m_nextCheckMs + pace - now, qint64(pace))));
}

void StationCable::checkNow()
{
    // The timer runs only between checks: a check or an upload in flight has it stopped.
    if (m_stopping || !m_timer.isActive() || isUnderWay() || m_awaitingSilence)
        return;
    m_timer.stop();
    check();
}

void StationCable::check()
{
    if (m_stopping)
        return;
    m_nextCheckMs = m_clock.elapsed();
    if (locate().isEmpty()) {
        silent(QStringLiteral("port missing: no device is numbered %1").arg(m_cable.port), false);
        return;
    }
    if (const auto error = m_checkEngine.startFirmwareCheck()) {
        const PortResult r = PortResult::fromPortError(*error, m_checkPort.openedDevice());
        if (!m_checkPort.openedDevice().isEmpty() && m_status.device != m_checkPort.openedDevice()) {
            m_status.device = m_checkPort.openedDevice();
            Q_EMIT changed(m_index, Station::Event::None);
        }
        silent(r.text(), false);
        return;
    }
    m_status.device = m_checkPort.openedDevice();
}

void StationCable::checkFinished(const DeviceEngine::Outcome& o)
{
    if (m_stopping) {
        finishStop();
        return;
    }
    using Status = DeviceEngine::Outcome::Status;
    switch (o.status) {
    case Status::Completed:
        answered(true, QString());
        break;
    case Status::WrongAnswer:
        // Any byte in the answer time says something is on the cable.
        answered(false, hex(o.received.value_or(0)));
        break;
    case Status::NoAnswer:
        silent(QString(), true);
        break;
    default:
        // Only silence on an open port says the unit went: a port lost in the check (an
        // adapter that resets, a hub that drops it) says nothing about the unit on the cable.
        silent(PortResult::fromOutcome(o).text(), false);
        break;
    }
}

void StationCable::silent(const QString& reason, bool unitGone)
{
    using State = Station::State;
    if (m_awaitingSilence || m_status.state == State::NeedsPowerCycle) {
        // A port missing, lost or held by another program cannot tell that the unit went:
        // counting that as silence would program a unit still on its cable a second time.
        // The cable keeps its state, with the reason beside it.
        if (!unitGone) {
            if (reason != m_reason) {
                m_reason = reason;
                m_status.text = reason.isEmpty() ? m_stateText : m_stateText + QStringLiteral("; ") + reason;
                Q_EMIT changed(m_index, Station::Event::None);
            }
            schedule();
            return;
        }
        m_awaitingSilence = false;
        m_reason = reason;
        // On the disk before the cable is ready: a restart after this programs the next unit.
        m_station.unitLeft(m_index);
        if (m_status.state == State::Failed) {
            // The failure stays shown until the next unit starts.
            m_status.text = m_stateText;
            Q_EMIT changed(m_index, Station::Event::UnitGone);
        } else {
            set(State::Waiting,
                StationWords::NoUnitAnswering + QStringLiteral(", ") + StationWords::ReadyForTheNext
                    + (m_last.isEmpty() ? QString() : QStringLiteral(" (last: %1)").arg(m_last))
                    + (reason.isEmpty() ? QString() : QStringLiteral("; ") + reason),
                Station::Event::UnitGone);
        }
    } else if (reason != m_reason) {
        // A port that is missing or busy waits with the reason shown, tried at every check.
        m_reason = reason;
        if (m_status.state == State::Waiting)
            set(State::Waiting,
                reason.isEmpty() ? StationWords::WaitingForAUnit : QStringLiteral("waiting: ") + reason);
    }
    schedule();
}

void StationCable::answered(bool ready, const QString& answer)
{
    using State = Station::State;
    m_reason.clear();
    if (m_awaitingSilence) {
        if (m_status.text != m_stateText) {
            m_status.text = m_stateText; // the port is back, and the unit that ended still there
            Q_EMIT changed(m_index, Station::Event::None);
        }
        schedule();
        return;
    }
    if (!ready) {
        const QString text = QStringLiteral("answers the check with %1: %2; %3")
                                 .arg(answer, StationWords::MayBeInsideAnUpload, StationWords::TakeItOff);
        if (m_status.state != State::NeedsPowerCycle) {
            ++m_status.powerCycle;
            m_station.unitNeedsPowerCycle(m_index, answer, text);
            set(State::NeedsPowerCycle, text, Station::Event::NeedsPowerCycle);
            Q_EMIT m_station.totalsChanged();
        } else if (text != m_status.text) {
            set(State::NeedsPowerCycle, text);
        }
        schedule();
        return;
    }
    if (!m_station.mayStart()) {
        schedule();
        return;
    }
    if (!m_station.hasWork(m_index)) {
        // The unit waits for its work; the next check asks again.
        const QString text = m_station.waitingText();
        if (!text.isEmpty() && text != m_status.text)
            set(State::Waiting, text);
        schedule();
        return;
    }
    const std::optional<UnitWork> work = m_station.nextWork(m_index);
    if (!work) {
        schedule();
        return;
    }
    if (!m_station.unitStarting(m_index, *work)) {
        schedule();
        return;
    }
    m_work = *work;
    m_status.caption = m_work.caption;
    m_status.acknowledged = 0;
    m_status.total = m_work.bytesPerUnit;
    m_status.part.clear();
    set(State::Programming, StationWords::UnitPresent, Station::Event::UnitPresent);
    Q_EMIT m_station.totalsChanged();
    m_runner.restart(m_work.plan, m_work.stepLabels);
}

void StationCable::runnerFinished(const PortResult& r)
{
    using State = Station::State;
    if (!r.device.isEmpty())
        m_status.device = r.device;
    if (r.isUnavailable()) {
        // The port went away between the check and the upload: no unit was reached.
        m_reason = r.text();
        m_status.state = State::Waiting;
        m_status.text = QStringLiteral("waiting: ") + r.text();
        m_status.caption.clear();
        m_station.unitEnding(m_index, r, m_work);
        Q_EMIT changed(m_index, Station::Event::None);
        return;
    }
    if (r.ok())
        ++m_status.good;
    else if (r.kind == PortResult::Kind::Interrupted || r.kind == PortResult::Kind::NotStarted)
        ++m_status.interrupted;
    else
        ++m_status.failed;
    ++m_status.units;
    m_last = r.ok() ? QStringLiteral("ok") : r.text();
    m_awaitingSilence = true;
    m_status.state = r.ok() ? State::Done : State::Failed;
    m_status.text = r.ok() ? QStringLiteral("ok") : r.text() + QStringLiteral("; ") + StationWords::TakeItOff;
    m_stateText = m_status.text;
    m_reason.clear();
    // The end is told by the station's unitEnded(), numbered, with the state already set.
    m_station.unitEnding(m_index, r, m_work);
}

void StationCable::set(Station::State state, const QString& text, Station::Event event)
{
    m_status.state = state;
    m_status.text = text;
    m_stateText = text;
    if (state != Station::State::Programming)
        m_status.caption.clear();
    Q_EMIT changed(m_index, event);
}

void StationCable::stop(bool abortUnit)
{
    if (m_stopped)
        return;
    m_stopping = true;
    m_timer.stop();
    if (m_status.state == Station::State::Programming && !m_runner.isDone()) {
        if (abortUnit)
            m_runner.interruptAfterAnswer(); // its end comes back through the runner's signals
        return;
    }
    if (m_checkEngine.isBusy()) {
        m_checkEngine.abort(); // reports Aborted at once
        return;
    }
    finishStop();
}

void StationCable::hold(const QString& text)
{
    m_awaitingSilence = true;
    m_status.state = Station::State::NeedsPowerCycle;
    m_status.text = text;
    // What the cable says again after a passing reason: the hold's words, not an earlier state's.
    m_stateText = text;
}

void StationCable::finishStop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    Q_EMIT stopped(m_index);
}
