#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A table of values, one row per unit, read from a CSV file (RFC 4180: a header row, fields
// in double quotes where they hold the separator, a quote or a line break, "" for a quote)
// or, for a name ending in ".tsv", from a tab-separated one. UTF-8, with or without a
// byte-order mark.
struct FillTable {
    // Files above this are refused unread: 1 MiB holds some twenty thousand rows of names.
    static constexpr qint64 ReadLimit = 1024 * 1024;

    QString path;
    QStringList columns;
    QList<QStringList> rows; // every row has one cell per column
    QList<int> rowLines; // the file line each row starts on, for the messages

    int rowCount() const { return int(rows.size()); }
    // -1 when no column has that heading.
    int column(const QString& name) const { return int(columns.indexOf(name)); }
    // "row 3 (line 4)": rows count from 1 after the header, as a spreadsheet user counts units.
    QString rowPlace(int row) const;

    struct Result;

    // Only a regular file of at most ReadLimit bytes is read: a pipe without a writer, a
    // device or a huge file is refused without waiting for it.
    static Result read(const QString& path);
    // The text of a file already read; tabs separate the cells when tabSeparated.
    static Result parse(const QByteArray& data, bool tabSeparated, const QString& path = {});
};

struct FillTable::Result {
    std::optional<FillTable> table;
    QString error; // "cameras.csv: line 4: ..." when there is no table
};
