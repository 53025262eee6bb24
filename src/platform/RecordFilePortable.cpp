#include "RecordFile.h"

#include "FileKind.h"

#include <QFile>
#include <QFileInfo>

// Qt has no lock between processes on a file's writes: two programs appending to one
// record at once on a full disk may cut each other's torn line. One writer per record
// file is what the portable build supports.
const bool RecordFile::TakesTurns = false;

RecordFile::RecordFile() = default;

RecordFile::~RecordFile()
{
    close();
}

bool RecordFile::isOpen() const
{
    return m_file && m_file->isOpen();
}

bool RecordFile::open(const QString& path, QString* error)
{
    close();
    const QFileInfo info(path);
    // Looked at before opening: a FIFO would be waited on. A file swapped in between is
    // not caught here, as the POSIX build catches it.
    if (const QString kind = FileKind::of(path); !kind.isEmpty()) {
        *error = QStringLiteral("it is %1, not a regular file").arg(kind);
        return false;
    }
    m_file = std::make_unique<QFile>(path);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *error = QStringLiteral("%1 (folder %2)").arg(m_file->errorString(), info.absolutePath());
        m_file.reset();
        return false;
    }
    return true;
}

bool RecordFile::append(const QByteArray& bytes, QString* error)
{
    if (!isOpen()) {
        *error = QStringLiteral("the record is not open");
        return false;
    }
    const qint64 before = m_file->size();
    // A file that ends inside a line (a power cut between a write and its flush) would glue
    // this line to the torn one and make both unreadable: the new line starts a line of its own.
    QByteArray line = bytes;
    if (before > 0) {
        QFile peek(m_file->fileName());
        if (peek.open(QIODevice::ReadOnly) && peek.seek(before - 1) && peek.read(1) != "\n")
            line.prepend('\n');
    }
    const qint64 written = m_file->write(line);
    if (written == line.size() && m_file->flush())
        return true;
    *error = written < 0 || written == line.size()
        ? m_file->errorString()
        : QStringLiteral("the file system took only %1 of the line's %2 bytes (is the disk full?)")
              .arg(written)
              .arg(line.size());
    if (written > 0)
        m_file->resize(before);
    return false;
}

void RecordFile::close()
{
    m_file.reset();
}
