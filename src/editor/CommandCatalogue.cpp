/*
 * Holds the table of display commands and turns a chosen command with its typed parameter into a
 * token. checkParameter() judges the text against the command's minimum and limit. makeToken()
 * builds the shown text and the bytes: 255, the code and, for the seven parameter commands, the
 * rounded value. makeToken() does not check the range itself, so it relies on checkParameter()
 * having accepted the text first.
 */
#include "CommandCatalogue.h"

#include <array>
#include <cfenv>
#include <cmath>

namespace CommandCatalogue {

namespace {
// This is the limit for commands without a parameter. Their values are never compared with it,
// because checkParameter() returns Ignore for them first.
constexpr double Inf = 1e300;
// clang-format off
    const std::array<Command, Count> Table = { {
        { "# of Rows",        20, "# of Rows",        "How many Rows?",                0, false, 14, "You may only have 1 to 13 rows" },
        { "Base Row",         21, "Base Row",         "Start row #?",                  0, false, 14, "Your base row can only be rows 1 - 13" },
        { "Cursor Pos",       22, "Cursor Pos",       "Cursor Position",               0, true,  33, "Your cursor position must be between 0 and 32" },
        { "Std wide Char",    23, "Std wide Char",    nullptr, 0, true, Inf, nullptr },
        { "Dbl wide Char",    24, "Dbl wide Char",    nullptr, 0, true, Inf, nullptr },
        { "Drop Shadow",      25, "Drop Shadow",      nullptr, 0, true, Inf, nullptr },
        { "Black Box",        26, "Black Box",        nullptr, 0, true, Inf, nullptr },
        { "Horz Pos",         27, "Horz Pos",         "Horizontal Position",           0, true,  21, "The horizontal position can only adjust between 0 and 20" },
        { "Clear Row",        28, "Clear Row",        nullptr, 0, true, Inf, nullptr },
        { "Clear Page",       29, "Clear Page",       nullptr, 0, true, Inf, nullptr },
        { "Wait Frames",      30, "Wait Frames",      "Number of frames to wait 0-65", 0, true,  66, "You may only wait between 0 and 65 frames", true },
        { "Flash On",         31, "Flash On",         nullptr, 0, true, Inf, nullptr },
        { "Flash Off",        32, "Flash Off",        nullptr, 0, true, Inf, nullptr },
        { "No Bkgnd",         33, "No Bkgnd",         nullptr, 0, true, Inf, nullptr },
        { "No Bkgnd spc",     34, "No Bkgnd spc",     nullptr, 0, true, Inf, nullptr },
        { "Black Char",       35, "Black Char",       nullptr, 0, true, Inf, nullptr },
        { "Black Uline Char", 36, "Black Uline Char", nullptr, 0, true, Inf, nullptr },
        { "White Char",       37, "White Char",       nullptr, 0, true, Inf, nullptr },
        { "White Uline Char", 38, "White Uline Char", nullptr, 0, true, Inf, nullptr },
        { "Brightness",       39, "Brightness",       "Specify a Brightness 0-255",    0, true, 256, "The brightness may be between 0 and 255" },
        { "Contrast",         40, "Contrast",         "Specify a Contrast 0-255",      0, true, 256, "The contrast may be between 0 and 255" },
        { "Turn on CC",       44, "Turn On CC",       nullptr, 0, true, Inf, nullptr },
        { "Factory Def",     250, "Factory Defaults", nullptr, 0, true, Inf, nullptr },
    } };
// clang-format on
const std::array<quint8, 7> ParamTable = { 0, 1, 2, 7, 10, 19, 20 };
} // namespace

const Command& command(int index)
{
    // Only indices 0 to Count-1 are valid. insertCommand() checks this range before making a
    // token.
    Q_ASSERT(index >= 0 && index < Count);
    return Table[size_t(index)];
}

bool takesParameter(int index)
{
    // The parameter commands by list index are # of Rows, Base Row, Cursor Pos, Horz Pos, Wait
    // Frames, Brightness and Contrast, exactly the table rows with a prompt. A negative index
    // never matches.
    for (quint8 i : ParamTable)
        if (i == index)
            return true;
    return false;
}

const std::array<quint8, 7>& ParamCommands()
{
    return ParamTable;
}

bool hasControlCharacter(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() < 32)
            return true;
    return false;
}

double numericValue(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r'))
        ++i;
    QByteArray number;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        number += char(text[i++].unicode());
    bool point = false;
    bool digits = false;
    // For example, " -12.5x" gives -12.5, "1.2.3" gives 1.2, and "." or "abc" give 0 because no
    // digit was read.
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            number += char(c.unicode());
            digits = true;
        } else if (c == u'.' && !point) {
            number += '.';
            point = true;
        } else {
            break;
        }
    }
    if (!digits)
        return 0;
    return std::strtod(number.constData(), nullptr);
}

double roundHalfEven(double v)
{
    // The current rounding mode is saved and restored so other floating-point code is unaffected.
    // Under round-to-nearest, nearbyint takes 2.5 to 2 and 3.5 to 4.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(mode);
    return r;
}

ParameterVerdict checkParameter(int index, const QString& text)
{
    // Empty text, an index out of range or a command without a parameter gives Ignore rather than
    // Refuse.
    if (text.isEmpty() || index < 0 || index >= Count || !takesParameter(index))
        return ParameterVerdict::Ignore;
    // A line break or other control character would end up inside the token text,
    // where the box could not show it and the file could not hold it; a character without
    // an 8-bit code has no byte there at all.
    if (hasControlCharacter(text) || !isLatin1(text))
        return ParameterVerdict::Refuse;
    const Command& c = command(index);
    const double v = numericValue(text);
    // # of Rows and Base Row exclude their minimum of 0, so "0" is refused there. For Brightness,
    // "255.4" rounds to 255 and passes, while "255.5" stays below the limit of 256 yet rounds to
    // 256 and is refused.
    const bool aboveMinimum = c.minimumIncluded ? v >= c.minimum : v > c.minimum;
    // A value that passes the range but rounds to 256 would not fit its byte.
    if (aboveMinimum && v < c.limit && roundHalfEven(v) <= 255)
        return ParameterVerdict::Accept;
    return ParameterVerdict::Refuse;
}

QString frameTimeText(double frames)
{
    // For example, 2 frames give " 66.6 ms".
    double ms = frames * 33.3;
    if (ms == 0)
        ms = 0; // no "-0"
    return QLatin1Char(' ') + QString::number(ms, 'g', 15) + QLatin1String(" ms");
}

bool isLatin1(const QString& text)
{
    for (QChar ch : text)
        if (ch.unicode() > 0xFF)
            return false;
    return true;
}

std::optional<Token> makeToken(int index, const QString& parameterText)
{
    const Command& c = command(index);
    Token t;
    // Example: Wait Frames with "10.0" gives the bytes 255, 30, 10 and the text " 'Wait Frames:
    // 10.0' ". The text keeps the parameter as typed, while the byte holds its rounded value.
    t.bytes.append(char(CommandPrefix));
    t.bytes.append(char(c.code));
    QString text = QString::fromLatin1(c.tokenText);
    if (takesParameter(index)) {
        if (!isLatin1(parameterText) || hasControlCharacter(parameterText))
            return std::nullopt;
        text += QLatin1String(": ") + parameterText;
        // The cast relies on checkParameter() having accepted the text, which keeps the rounded
        // value within 0 to 255.
        t.bytes.append(char(quint8(roundHalfEven(numericValue(parameterText)))));
    }
    t.text = " '" + text.toLatin1() + "' ";
    return t;
}

} // namespace CommandCatalogue
