/*
 * Turns a fill table and a configuration into what the command line needs. prepare reads the table
 * and checks every row. Its Prepared result feeds check, which reports each row's margin, and
 * writeFiles, which saves one configuration per row. recordFields and rowLabel describe a single
 * row for records and terminal lines. Rows are numbered from 1 throughout, and table.rows is
 * indexed with row - 1. writeFiles looks at every name and every target before saving anything, so
 * its errors can say how much was written.
 */
#include "FillCommands.h"

#include "PortResult.h"
#include "config/ConfigFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>

namespace FillCommands {

// errors must point to a list; faults may be null. A table that cannot be read counts as one
// fault. A failed check counts summary.problemCount, which can exceed the problems it keeps, and
// the rest are summed up in one line: with 5 problems kept of 8 counted, the caller gets five
// lines and then "and 3 more".
std::optional<Prepared> prepare(const QString& tablePath, const DeviceConfig& config, QStringList* errors, int* faults)
{
    // The read result carries either a table or the error that stopped it.
    FillTable::Result read = FillTable::read(tablePath);
    if (!read.table) {
        *errors << read.error;
        if (faults)
            *faults = 1;
        return std::nullopt;
    }
    // Only a summary whose ok() is true yields a Prepared. Otherwise each kept problem is prefixed
    // with the table's path.
    TableFill::Summary summary = TableFill::check(config, *read.table);
    if (!summary.ok()) {
        for (const TableFill::Problem& p : std::as_const(summary.problems))
            *errors << QStringLiteral("%1: %2").arg(tablePath, p.text);
        if (summary.problemCount > summary.problems.size())
            *errors
                << QStringLiteral("%1: and %2 more").arg(tablePath).arg(summary.problemCount - summary.problems.size());
        if (faults)
            *faults = summary.problemCount;
        return std::nullopt;
    }
    // The field names are copied first because summary is moved in the same braced initializer,
    // which runs left to right. Reading summary.fields there would read a moved-from list.
    QStringList fields = summary.fields;
    return Prepared { std::move(*read.table), config, std::move(summary), fields };
}

// row counts from 1. Each column and value pair from TableFill::rowValues goes into "values", and
// if a column name repeats, insert keeps the later value.
QJsonObject recordFields(const FillTable& table, int row)
{
    QJsonObject values;
    for (const auto& [column, value] : TableFill::rowValues(table, row))
        values.insert(column, value);
    return QJsonObject { { QStringLiteral("row"), row }, { QStringLiteral("values"), values } };
}

QString rowLabel(const FillTable& table, int row)
{
    // value() gives an empty string for a row or first cell that is not there, so such a row, like
    // one whose first cell is blank, is labelled "row N".
    const QString first = table.rows.value(row - 1).value(0);
    return first.isEmpty() ? QStringLiteral("row %1").arg(row) : first;
}

// In JSON mode it writes one compact object per row and nothing else. In text mode it writes a
// header line, then (when the configuration has fields) one line per row, the tightest row and the
// bytes per unit.
void check(const Prepared& prepared, bool json, QIODevice& out)
{
    const FillTable& table = prepared.table;
    const QList<TableFill::RowFit>& rows = prepared.summary.rows;
    if (json) {
        for (int row = 1; row <= rows.size(); ++row) {
            const TableFill::RowFit& f = rows[row - 1];
            QJsonObject o = recordFields(table, row);
            o.insert(QStringLiteral("v"), JsonSchemaVersion);
            o.insert(QStringLiteral("event"), QStringLiteral("row"));
            o.insert(QStringLiteral("longest_string"), f.longestString);
            o.insert(QStringLiteral("bytes"), f.longestBytes);
            o.insert(QStringLiteral("margin"), f.margin());
            o.insert(QStringLiteral("bytes_per_unit"), prepared.bytesPerUnit());
            out.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
        }
        return;
    }
    // With no fields, every row would give the same bytes, so the header says so and the per-row
    // report is skipped.
    const QString fields = prepared.fields.isEmpty()
        ? QStringLiteral("no field: every row gives the same strings")
        : QStringLiteral("fields {%1}").arg(prepared.fields.join(QStringLiteral("}, {")));
    out.write(
        QStringLiteral("table %1: %2 rows, %3\n").arg(table.path).arg(table.rowCount()).arg(fields).toLocal8Bit());
    if (prepared.fields.isEmpty())
        return;
    // The label column is as wide as the longest label, capped at 24 characters. Labels are cut to
    // 24 below as well. A 30-character first cell next to "CAM 07" gives a width of 24, not 30.
    int width = 0;
    for (int row = 1; row <= table.rowCount(); ++row)
        width = std::max(width, int(std::min<qsizetype>(rowLabel(table, row).size(), 24)));
    int tightest = 0;
    // Written a row at a time: a long table's report never waits whole in memory.
    QByteArray lines;
    for (int row = 1; row <= rows.size(); ++row) {
        const TableFill::RowFit& f = rows[row - 1];
        // The comparison is strict, so among rows with the same smallest margin the earliest one
        // stays the tightest.
        if (tightest == 0 || f.margin() < rows[tightest - 1].margin())
            tightest = row;
        lines += QStringLiteral("row %1  %2  longest string %3: %4 bytes, %5 to spare\n")
                     .arg(row, 4)
                     .arg(rowLabel(table, row).left(24), -width)
                     .arg(f.longestString, 2)
                     .arg(f.longestBytes, 3)
                     .arg(f.margin())
                     .toLocal8Bit();
        // Once 64 KiB of lines has built up, it is written out and the buffer starts again.
        if (lines.size() >= 64 * 1024) {
            out.write(lines);
            lines.clear();
        }
    }
    // Writes whatever is left of the last partial buffer.
    out.write(lines);
    // The tightest row is reported with its label in full, not cut to the column width.
    const TableFill::RowFit& t = rows[tightest - 1];
    out.write(QStringLiteral("every row fits; the tightest is row %1 (%2), %3 bytes to spare in string %4\n")
                  .arg(tightest)
                  .arg(rowLabel(table, tightest))
                  .arg(t.margin())
                  .arg(t.longestString)
                  .toLocal8Bit());
    // A longestUnitRow of 0 or less names no row; only the byte count is printed.
    const int longest = prepared.summary.longestUnitRow;
    out.write(
        QStringLiteral("%1 bytes per unit, the longest unit's%2\n")
            .arg(prepared.bytesPerUnit())
            .arg(longest > 0 ? QStringLiteral(" (row %1, %2)").arg(longest).arg(rowLabel(table, longest)) : QString())
            .toLocal8Bit());
}

// Works in three passes over the rows: pick and check every name, check every target in the
// folder, and only then save. The first two passes return before any file exists.
std::optional<QStringList> writeFiles(const Prepared& prepared, const FileOptions& options, QString* error)
{
    const FillTable& table = prepared.table;
    // -1 means no --name column was given, and files are named after the configuration and the row
    // number.
    int column = -1;
    if (!options.nameColumn.isEmpty()) {
        column = table.column(options.nameColumn);
        if (column < 0) {
            *error = QStringLiteral("--name: the table has no column \"%1\" (its columns: %2)")
                         .arg(options.nameColumn, table.columns.join(QStringLiteral(", ")));
            return std::nullopt;
        }
    }
    // completeBaseName drops only the last suffix: "cams.v2.cfg" gives "cams.v2".
    const QString base = QFileInfo(options.configPath).completeBaseName();
    // Row numbers are zero-padded to the digit count of the row count, so names sort in row order:
    // 120 rows give "base-001" to "base-120".
    const int digits = int(QString::number(table.rowCount()).size());
    QStringList names;
    QSet<QString> taken;
    for (int row = 1; row <= table.rowCount(); ++row) {
        const QString name = column >= 0 ? ConfigFile::typedName(table.rows[row - 1][column].trimmed())
                                         : QStringLiteral("%1-%2").arg(base).arg(row, digits, 10, QLatin1Char('0'));
        QString problem = name.isEmpty() ? QStringLiteral("the name is empty") : ConfigFile::nameProblem(name);
        // Names are compared case-folded, so "Cam1" and "CAM1" count as the same name and the
        // second one is refused.
        if (problem.isEmpty() && taken.contains(name.toCaseFolded()))
            problem = QStringLiteral("another row has the same name");
        if (!problem.isEmpty()) {
            *error
                = QStringLiteral("%1: %2, column \"%3\": \"%4\" cannot name a configuration: %5; nothing was written")
                      .arg(table.path, table.rowPlace(row), options.nameColumn, name, problem);
            return std::nullopt;
        }
        // Only a name that passed every check is recorded as taken and added to the list.
        taken.insert(name.toCaseFolded());
        names << name;
    }
    const QDir folder(options.folder);
    // Every place a file goes is looked at before the first is written: a failure halfway
    // would leave some rows' files and not others.
    QStringList there;
    // Second pass: the name's bytes in the file system's encoding are checked against
    // MaxNameBytes, then the absolute path against MaxPathBytes, then what already sits at the
    // target.
    for (int row = 1; row <= table.rowCount(); ++row) {
        const QString file = names[row - 1] + ConfigFile::Extension;
        const QFileInfo target(folder.filePath(file));
        QString problem;
        if (const qsizetype bytes = QFile::encodeName(file).size(); bytes > MaxNameBytes)
            problem = QStringLiteral("the name is %1 bytes long, over the %2 a file system takes")
                          .arg(bytes)
                          .arg(MaxNameBytes);
        else if (const qsizetype length = QFile::encodeName(target.absoluteFilePath()).size(); length > MaxPathBytes)
            problem = QStringLiteral("its path is %1 bytes long, over the %2 a file system takes")
                          .arg(length)
                          .arg(MaxPathBytes);
        else if (target.isSymLink())
            problem = QStringLiteral("%1 is a link (to %2): fill writes only files of its own")
                          .arg(QDir::toNativeSeparators(target.absoluteFilePath()),
                              QDir::toNativeSeparators(target.symLinkTarget()));
        else if (target.isDir())
            problem = QStringLiteral("%1 is a folder").arg(QDir::toNativeSeparators(target.absoluteFilePath()));
        else if (target.exists() && !target.isFile())
            problem = QStringLiteral("%1 is not a file").arg(QDir::toNativeSeparators(target.absoluteFilePath()));
        // The first row with a problem stops the whole run, and the message names that row's place
        // in the table.
        if (!problem.isEmpty()) {
            *error = QStringLiteral("%1: %2: \"%3\" cannot be written: %4; nothing was written")
                         .arg(table.path, table.rowPlace(row), file, problem);
            return std::nullopt;
        }
        // An existing regular file is not an error yet; these are gathered so that one message can
        // list them when --force is absent.
        if (target.exists())
            there << file;
    }
    // With a single file the message names it; with more, it gives their count.
    if (!options.force && !there.isEmpty()) {
        *error = QStringLiteral("%1 already holds %2; add --force to replace %3; nothing was written")
                     .arg(QDir::toNativeSeparators(options.folder),
                         there.size() == 1 ? there.first() : QStringLiteral("%1 of the files").arg(there.size()),
                         there.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
        return std::nullopt;
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(options.folder)) {
        *error = QStringLiteral("%1: the folder cannot be made; nothing was written")
                     .arg(QDir::toNativeSeparators(options.folder));
        return std::nullopt;
    }
    QStringList lines;
    // Files are saved in row order. If a save fails, the rows before it keep their files, and the
    // message says which rows those are.
    for (int row = 1; row <= table.rowCount(); ++row) {
        const QString path = folder.filePath(names[row - 1] + ConfigFile::Extension);
        // A row's configuration is filled only now, one at a time, rather than held for the whole
        // table.
        if (const auto failed = ConfigFile::save(path, prepared.row(row))) {
            const QString done = row == 1 ? QStringLiteral("nothing was written")
                                          : QStringLiteral("the files of rows 1 to %1 were written").arg(row - 1);
            *error = QStringLiteral("%1 cannot be saved in %2: %3; %4")
                         .arg(failed->file, failed->folder, failed->reason, done);
            return std::nullopt;
        }
        lines << QStringLiteral("row %1: %2").arg(row).arg(QDir::toNativeSeparators(path));
    }
    return lines;
}

} // namespace FillCommands
