/*
 * Fills a copy of a device configuration with one table row. Each field that FieldText finds in a
 * string is replaced by the row's cell, typed one token per character. unknownFields first refuses
 * any field that names no column. Shape works out once which strings hold fields and which columns
 * those use. fillRow then measures each string against ByteLimit, EntryLimit and the maximum text
 * length, and rebuilds it when given a target. fill and fillAll produce whole configurations.
 * check only measures, keeps a few bytes per row, and finally looks for duplicate keys with
 * RowIndex.
 */
#include "TableFill.h"

#include "FieldText.h"
#include "RowIndex.h"
#include "device/UploadPlan.h"

#include <QVarLengthArray>

#include <QSet>

namespace TableFill {

namespace {

QString characterName(char32_t u)
{
    // Padded to at least four hex digits: a tab gives "U+0009", while U+1F600 stays "U+1F600".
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
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // Characters past U+FFFF come as two halves: taken whole, for the message.
        char32_t u = value[i].unicode();
        if (value[i].isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
            u = QChar::surrogateToUcs4(value[i], value[i + 1]);
            ++i;
        }
        // The typing rules: a line break is a carriage-return token, which a value cannot
        // make; no key types a control character; the device's characters end at 255.
        if (u == U'\r' || u == U'\n') {
            *character = QStringLiteral("a line break");
            return std::nullopt;
        }
        // The accepted codes are 0x20 to 0x7E and 0xA0 to 0xFF. 'é' (U+00E9) passes as the single
        // byte 0xE9; '€' (U+20AC) is refused.
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u > 0xFF) {
            *character = characterName(u);
            return std::nullopt;
        }
        // Only codes up to 0xFF reach here, so char(u) is exactly the code point as one byte.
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
        // Reset for each string, so an unknown field is reported once per string it stands in,
        // even if it repeats there.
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

namespace {

// What filling needs of the configuration, worked out once for every row: the strings that
// hold a field, their fields and the columns those name.
struct Shape {
    struct String {
        int n = 0;
        QList<FieldText::Field> fields;
        QList<int> columns; // per field
        QStringList names; // each column once, in order
    };
    QList<String> strings;
    int unitBytes = 0; // of the configuration as it is

