#include "FieldText.h"

namespace FieldText {

namespace {

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The character a token stands for when it is a typed character, or 0.
char typedCharacter(const StoredString& s, int k)
{
    const QByteArray& text = s.TextTokens[size_t(k)];
    return text.size() == 1 && s.ByteTokens[size_t(k)] == text ? text[0] : '\0';
}

} // namespace

bool isFieldName(const QString& name)
{
    if (name.isEmpty() || name.size() > MaxNameLength)
        return false;
    if (!isAsciiLetter(name[0].unicode()) && name[0] != u'_')
        return false;
    for (QChar c : name)
        if (!isAsciiLetter(c.unicode()) && c != u'_' && !(c >= u'0' && c <= u'9'))
            return false;
    return true;
}

QList<Field> fields(const StoredString& s)
{
    QList<Field> found;
    const int used = s.NextToken - 1;
    for (int k = 1; k <= used; ++k) {
        if (typedCharacter(s, k) != '{')
            continue;
        // The name runs to the first "}" as long as every token is a name's character;
        // anything else leaves this "{" an ordinary character and the search goes on after it.
        QString name;
        int end = k + 1;
        for (; end <= used && end - k - 1 <= MaxNameLength; ++end) {
            const char c = typedCharacter(s, end);
            if (c == '}' || c == '\0' || c == '{')
                break;
            name += QLatin1Char(c);
        }
        if (end <= used && typedCharacter(s, end) == '}' && isFieldName(name)) {
            found.append({ k, end, name });
            k = end;
        }
    }
    return found;
}

} // namespace FieldText
