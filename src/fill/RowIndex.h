#pragma once

#include "FillTable.h"

#include <QJsonObject>
#include <QMultiHash>
#include <utility>

// The rows of a table found by their key: the values of the key columns (those the fields
// use), wherever the row stands. Keeps a hash per row, not a copy of the values: the table
// must outlive the index.
class RowIndex {
public:
    RowIndex() = default;
    RowIndex(const FillTable& table, QList<int> keyColumns);

    const QList<int>& keyColumns() const { return m_columns; }
    QString columnName(int column) const { return m_table ? m_table->columns.value(column) : QString(); }
    // The row (1-based) whose key values are these, in the order of the key columns; 0: none.
    int find(const QStringList& values) const;
    // The row whose key values a record line's "values" object holds; 0 when it lacks one
    // of the key columns or no row has them.
    int find(const QJsonObject& values) const;
    // The first two rows (in order) whose key values are equal; {0, 0} when none are.
    std::pair<int, int> duplicate() const { return m_duplicate; }
    // The key values of a row, in the order of the key columns.
    QStringList key(int row) const;
    // A hash of key values: equal values give equal hashes.
    static size_t hash(const QStringList& values);

private:
    bool same(int row, const QStringList& values) const;

    const FillTable* m_table = nullptr;
    QList<int> m_columns;
    QMultiHash<size_t, int> m_rows;
    std::pair<int, int> m_duplicate { 0, 0 };
};
