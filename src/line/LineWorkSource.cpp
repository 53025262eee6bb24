/*
 * Hands a station rows of a line job, one per cable, through a LineWorker on a thread this object
 * owns, and reports each unit's end back as a commit or a release. hasWork asks the worker for a
 * row with a queued take. The taken answer lands in m_ready and workReady tells the station, whose
 * next call turns the row into a UnitWork with workFor. unitEnded must come before ended for the
 * same unit, because ended reads the record line that unitEnded stored. finish gives back rows
 * still in m_ready and asks the worker to drain; drained stops the thread and emits finished.
 */
#include "LineWorkSource.h"

#include "LineWorker.h"
#include "fill/TableFill.h"

LineWorkSource::LineWorkSource(const QString& url, const LineStore::Job& job, const DeviceConfig& config,
    const QString& station, const QStringList& labels, QObject* parent)
    : QObject(parent)
    , m_job(job)
    , m_config(config)
    , m_station(station)
    , m_labels(labels)
    , m_worker(new LineWorker(url, job, station))
{
    // Moved before the thread starts, so every queued call below runs on m_thread; the worker is
    // freed by deleteLater when the thread finishes.
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &LineWorker::taken, this, &LineWorkSource::taken);
    // A failed take only clears the ask, so the cable's next hasWork asks again.
    connect(m_worker, &LineWorker::takeFailed, this, [this](int cable) { m_asking[cable] = false; });
    connect(m_worker, &LineWorker::reachability, this, [this](bool up, const QString& why) {
        // The first reachability always passes because m_started is false; after that only a
        // change in up is handled, so retries that fail again repeat no note.
        if (up == m_up && m_started)
            return;
        m_started = true;
        m_up = up;
        // The units that asked while the database was away ask again now, not at their
        // cables' next checks.
        if (up) {
            // Emptied before emitting: each waiting cable is told once.
            const QSet<int> wanting = std::exchange(m_wanting, {});
            for (int cable : wanting)
                Q_EMIT workReady(cable);
        }
        Q_EMIT note(up ? QStringLiteral("line database: job %1 reached").arg(m_job.name)
                       : QStringLiteral("line database unreachable, retrying: %1").arg(why));
    });
    // The worker's heartbeat and a take that finds no row can both report the end; m_done makes
    // jobDone fire once.
    connect(m_worker, &LineWorker::jobDone, this, [this] {
        if (!m_done) {
            m_done = true;
            Q_EMIT jobDone();
        }
    });
    connect(m_worker, &LineWorker::problem, this, &LineWorkSource::note);
    connect(m_worker, &LineWorker::drained, this, [this](int waiting) {
        // The worker has nothing left to do, so its thread ends here and finished carries the
        // count of ends left waiting.
        m_thread.quit();
        Q_EMIT finished(waiting);
    });
}

LineWorkSource::~LineWorkSource()
{
    // Waits for the thread, so the worker is no longer running once this object is gone.
    m_thread.quit();
    m_thread.wait();
}

void LineWorkSource::start()
{
    m_thread.start();
    // Queued, so begin runs on the worker's thread once it has started.
    QMetaObject::invokeMethod(m_worker, &LineWorker::begin, Qt::QueuedConnection);
}

void LineWorkSource::finish()
{
    // A second finish does nothing.
    if (m_finishing)
        return;
    m_finishing = true;
    // Rows taken for cables whose units never called next go back; they are queued before the
    // drain, so the worker gives them back before it finishes.
    for (const auto& ready : m_ready)
        QMetaObject::invokeMethod(
            m_worker, [w = m_worker, t = ready.second] { w->release(t.row, t.unitId); }, Qt::QueuedConnection);
    m_ready.clear();
    QMetaObject::invokeMethod(m_worker, &LineWorker::drain, Qt::QueuedConnection);
}

bool LineWorkSource::hasWork(int cable)
{
    // Once done or finishing, true ends the cable's wait; next then finds no ready row and returns
    // nothing.
    if (m_done || m_finishing)
        return true;
    if (m_ready.count(cable))
        return true;
    // While the database is away the cable is remembered, not asked for; reachability tells it
    // through workReady when the database is back.
    if (!m_up)
        m_wanting.insert(cable);
    // m_asking keeps at most one take in flight per cable; taken or takeFailed clears it.
    if (m_up && !m_asking.value(cable)) {
        m_asking[cable] = true;
        QMetaObject::invokeMethod(
            m_worker, [w = m_worker, cable, label = m_labels.value(cable)] { w->take(cable, label); },
            Qt::QueuedConnection);
    }
    return false;
}

QString LineWorkSource::waitingText() const
{
    if (!m_up)
        return QStringLiteral("waiting: line database unreachable, retrying");
    // Set by the latest take answer, so the text follows what the database last said.
    if (m_waitForRow)
        return QStringLiteral("waiting: no row of job %1 is free now; rows under way may come back").arg(m_job.name);
    return QStringLiteral("waiting: taking a row of job %1").arg(m_job.name);
}

