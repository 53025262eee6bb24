#pragma once

#include <QString>
#include <memory>

class QLockFile;

// A record held by one station for itself, for as long as this object lives: a lock file
// beside the record ("production.jsonl.lock") that names the holder. The lock goes with
// the process (a crash or a power cut leaves no lock behind that would refuse the next
// start); the file itself may stay.
class RecordLock {
public:
    RecordLock();
    ~RecordLock();
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

    enum class Result { Locked, Held, Failed };
    // Held: another process holds it, and words say who ("process 4711 on this computer",
    // "process 4711 on bench-2"); Failed: words say why the lock file could not be had.
    Result lock(const QString& recordPath, QString* words);
    bool isLocked() const;
    void unlock();

    static QString lockPath(const QString& recordPath) { return recordPath + QStringLiteral(".lock"); }
    static QString holderWords(qint64 pid, const QString& host);

private:
    int m_fd = -1;
    std::unique_ptr<QLockFile> m_file;
};
