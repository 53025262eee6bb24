/*
 * Polls the line job's status on a thread of its own and passes each answer, or each failure to
 * reach the database, to the owner's thread as signals. The constructor builds a Poller, moves it
 * to a new QThread and wires it so that the thread's start runs Poller::begin, which polls once at
 * once and then every PollMs. The thread's finish deletes both the poller and the thread. start()
 * must be called before any poll happens. The poller keeps its own LineStore connection and
 * reconnects at the next poll after a loss.
 */
#include "LineWatch.h"

#include <QTimer>

namespace {

// Lives on the watch's thread: every query waits there.
class Poller : public QObject {
    Q_OBJECT

public:
    Poller(const QString& url, const LineStore::Job& job)
        : m_store(url)
        , m_job(job)
    {
    }

    void begin()
    {
        // Made here, not in the constructor, so that the timer belongs to the poller's thread,
        // where begin runs after the move.
        m_timer = new QTimer(this);
        m_timer->setInterval(LineWatch::PollMs);
        connect(m_timer, &QTimer::timeout, this, &Poller::poll);
        m_timer->start();
        // The first poll runs at once rather than after PollMs.
        poll();
    }

Q_SIGNALS:
    void status(const QJsonObject& status);
    void unreachable(const QString& why);

private:
    void poll()
    {
        QString error;
        // Connects only when not already connected; a failed connect is told and tried again at
        // the next tick.
        if (!m_store.isConnected() && !m_store.connect(&error)) {
            Q_EMIT unreachable(error);
            return;
        }
        const auto s = m_store.status(m_job, &error);
        if (!s) {
            // Only a lost connection is dropped, so that the next poll reconnects; a refused
            // statement keeps the connection.
            if (m_store.lostConnection())
                m_store.disconnect();
            Q_EMIT unreachable(error);
            return;
        }
        Q_EMIT status(*s);
    }

    LineStore m_store;
    LineStore::Job m_job;
    QTimer* m_timer = nullptr;
};

} // namespace

LineWatch::LineWatch(const QString& url, const LineStore::Job& job, QObject* parent)
    : QObject(parent)
    , m_thread(new QThread)
{
    auto* poller = new Poller(url, job);
    m_poller = poller;
    // Moved before the thread starts, so begin and every poll run on m_thread and the signals
    // reach this object queued on its own thread.
    poller->moveToThread(m_thread);
    connect(poller, &Poller::status, this, &LineWatch::status);
    connect(poller, &Poller::unreachable, this, &LineWatch::unreachable);
    connect(m_thread, &QThread::started, poller, &Poller::begin);
    // Both are freed by deleteLater once the thread finishes, which is how the destructor's
    // running-thread path lets them go.
    connect(m_thread, &QThread::finished, poller, &QObject::deleteLater);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
}

LineWatch::~LineWatch()
{
    // Signals still queued from the poller find no receiver: this object disconnects as it goes.
    if (m_thread->isRunning()) {
        m_thread->quit();
        return;
    }
    // A thread never started emits no finished, so the poller and the thread are deleted here
    // directly.
    delete m_poller;
    delete m_thread;
}

void LineWatch::start()
{
    m_thread->start();
}

#include "LineWatch.moc"
