/*
 * Finds table rows by the values in chosen key columns. Each row is stored under a hash of its
 * key, and every match is confirmed by comparing the real cells, so two rows that share a hash but
 * not their values never count as one. While building, it records the first pair of rows whose
 * keys are equal. Rows are numbered from 1, and 0 means none. Only a pointer to the FillTable is
 * kept, so the table must outlive the index.
 */
#include "RowIndex.h"

RowIndex::RowIndex(const FillTable& table, QList<int> keyColumns)
    : m_table(&table)
    , m_columns(std::move(keyColumns))
{
    m_rows.reserve(table.rowCount());
    for (int row = 1; row <= table.rowCount(); ++row) {
        const QStringList values = key(row);
        const size_t h = hash(values);
        // Once a pair is found, later rows skip the search. The pair is set at the first row that
        // repeats an earlier key, so keys A, B, A, B give {1, 3}.
        if (m_duplicate.first == 0) {
            // Equal hashes may still be other values: only equal values make a duplicate.
            for (auto it = m_rows.constFind(h); it != m_rows.cend() && it.key() == h; ++it)
                if (same(it.value(), values) && (m_duplicate.first == 0 || it.value() < m_duplicate.first))
                    m_duplicate = { it.value(), row };
        }
        // Inserted after the search so that a row is never compared with itself.
        m_rows.insert(h, row);
    }
}

QStringList RowIndex::key(int row) const
{
    QStringList values;
    values.reserve(m_columns.size());
    // Rows are 1-based, hence row - 1. Key columns index the cells directly, which relies on every
    // row having one cell per column.
    const QStringList& cells = m_table->rows[row - 1];
    for (int c : m_columns)
        values << cells[c];
    return values;
}

size_t RowIndex::hash(const QStringList& values)
{
    // Seeded with the count, then each value folded in. Equal lists always give equal hashes.
    size_t h = values.size();
    for (const QString& v : values)
        h = qHashMulti(h, v);
    return h;
}

bool RowIndex::same(int row, const QStringList& values) const
{
    const QStringList& cells = m_table->rows[row - 1];
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        if (cells[m_columns[i]] != values[i])
            return false;
    return true;
}

int RowIndex::find(const QStringList& values) const
{
    // A default-constructed index has no table. A value list whose length differs from the key
    // columns never matches.
    if (!m_table || values.size() != m_columns.size())
        return 0;
    int found = 0;
    const size_t h = hash(values);
    // Several rows can match only when the table holds duplicates; the smallest row number is
    // returned, the first in table order.
    for (auto it = m_rows.constFind(h); it != m_rows.cend() && it.key() == h; ++it)
        if (same(it.value(), values) && (found == 0 || it.value() < found))
            found = it.value();
    return found;
}

int RowIndex::find(const QJsonObject& values) const
{
    if (!m_table)
        return 0;
    QStringList key;
    key.reserve(m_columns.size());
    for (int c : m_columns) {
        // Looked up by column heading. A missing key or a non-string value, such as the number 7
        // rather than "7", gives 0 instead of being converted.
        const QJsonValue v = values.value(m_table->columns[c]);
        if (!v.isString())
            return 0;
        key << v.toString();
    }
    return find(key);
}
