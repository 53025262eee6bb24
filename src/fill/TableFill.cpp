#include "TableFill.h"

#include "FieldText.h"

#include <QSet>

namespace TableFill {

namespace {

QString characterName(char32_t u)
{
    const QString code = QStringLiteral("U+") + QString::number(uint(u), 16).toUpper().rightJustified(4, u'0');
    if (u == U'\t')
        return QStringLiteral("a tab (%1)").arg(code);
    if (u < 0x20 || (u >= 0x7F && u < 0xA0))
        return QStringLiteral("the control character %1").arg(code);
    return QStringLiteral("'%1' (%2)").arg(QString::fromUcs4(&u, 1), code);
}

} // namespace

std::optional<QByteArray> deviceText(const QString& value, QString* character)
{
    QByteArray out;
    for (const char32_t u : value.toUcs4()) {
        // The typing rules: a line break is a carriage-return token, which a value cannot
        // make; no key types a control character; the device's characters end at 255.
        if (u == U'\r' || u == U'\n') {
            *character = QStringLiteral("a line break");
            return std::nullopt;
        }
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u > 0xFF) {
            *character = characterName(u);
            return std::nullopt;
        }
        out += char(u);
    }
    return out;
}

QStringList fieldNames(const DeviceConfig& config)
{
    QStringList names;
    for (const StoredString& s : config.strings)
        for (const FieldText::Field& f : FieldText::fields(s))
            if (!names.contains(f.name))
                names << f.name;
    return names;
}

QList<Problem> unknownFields(const DeviceConfig& config, const FillTable& table)
{
    QList<Problem> problems;
    for (int n = 1; n <= DeviceConfig::StringCount; ++n) {
        QSet<QString> told;
        for (const FieldText::Field& f : FieldText::fields(config.string(n))) {
            if (table.column(f.name) >= 0 || told.contains(f.name))
                continue;
            told.insert(f.name);
            Problem p;
            p.column = f.name;
            p.string = n;
            p.text = QStringLiteral("string %1: the field {%2} names no column of the table (its columns: %3)")
                         .arg(n)
                         .arg(f.name, table.columns.join(QStringLiteral(", ")));
            problems << p;
        }
    }
    return problems;
}

Filled fill(const DeviceConfig& config, const FillTable& table, int row)
{
    Filled result;
    result.row = row;
    result.config = config;
    // A field without a column has nothing to be filled with: the whole row is refused.
    result.problems = unknownFields(config, table);
    if (!result.ok())
        return result;
    const QStringList& cells = table.rows[row - 1];
    const QString place = table.rowPlace(row);

    // Each column's value once, as device characters.
    QList<std::optional<QByteArray>> values(table.columns.size());
    QSet<int> refused;
    const auto value = [&](int column) -> const std::optional<QByteArray>& {
        if (!values[column] && !refused.contains(column)) {
            QString character;
            values[column] = deviceText(cells[column], &character);
            if (!values[column]) {
                refused.insert(column);
                Problem p;
                p.row = row;
                p.column = table.columns[column];
                p.text = QStringLiteral("%1, column \"%2\": %3 cannot be typed into a string")
                             .arg(place, p.column, character);
                if (character == QLatin1String("a line break"))
                    p.text = QStringLiteral("%1, column \"%2\": a value cannot hold a line break").arg(place, p.column);
                result.problems << p;
            }
        }
        return values[column];
    };

    for (int n = 1; n <= DeviceConfig::StringCount; ++n) {
        const StoredString& from = config.string(n);
        const QList<FieldText::Field> fields = FieldText::fields(from);
        if (fields.isEmpty())
            continue;
        // The size of the filled string first, so that a row that does not fit is told, not cut.
        int tokens = from.tokenCount();
        int bytes = from.ByteCount;
        int text = from.TextLength;
        bool typeable = true;
        QStringList columns;
        for (const FieldText::Field& f : fields) {
            const int column = table.column(f.name);
            if (!columns.contains(f.name))
                columns << f.name;
            const auto& v = value(column);
            if (!v) {
                typeable = false;
                continue;
            }
            const int removed = f.last - f.first + 1;
            tokens += int(v->size()) - removed;
            bytes += int(v->size()) - removed;
            text += int(v->size()) - removed;
        }
        if (!typeable)
            continue;
        const int over = std::max({ bytes - ByteLimit, tokens - EntryLimit, text - StoredString::MaxTextLength });
        if (over > 0) {
            Problem p;
            p.row = row;
            p.column = columns.join(QStringLiteral(", "));
            p.string = n;
            p.over = over;
            const QString fieldList = QStringLiteral("{") + columns.join(QStringLiteral("}, {")) + QStringLiteral("}");
            p.text = bytes - ByteLimit == over
                ? QStringLiteral("%1, column \"%2\": string %3 with %4 filled in is %5 bytes, %6 over the %7 a "
                                 "string may hold")
                      .arg(place, p.column)
                      .arg(n)
                      .arg(fieldList)
                      .arg(bytes)
                      .arg(over)
                      .arg(ByteLimit)
                : QStringLiteral("%1, column \"%2\": string %3 with %4 filled in is %5 entries, %6 over the %7 a "
                                 "string may hold")
                      .arg(place, p.column)
                      .arg(n)
                      .arg(fieldList)
                      .arg(tokens)
                      .arg(over)
                      .arg(EntryLimit);
            result.problems << p;
            continue;
        }
        if (bytes > result.longestBytes || result.longestString == 0) {
            result.longestBytes = bytes;
            result.longestString = n;
        }
        StoredString& to = result.config.string(n);
        to.clear();
        to.Delay = from.Delay;
        int k = 1;
        for (const FieldText::Field& f : fields) {
            for (; k < f.first; ++k)
                to.AppendToken(from.TextTokens[size_t(k)], from.ByteTokens[size_t(k)]);
            for (const char c : *values[table.column(f.name)])
                to.AppendToken(QByteArray(1, c), QByteArray(1, c));
            k = f.last + 1;
        }
        for (; k < from.NextToken; ++k)
            to.AppendToken(from.TextTokens[size_t(k)], from.ByteTokens[size_t(k)]);
    }
    if (!result.ok())
        result.config = config;
    return result;
}

Checked fillAll(const DeviceConfig& config, const FillTable& table)
{
    Checked checked;
    checked.problems = unknownFields(config, table);
    if (!checked.problems.isEmpty())
        return checked;
    for (int row = 1; row <= table.rowCount(); ++row) {
        Filled f = fill(config, table, row);
        checked.problems += f.problems;
        checked.rows << std::move(f);
    }
    return checked;
}

QList<std::pair<QString, QString>> rowValues(const FillTable& table, int row)
{
    QList<std::pair<QString, QString>> values;
    for (int c = 0; c < table.columns.size(); ++c)
        values.append({ table.columns[c], table.rows[row - 1][c] });
    return values;
}

} // namespace TableFill
