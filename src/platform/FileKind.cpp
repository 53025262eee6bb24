/*
 * Names the kind of a file that is not regular, for a refusal, using std::filesystem::status,
 * which follows links.
 */
#include "FileKind.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace FileKind {

// The standard library tells the kinds apart on every system; Qt does not.
QString of(const QString& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(std::filesystem::path(path.toStdU16String()), error);
    // A path that names nothing, or cannot be looked at, gives empty too.
    if (error)
        return {};
    switch (status.type()) {
    case std::filesystem::file_type::directory:
        return QStringLiteral("a folder");
    case std::filesystem::file_type::fifo:
        return QStringLiteral("a FIFO");
    case std::filesystem::file_type::socket:
        return QStringLiteral("a socket");
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::unknown:
        return QStringLiteral("a device");
    // A regular file, and any kind not listed, gives empty.
    default:
        return {};
    }
}

} // namespace FileKind
