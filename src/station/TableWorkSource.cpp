#include "TableWorkSource.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

TableWorkSource::TableWorkSource(
    const QString& file, const DeviceConfig& config, const FillTable& table, QSet<int> done)
    : m_file(file)
    , m_config(config)
    , m_table(table)
    , m_index(std::make_unique<RowIndex>(m_table, TableFill::keyColumns(config, m_table)))
    , m_rows(size_t(table.rowCount()) + 1, Row::Free)
{
    setDone(done);
}

TableWorkSource::TableWorkSource(
    const QString& file, const FillTable& table, const QList<TableFill::Filled>& rows, QSet<int> done)
    : m_file(file)
    , m_table(table)
    , m_filled(rows)
    , m_rows(size_t(table.rowCount()) + 1, Row::Free)
{
    QList<int> every;
    for (int c = 0; c < table.columns.size(); ++c)
        every << c;
    m_index = std::make_unique<RowIndex>(m_table, every);
    setDone(done);
}

void TableWorkSource::setDone(const QSet<int>& done)
{
    for (int row : done)
        if (row >= 1 && row <= rowCount() && m_rows[size_t(row)] == Row::Free)
            set(row, Row::Good);
    m_goodBefore = m_goodCount;
}

void TableWorkSource::set(int row, Row state)
{
    Row& now = m_rows[size_t(row)];
    m_given += (state == Row::Given) - (now == Row::Given);
    m_held += (state == Row::Held) - (now == Row::Held);
    m_goodCount += (state == Row::Good) - (now == Row::Good);
    if (state == Row::Free && row < m_cursor)
        m_back.insert(row);
    else if (now == Row::Free)
        m_back.erase(row);
    now = state;
}

int TableWorkSource::nextRow() const
{
    if (!m_back.empty())
        return *m_back.begin();
    // Rows past the cursor that are done or held are passed for good: should one be free
    // again, it goes into m_back.
    while (m_cursor <= rowCount() && m_rows[size_t(m_cursor)] != Row::Free)
        ++m_cursor;
    return m_cursor <= rowCount() ? m_cursor : 0;
}

int TableWorkSource::rowOf(const QJsonObject& recordFields) const
{
    return m_index->find(recordFields.value(QStringLiteral("values")).toObject());
}

std::optional<UnitWork> TableWorkSource::next(int)
{
    const int row = nextRow();
    if (row == 0)
        return std::nullopt;
    // Rows below the cursor that are free are all in m_back: the scan never goes back.
    if (row == m_cursor)
        ++m_cursor;
    set(row, Row::Given);
    const DeviceConfig filled
        = m_filled.isEmpty() ? TableFill::fill(m_config, m_table, row).config : m_filled[row - 1].config;
    UnitWork work = UnitWork::fromConfig(m_file, filled);
    QJsonObject values;
    for (const auto& [column, value] : TableFill::rowValues(m_table, row))
        values.insert(column, value);
    work.recordFields = QJsonObject { { QStringLiteral("row"), row }, { QStringLiteral("values"), values } };
    const QString first = m_table.rows[row - 1].value(0);
    work.caption
        = first.isEmpty() ? QStringLiteral("row %1").arg(row) : QStringLiteral("row %1: %2").arg(row).arg(first);
    return work;
}

void TableWorkSource::ended(int, const UnitWork& work, End end)
{
    const int row = rowOf(work.recordFields);
    if (row < 1 || m_rows[size_t(row)] != Row::Given)
        return;
    set(row, end == End::Good ? Row::Good : Row::Free); // a free row: the next unit that starts takes it
}

void TableWorkSource::hold(const QJsonObject& recordFields)
{
    const int row = rowOf(recordFields);
    if (row >= 1 && m_rows[size_t(row)] != Row::Good)
        set(row, Row::Held);
}

void TableWorkSource::settle(const QJsonObject& recordFields, End end)
{
    const int row = rowOf(recordFields);
    if (row >= 1 && m_rows[size_t(row)] == Row::Held)
        set(row, end == End::Good ? Row::Good : Row::Free);
}

QString TableWorkSource::doneText() const
{
    QString text = QStringLiteral("table done: %1 rows, %2 good").arg(rowCount()).arg(good());
    if (m_goodBefore > 0)
        text += QStringLiteral(" (%1 before this run)").arg(m_goodBefore);
    if (m_given > 0)
        text += QStringLiteral(", %1 under way").arg(m_given);
    return text;
}

