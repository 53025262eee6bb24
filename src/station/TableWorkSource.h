#pragma once

#include "StationWorkSource.h"
#include "fill/FillTable.h"
#include "fill/TableFill.h"

#include <QSet>
#include <set>

// A station's units each take a row of a table: the next unused one when the unit starts.
// A row is used by exactly one good unit; a failed or interrupted unit's row goes back and
// is the next one given out. Rows already done good in an earlier run (by the record) are
// never given out again.
class TableWorkSource : public StationWorkSource {
public:
    // rows: every row of the table, filled in and checked; done: rows done good before.
    TableWorkSource(
        const QString& file, const FillTable& table, const QList<TableFill::Filled>& rows, QSet<int> done = {});

    std::optional<UnitWork> next(int cable) override;
    void ended(int cable, const UnitWork& work, End end) override;
    // "table done: 40 rows, 40 good".
    QString doneText() const override;
    void hold(const QJsonObject& recordFields) override;
    void settle(const QJsonObject& recordFields, End end) override;
    // Rows given out by an earlier run whose end is unknown, until settled.
    QList<int> held() const;

    int rowCount() const { return int(m_work.size()); }
    // Rows done good, this run and before it.
    int good() const { return int(m_good.size()); }
    int goodBefore() const { return m_goodBefore; }
    // Rows not done good, in order (given out or not).
    QList<int> left() const;

    // The rows that lines of the record at path show done good for this table: a line of
    // the same configuration file, with result "ok", the row's number and the row's values.
    // A missing record is an empty one.
    static std::optional<QSet<int>> doneInRecord(
        const QString& path, const QString& file, const FillTable& table, QString* error);
    // Records above this are not read: some hundred thousand lines.
    static constexpr qint64 RecordReadLimit = 64 * 1024 * 1024;

private:
    static int rowOf(const UnitWork& work);
    // The row a record line names, when its values are still that row's; 0 when not.
    int rowNamed(const QJsonObject& recordFields) const;

    QList<UnitWork> m_work; // per row, from row 1
    std::set<int> m_free; // rows to give out, lowest first
    QSet<int> m_given;
    QSet<int> m_good;
    std::set<int> m_held;
    int m_goodBefore = 0;
};
