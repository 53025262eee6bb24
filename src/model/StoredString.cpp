/*
 * Keeps a stored string's parallel text and byte token slots in step with their running totals:
 * AppendToken and RemoveLastToken move NextToken by one and add or take off the slot's sizes,
 * clear resets everything, and isConsistent checks the totals against the slots.
 */
#include "StoredString.h"

void StoredString::AppendToken(const QByteArray& text, const QByteArray& bytes)
{
    Q_ASSERT(NextToken <= SlotCount);
    ByteTokens[NextToken] = bytes;
    // The sums are cast back to the field types; canAppend keeps them within 255 and 32767
    // beforehand.
    ByteCount = quint8(ByteCount + bytes.size());
    TextTokens[NextToken] = text;
    TextLength = qint16(TextLength + text.size());
    ++NextToken;
}

void StoredString::RemoveLastToken()
{
    // With no tokens, removing resets the counters and slot 1 instead of going below 1.
    if (NextToken <= 1) {
        NextToken = 1;
        TextLength = 0;
        ByteCount = 0;
        TextTokens[1].clear();
        ByteTokens[1].clear();
        return;
    }
    // NextToken now indexes the last filled slot, whose sizes come off the totals.
    --NextToken;
    ByteCount = quint8(ByteCount - ByteTokens[NextToken].size());
    TextLength = qint16(TextLength - TextTokens[NextToken].size());
    TextTokens[NextToken].clear();
    ByteTokens[NextToken].clear();
}

QByteArray StoredString::RenderTokens() const
{
    QByteArray out;
    out.reserve(TextLength);
    for (int k = 1; k <= NextToken + 1 && k <= SlotCount; ++k)
        out += TextTokens[k];
    return out;
}

QString StoredString::LengthCaption() const
{
    return QLatin1Char(' ') + QString::number(ByteCount) + QLatin1String(" bytes");
}

bool StoredString::canAppend(qsizetype textLength, qsizetype byteLength) const
{
    // NextToken <= SlotCount means a free slot remains; with ByteCount 250, a 6-byte token is
    // refused and a 5-byte one fits.
    return NextToken <= SlotCount && ByteCount + byteLength <= MaxBytes && TextLength + textLength <= MaxTextLength;
}

QByteArray StoredString::bytes() const
{
    QByteArray out;
    out.reserve(ByteCount);
    // Only slots 1 to NextToken - 1 hold tokens; with NextToken 1 the result is empty.
    for (int k = 1; k < NextToken && k <= SlotCount; ++k)
        out += ByteTokens[k];
    return out;
}

void StoredString::clear()
{
    TextLength = 0;
    ByteCount = 0;
    NextToken = 1;
    Delay = 0;
    for (int k = 1; k <= SlotCount; ++k) {
        TextTokens[k].clear();
        ByteTokens[k].clear();
    }
}

bool StoredString::isConsistent() const
{
    // 201 is allowed: all 200 slots are full.
    if (NextToken < 1 || NextToken > SlotCount + 1)
        return false;
    int bytes = 0;
    int text = 0;
    for (int k = 1; k <= SlotCount; ++k) {
        // Filled slots must hold both a text and bytes and a single line of text; every later slot
        // must be empty.
        if (k < NextToken) {
            if (TextTokens[k].isEmpty() || ByteTokens[k].isEmpty())
                return false;
            if (TextTokens[k].contains('\r') || TextTokens[k].contains('\n'))
                return false;
            bytes += ByteTokens[k].size();
            text += TextTokens[k].size();
        } else if (!TextTokens[k].isEmpty() || !ByteTokens[k].isEmpty()) {
            return false;
        }
    }
    return bytes == ByteCount && text == TextLength;
}
