#include "Station.h"

#include <algorithm>

#include "StationCable.h"
#include "StationWords.h"

Station::Station(Options options, UnitWork work, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_work(std::move(work))
{
    qRegisterMetaType<Station::UnitEnd>();
    for (int i = 0; i < m_options.cables.size(); ++i) {
        auto cable = std::make_unique<StationCable>(*this, i, m_options.cables[i], m_work);
        connect(cable.get(), &StationCable::changed, this, &Station::cableChanged);
        connect(cable.get(), &StationCable::stopped, this, &Station::cableStopped);
        m_cables.push_back(std::move(cable));
    }
}

Station::~Station() = default;

int Station::afterUnitPollMs(int pollMs)
{
    return qMin(pollMs, 100);
}

bool Station::fitsRecord(const QString& text)
{
    return text.size() <= MaxWordsLength && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

int Station::shortestSwapMs(int pollMs, int answerMs)
{
    // The last check the old unit answered may have started just before it went, and its
    // answer may take up to the answer wait; the next check then starts one pace later and
    // goes out while the cable is empty. A new unit put on after that answers the check
    // that follows.
    return afterUnitPollMs(pollMs) + answerMs;
}

QString Station::stateWord(State state)
{
    switch (state) {
    case State::Waiting:
        return StationWords::Waiting;
    case State::Programming:
        return StationWords::Programming;
    case State::Done:
        return StationWords::Done;
    case State::Failed:
        return StationWords::Failed;
    case State::NeedsPowerCycle:
        return StationWords::NeedsPowerCycle;
    }
    return {};
}

const char* Station::eventName(Event event)
{
    switch (event) {
    case Event::None:
        return nullptr;
    case Event::UnitPresent:
        return "unit-present";
    case Event::UnitGone:
        return "unit-removed";
    case Event::NeedsPowerCycle:
        return "needs-power-cycle";
    }
    return nullptr;
}

bool Station::openRecord(const QString& path, QString* error)
{
    return m_record.open(path, error);
}

Station::CableStatus Station::cable(int index) const
{
    return m_cables[size_t(index)]->status();
}

Station::Totals Station::totals() const
{
    Totals t;
    t.units = m_seq;
    t.goodTarget = m_options.goodTarget;
    t.maxUnits = m_options.maxUnits;
    for (const auto& c : m_cables) {
        const CableStatus& s = c->status();
        t.good += s.good;
        t.failed += s.failed;
        t.interrupted += s.interrupted;
        t.powerCycle += s.powerCycle;
        t.underWay += c->isUnderWay() ? 1 : 0;
    }
    return t;
}

double Station::seconds() const
{
    return m_clock.isValid() ? double(m_clock.nsecsElapsed()) / 1e9 : 0.0;
}

void Station::start()
{
    m_clock.start();
    Q_EMIT begun(m_work);
    Q_EMIT totalsChanged();
    if (m_cables.empty()) {
        finish();
        return;
    }
    for (auto& c : m_cables)
        c->start();
}

bool Station::mayStart() const
{
    if (m_stopping || m_workDone || m_batchComplete)
        return false;
    const Totals t = totals();
    if (m_options.maxUnits > 0 && m_seq + t.underWay >= m_options.maxUnits)
        return false;
    // Units under way may all end good: none more starts than the batch needs.
    return m_options.goodTarget <= 0 || m_good + t.underWay < m_options.goodTarget;
}

std::optional<UnitWork> Station::nextWork(int cable)
{
    if (!m_source)
        return m_work;
    std::optional<UnitWork> work = m_source->next(cable);
    if (!work)
        noMoreWork();
    return work;
}

void Station::noMoreWork()
{
    if (m_workDone || !m_source)
        return;
    m_workDone = true;
    Q_EMIT workDone(m_source->doneText());
    // Not from inside the cable's own check.
    QMetaObject::invokeMethod(this, &Station::stopCables, Qt::QueuedConnection);
}

void Station::holdCable(int cable, const QString& text)
{
    if (cable >= 0 && cable < cableCount())
        m_cables[size_t(cable)]->hold(text);
}

void Station::unitEnding(int cable, const PortResult& r, const UnitWork& work)
{
    const auto end = r.ok()   ? StationWorkSource::End::Good
        : r.isDeviceFailure() ? StationWorkSource::End::Failed
                              : StationWorkSource::End::Interrupted;
    // A port that could not be had reached no unit: nothing to number or record.
    if (r.isUnavailable()) {
        if (m_source)
            m_source->ended(cable, work, StationWorkSource::End::Interrupted);
        return;
    }
    const CableStatus& status = m_cables[size_t(cable)]->status();
    UnitEnd e;
    e.cable = cable;
    e.unit = status.units;
    e.seq = ++m_seq;
    e.result = r;
    e.work = work;
    e.fields = QJsonObject { { QStringLiteral("unit"), e.unit }, { QStringLiteral("seq"), e.seq } };
    for (auto it = work.recordFields.begin(); it != work.recordFields.end(); ++it)
        e.fields.insert(it.key(), it.value());
    if (r.ok())
        ++m_good;

    ProductionRecord::Line line;
    line.port = status.port;
    line.label = status.label;
    line.file = work.file;
    line.sha256 = work.sha256;
    line.lot = m_options.lot;
    line.operatorName = m_options.operatorName;
    line.extra = e.fields;
    QString error;
    const QString which = QStringLiteral("%1 unit %2 (seq %3)")
                              .arg(status.label.isEmpty() ? status.port : status.label)
                              .arg(e.unit)
                              .arg(e.seq);
    if (!m_record.append(r, line, which, &error))
        Q_EMIT recordFailed(which, error);
    e.line = m_record.lastLine();
    Q_EMIT unitEnded(e);
    if (m_source)
        m_source->ended(cable, work, end);
    Q_EMIT totalsChanged();

    if (m_options.goodTarget > 0 && m_good >= m_options.goodTarget && !m_batchComplete) {
        m_batchComplete = true;
        Q_EMIT batchComplete(m_good);
    }
    const bool enough = m_options.maxUnits > 0 && m_seq >= m_options.maxUnits;
    if (m_batchComplete || enough)
        QMetaObject::invokeMethod(this, &Station::stopCables, Qt::QueuedConnection);
}

void Station::stop()
{
    if (m_finished)
        return;
    ++m_stops;
    const int underWay = totals().underWay;
    m_stopping = true;
    if (m_stops == 1)
        Q_EMIT stopping(underWay);
    else if (underWay > 0)
        Q_EMIT aborting(underWay);
    for (auto& c : m_cables)
        c->stop(m_stops > 1);
}

void Station::stopCables()
{
    if (m_finished)
        return;
    m_stopping = true;
    for (auto& c : m_cables)
        c->stop(false);
}

void Station::cableStopped(int)
{
    for (const auto& c : m_cables)
        if (!c->isStopped())
            return;
    finish();
}

void Station::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    const Totals t = totals();
    m_exitCode = !m_record.missing().isEmpty()        ? ExitCode::RecordIncomplete
        : m_stops > 0                                 ? ExitCode::Interrupted
        : t.failed + t.interrupted + t.powerCycle > 0 ? ExitCode::DeviceFailed
                                                      : ExitCode::Ok;
    m_record.close();
    Q_EMIT finished(m_exitCode);
}
