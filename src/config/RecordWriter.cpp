/*
 * Writes each JSON object as one compact line to the file opened by open, which first closes any
 * earlier one; destruction closes the file.
 */
#include "RecordWriter.h"

#include <QJsonDocument>

RecordWriter::RecordWriter() = default;

RecordWriter::~RecordWriter()
{
    close();
}

bool RecordWriter::open(const QString& path, QString* error)
{
    close();
    m_path = path;
    return m_file.open(path, error);
}

bool RecordWriter::append(const QJsonObject& line, QString* error)
{
    return m_file.append(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n', error);
}

void RecordWriter::close()
{
    m_file.close();
}
