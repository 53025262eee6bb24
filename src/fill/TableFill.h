#pragma once

#include "FillTable.h"
#include "model/DeviceConfig.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// A configuration filled in with a row of a table: every field of its strings replaced by
// the row's value, typed as the Serial String box types it. The configuration given is
// never changed; each row gets a copy.
namespace TableFill {

// What a filled string may hold: what the editor lets a typed string grow to, in bytes,
// and its token slots.
inline constexpr int ByteLimit = 200;
inline constexpr int EntryLimit = StoredString::SlotCount;

struct Problem {
    int row = 0; // 1-based; 0 for a fault of the configuration against the table as a whole
    QString column; // the column whose value is at fault, or that the string's fields name
    int string = 0; // 1 to 10, or 0
    int over = 0; // how many bytes or entries too many
    QString text; // the whole message
};

// A cell's value as device characters, or why not: a line break, a control character, or a
// character without an 8-bit code. character is set to the refused one.
std::optional<QByteArray> deviceText(const QString& value, QString* character);

// The names of the fields in the configuration, each once, in the order they first stand.
QStringList fieldNames(const DeviceConfig& config);
// Fields that name no column of the table ("{camra}" in string 2).
QList<Problem> unknownFields(const DeviceConfig& config, const FillTable& table);

struct Filled {
    int row = 0;
    DeviceConfig config; // the configuration for the unit, when problems is empty
    QList<Problem> problems;
    int longestString = 0; // of the strings that hold a field; 0 when none does
    int longestBytes = 0;
    int unitBytes = 0; // the bytes a unit acknowledges with this row: its "bytes per unit"
    bool ok() const { return problems.isEmpty(); }
    // Bytes to spare in the longest string.
    int margin() const { return ByteLimit - longestBytes; }
};

// One row (1-based) into a copy of the configuration. A field that names no column is a
// problem of every row (unknownFields()).
Filled fill(const DeviceConfig& config, const FillTable& table, int row);

struct Checked {
    QList<Problem> problems; // of every row, and the unknown fields; empty when every row fits
    QList<Filled> rows; // every row, in order; empty when a field names no column
    bool ok() const { return problems.isEmpty(); }
};

// Every row filled in and checked, as before anything is sent.
Checked fillAll(const DeviceConfig& config, const FillTable& table);

// The columns that make a row what it is: those the fields use, in the order the fields
// first stand; every column when the configuration has no field. A row is known by their
// values wherever it stands, so that rows inserted or sorted, or a column added that no
// field uses, leave the rows done before done.
QList<int> keyColumns(const DeviceConfig& config, const FillTable& table);

// What a check of a whole table keeps: a few bytes per row, not a configuration per row.
struct RowFit {
    qint16 longestString = 0;
    qint16 longestBytes = 0;
    int margin() const { return ByteLimit - longestBytes; }
};
struct Summary {
    QList<Problem> problems; // the first ones, at most the number asked for
    int problemCount = 0; // all of them
    QList<RowFit> rows; // per row, from row 1; empty when a field names no column
    QStringList fields;
    QList<int> keyColumns;
    // The longest unit's bytes: what every path calls "bytes per unit" with this table.
    int unitBytes = 0;
    int longestUnitRow = 0; // 0: no row is longer than the configuration without its fields
    bool ok() const { return problemCount == 0; }
};

// Every row measured against the limits, one at a time, and no two rows with the same
// values in the key columns. Only reads its arguments: it may run on a worker thread while
// the thread that owns them leaves them alone.
Summary check(const DeviceConfig& config, const FillTable& table, int maxProblems = 1000);

// The row's values by column, for the record: {"camera": "CAM 07", ...}.
QList<std::pair<QString, QString>> rowValues(const FillTable& table, int row);

} // namespace TableFill
