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
    QList<TableFill::Filled> rows; // every row, filled and checked
    QStringList fields; // the configuration's field names
};

// Reads the table and fills every row into a copy of config. On any fault, the messages
// (each naming the table and the row, column, string) and nothing else.
std::optional<Prepared> prepare(const QString& tablePath, const DeviceConfig& config, QStringList* errors);

// What a unit's record line and end event carry: {"row": 3, "values": {"camera": ...}}.
QJsonObject recordFields(const FillTable& table, int row);
// The row as the terminal names it: its first column's value ("CAM 07"), or "row 3".
QString rowLabel(const FillTable& table, int row);

// check --fill: each row's longest string and its margin.
void check(const Prepared& prepared, bool json, QIODevice& out);

struct FileOptions {
    QString configPath; // the configuration the files are made from
    QString folder; // where they go; made when missing
    QString nameColumn; // each file named after this column's value; empty: by row number
    bool force = false; // replace files that are there
};
// One configuration per row. Every name is checked, and every file that would be replaced,
// before the first is written. Returns the lines to print, or the error.
std::optional<QStringList> writeFiles(const Prepared& prepared, const FileOptions& options, QString* error);

} // namespace FillCommands
