#pragma once

#include "StationWorkSource.h"
#include "fill/FillTable.h"
#include "fill/RowIndex.h"
#include "fill/TableFill.h"

#include <QSet>
#include <memory>
#include <set>
#include <vector>

// A station's units each take a row of a table: the next unused one when the unit starts,
// filled in then (the whole table was checked before). A row is used by exactly one good
// unit; a failed or interrupted unit's row goes back and is the next one given out. Rows
// already done good in an earlier run (by the record) are never given out again. A row is
// known by its key (TableFill::keyColumns), not by where it stands.
class TableWorkSource : public StationWorkSource {
public:
    // config: the configuration with its fields; table: checked (TableFill::check) against
    // it; done: rows done good before.
    TableWorkSource(const QString& file, const DeviceConfig& config, const FillTable& table, QSet<int> done = {});
    // rows: every row of the table, filled in and checked already; a row is known by all
    // of its values.
    TableWorkSource(
        const QString& file, const FillTable& table, const QList<TableFill::Filled>& rows, QSet<int> done = {});

    // Rows done good before this run (inRecord()), told before the first unit starts.
    void setDone(const QSet<int>& done);

    std::optional<UnitWork> next(int cable) override;
    void ended(int cable, const UnitWork& work, End end) override;
    // "table done: 40 rows, 40 good".
    QString doneText() const override;
    bool allDone() const override { return m_goodCount == rowCount(); }
    bool mayGiveMore() const override { return m_given > 0 || m_held > 0; }
    // A row given out by an earlier run whose end is unknown: neither free nor done.
    void hold(const QJsonObject& recordFields) override;
    void settle(const QJsonObject& recordFields, End end) override;
    // Rows given out by an earlier run whose end is unknown, until settled.
    QList<int> held() const;

    int rowCount() const { return m_table.rowCount(); }
    // Rows done good, this run and before it.
    int good() const { return m_goodCount; }
    int goodBefore() const { return m_goodBefore; }
    // Rows not done good, in order (given out or not).
    QList<int> left() const;
    int leftCount() const { return rowCount() - m_goodCount; }
    // The row the next unit takes; 0 when none is free.
    int nextRow() const;
    const RowIndex& index() const { return *m_index; }
    // The row a unit's record fields name ("values", by the key); 0 when none.
    int rowOf(const QJsonObject& recordFields) const;

    struct InRecord {
        QSet<int> done; // rows of this table done good
        int notInTable = 0; // rows done good with this configuration that this table lacks
    };
    // What lines of the record at path show done good for this table: a line of the same
    // configuration file, with result "ok", whose values hold a row's key. Lines of other
    // kinds (those with a "kind" field) are no unit's end. The record is read line by line,
    // however long; a torn last line is no unit's end. A missing record is an empty one.
    // Only reads: it may run on a worker thread (with the index and its table left alone
    // meanwhile), so that a window's Start does not wait on a long record.
    static std::optional<InRecord> inRecord(
        const QString& path, const QString& file, const RowIndex& index, QString* error);
    // The same, a row known by all of its values.
    static std::optional<QSet<int>> doneInRecord(
        const QString& path, const QString& file, const FillTable& table, QString* error);
    // "3 rows done before are not in this table".
    static QString notInTableText(int rows);

private:
    enum class Row : quint8 { Free, Given, Held, Good };
    void set(int row, Row state);

    QString m_file;
    DeviceConfig m_config;
    FillTable m_table;
    std::unique_ptr<RowIndex> m_index; // refers to m_table
    QList<TableFill::Filled> m_filled; // rows filled before, when given so
    std::vector<Row> m_rows; // per row, from row 1
    std::set<int> m_back; // rows given out before and free again: given first
    mutable int m_cursor = 1; // the rows from here on have not been given out
    int m_given = 0;
    int m_held = 0;
    int m_goodCount = 0;
    int m_goodBefore = 0;
};