void LineWorkSource::taken(int cable, const LineStore::Taken& t)
{
    m_asking[cable] = false;
    // Set from every answer; any kind other than None and Row returns after setting it.
    m_waitForRow = t.kind == LineStore::Taken::Kind::Wait;
    if (t.kind == LineStore::Taken::Kind::None) {
        if (!m_done) {
            m_done = true;
            Q_EMIT jobDone();
        }
        return;
    }
    if (t.kind != LineStore::Taken::Kind::Row)
        return;
    // A row arriving after finish or the job's end would never start, so it is given back at once.
    if (m_finishing || m_done) {
        QMetaObject::invokeMethod(
            m_worker, [w = m_worker, t] { w->release(t.row, t.unitId); }, Qt::QueuedConnection);
        return;
    }
    m_ready[cable] = t;
    Q_EMIT workReady(cable);
}

std::optional<UnitWork> LineWorkSource::workFor(const LineStore::Job& job, const DeviceConfig& config,
    const QString& station, int row, const QJsonObject& values, const QString& unitId, QString* error)
{
    if (job.fixed) {
        // Every unit the same bytes: the configuration as it is, braces and all, as a station
        // without a table sends it.
        UnitWork work = UnitWork::fromConfig(job.file, config);
        work.recordFields = QJsonObject { { QStringLiteral("row"), row }, { QStringLiteral("job"), job.name },
            { QStringLiteral("station"), station }, { QStringLiteral("unit_id"), unitId } };
        work.caption = QStringLiteral("unit %1").arg(row);
        return work;
    }
    // A one-row table: the values' keys become the columns in the object's key order and their
    // values the cells as text.
    FillTable table;
    QStringList cells;
    for (auto it = values.begin(); it != values.end(); ++it) {
        table.columns << it.key();
        cells << it.value().toString();
    }
    table.rows = { cells };
    table.rowLines = { row + 1 };
    const TableFill::Filled filled = TableFill::fill(config, table, 1);
    if (!filled.ok()) {
        *error = filled.problems.first().text;
        return std::nullopt;
    }
    UnitWork work = UnitWork::fromConfig(job.file, filled.config);
    work.recordFields = QJsonObject { { QStringLiteral("row"), row }, { QStringLiteral("values"), values },
        { QStringLiteral("job"), job.name }, { QStringLiteral("station"), station },
        { QStringLiteral("unit_id"), unitId } };
    // The caption adds the value of the job's first column: row 7 with "A12" reads "row 7: A12";
    // with no columns or an empty value it is just "row 7".
    const QString first = job.columns.isEmpty() ? QString() : values.value(job.columns.first()).toString();
    work.caption
        = first.isEmpty() ? QStringLiteral("row %1").arg(row) : QStringLiteral("row %1: %2").arg(row).arg(first);
    return work;
}

std::optional<UnitWork> LineWorkSource::next(int cable)
{
    const auto it = m_ready.find(cable);
    if (it == m_ready.end())
        return std::nullopt;
    // Copied out before the erase, which ends the iterator.
    const LineStore::Taken t = it->second;
    m_ready.erase(it);
    QString error;
    auto work = workFor(m_job, m_config, m_station, t.row, t.values, t.unitId, &error);
    if (!work) {
        // The job's rows were checked when it was made: a row that does not fit now is a
        // fault of the database's contents, told and left in doubt for a person.
        Q_EMIT note(QStringLiteral("row %1 of job %2 does not fit: %3").arg(t.row).arg(m_job.name, error));
        // With m_done set, later hasWork calls return true and later rows are released.
        m_done = true;
    }
    return work;
}

void LineWorkSource::unitEnded(const Station::UnitEnd& end)
{
    // Kept per unit id until ended takes it for the commit.
    m_lines.insert(end.work.recordFields.value(QStringLiteral("unit_id")).toString(), end.line);
}

void LineWorkSource::ended(int, const UnitWork& work, End end)
{
    const int row = work.recordFields.value(QStringLiteral("row")).toInt();
    const QString unitId = work.recordFields.value(QStringLiteral("unit_id")).toString();
    // Without a unit id there is no row to commit or release.
    if (unitId.isEmpty())
        return;
    // take removes the line, so each unit's line goes into at most one commit.
    const QJsonObject line = m_lines.take(unitId);
    if (line.isEmpty()) {
        // No unit was reached (the port could not be had): the row goes back as it came.
        QMetaObject::invokeMethod(
            m_worker, [w = m_worker, row, unitId] { w->release(row, unitId); }, Qt::QueuedConnection);
        return;
    }
    // Only good ends count toward doneText; failed ones are still committed, with good false.
    if (end == End::Good)
        ++m_good;
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, row, unitId, good = end == End::Good, line] { w->commit(row, unitId, good, line); },
        Qt::QueuedConnection);
}

QString LineWorkSource::doneText() const
{
    return QStringLiteral("job %1 done: %2 good at this station").arg(m_job.name).arg(m_good);
}
