#include "TableWorkSource.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

TableWorkSource::TableWorkSource(
    const QString& file, const FillTable& table, const QList<TableFill::Filled>& rows, QSet<int> done)
    : m_good(std::move(done))
{
    for (const TableFill::Filled& f : rows) {
        UnitWork work = UnitWork::fromConfig(file, f.config);
        QJsonObject values;
        for (const auto& [column, value] : TableFill::rowValues(table, f.row))
            values.insert(column, value);
        work.recordFields = QJsonObject { { QStringLiteral("row"), f.row }, { QStringLiteral("values"), values } };
        const QString first = table.rows[f.row - 1].value(0);
        work.caption = first.isEmpty() ? QStringLiteral("row %1").arg(f.row)
                                       : QStringLiteral("row %1: %2").arg(f.row).arg(first);
        m_work << work;
        if (!m_good.contains(f.row))
            m_free.insert(f.row);
    }
    m_goodBefore = int(m_good.size());
}

int TableWorkSource::rowOf(const UnitWork& work)
{
    return work.recordFields.value(QStringLiteral("row")).toInt();
}

std::optional<UnitWork> TableWorkSource::next(int)
{
    if (m_free.empty())
        return std::nullopt;
    const int row = *m_free.begin();
    m_free.erase(m_free.begin());
    m_given.insert(row);
    return m_work[row - 1];
}

void TableWorkSource::ended(int, const UnitWork& work, End end)
{
    const int row = rowOf(work);
    if (row < 1 || row > m_work.size() || !m_given.remove(row))
        return;
    if (end == End::Good)
        m_good.insert(row);
    else
        m_free.insert(row); // the next unit that starts takes it
}

QString TableWorkSource::doneText() const
{
    QString text = QStringLiteral("table done: %1 rows, %2 good").arg(rowCount()).arg(good());
    if (m_goodBefore > 0)
        text += QStringLiteral(" (%1 before this run)").arg(m_goodBefore);
    if (!m_given.isEmpty())
        text += QStringLiteral(", %1 under way").arg(m_given.size());
    return text;
}

int TableWorkSource::rowNamed(const QJsonObject& fields) const
{
    const int row = fields.value(QStringLiteral("row")).toInt();
    if (row < 1 || row > m_work.size())
        return 0;
    const UnitWork& work = m_work[row - 1];
    if (fields.contains(QStringLiteral("file")) && fields.value(QStringLiteral("file")).toString() != work.file)
        return 0;
    return fields.value(QStringLiteral("values")) == work.recordFields.value(QStringLiteral("values")) ? row : 0;
}

void TableWorkSource::hold(const QJsonObject& recordFields)
{
    const int row = rowNamed(recordFields);
    if (row == 0 || m_good.contains(row) || m_given.contains(row))
        return;
    m_free.erase(row);
    m_held.insert(row);
}

void TableWorkSource::settle(const QJsonObject& recordFields, End end)
{
    const int row = rowNamed(recordFields);
    if (row == 0 || m_held.erase(row) == 0)
        return;
    if (end == End::Good)
        m_good.insert(row);
    else
        m_free.insert(row);
}

QList<int> TableWorkSource::held() const
{
    return QList<int>(m_held.begin(), m_held.end());
}

QList<int> TableWorkSource::left() const
{
    QList<int> rows;
    for (int row = 1; row <= rowCount(); ++row)
        if (!m_good.contains(row))
            rows << row;
    return rows;
}

std::optional<QSet<int>> TableWorkSource::doneInRecord(
    const QString& path, const QString& file, const FillTable& table, QString* error)
{
    QSet<int> done;
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return done;
    const auto data = RegularFile::read(path, RecordReadLimit, QStringLiteral("production record"), error);
    if (!data) {
        *error = QStringLiteral("%1: %2").arg(path, *error);
        return std::nullopt;
    }
    for (const QByteArray& text : data->split('\n')) {
        // A torn last line, or another program's, is no row done.
        const QJsonObject line = QJsonDocument::fromJson(text).object();
        if (line.value(QStringLiteral("result")).toString() != QLatin1String("ok")
            || line.value(QStringLiteral("file")).toString() != file)
            continue;
        const int row = line.value(QStringLiteral("row")).toInt();
        if (row < 1 || row > table.rowCount())
            continue;
        const QJsonObject values = line.value(QStringLiteral("values")).toObject();
        bool same = values.size() == table.columns.size();
        for (int c = 0; same && c < table.columns.size(); ++c)
            same = values.value(table.columns[c]).toString() == table.rows[row - 1][c];
        if (same)
            done.insert(row);
    }
    return done;
}
