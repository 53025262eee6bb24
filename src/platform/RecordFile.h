#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class QFile;

// A file that whole lines are appended to, each on the disk before append() returns. A line
// the file system takes only in part is cut back off; processes appending to the same file
// take turns, so that cutting back a torn line never cuts another writer's line.
class RecordFile {
public:
    RecordFile();
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Only a regular file, or a path where none exists yet (it is created), is opened: a
    // FIFO, a device or a folder is refused at once, never waited on.
    bool open(const QString& path, QString* error);
    bool isOpen() const;
    bool append(const QByteArray& line, QString* error);
    void close();

    // Whether append() holds off other writers while it may cut back a torn line.
    static const bool TakesTurns;

private:
    int m_fd = -1;
    std::unique_ptr<QFile> m_file;
};
