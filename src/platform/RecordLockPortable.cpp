/*
 * Takes the record's lock with QLockFile, without waiting. On a refusal it reads the holder's pid
 * and host back from the lock file for the words, and then drops the QLockFile.
 */
#include "RecordLock.h"

#include <QLockFile>

RecordLock::RecordLock() = default;

RecordLock::~RecordLock()
{
    unlock();
}

bool RecordLock::isLocked() const
{
    return m_file && m_file->isLocked();
}

RecordLock::Result RecordLock::lock(const QString& recordPath, QString* holder)
{
    unlock();
    m_file = std::make_unique<QLockFile>(lockPath(recordPath));
    // Never old by age: only a holder that no longer runs frees it.
    m_file->setStaleLockTime(0);
    if (m_file->tryLock(0))
        return Result::Locked;
    qint64 pid = 0;
    QString host;
    QString app;
    // Only LockFailedError means another process holds it; any other error is a lock file that
    // could not be had.
    const bool held = m_file->error() == QLockFile::LockFailedError;
    if (held && m_file->getLockInfo(&pid, &host, &app))
        *holder = holderWords(pid, host);
    else if (held)
        *holder = holderWords(0, QString());
    else
        *holder = QStringLiteral("the lock file %1 cannot be had").arg(lockPath(recordPath));
    m_file.reset();
    return held ? Result::Held : Result::Failed;
}

void RecordLock::unlock()
{
    if (m_file)
        m_file->unlock();
    m_file.reset();
}
