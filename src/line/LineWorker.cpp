/*
 * Runs every database call of a station through one queue on the worker's thread: take, commit,
 * release and the heartbeat are each wrapped as a Task and pumped in order while the connection is
 * up. begin must run first, on that thread, to make the timers and connect. When a task fails with
 * the connection lost, pump stops with that task still at the front, and lost schedules reconnect
 * after a pause that doubles from 250 to 8000 ms. drain stops the heartbeat and ends with drained
 * once the queue is empty, or after DrainMs of failed reconnects.
 */
#include "LineWorker.h"

#include <QDateTime>

LineWorker::LineWorker(QString url, LineStore::Job job, QString station)
    : m_store(std::move(url))
    , m_job(std::move(job))
    , m_station(std::move(station))
{
    // Registered so that Taken can travel in queued signals to the owner's thread.
    qRegisterMetaType<LineStore::Taken>();
}

void LineWorker::begin()
{
    m_beat = new QTimer(this);
    m_beat->setInterval(HeartbeatMs);
    connect(m_beat, &QTimer::timeout, this, &LineWorker::beat);
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &LineWorker::reconnect);
    m_beat->start();
    reconnect();
}

void LineWorker::reconnect()
{
    QString error;
    bool got = false;
    if (m_store.connect(&error) && m_store.lockStation(m_job.id, m_station, &got, &error)) {
        if (got && m_store.heartbeat(m_job.id, m_station, &error)) {
            m_up = true;
            // A success resets the pause, so the next loss starts again from FirstRetryMs.
            m_retryMs = FirstRetryMs;
            Q_EMIT reachability(true, {});
            pump();
            return;
        }
        // The session of this station's last run may not have ended on the server yet.
        if (!got)
            error = QStringLiteral("another station named %1 works this job").arg(m_station);
    }
    m_store.disconnect();
    lost(error);
}

void LineWorker::lost(const QString& why)
{
    // Told on the first loss after being up, or on a first failed try; later failed retries stay
    // quiet because m_retryMs has grown.
    if (m_up || m_retryMs == FirstRetryMs)
        Q_EMIT reachability(false, why);
    m_up = false;
    // While draining, the first loss after DrainMs gives up: the tasks still queued are counted
    // into drained and dropped.
    if (m_draining && QDateTime::currentMSecsSinceEpoch() - m_drainStarted > DrainMs) {
        const int waiting = int(m_tasks.size());
        m_tasks.clear();
        m_draining = false;
        Q_EMIT drained(waiting);
        return;
    }
    m_retry->start(m_retryMs);
    // Pauses run 250, 500, 1000, 2000, 4000, 8000 ms, then stay at 8000.
    m_retryMs = qMin(m_retryMs * 2, LastRetryMs);
}

void LineWorker::queue(Task task)
{
    m_tasks.push_back(std::move(task));
    if (m_up)
        pump();
}

void LineWorker::pump()
{
    while (m_up && !m_tasks.empty()) {
        QString error;
        // The front task is removed only when it succeeds or is refused, so a lost connection
        // keeps it for the retry.
        if (m_tasks.front()(&error)) {
            m_tasks.pop_front();
            continue;
        }
        if (m_store.lostConnection()) {
            m_store.disconnect();
            lost(error);
            return;
        }
        // The statement itself was refused: told, and not tried again.
        Q_EMIT problem(error);
        m_tasks.pop_front();
    }
    // Reached both when pump empties the queue and when drain finds it already empty; the store is
    // disconnected before drained.
    if (m_draining && m_tasks.empty()) {
        m_draining = false;
        m_store.disconnect();
        Q_EMIT drained(0);
    }
}

void LineWorker::take(int cable, const QString& label)
{
    queue([this, cable, label](QString* error) {
        const auto t = m_store.take(m_job, m_station, cable, label, error);
        if (!t) {
            // takeFailed is only for a refused take; a lost connection leaves the task queued to
            // be tried again.
            if (!m_store.lostConnection())
                Q_EMIT takeFailed(cable);
            return false;
        }
        Q_EMIT taken(cable, *t);
        return true;
    });
}

void LineWorker::commit(int row, const QString& unitId, bool good, const QJsonObject& line)
{
    queue([=, this](QString* error) { return m_store.commit(m_job.id, row, unitId, good, line, error); });
}

void LineWorker::release(int row, const QString& unitId)
{
    queue([=, this](QString* error) { return m_store.release(m_job.id, row, unitId, error); });
}

void LineWorker::beat()
{
    // Skipped while tasks wait, so heartbeats never pile up behind a lost connection.
    if (!m_up || !m_tasks.empty())
        return;
    queue([this](QString* error) {
        if (!m_store.heartbeat(m_job.id, m_station, error))
            return false;
        const auto done = m_store.isDone(m_job, error);
        if (!done)
            return false;
        if (*done)
            Q_EMIT jobDone();
        return true;
    });
}

void LineWorker::drain()
{
    m_draining = true;
    m_drainStarted = QDateTime::currentMSecsSinceEpoch();
    m_beat->stop();
    // When down, the drain waits for reconnect's pump or for lost's DrainMs check.
    if (m_up)
        pump();
}
