#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A file read whole, when it is a regular file of at most a given size: a FIFO is looked
// at, never waited on; a device is never read.
namespace RegularFile {

struct Read {
    enum class Problem { None, Unreadable, Folder, Pipe, Socket, Device, TooLarge, Grew };
    Problem problem = Problem::None;
    QString reason; // the system's, for Unreadable
    qint64 size = 0; // of a file too large
    QByteArray data;
};

Read read(const QString& path, qint64 limit);

// The same, with the refusal in words that name what the file was to be ("table",
// "screen profile"): every reader of users' files says the same things the same way.
std::optional<QByteArray> read(const QString& path, qint64 limit, const QString& what, QString* refusal);

} // namespace RegularFile
