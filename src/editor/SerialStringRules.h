#pragma once

#include "model/StoredString.h"

#include <QString>
#include <QStringList>

// The rules behind the Serial String box: the box only ever grows or shrinks at its
// end, one token at a time, and its text is always rebuilt from the token list.
namespace SerialStringRules {

inline constexpr int ByteLimit = 200;
inline const QByteArray CarriageReturnText = QByteArrayLiteral(" '<CR>' ");

enum class KeyVerdict {
    Pass, // the box may act on the key; the change rule judges the result
    Refuse, // the box must not see the key
    CarriageReturn, // the key made a carriage-return token and must not reach the box
};

// Qt key codes that stand for the refused navigation and editing keys.
bool isRefusedKey(int qtKey);

// The key rule. Appends the carriage-return token itself for Enter.
KeyVerdict keyDown(StoredString& s, int qtKey);

// The change rule, given the box's new text; returns true when the model changed.
// The caller then shows RenderTokens() and LengthCaption().
bool textChanged(StoredString& s, const QString& newText);

// What typing a whole text did: characters typed (a line break counts once), characters
// the string cannot hold (no 8-bit code, or a control character that no key types), and
// characters left over once the string was full.
struct TypedText {
    int typed = 0;
    int refused = 0;
    int leftOver = 0;
    // The refused characters as a user knows them ("€", Tab, U+0001), each once, in order.
    QStringList refusedNames;
    // The text that did not fit, from the first character left out.
    QString leftOverText;
};

// One character of a text as a message names it: "é" in quotes, Tab, or U+0001 for a
// control character.
QString characterName(const QString& text, qsizetype at);

// Types a text into the string as the keyboard would, one character at a time through
// the change rule, a line break (CR, LF or CR LF) as Enter, until the string is full.
TypedText typeText(StoredString& s, const QString& text);

} // namespace SerialStringRules
