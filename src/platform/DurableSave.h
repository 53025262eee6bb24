#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// A file written whole or not at all: a temporary file in the folder of the file it
// replaces, every write checked, flushed to the disk, then renamed over it. A link is
// written through (the file it names is replaced, the link stays); a dangling link, a
// read-only file and, where the owner cannot be kept, another user's file are refused
// and left as they are. On failure no temporary file is left.
namespace DurableSave {

// The steps at which a test can make the system fail; the hook returns the error
// number to fail with, or 0.
enum class Step { Create, Write, Flush, Rename };
using Fault = std::function<int(Step)>;

struct Failure {
    QString reason; // the system's words, or ours where the system has none
};

std::optional<Failure> write(const QString& path, const QByteArray& data, const Fault& fault);

// The file a save to path replaces: path itself, or the file its link names. A dangling
// link is refused, naming it.
std::optional<QString> target(const QString& path, Failure* refusal);

// The system's words for an error number.
QString reason(int error);

// Whether the rename is made durable by syncing the folder (the portable build cannot).
extern const bool SyncsFolder;

} // namespace DurableSave
