#pragma once

#include "PortResult.h"
#include "config/RecordWriter.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

// The production record as upload and station both write it: one line per unit (and per
// attempt of an upload), built from the attempt's result, and the list of units whose line
// the file did not take, for the summary and exit code 5. The station also writes lines of
// other kinds ("kind": "start", "removal", "needs-power-cycle"), which a reader counting
// units skips. Every line carries the run's id.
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

    ProductionRecord();

    bool open(const QString& path, QString* error) { return m_writer.open(path, error); }
    bool isOpen() const { return m_writer.isOpen(); }
    QString path() const { return m_writer.path(); }
    void close() { m_writer.close(); }
    // This run's id, in every line it writes: 32 hex digits, random, never the same twice.
    QString run() const { return m_run; }
    static QString newRun();

    // The line for one attempt. Its fields are PortResult::recordLine()'s, then "run",
    // "label", "lot" and "operator" where given, then extra.
    QJsonObject line(const PortResult& result, const Line& line) const;
    // A line of another kind than a unit's end: "v", "time", "host", "run", "kind", the
    // port and the bench's words as a unit line has them, then extra.
    QJsonObject eventLine(const QString& kind, const Line& line) const;

    // Appends the line; when the file does not take it, which ("COM5 unit 3 (seq 7)") is
    // kept for missing() and error says why. Nothing happens while no file is open. While
    // holding, a line not taken waits in memory (in order, behind any already waiting)
    // until retry() writes it.
    bool append(const PortResult& result, const Line& line, const QString& which, QString* error);
    bool append(const QJsonObject& line, const QString& which, QString* error);
    // Writes the line now or not at all (never kept to wait): false also while lines wait.
    bool write(const QJsonObject& line, QString* error);
    void setHolding(bool holding) { m_holding = holding; }
    // Writes the waiting lines, oldest first; true once none waits.
    bool retry(QString* error);
    int waiting() const { return int(m_waiting.size()); }
    QList<QJsonObject> waitingLines() const;
    // The units whose lines are not in the file: refused ones, and the waiting ones.
    QStringList missing() const;

    // The line the last unit append() made, written or not.
    const QJsonObject& lastLine() const { return m_last; }

private:
    QJsonObject m_last;
    struct Waiting {
        QJsonObject line;
        QString which;
    };
    RecordWriter m_writer;
    QString m_run;
    bool m_holding = false;
    QList<Waiting> m_waiting;
    QStringList m_missing;
};
