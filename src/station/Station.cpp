/*
 * Runs a production station: the cables built here call back into the station (nextWork, then
 * unitStarting before a unit's first byte, then unitEnding, unitLeft or unitNeedsPowerCycle) and
 * the station writes each step to the record and tells the work source and the presenters. A line
 * the record refuses sets m_recordFull, which stops new units until the one-second retry gets the
 * waiting lines written. Stopping goes through stopCables or stop(); finish() runs once every
 * cable has stopped, but waits for lines still held unless stop() was called twice. Work in doubt
 * from the journal is held by the work source whichever of openRecord() and setWorkSource() comes
 * first.
 */
#include "Station.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>

#include "StationCable.h"
#include "StationWords.h"

// Cable i is built from options.cables[i], so a cable's index here is its position in that list,
// and each one is connected so that its changes and its stop reach the station.
Station::Station(Options options, UnitWork work, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_work(std::move(work))
{
    // Registered so that UnitEnd can travel through queued signal connections.
    qRegisterMetaType<Station::UnitEnd>();
    // A line the record refused waits in memory and is tried again, in order.
    m_record.setHolding(true);
    m_retry.setInterval(1000);
    connect(&m_retry, &QTimer::timeout, this, &Station::retryRecord);
    for (int i = 0; i < m_options.cables.size(); ++i) {
        auto cable = std::make_unique<StationCable>(*this, i, m_options.cables[i], m_work);
        connect(cable.get(), &StationCable::changed, this, &Station::cableChanged);
        connect(cable.get(), &StationCable::stopped, this, &Station::cableStopped);
        m_cables.push_back(std::move(cable));
    }
}

Station::~Station() = default;

// Caps the pace at 100 ms: 500 gives 100, 50 stays 50.
int Station::afterUnitPollMs(int pollMs)
{
    return qMin(pollMs, 100);
}

// isPrint rejects newlines and control characters, so the text cannot split a record line; empty
// text passes.
bool Station::fitsRecord(const QString& text)
{
    return text.size() <= MaxWordsLength && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

// With the defaults (poll 500, answer 300): 100 + 300 = 400 ms.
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
    // Reached only for a value outside the enum.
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

// The record is opened before the journal is read from the same path, and it is closed again when
// the read fails, so a false return leaves no record open.
bool Station::openRecord(const QString& path, QString* error)
{
    if (!m_record.open(path, error))
        return false;
    const std::optional<StationJournal> journal = StationJournal::read(path, error);
    if (!journal) {
        m_record.close();
        return false;
    }
    // A cable whose last unit the journal did not see leaving takes no unit until it sees silence.
    for (auto& c : m_cables)
        if (journal->cable(c->status().label, c->status().port) != StationJournal::Cable::Empty)
            c->resumeOnCable();
    m_doubts = journal->inDoubt();
    // Holding the doubts here, and again in setWorkSource(), means the order of the two calls does
    // not matter.
    if (m_source)
        for (const StationJournal::Doubt& d : std::as_const(m_doubts))
            m_source->hold(d.start);
    return true;
}

bool Station::holdRecord(QString* error, bool* held)
{
    // Only Locked counts as success; Held means another station has the record, and any other
    // result is an error.
    const RecordLock::Result r = m_lock.lock(m_record.path(), error);
    if (held)
        *held = r == RecordLock::Result::Held;
    return r == RecordLock::Result::Locked;
}

void Station::setWorkSource(StationWorkSource* source)
{
    m_source = source;
    if (m_source)
        for (const StationJournal::Doubt& d : std::as_const(m_doubts))
            m_source->hold(d.start);
}

bool Station::settle(int index, bool done, QString* error)
{
    // An out-of-range index returns false with error left untouched.
    if (index < 0 || index >= m_doubts.size())
        return false;
    const StationJournal::Doubt d = m_doubts[index];
    // The unit's missing end line, from what its start line said: a reader counting units
    // counts it, and a table's row done by a person's word is done in the record too.
    QJsonObject line = d.start;
    // Without "kind" the line reads as a unit's end, which is what inRecord() counts as done when
    // the result is "ok".
    line.remove(QStringLiteral("kind"));
    line.insert(QStringLiteral("result"), done ? QStringLiteral("ok") : QStringLiteral("interrupted"));
    line.insert(QStringLiteral("settled"), done ? QStringLiteral("done") : QStringLiteral("redo"));
    // "settles" keeps the earlier run's id, while "run" becomes this run's.
    line.insert(QStringLiteral("settles"), d.start.value(QStringLiteral("run")));
    line.insert(QStringLiteral("run"), m_record.run());
    line.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    line.insert(QStringLiteral("message"), done ? QString() : QStringLiteral("settled: to be done again"));
    // The doubt is removed, and the source told, only after the line is written; on failure the
    // doubt stays and can be settled again.
    if (!m_record.write(line, error))
        return false;
    m_doubts.removeAt(index);
    if (m_source)
        m_source->settle(d.start, done ? StationWorkSource::End::Good : StationWorkSource::End::Interrupted);
    return true;
}

ProductionRecord::Line Station::recordLine(int cable, const UnitWork& work) const
{
    const CableStatus& status = m_cables[size_t(cable)]->status();
    ProductionRecord::Line line;
    line.port = status.port;
    line.label = status.label;
    line.file = work.file;
    line.sha256 = work.sha256;
    line.lot = m_options.lot;
    line.operatorName = m_options.operatorName;
    return line;
}

QString Station::cableName(int cable) const
{
    const CableStatus& status = m_cables[size_t(cable)]->status();
    return status.label.isEmpty() ? status.port : status.label;
}

bool Station::unitStarting(int cable, const UnitWork& work)
{
    // With no record open a unit starts with no start line.
    if (!m_record.isOpen())
        return true;
    QString error;
    // While the record is refusing lines no write is tried and the unit does not start.
    if (!m_recordFull) {
        ProductionRecord::Line l = recordLine(cable, work);
        l.extra = work.recordFields;
        // status.units counts units already ended, so the starting unit is that count plus one.
        l.extra.insert(QStringLiteral("unit"), m_cables[size_t(cable)]->status().units + 1);
        if (m_record.write(m_record.eventLine(QStringLiteral("start"), l), &error))
            return true;
        recordRefused(error);
    }
    // Not started: the work goes back untouched.
    if (m_source)
        m_source->ended(cable, work, StationWorkSource::End::Interrupted);
    return false;
}

void Station::unitLeft(int cable)
{
    appendLine(m_record.eventLine(QStringLiteral("removal"), recordLine(cable, m_cables[size_t(cable)]->work())),
        cableName(cable) + QStringLiteral(" removal"));
}

void Station::unitNeedsPowerCycle(int cable, const QString& answer, const QString& text)
{
    ProductionRecord::Line l = recordLine(cable, m_cables[size_t(cable)]->work());
    l.extra = QJsonObject { { QStringLiteral("answer"), answer }, { QStringLiteral("message"), text } };
    appendLine(m_record.eventLine(QStringLiteral("needs-power-cycle"), l),
        cableName(cable) + QStringLiteral(" needs power cycle"));
}

void Station::appendLine(const QJsonObject& line, const QString& which)
{
    QString error;
    if (!m_record.append(line, which, &error))
        recordRefused(error);
}

// m_recordFull makes mayStart() false until retryRecord() succeeds. The signal fires only when the
// number of waiting lines differs from the last count told: with 3 lines waiting, each retry that
// fails while 3 still wait stays silent.
void Station::recordRefused(const QString& error)
{
    m_recordFull = true;
    if (!m_retry.isActive())
        m_retry.start();
    if (m_heldTold == m_record.waiting() && m_heldTold >= 0)
        return;
    m_heldTold = m_record.waiting();
    Q_EMIT recordHeld(m_record.waiting(), QFileInfo(m_record.path()).absolutePath(), error);
    Q_EMIT totalsChanged();
}

void Station::retryRecord()
{
    // Taken before the retry so that recordResumed() can report how many lines were written.
    const int waiting = m_record.waiting();
    QString error;
    if (!m_record.retry(&error)) {
        recordRefused(error);
        return;
    }
    m_retry.stop();
    m_recordFull = false;
    m_heldTold = -1;
    if (waiting > 0)
        Q_EMIT recordResumed(waiting);
    Q_EMIT totalsChanged();
    // finish() returned early while lines waited, so a stop that came in the meantime ends the
    // station here.
    if (m_stopping && allStopped())
        finish();
}

bool Station::allStopped() const
{
    return std::all_of(m_cables.begin(), m_cables.end(), [](const auto& c) { return c->isStopped(); });
}

Station::CableStatus Station::cable(int index) const
{
    return m_cables[size_t(index)]->status();
}

Station::Totals Station::totals() const
{
    Totals t;
    // units is the last seq: every ended unit except those whose port was unavailable.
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
    // With no cables the station finishes at once.
    if (m_cables.empty()) {
        finish();
        return;
    }
    for (auto& c : m_cables)
        c->start();
    // A source that is already all done ends the run before any unit.
    workMayBeDone();
}

void Station::workMayBeDone()
{
    // Said once every piece of work is done and no unit is under way: not a unit later.
    if (!m_source || m_workDone || !m_source->allDone() || totals().underWay > 0)
        return;
    m_workDone = true;
    Q_EMIT workDone(m_source->doneText());
    // Queued, so the cables are stopped after the current call returns rather than inside it.
    QMetaObject::invokeMethod(this, &Station::stopCables, Qt::QueuedConnection);
}

bool Station::mayStart() const
{
    if (m_stopping || m_workDone || m_batchComplete || m_recordFull)
        return false;
    const Totals t = totals();
    // Units under way count as started: with maxUnits 10, seq 8 and 2 under way, no unit starts.
    if (m_options.maxUnits > 0 && m_seq + t.underWay >= m_options.maxUnits)
        return false;
    // Units under way may all end good: none more starts than the batch needs.
    return m_options.goodTarget <= 0 || m_good + t.underWay < m_options.goodTarget;
}

std::optional<UnitWork> Station::nextWork(int cable)
{
    // Without a source every unit gets the fixed work.
    if (!m_source)
        return m_work;
    std::optional<UnitWork> work = m_source->next(cable);
    // Work out on other cables may come back (a unit that fails gives its row back).
    if (!work && !m_source->mayGiveMore())
        noMoreWork();
    return work;
}

void Station::noMoreWork()
{
    // m_workDone is shared with workMayBeDone(), so workDone is emitted at most once.
    if (m_workDone || !m_source)
        return;
    m_workDone = true;
    Q_EMIT workDone(m_source->doneText());
    // Not from inside the cable's own check.
    QMetaObject::invokeMethod(this, &Station::stopCables, Qt::QueuedConnection);
}

void Station::workReady(int cable)
{
    // Ignored for an index outside the cables, and once work is done or the station is stopping.
    if (cable >= 0 && cable < cableCount() && !m_workDone && !m_stopping)
        m_cables[size_t(cable)]->checkNow();
}

void Station::holdCable(int cable, const QString& text)
{
    if (cable >= 0 && cable < cableCount())
        m_cables[size_t(cable)]->hold(text);
}

void Station::unitEnding(int cable, const PortResult& r, const UnitWork& work)
{
    // Anything that is neither ok nor a device failure counts as interrupted, so its work goes
    // back to the source.
    const auto end = r.ok()   ? StationWorkSource::End::Good
        : r.isDeviceFailure() ? StationWorkSource::End::Failed
                              : StationWorkSource::End::Interrupted;
    // A port that could not be had reached no unit: nothing to number; the record learns
    // that the work its start line gave out went back.
    if (r.isUnavailable()) {
        appendLine(m_record.eventLine(QStringLiteral("given-back"), recordLine(cable, work)),
            cableName(cable) + QStringLiteral(" given back"));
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
    // The work's record fields are inserted after "unit" and "seq", so a field with one of those
    // names replaces them.
    for (auto it = work.recordFields.begin(); it != work.recordFields.end(); ++it)
        e.fields.insert(it.key(), it.value());
    if (r.ok())
        ++m_good;

    ProductionRecord::Line line = recordLine(cable, work);
    line.extra = e.fields;
    QString error;
    const QString which = QStringLiteral("%1 unit %2 (seq %3)")
                              .arg(status.label.isEmpty() ? status.port : status.label)
                              .arg(e.unit)
                              .arg(e.seq);
    // A refused line does not stop the unit's end from being reported: unitEnded still carries
    // lastLine(), and the source is still told.
    if (!m_record.append(r, line, which, &error)) {
        Q_EMIT recordFailed(which, error);
        recordRefused(error);
    }
    e.line = m_record.lastLine();
    Q_EMIT unitEnded(e);
    if (m_source)
        m_source->ended(cable, work, end);
    Q_EMIT totalsChanged();

    if (m_options.goodTarget > 0 && m_good >= m_options.goodTarget && !m_batchComplete) {
        m_batchComplete = true;
        Q_EMIT batchComplete(m_good);
    }
    workMayBeDone();
    const bool enough = m_options.maxUnits > 0 && m_seq >= m_options.maxUnits;
    // The stop is queued, so this end finishes its signals first.
    if (m_batchComplete || enough)
        QMetaObject::invokeMethod(this, &Station::stopCables, Qt::QueuedConnection);
}

void Station::stop()
{
    if (m_finished)
        return;
    // The count decides everything here: the first call lets units finish, every later one aborts
    // them.
    ++m_stops;
    const int underWay = totals().underWay;
    m_stopping = true;
    if (m_stops == 1)
        Q_EMIT stopping(underWay);
    else if (underWay > 0)
        Q_EMIT aborting(underWay);
    for (auto& c : m_cables)
        c->stop(m_stops > 1);
    // Told twice: lines the record still refuses do not keep the station.
    if (m_stops > 1 && allStopped())
        finish();
}

// Unlike stop(), this leaves m_stops at 0, so a batch or work completion does not make the exit
// code Interrupted.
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
    if (allStopped())
        finish();
}

void Station::finish()
{
    if (m_finished)
        return;
    // Lines waiting for room keep the station until they are written, or it is told twice.
    if (m_record.waiting() > 0 && m_stops < 2)
        return;
    m_finished = true;
    m_retry.stop();
    const Totals t = totals();
    // Missing record lines come first, then any stop() call, then any failed, interrupted or
    // power-cycle unit: a run stopped once with one failed unit ends as Interrupted.
    m_exitCode = !m_record.missing().isEmpty()        ? ExitCode::RecordIncomplete
        : m_stops > 0                                 ? ExitCode::Interrupted
        : t.failed + t.interrupted + t.powerCycle > 0 ? ExitCode::DeviceFailed
                                                      : ExitCode::Ok;
    m_record.close();
    Q_EMIT finished(m_exitCode);
}
