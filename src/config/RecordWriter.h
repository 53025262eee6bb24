#pragma once

#include "platform/RecordFile.h"

#include <QJsonObject>
#include <QString>

// The production record: one JSON object per line, appended, never rewritten. Each line
// goes out with one write() and is on the disk (fsync) before the call returns; a line the
// file system takes only in part is cut off again, so the file holds whole lines only.
// Other processes may append to the same file: whole lines of one write() each do not mix
// (RecordFile). Only a regular file or a new path is taken: a FIFO, a device or a folder
// is refused by open() at once.
class RecordWriter {
public:
    RecordWriter();
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Creates the file when missing. On failure error says why, with the folder.
    bool open(const QString& path, QString* error);
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_path; }
    // False when the line is not in the file; error then gives the system's reason.
    bool append(const QJsonObject& line, QString* error);
    void close();

private:
    RecordFile m_file;
    QString m_path;
};
