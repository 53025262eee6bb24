#pragma once

#include <QString>

// What a path names, in words for a refusal: "a FIFO", "a device", "a folder", "a socket";
// empty for a regular file or a path that names nothing. Links are followed.
namespace FileKind {

QString of(const QString& path);

} // namespace FileKind
