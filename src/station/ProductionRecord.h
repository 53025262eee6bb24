#pragma once

#include "PortResult.h"
#include "config/RecordWriter.h"

#include <QJsonObject>
#include <QStringList>

// The production record as upload and station both write it: one line per unit (and per
// attempt of an upload), built from the attempt's result, and the list of units whose line
// the file did not take, for the summary and exit code 5.
class ProductionRecord {
public:
    // What every line of this run says besides the result: the port, the unit's bytes, and
    // the bench's own words.
    struct Line {
        QString port; // as named: COM13 or /dev/ttyUSB0
        QString label; // the cable's name, empty when none
        QString file;
        QString sha256;
        QString lot;
        QString operatorName;
        QJsonObject extra; // the unit's numbers ("seq", "unit") and a table row's fields
    };

    bool open(const QString& path, QString* error) { return m_writer.open(path, error); }
    bool isOpen() const { return m_writer.isOpen(); }
    QString path() const { return m_writer.path(); }
    void close() { m_writer.close(); }

    // The line for one attempt. Its fields are PortResult::recordLine()'s, then "label",
    // "lot" and "operator" where given, then extra.
    static QJsonObject line(const PortResult& result, const Line& line);
    // Appends the line; when the file does not take it, which ("COM5 unit 3 (seq 7)") is
    // kept for missing() and error says why. Nothing happens while no file is open.
    bool append(const PortResult& result, const Line& line, const QString& which, QString* error);
    QStringList missing() const { return m_missing; }
    // The line the last append() made, written or not.
    const QJsonObject& lastLine() const { return m_last; }

private:
    QJsonObject m_last;
    RecordWriter m_writer;
    QStringList m_missing;
};