    // The unfilled configuration's byte count; fillRow adds each fitting string's change to it.
    Shape(const DeviceConfig& config, const FillTable& table)
        : unitBytes(UploadPlan::progressMax(config))
    {
        for (int n = 1; n <= DeviceConfig::StringCount; ++n) {
            String s;
            s.n = n;
            s.fields = FieldText::fields(config.string(n));
            // Strings without a field are left out, so fillRow never touches them.
            if (s.fields.isEmpty())
                continue;
            for (const FieldText::Field& f : s.fields) {
                // This can be -1 for an unknown field. Shape is built only after unknownFields
                // found none.
                s.columns << table.column(f.name);
                if (!s.names.contains(f.name))
                    s.names << f.name;
            }
            strings << s;
        }
    }
};

// What a row measures: Filled without the configuration, which is costly to make.
struct Measure {
    QList<Problem> problems;
    int longestString = 0;
    int longestBytes = 0;
    int unitBytes = 0;
};

// The row measured against the limits and, when built is given and the row fits, filled
// into *built (a copy of config made by the caller).
void fillRow(const DeviceConfig& config, const Shape& shape, const FillTable& table, int row, DeviceConfig* built,
    Measure& result)
{
    result.unitBytes = shape.unitBytes;
    const QStringList& cells = table.rows[row - 1];

    // Each column's value once, as device characters; a row has few fields.
    QVarLengthArray<std::pair<int, std::optional<QByteArray>>, 8> values;
    // Converts each column at most once per row. A column used by several fields is checked, and
    // any problem reported, only once.
    const auto value = [&](int column) -> const std::optional<QByteArray>& {
        for (const auto& [c, v] : values)
            if (c == column)
                return v;
        QString character;
        values.append({ column, deviceText(cells[column], &character) });
        const std::optional<QByteArray>& it = values.back().second;
        if (!it) {
            Problem p;
            p.row = row;
            p.column = table.columns[column];
            // A line break is told apart by the exact text that deviceText writes for it.
            p.text = character == QLatin1String("a line break")
                ? QStringLiteral("%1, column \"%2\": a value cannot hold a line break")
                      .arg(table.rowPlace(row), p.column)
                : QStringLiteral("%1, column \"%2\": %3 cannot be typed into a string")
                      .arg(table.rowPlace(row), p.column, character);
            result.problems << p;
        }
        return it;
    };

    for (const Shape::String& s : shape.strings) {
        const StoredString& from = config.string(s.n);
        // The size of the filled string first, so that a row that does not fit is told, not cut.
        int tokens = from.tokenCount();
        int bytes = from.ByteCount;
        int text = from.TextLength;
        bool typeable = true;
        for (qsizetype i = 0; i < s.fields.size(); ++i) {
            const auto& v = value(s.columns[i]);
            // The bad value is already reported. Its string is neither measured further nor
            // filled.
            if (!v) {
                typeable = false;
                continue;
            }
            const int removed = s.fields[i].last - s.fields[i].first + 1;
            tokens += int(v->size()) - removed;
            bytes += int(v->size()) - removed;
            text += int(v->size()) - removed;
        }
        if (!typeable)
            continue;
        // The largest excess of the three. Bytes 210 with tokens and text within their limits
        // gives over = 10. The message speaks of bytes when the byte excess equals over, and of
        // entries otherwise.
        const int over = std::max({ bytes - ByteLimit, tokens - EntryLimit, text - StoredString::MaxTextLength });
        if (over > 0) {
            Problem p;
            p.row = row;
            p.column = s.names.join(QStringLiteral(", "));
            p.string = s.n;
            p.over = over;
            const QString fieldList = QStringLiteral("{") + s.names.join(QStringLiteral("}, {")) + QStringLiteral("}");
            p.text = bytes - ByteLimit == over
                ? QStringLiteral("%1, column \"%2\": string %3 with %4 filled in is %5 bytes, %6 over the %7 a "
                                 "string may hold")
                      .arg(table.rowPlace(row), p.column)
                      .arg(s.n)
                      .arg(fieldList)
                      .arg(bytes)
                      .arg(over)
                      .arg(ByteLimit)
                : QStringLiteral("%1, column \"%2\": string %3 with %4 filled in is %5 entries, %6 over the %7 a "
                                 "string may hold")
                      .arg(table.rowPlace(row), p.column)
                      .arg(s.n)
                      .arg(fieldList)
                      .arg(tokens)
                      .arg(over)
                      .arg(EntryLimit);
            result.problems << p;
            // An over-long string adds nothing to unitBytes or the longest string and is not
            // built.
            continue;
        }
        result.unitBytes += bytes - from.ByteCount;
        // The first fitting string is taken even at 0 bytes. On a tie the earlier string is kept.
        if (bytes > result.longestBytes || result.longestString == 0) {
            result.longestBytes = bytes;
            result.longestString = s.n;
        }
        if (!built)
            continue;
        StoredString& to = built->string(s.n);
        // Rebuilt token by token: tokens before the field are copied, each value byte becomes its
        // own token with the same text and byte, the field's tokens are skipped, and the rest is
        // copied up to NextToken. Tokens count from 1.
        to.clear();
        to.Delay = from.Delay;
        int k = 1;
        for (qsizetype i = 0; i < s.fields.size(); ++i) {
            const FieldText::Field& f = s.fields[i];
            for (; k < f.first; ++k)
                to.AppendToken(from.TextTokens[size_t(k)], from.ByteTokens[size_t(k)]);
            for (const char c : *value(s.columns[i]))
                to.AppendToken(QByteArray(1, c), QByteArray(1, c));
            k = f.last + 1;
        }
        for (; k < from.NextToken; ++k)
            to.AppendToken(from.TextTokens[size_t(k)], from.ByteTokens[size_t(k)]);
    }
}

} // namespace

Filled fill(const DeviceConfig& config, const FillTable& table, int row)
{
    Filled result;
    result.row = row;
    result.config = config;
    // A field without a column has nothing to be filled with: the whole row is refused.
    result.problems = unknownFields(config, table);
    if (!result.ok())
        return result;
    Measure m;
    // Builds a fresh Shape on every call, so fillAll rebuilds it for each row.
    fillRow(config, Shape(config, table), table, row, &result.config, m);
    result.problems = m.problems;
    result.longestString = m.longestString;
    result.longestBytes = m.longestBytes;
    result.unitBytes = m.unitBytes;
    // A row with any problem leaves strings partly rebuilt, so the unchanged configuration is put
    // back.
    if (!result.ok())
        result.config = config;
    return result;
}

QList<int> keyColumns(const DeviceConfig& config, const FillTable& table)
{
    QList<int> columns;
    // Fields without a column are skipped and repeats are kept once. Fields {camera}, {serial},
    // {camera} give the camera and serial columns.
    for (const QString& name : fieldNames(config))
        if (const int c = table.column(name); c >= 0 && !columns.contains(c))
            columns << c;
    // With no field using a column, the whole row is the key.
    if (columns.isEmpty())
        for (int c = 0; c < table.columns.size(); ++c)
            columns << c;
    return columns;
}

Summary check(const DeviceConfig& config, const FillTable& table, int maxProblems)
{
    Summary summary;
    summary.fields = fieldNames(config);
    summary.keyColumns = keyColumns(config, table);
    summary.unitBytes = UploadPlan::progressMax(config);
    // Keeps at most maxProblems messages but counts every one.
    const auto problem = [&](const Problem& p) {
        if (summary.problems.size() < maxProblems)
            summary.problems << p;
        ++summary.problemCount;
    };
    for (const Problem& p : unknownFields(config, table))
        problem(p);
    // Unknown fields stop the check early, so rows stays empty.
    if (summary.problemCount > 0)
        return summary;
    const Shape shape(config, table);
    summary.rows.reserve(table.rowCount());
    for (int row = 1; row <= table.rowCount(); ++row) {
        // Only the sizes: the configuration itself is filled when the row's unit starts.
        Measure f;
        fillRow(config, shape, table, row, nullptr, f);
        for (const Problem& p : std::as_const(f.problems))
            problem(p);
        // Both fit a qint16: longestBytes comes only from a string within ByteLimit.
        summary.rows.append({ qint16(f.longestString), qint16(f.longestBytes) });
        // Only rows without problems count, and a row must be strictly longer, so ties keep the
        // earlier row. The value stays 0 when no row exceeds the unfilled configuration.
        if (f.problems.isEmpty() && f.unitBytes > summary.unitBytes) {
            summary.unitBytes = f.unitBytes;
            summary.longestUnitRow = row;
        }
    }
    // Only the first duplicate pair is reported, against the later row.
    const RowIndex index(table, summary.keyColumns);
    if (const auto [first, second] = index.duplicate(); first > 0) {
        QStringList names;
        for (int c : std::as_const(summary.keyColumns))
            names << table.columns[c];
        Problem p;
        p.row = second;
        p.text = QStringLiteral("%1 and %2 have the same values in %3 \"%4\": a row is known by the values "
                                "its fields use, so no two rows may share them")
                     .arg(table.rowPlace(first), table.rowPlace(second),
                         names.size() == 1 ? QStringLiteral("the column") : QStringLiteral("the columns"),
                         names.join(QStringLiteral("\", \"")));
        problem(p);
    }
    return summary;
}

Checked fillAll(const DeviceConfig& config, const FillTable& table)
{
    Checked checked;
    checked.problems = unknownFields(config, table);
    if (!checked.problems.isEmpty())
        return checked;
    for (int row = 1; row <= table.rowCount(); ++row) {
        // A full configuration per row, unlike check.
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
