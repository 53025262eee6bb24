#include "SerialStringRules.h"

#include <Qt>

namespace SerialStringRules {

bool isRefusedKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Select:
    case Qt::Key_Printer:
    case Qt::Key_Execute:
    case Qt::Key_Print:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
    case Qt::Key_Help:
        return true;
    default:
        return false;
    }
}

KeyVerdict keyDown(StoredString& s, int qtKey)
{
    // Tab still leaves the box when it is full: it moves the focus and adds nothing.
    if (s.ByteCount >= ByteLimit && qtKey != Qt::Key_Backspace && qtKey != Qt::Key_Tab && qtKey != Qt::Key_Backtab)
        return KeyVerdict::Refuse;
    if (isRefusedKey(qtKey))
        return KeyVerdict::Refuse;
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter) {
        if (s.canAppend(CarriageReturnText.size(), 1))
            s.AppendToken(CarriageReturnText, QByteArray(1, '\r'));
        return KeyVerdict::CarriageReturn;
    }
    return KeyVerdict::Pass;
}

bool textChanged(StoredString& s, const QString& newText)
{
    const qsizetype length = newText.size();
    const qsizetype before = s.TextLength;
    if (length > before + 1)
        return false; // several characters at once, as from a paste: refused
    if (length < before) {
        s.RemoveLastToken();
        return true;
    }
    if (length == before + 1) {
        const QChar c = newText.back();
        // A character the 8-bit file and the device cannot hold is refused like a paste,
        // and so is a line break that arrives on its own: a token's text never holds one.
        if (s.ByteCount >= ByteLimit || c.unicode() > 0xFF || c == u'\r' || c == u'\n' || !s.canAppend(1, 1))
            return false;
        const QByteArray one(1, char(c.unicode()));
        s.AppendToken(one, one);
        return true;
    }
    return false;
}

QString characterName(const QString& text, qsizetype at)
{
    const QChar c = text.at(at);
    if (c == u'\t')
        return QStringLiteral("Tab");
    char32_t code = c.unicode();
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        code = QChar::surrogateToUcs4(c, text.at(at + 1));
    // A control character has no face to show: its code names it.
    if (code < 0x20 || (code >= 0x7F && code < 0xA0))
        return QStringLiteral("U+%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("\"%1\"").arg(QString::fromUcs4(&code, 1));
}

TypedText typeText(StoredString& s, const QString& text)
{
    TypedText result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool lineBreak = c == u'\r' || c == u'\n';
        const bool full
            = s.ByteCount >= ByteLimit || (lineBreak ? !s.canAppend(CarriageReturnText.size(), 1) : !s.canAppend(1, 1));
        if (full) {
            // What is left, a CR LF pair counted as the one line break it stands for.
            result.leftOver = int(text.size() - i - text.mid(i).count(QStringLiteral("\r\n")));
            result.leftOverText = text.mid(i);
            break;
        }
        if (lineBreak) {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            keyDown(s, Qt::Key_Return);
            ++result.typed;
            continue;
        }
        // No key types a control character (Tab moves the focus), and the device's
        // character set has no code above 255.
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u > 0xFF) {
            ++result.refused;
            const QString name = characterName(text, i);
            if (!result.refusedNames.contains(name))
                result.refusedNames << name;
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i; // one character, one refusal
            continue;
        }
        if (textChanged(s, QString::fromLatin1(s.RenderTokens()) + c)) {
            ++result.typed;
        } else {
            ++result.refused;
            const QString name = characterName(text, i);
            if (!result.refusedNames.contains(name))
                result.refusedNames << name;
        }
    }
    return result;
}

} // namespace SerialStringRules
