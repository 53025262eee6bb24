/*
 * Applies Insert Command and Insert Hex Byte to a stored string and reports each outcome as a
 * Verdict. A token is appended only after the string's room check passes.
 */
#include "InsertRules.h"

#include "ByteRules.h"
#include "CommandCatalogue.h"

namespace InsertRules {

Verdict insertCommand(StoredString& s, int commandIndex, const QString& parameterText)
{
    if (commandIndex < 0 || commandIndex >= CommandCatalogue::Count)
        return Verdict::Ignored;
    const auto token = CommandCatalogue::makeToken(commandIndex, parameterText);
    if (!token)
        return Verdict::Ignored;
    if (!s.canAppend(int(token->text.size()), int(token->bytes.size())))
        return Verdict::Full;
    s.AppendToken(token->text, token->bytes);
    return Verdict::Inserted;
}

Verdict insertHex(StoredString& s, const QString& hexText)
{
    // A string above HexInsertLimit bytes takes no hex byte. A hex token without room is Ignored
    // here rather than Full, unlike in insertCommand().
    if (s.ByteCount > ByteRules::HexInsertLimit)
        return Verdict::Ignored;
    if (!ByteRules::isValidHexText(hexText))
        return Verdict::InvalidHex;
    const QByteArray text = ByteRules::hexTokenText(hexText);
    if (!s.canAppend(int(text.size()), 1))
        return Verdict::Ignored;
    s.AppendToken(text, ByteRules::hexTokenBytes(hexText));
    return Verdict::Inserted;
}

} // namespace InsertRules
