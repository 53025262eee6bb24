/*
 * Reads a CSV or tab-separated table of fill values into column names, rows and the source line of
 * each row. read() loads the file and picks the separator from a .tsv ending. parse() strips a
 * UTF-8 byte-order mark and decodes the text. It then splits the text into records with a
 * quote-aware state machine and drops blank lines. Finally it checks the header and that each row
 * has as many cells as the header names. Errors come back as text naming the path and, where
 * known, the line.
 */
#include "FillTable.h"

#include "platform/RegularFile.h"

#include <QStringDecoder>

namespace {

// One parsed line: its cells as read, untrimmed, and the line where its content begins, for
// messages.
struct Record {
    QStringList cells;
    int line = 0;
    bool blank = false; // nothing at all on the line
};

} // namespace

QString FillTable::rowPlace(int row) const
{
    const int line = row >= 1 && row <= rowLines.size() ? rowLines[row - 1] : 0;
    return line > 0 ? QStringLiteral("row %1 (line %2)").arg(row).arg(line) : QStringLiteral("row %1").arg(row);
}

FillTable::Result FillTable::read(const QString& path)
{
    QString refusal;
    const auto data = RegularFile::read(path, ReadLimit, QStringLiteral("table"), &refusal);
    if (!data)
        return { std::nullopt, QStringLiteral("%1: %2").arg(path, refusal) };
    // Any ending other than .tsv, in any letter case, is read as comma-separated.
    return parse(*data, path.endsWith(QLatin1String(".tsv"), Qt::CaseInsensitive), path);
}

FillTable::Result FillTable::parse(const QByteArray& data, bool tabSeparated, const QString& path)
{
    const auto failed = [&path](int line, const QString& what) {
        const QString where = line > 0 ? QStringLiteral("line %1: ").arg(line) : QString();
        return Result { std::nullopt, (path.isEmpty() ? QString() : path + QStringLiteral(": ")) + where + what };
    };
    QByteArray bytes = data;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        // Which line: the first one that does not decode on its own.
        const QList<QByteArray> lines = bytes.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QStringDecoder one(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString decoded = one.decode(lines[i]); // decoding happens on conversion
            if (one.hasError())
                return failed(int(i + 1),
                    QStringLiteral("the table is not UTF-8 text (save it from the spreadsheet as "
                                   "\"CSV UTF-8\")"));
        }
        return failed(0, QStringLiteral("the table is not UTF-8 text"));
    }

    const QChar separator = tabSeparated ? u'\t' : u',';
    QList<Record> records;
    Record record;
    QString cell;
    int line = 1;
    record.line = 1;
    bool quoted = false; // inside a quoted field
    bool wasQuoted = false; // the current field was quoted and is closed
    bool lineHasContent = false;
    int quoteLine = 0;
    const auto endCell = [&] {
        record.cells << cell;
        cell.clear();
        wasQuoted = false;
    };
    const auto endRecord = [&] {
        record.blank = !lineHasContent;
        endCell();
        records << record;
        record = Record();
        cell.clear();
        wasQuoted = false;
        lineHasContent = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    quoted = false;
                    wasQuoted = true;
                }
            } else {
                // Inside quotes, a line break is kept in the cell but still counted, with a CR LF
                // pair counted once, so later messages name the right line.
                if (c == u'\n' || (c == u'\r' && !(i + 1 < text.size() && text[i + 1] == u'\n')))
                    ++line;
                cell += c;
            }
            continue;
        }
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            endRecord();
            ++line;
            record.line = line;
            continue;
        }
        if (!lineHasContent)
            record.line = line;
        lineHasContent = true;
        if (c == separator) {
            endCell();
        } else if (wasQuoted) {
            // Once a quoted field has closed, only a separator or a line end may follow, so "a"b
            // is an error.
            return failed(line,
                QStringLiteral("after a quoted field comes \"%1\" instead of the separator or the end of the line")
                    .arg(c));
        } else if (c == u'"' && cell.isEmpty()) {
            // A quote opens a quoted field only as the first character of a cell. A cell that
            // starts with a blank and then a quote keeps the quote as text.
            quoted = true;
            quoteLine = line;
        } else {
            // A quote inside an unquoted field (12" monitor) is taken as it stands.
            cell += c;
        }
    }
    if (quoted)
        return failed(quoteLine, QStringLiteral("a quoted field is not closed: its closing \" is missing"));
    if (lineHasContent)
        endRecord();
    // A line with nothing on it is no row (spreadsheets leave them at the end), except in a
    // table of one column, where it is an empty value before the last row with one.
    while (!records.isEmpty() && records.last().blank)
        records.removeLast();
    // Example: a one-column table "name", "A", "", "B" keeps three rows: A, an empty value and B.
    // With two or more header cells, every blank line is dropped.
    while (!records.isEmpty() && records.first().blank)
        records.removeFirst();
    if (!records.isEmpty() && records.first().cells.size() > 1)
        records.removeIf([](const Record& r) { return r.blank; });

    if (records.isEmpty())
        return failed(0,
            QStringLiteral("the table is empty: it needs a header row naming the columns, then a row per "
                           "unit"));
    FillTable table;
    table.path = path;
    const Record& header = records.first();
    // Header names are trimmed, but row cells are kept exactly as read.
    for (qsizetype c = 0; c < header.cells.size(); ++c) {
        const QString name = header.cells[c].trimmed();
        if (name.isEmpty())
            return failed(header.line, QStringLiteral("column %1 of the header row has no name").arg(c + 1));
        if (table.columns.contains(name))
            return failed(header.line, QStringLiteral("two columns are named \"%1\"").arg(name));
        table.columns << name;
    }
    if (records.size() == 1)
        return failed(0, QStringLiteral("the table has a header row but no rows"));
    for (qsizetype r = 1; r < records.size(); ++r) {
        const Record& rec = records[r];
        // r counts data rows from 1, so the message numbers rows as the user counts them below the
        // header.
        if (rec.cells.size() != table.columns.size())
            return failed(rec.line,
                QStringLiteral("row %1 has %2 cells, but the header names %3 columns")
                    .arg(r)
                    .arg(rec.cells.size())
                    .arg(table.columns.size()));
        table.rows << rec.cells;
        table.rowLines << rec.line;
    }
    return { table, QString() };
}
