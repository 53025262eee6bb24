#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The rules of the hex byte box and of the delay box.
namespace ByteRules {

inline constexpr int HexInsertLimit = 198; // a byte goes in only while ByteCount <= 198
inline const QString HexPlaceholder = QStringLiteral("XX");

// One or two hexadecimal digits in capitals.
bool isValidHexText(const QString& upperText);
// The hexadecimal-byte token for a valid box text: " '&h1B' " and the byte 27.
QByteArray hexTokenText(const QString& hexText);
QByteArray hexTokenBytes(const QString& hexText);

// A delay in whole seconds, 0 to 65535, written in plain decimal digits only.
std::optional<qint32> parseDelay(const QString& text);

} // namespace ByteRules
