#pragma once

#include "model/StoredString.h"

#include <QString>

// What Insert Command and Insert Hex Byte do to the current string. The window only
// applies the verdict: it shows the message that goes with it and the string again.
namespace InsertRules {

enum class Verdict {
    Inserted,
    Ignored, // nothing happens and nothing is said
    Full, // the token would need a 201st entry or carry the string past 255 bytes
    InvalidHex, // the hex box holds no byte
};

// Appends the command's token, its parameter taken from the text (already accepted by
// the parameter check).
Verdict insertCommand(StoredString& s, int commandIndex, const QString& parameterText);

// Appends the byte the hex box names, while the string has room for hex bytes at all.
Verdict insertHex(StoredString& s, const QString& hexText);

} // namespace InsertRules
