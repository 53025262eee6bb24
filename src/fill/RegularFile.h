#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Files that users hand us to read (tables, the production record): only a regular file of
// at most limit bytes is read. A pipe without a writer, a device or a huge file is refused
// without waiting for it.
namespace RegularFile {

// The file's bytes, or why not in words that name what it was to be ("table").
std::optional<QByteArray> read(const QString& path, qint64 limit, const QString& what, QString* refusal);

} // namespace RegularFile