QList<int> TableWorkSource::held() const
{
    QList<int> rows;
    for (int row = 1; row <= rowCount(); ++row)
        if (m_rows[size_t(row)] == Row::Held)
            rows << row;
    return rows;
}

QList<int> TableWorkSource::left() const
{
    QList<int> rows;
    for (int row = 1; row <= rowCount(); ++row)
        if (m_rows[size_t(row)] != Row::Good)
            rows << row;
    return rows;
}

QString TableWorkSource::notInTableText(int rows)
{
    return rows == 1 ? QStringLiteral("1 row done before is not in this table")
                     : QStringLiteral("%1 rows done before are not in this table").arg(rows);
}

std::optional<TableWorkSource::InRecord> TableWorkSource::inRecord(
    const QString& path, const QString& file, const RowIndex& index, QString* error)
{
    InRecord found;
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return found;
    // A pipe, a device or a folder is refused without waiting on it; a regular file is read
    // line by line, so that a record kept for years costs no more memory than a short one.
    const RegularFile::Read kind = RegularFile::read(path, 0);
    if (kind.problem == RegularFile::Read::Problem::None)
        return found; // empty
    if (kind.problem != RegularFile::Read::Problem::TooLarge) {
        RegularFile::read(path, 0, QStringLiteral("production record"), error);
        *error = QStringLiteral("%1: %2").arg(path, *error);
        return std::nullopt;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    const QString resultKey = QStringLiteral("result");
    const QString fileKey = QStringLiteral("file");
    const QString kindKey = QStringLiteral("kind");
    const QString valuesKey = QStringLiteral("values");
    QSet<size_t> elsewhere; // the keys of rows done that this table lacks, by their hash
    const QList<int>& columns = index.keyColumns();
    // Read in large blocks and cut into lines in place: a long record is mostly lines of
    // other rows, each looked at once without a copy of its own.
    const auto take = [&](const QByteArray& line) {
        // Another program's line, or one that is no good unit's, cannot hold "ok" at all;
        // most lines of a long record that are not are never parsed.
        if (!line.contains("\"ok\""))
            return;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.contains(kindKey) || o.value(resultKey).toString() != QLatin1String("ok")
            || o.value(fileKey).toString() != file)
            return;
        const QJsonValue valuesValue = o.value(valuesKey);
        if (!valuesValue.isObject())
            return; // a unit without a table
        const QJsonObject values = valuesValue.toObject();
        if (const int row = index.find(values); row > 0) {
            found.done.insert(row);
            return;
        }
        // The same row done twice counts once: by its key where the line has every key
        // column, else by all its values.
        QStringList key;
        for (int c : columns)
            if (const QJsonValue v = values.value(index.columnName(c)); v.isString())
                key << v.toString();
        if (key.size() != columns.size()) {
            key.clear();
            for (auto it = values.begin(); it != values.end(); ++it)
                key << it.key() << it.value().toString();
        }
        elsewhere.insert(RowIndex::hash(key));
    };
    constexpr qint64 Block = 1 << 20;
    QByteArray pending; // the start of a line that goes on in the next block
    QByteArray block(Block, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(block.data(), Block);
        if (n <= 0)
            break;
        qsizetype from = 0;
        for (;;) {
            const qsizetype end = QByteArrayView(block.constData(), n).indexOf('\n', from);
            if (end < 0)
                break;
            if (pending.isEmpty()) {
                take(QByteArray::fromRawData(block.constData() + from, end - from));
            } else {
                pending.append(block.constData() + from, end - from);
                take(pending);
                pending.clear();
            }
            from = end + 1;
        }
        pending.append(block.constData() + from, n - from);
    }
    // What is left has no end of line: a torn last line, no unit's end.
    if (f.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    found.notInTable = int(elsewhere.size());
    return found;
}

std::optional<QSet<int>> TableWorkSource::doneInRecord(
    const QString& path, const QString& file, const FillTable& table, QString* error)
{
    QList<int> every;
    for (int c = 0; c < table.columns.size(); ++c)
        every << c;
    const RowIndex index(table, every);
    const auto found = inRecord(path, file, index, error);
    if (!found)
        return std::nullopt;
    return found->done;
}
