#pragma once

#include "fill/FillTable.h"
#include "fill/TableFill.h"

#include <QIODevice>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The command line's side of fields filled from a table (--fill): reading and checking the
// table against a configuration before anything is sent, the check's rows, the record's
// fields, and the fill command's files.
namespace FillCommands {

struct Prepared {
    FillTable table;
    DeviceConfig config; // with its fields
    TableFill::Summary summary; // every row checked: the sizes, not the filled configurations
    QStringList fields; // the configuration's field names
    // A row's configuration, filled in when it is needed.
    DeviceConfig row(int row) const { return TableFill::fill(config, table, row).config; }
    // The longest unit's, as every path says it with a table.
    int bytesPerUnit() const { return summary.unitBytes; }
};

// Reads the table and checks every row filled into config, a row at a time. On any fault,
// the messages (each naming the table and the row, column, string; the first thousand and
// how many more) and nothing else; faults is set to how many there are.
std::optional<Prepared> prepare(
    const QString& tablePath, const DeviceConfig& config, QStringList* errors, int* faults = nullptr);

// What a unit's record line and end event carry: {"row": 3, "values": {"camera": ...}}.
QJsonObject recordFields(const FillTable& table, int row);
// The row as the terminal names it: its first column's value ("CAM 07"), or "row 3".
QString rowLabel(const FillTable& table, int row);

// check --fill: each row's longest string and its margin.
void check(const Prepared& prepared, bool json, QIODevice& out);

// The longest file name (in the file system's bytes) that ext4, APFS and NTFS all take.
inline constexpr qsizetype MaxNameBytes = 255;
inline constexpr qsizetype MaxPathBytes = 4095;

struct FileOptions {
    QString configPath; // the configuration the files are made from
    QString folder; // where they go; made when missing
    QString nameColumn; // each file named after this column's value; empty: by row number
    bool force = false; // replace files that are there
};
// One configuration per row. Every name is checked (one the file system takes, once), and
// every place a file goes (no folder, link or other non-file there; an existing file only
// with force), before the first is written. Returns the lines to print, or the error.
std::optional<QStringList> writeFiles(const Prepared& prepared, const FileOptions& options, QString* error);

} // namespace FillCommands
