/*
 * Hands out serial numbers to units, counting up from a start, and fills each one into the
 * configuration as a one-row table. m_used holds each taken number's use: given to a unit under
 * way, good, or held; an absent number is free. next() gives a number out, and ended() and
 * settle() either make it good or free it. setDone() marks numbers a prior record shows as good so
 * they are not given again.
 */
#include "SerialWorkSource.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

SerialWorkSource::SerialWorkSource(const QString& file, const DeviceConfig& config, const Serial& serial)
    : m_file(file)
    , m_config(config)
    , m_serial(serial)
    , m_cursor(serial.start)
{
}

void SerialWorkSource::setDone(const QSet<qint64>& done)
{
    for (const qint64 n : done)
        if (n >= m_serial.start && !m_used.count(n))
            set(n, Use::Good);
    // The good count at this point is what doneText() reports as done before this run.
    m_goodBefore = m_good;
}

void SerialWorkSource::set(qint64 n, std::optional<Use> use)
{
    const auto it = m_used.find(n);
    const std::optional<Use> now = it == m_used.end() ? std::nullopt : std::optional<Use>(it->second);
    // A bool adds as 0 or 1: moving Given to Good gives m_given -1 and m_good +1, and setting the
    // same use again changes nothing.
    m_given += (use == Use::Given) - (now == Use::Given);
    m_good += (use == Use::Good) - (now == Use::Good);
    if (use) {
        m_used[n] = *use;
    } else {
        if (it != m_used.end())
            m_used.erase(it);
        // A value back below the cursor is the next one given out.
        m_cursor = std::min(m_cursor, n);
    }
}

QString SerialWorkSource::text(qint64 n) const
{
    return QStringLiteral("%1").arg(n, m_serial.width, 10, QLatin1Char('0'));
}

std::optional<qint64> SerialWorkSource::number(const QString& text)
{
    // At most 18 digits keeps the value inside qint64; signs, spaces and empty text give no
    // number.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    return text.toLongLong();
}

std::optional<qint64> SerialWorkSource::numberOf(const QJsonObject& recordFields) const
{
    const QJsonValue v = recordFields.value(QStringLiteral("values")).toObject().value(m_serial.field);
    return v.isString() ? number(v.toString()) : std::nullopt;
}

qint64 SerialWorkSource::nextNumber() const
{
    while (m_used.count(m_cursor))
        ++m_cursor;
    return m_cursor;
}

qint64 SerialWorkSource::numberAhead(int count) const
{
    qint64 n = nextNumber();
    // Steps over taken numbers to the count-th free one: with cursor 2 and 3 taken, count 3 visits
    // 2, 4 and then 5. A count of 1 or less gives nextNumber().
    for (int left = count - 1; left > 0; --left)
        while (m_used.count(++n)) { }
    return n;
}

TableFill::Filled SerialWorkSource::fill(qint64 n) const
{
    FillTable table;
    table.columns = QStringList { m_serial.field };
    table.rows = { QStringList { text(n) } };
    table.rowLines = { 2 };
    return TableFill::fill(m_config, table, 1);
}

std::optional<DeviceConfig> SerialWorkSource::configFor(qint64 n) const
{
    TableFill::Filled filled = fill(n);
    return filled.ok() ? std::optional<DeviceConfig>(std::move(filled.config)) : std::nullopt;
}

QString SerialWorkSource::fitProblem(qint64 n) const
{
    const TableFill::Filled filled = fill(n);
    return filled.ok() ? QString() : filled.problems.first().text;
}

std::optional<UnitWork> SerialWorkSource::next(int)
{
    const qint64 n = nextNumber();
    const TableFill::Filled filled = fill(n);
    if (!filled.ok()) {
        // Higher values are no shorter: nothing is given out until a value comes back.
        m_problem = QStringLiteral("%1 %2 does not fit: %3").arg(m_serial.field, text(n), filled.problems.first().text);
        return std::nullopt;
    }
    set(n, Use::Given);
    UnitWork work = UnitWork::fromConfig(m_file, filled.config);
    work.recordFields = QJsonObject { { QStringLiteral("values"), QJsonObject { { m_serial.field, text(n) } } } };
    work.caption = QStringLiteral("%1 %2").arg(m_serial.field, text(n));
    return work;
}

void SerialWorkSource::ended(int, const UnitWork& work, End end)
{
    const auto n = numberOf(work.recordFields);
    if (!n)
        return;
    const auto it = m_used.find(*n);
    // Only a number still given changes here; a held or good one, or fields without a readable
    // number, are left alone.
    if (it == m_used.end() || it->second != Use::Given)
        return;
    // A value that went back: the next unit that starts takes it.
    set(*n, end == End::Good ? std::optional<Use>(Use::Good) : std::nullopt);
}

void SerialWorkSource::hold(const QJsonObject& recordFields)
{
    const auto n = numberOf(recordFields);
    if (!n || *n < m_serial.start)
        return;
    const auto it = m_used.find(*n);
    // A number already good stays good.
    if (it == m_used.end() || it->second != Use::Good)
        set(*n, Use::Held);
}

void SerialWorkSource::settle(const QJsonObject& recordFields, End end)
{
    const auto n = numberOf(recordFields);
    if (!n)
        return;
    const auto it = m_used.find(*n);
    if (it != m_used.end() && it->second == Use::Held)
        set(*n, end == End::Good ? std::optional<Use>(Use::Good) : std::nullopt);
}

QList<qint64> SerialWorkSource::held() const
{
    QList<qint64> out;
    for (const auto& used : m_used)
        if (used.second == Use::Held)
            out << used.first;
    return out;
}

QString SerialWorkSource::doneText() const
{
    // For example, field "serial" with 12 good, 10 of them from before, and 2 given gives "no
    // serial value left; 12 good (10 before this run), 2 under way".
    QString text = m_problem.isEmpty() ? QStringLiteral("no %1 value left").arg(m_serial.field) : m_problem;
    text += QStringLiteral("; %1 good").arg(m_good);
    if (m_goodBefore > 0)
        text += QStringLiteral(" (%1 before this run)").arg(m_goodBefore);
    if (m_given > 0)
        text += QStringLiteral(", %1 under way").arg(m_given);
    return text;
}

std::optional<QSet<qint64>> SerialWorkSource::inRecord(const QString& path, const QString& field, QString* error)
{
    QSet<qint64> done;
    // A path with no file and no link means nothing is done yet. A dangling link reaches the error
    // below.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return done;
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("%1: the production record is no regular file").arg(path);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray quotedField = '"' + field.toUtf8() + '"';
    const QString valuesKey = QStringLiteral("values");
    // Line by line: a record kept for years costs its longest line, not its size. Only a
    // line that holds "ok" and the field's name can be a good unit of it; the rest are not
    // parsed.
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (!line.endsWith('\n'))
            break; // torn by a power cut: no unit's end
        if (!line.contains("\"ok\"") || !line.contains(quotedField))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // Event lines carry "kind", and the substring test above can match "ok" in another field,
        // so the parsed result is checked too.
        if (o.contains(QStringLiteral("kind")) || o.value(QStringLiteral("result")).toString() != QLatin1String("ok"))
            continue;
        const QJsonValue v = o.value(valuesKey).toObject().value(field);
        if (const auto n = v.isString() ? number(v.toString()) : std::nullopt)
            done.insert(*n);
    }
    // A read error ends the loop like the end of the file, so it is reported here instead of
    // returning a partial set.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return done;
}
