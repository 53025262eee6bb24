#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

// The 23 display commands of the device as the command list shows them, their
// parameter checks, and the tokens Insert Command makes of them.
namespace CommandCatalogue {

inline constexpr int Count = 23;
inline constexpr quint8 CommandPrefix = 255;

struct Command {
    const char* listText;
    quint8 code;
    const char* tokenText; // shown between the apostrophes (before ": value")
    const char* prompt; // nullptr for a command without parameter
    double minimum;
    bool minimumIncluded;
    double limit; // values must stay below this
    const char* refusal;
    bool showsFrameTime = false; // an accepted parameter is also shown as a time
};

const Command& command(int index);
bool takesParameter(int index);
// The list indices of the commands with a parameter, in catalogue order.
const std::array<quint8, 7>& ParamCommands();

// The leading decimal number of a text: blanks skipped, an optional sign and one decimal
// point, reading stops at the first character that cannot continue it; 0 without one.
double numericValue(const QString& text);
// Nearest whole number, halves to the even neighbour.
double roundHalfEven(double v);

// Whether the text holds a character below 32 (a line break, a tab, ...).
bool hasControlCharacter(const QString& text);
// Whether every character of the text has an 8-bit (Latin-1) code.
bool isLatin1(const QString& text);

enum class ParameterVerdict { Ignore, Accept, Refuse };
// Judges a typed parameter text for the command at index.
ParameterVerdict checkParameter(int index, const QString& text);

// " 33.3 ms" for one frame: v x 33.3 in up to 15 significant digits.
QString frameTimeText(double frames);

struct Token {
    QByteArray text;
    QByteArray bytes;
};
// The token Insert Command appends; std::nullopt when the parameter text holds a
// character that has no 8-bit code.
std::optional<Token> makeToken(int index, const QString& parameterText);

} // namespace CommandCatalogue
