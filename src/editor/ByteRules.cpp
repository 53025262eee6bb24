/*
 * Checks the hex byte box and the delay box, and builds the token for a hex byte. Lowercase digits
 * are refused, so callers pass upper-cased text.
 */
#include "ByteRules.h"

namespace ByteRules {

bool isValidHexText(const QString& text)
{
    if (text.isEmpty() || text.size() > 2)
        return false;
    for (QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    return true;
}

QByteArray hexTokenText(const QString& hexText)
{
    return " '&h" + hexText.toLatin1() + "' ";
}

QByteArray hexTokenBytes(const QString& hexText)
{
    return QByteArray(1, char(hexText.toUInt(nullptr, 16)));
}

std::optional<qint32> parseDelay(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 v = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
        // Stopping at the first value past 65535 keeps long digit strings from overflowing. A
        // sign, a blank or an empty text gives no value.
        if (v > 65535)
            return std::nullopt;
    }
    return qint32(v);
}

} // namespace ByteRules
