#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// What a station's record tells the next start: per cable, whether the last unit it had was
// seen leaving, and the units given their work whose end is not in the record. Read line by
// line (no size cap); a line that is no JSON object (a torn last line) is skipped. Only
// lines written as they happen count, so that a crash or a power cut leaves enough behind.
class StationJournal {
public:
    enum class Cable {
        Empty, // the last unit was seen leaving (or none was ever there)
        UnitOn, // a unit ended there and was not seen leaving
        InDoubt, // a unit was given its work there; its end is not in the record
    };

    struct Doubt {
        QString cable; // the label, else the port
        QString host;
        QJsonObject start; // the "start" line: the unit's file, "unit", a table's "row" and "values"
    };

    // A missing file is an empty record.
    static std::optional<StationJournal> read(const QString& path, QString* error);

    // The cable of that label (else port) on this computer.
    Cable cable(const QString& label, const QString& port) const;
    // Every unit in doubt, on any cable and computer, in the order they were started.
    QList<Doubt> inDoubt() const;
    int lines() const { return m_lines; }

    // Takes one line of the record, in order.
    void take(const QJsonObject& line);

private:
    // What a line's top level says for the journal, read without building the object.
    struct Fields {
        QByteArray host, label, port, kind;
        bool hasKind = false;
        bool seq = false;
        bool settled = false;
        bool escaped = false; // one of the words has escapes: the full parser must read it
    };
    // False when the line is no JSON object, or (escaped set) when it needs the full parser.
    static bool scan(const QByteArray& line, Fields* fields);
    void take(const Fields& fields, const QByteArray& raw);
    static QString key(const QString& host, const QString& label, const QString& port);
    struct State {
        Cable cable = Cable::Empty;
        QJsonObject start;
        QByteArray raw; // the start line as written, when it was not parsed
        qint64 order = 0;
    };
    QHash<QString, State> m_cables;
    QString m_host;
    int m_lines = 0;
};
