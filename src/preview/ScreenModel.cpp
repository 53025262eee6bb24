/*
 * Works out how byte strings draw on the unit's character screen. A ScreenModel holds a Page of
 * cells and a State of window, cursor and attributes. run() walks the bytes: it places glyphs,
 * applies the commands that follow the 255 prefix, and gathers Findings that end up as warnings.
 * Each Wait Frames and each string's delay copies the page into a timed step. previewEach gives
 * every string a fresh model, while previewSequence runs all of them on one model, so each string
 * starts on what the one before it left.
 */
#include "ScreenModel.h"

#include "editor/CommandCatalogue.h"
#include "model/DeviceConfig.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace Screen {

// --- Cell and page -----------------------------------------------------------------

QString Cell::describe() const
{
    // A second half is reported before anything else, because put() resets all of its other
    // fields.
    if (secondHalf)
        return QStringLiteral("second half");
    if (!used)
        return QStringLiteral("empty");
    QStringList words { colourName(colour) };
    if (background != Background::None)
        words << backgroundName(background);
    if (underline)
        words << QStringLiteral("underline");
    if (flash)
        words << QStringLiteral("flash");
    if (width == 2)
        words << QStringLiteral("double");
    return words.join(QLatin1Char(' '));
}

Page::Page(int rows, int columns)
    : m_rows(rows)
    , m_columns(columns)
    , m_cells(size_t(rows * columns))
{
}

// When column holds a second half, start moves left to its first half, and the first half's width
// decides how many cells are cleared, stopping at the row's end. For example, with a double
// character at column 4, erase(row, 5) clears columns 4 and 5.
void Page::erase(int row, int column)
{
    // A half of a double-width character takes the other half with it.
    int start = column;
    if (m_cells[index(row, column)].secondHalf && column > 0)
        start = column - 1;
    const int width = m_cells[index(row, start)].used ? m_cells[index(row, start)].width : 1;
    for (int c = start; c < start + width && c < m_columns; ++c)
        m_cells[index(row, c)] = Cell();
}

void Page::put(int row, int column, const Cell& c)
{
    // Clearing every cell the new character will cover first removes any wide character it partly
    // overlaps, so no half is left without its other half.
    for (int i = 0; i < c.width; ++i)
        erase(row, column + i);
    m_cells[index(row, column)] = c;
    m_cells[index(row, column)].used = true;
    for (int i = 1; i < c.width; ++i) {
        Cell& half = m_cells[index(row, column + i)];
        half = Cell();
        half.secondHalf = true;
    }
}

void Page::clearRow(int row)
{
    for (int c = 0; c < m_columns; ++c)
        m_cells[index(row, c)] = Cell();
}

void Page::clear()
{
    std::fill(m_cells.begin(), m_cells.end(), Cell());
}

bool Page::isEmpty() const
{
    return std::all_of(m_cells.begin(), m_cells.end(), [](const Cell& c) { return c.isEmpty(); });
}

QStringList Page::textRows(QChar empty, QChar wide) const
{
    QStringList rows;
    // Page rows are numbered from 1, as screen rows are, while columns are numbered from 0.
    // QChar(cell.byte) takes the byte as a Latin-1 code point.
    for (int r = 1; r <= m_rows; ++r) {
        QString line;
        for (int c = 0; c < m_columns; ++c) {
            const Cell& cell = this->cell(r, c);
            if (cell.secondHalf)
                line += wide;
            else if (!cell.used)
                line += empty;
            else if (!cell.knownGlyph)
                line += QLatin1Char('?');
            else
                line += QChar(cell.byte);
        }
        rows << line;
    }
    return rows;
}

// --- The interpreter ---------------------------------------------------------------

namespace {

constexpr quint8 CarriageReturn = 13;

// Command codes, each of which follows the command prefix byte in a string.
enum Code : quint8 {
    Rows = 20,
    BaseRow = 21,
    CursorPos = 22,
    StdWide = 23,
    DblWide = 24,
    DropShadow = 25,
    BlackBox = 26,
    HorzPos = 27,
    ClearRow = 28,
    ClearPage = 29,
    WaitFrames = 30,
    FlashOn = 31,
    FlashOff = 32,
    NoBkgnd = 33,
    NoBkgndSpc = 34,
    BlackChar = 35,
    BlackUline = 36,
    WhiteChar = 37,
    WhiteUline = 38,
    Brightness = 39,
    Contrast = 40,
    TurnOnCc = 44,
    FactoryDefaults = 250,
};

// Only these codes are followed by one parameter byte; every other code, unknown ones included,
// takes none.
bool takesParameter(quint8 code)
{
    switch (code) {
    case Rows:
    case BaseRow:
    case CursorPos:
    case HorzPos:
    case WaitFrames:
    case Brightness:
    case Contrast:
        return true;
    default:
        return false;
    }
}

bool isKnown(quint8 code)
{
    // Codes 20 to 40 and the two codes on their own count as known. Codes 41 to 43, and any other,
    // are unknown commands.
    return (code >= Rows && code <= Contrast) || code == TurnOnCc || code == FactoryDefaults;
}

// The command's name as its token shows it.
QString commandName(quint8 code)
{
    for (int i = 0; i < CommandCatalogue::Count; ++i)
        if (CommandCatalogue::command(i).code == code)
            return QString::fromLatin1(CommandCatalogue::command(i).tokenText);
    return QStringLiteral("code %1").arg(code);
}

bool hasGlyph(quint8 b)
{
    // Printable ASCII and every byte from 160 up have glyphs. Control bytes and 127 to 159 do not.
    return (b >= 32 && b <= 126) || b >= 160;
}

QString characterName(quint8 b)
{
    if (!hasGlyph(b))
        return QStringLiteral("byte %1").arg(b);
    return QStringLiteral("\"%1\"").arg(QChar(b));
}

// 1st, 2nd, 3rd, 4th, ... 11th, 12th, 13th, ... 21st.
QString ordinal(qsizetype n)
{
    // 11 to 13 take "th" whatever their last digit, and so do 111 to 113, since the test uses n %
    // 100. For example, 112 gives "112th" and 22 gives "22nd".
    const qsizetype tens = n % 100;
    const qsizetype ones = n % 10;
    const char* suffix = tens >= 11 && tens <= 13 ? "th"
        : ones == 1                               ? "st"
        : ones == 2                               ? "nd"
        : ones == 3                               ? "rd"
                                                  : "th";
    return QString::number(n) + QLatin1String(suffix);
}

QString counted(int n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// Pauses in tenths of a millisecond, so that 3 frames of 33.3 ms are 99.9 ms exactly.
double pauseMs(int frames, double frameMs)
{
    // Rounding each pause to a whole tenth keeps floating-point error out of the running total.
    // For example, 2 frames of 16.68 ms give 333.6 tenths, which round to 334, so the pause is
    // 33.4 ms.
    return double(std::llround(frames * frameMs * 10)) / 10;
}

// What went wrong in one string, gathered while it is drawn and told once at the end.
struct Findings {
    // Every first* field is set only by the first finding of its kind, and its counter tells how
    // many more followed.
    int right = 0;
    QString firstRight;
    int firstRightRow = 0;
    int below = 0;
    // Holds window row indices, so that characters on the same line count as one line.
    QSet<int> belowLines;
    QString firstBelow;
    QString windowOff;
    QString cutShort;
    int unknownCommands = 0;
    int firstUnknownCommand = 0;
    int unknownGlyphs = 0;
    int firstUnknownGlyph = 0;
    qsizetype firstUnknownGlyphAt = 0; // its place in the string, counted from 1
    bool factory = false;
    int waitZero = 0;

    // Builds at most one warning per kind, in a fixed order. p.columns - 1 is named as the last
    // column because columns count from 0.
    std::vector<Warning> warnings(const Profile& p) const
    {
        std::vector<Warning> w;
        if (right > 0)
            w.push_back({ QStringLiteral("past-last-column"),
                QStringLiteral(
                    "%1 past the last column (%2) will not show under the profile; the first is %3 on row %4")
                    .arg(counted(right, "character", "characters"))
                    .arg(p.columns - 1)
                    .arg(firstRight)
                    .arg(firstRightRow) });
        if (below > 0)
            w.push_back({ QStringLiteral("below-window"),
                QStringLiteral("%1 (%2) fall below the window or the screen and will not show under the profile; "
                               "the first character is %3")
                    .arg(counted(int(belowLines.size()), "line", "lines"), counted(below, "character", "characters"),
                        firstBelow) });
        if (!windowOff.isEmpty())
            w.push_back({ QStringLiteral("window-off-screen"), windowOff });
        if (!cutShort.isEmpty())
            w.push_back({ QStringLiteral("cut-short"), cutShort });
        if (unknownCommands > 0)
            w.push_back({ QStringLiteral("unknown-command"),
                QStringLiteral("%1 after a 255 no known command; nothing is drawn for it; the first is code %2")
                    .arg(unknownCommands == 1 ? QStringLiteral("1 code is")
                                              : QStringLiteral("%1 codes are").arg(unknownCommands))
                    .arg(firstUnknownCommand) });
        // The byte is shown as two upper-case hex digits; for example, 7 shows as "07".
        if (unknownGlyphs > 0)
            w.push_back({ QStringLiteral("unknown-glyph"),
                QStringLiteral("%1 no known glyph and will show as \"?\" boxes under the profile; the first is byte "
                               "&h%2, the %3 of the string")
                    .arg(unknownGlyphs == 1 ? QStringLiteral("1 character has")
                                            : QStringLiteral("%1 characters have").arg(unknownGlyphs))
                    .arg(QString::number(firstUnknownGlyph, 16).rightJustified(2, u'0').toUpper())
                    .arg(ordinal(firstUnknownGlyphAt)) });
        if (factory)
            w.push_back({ QStringLiteral("factory-defaults"),
                QStringLiteral("The string resets the unit to its factory defaults each time it is shown") });
        // One zero wait reads "A Wait Frames of 0 frames pauses", and several read "N Wait Frames
        // of 0 frames pause".
        if (waitZero > 0)
            w.push_back({ QStringLiteral("wait-zero"),
                QStringLiteral("%1 of 0 frames pause%2 for no time at all")
                    .arg(waitZero == 1 ? QStringLiteral("A Wait Frames")
                                       : QStringLiteral("%1 Wait Frames").arg(waitZero))
                    .arg(waitZero == 1 ? QStringLiteral("s") : QString()) });
        return w;
    }
};

} // namespace

// m_page is built from m_profile after the move, so m_profile must be initialised first.
ScreenModel::ScreenModel(Profile profile)
    : m_profile(std::move(profile))
    , m_page(m_profile.rows, m_profile.columns)
{
    reset();
}

void ScreenModel::reset()
{
    // Also used in the middle of a string, by Factory Defaults.
    m_state = m_profile.start;
    m_page.clear();
}

// The state and the page carry over from earlier calls on the same model. The result holds the
// final page and state, the warnings, and a duration made of the pauses plus the delay.
StringPreview ScreenModel::run(const QByteArray& bytes, int delaySeconds, int string)
{
    StringPreview out;
    out.string = string;
    out.bytes = int(bytes.size());
    out.delay = delaySeconds;
    Findings f;
    State& s = m_state;
    double pauses = 0;

    // Judged when something is drawn and at the end, not at each command: Base Row and
    // # of Rows are set one after the other, and the window between them does not count.
    const auto checkWindow = [&] {
        // Only the first window problem found is kept.
        if (!f.windowOff.isEmpty())
            return;
        // For example, base 20 with 4 rows on a 22-row screen reaches row 23, which is past the
        // last row.
        if (s.rows < 1)
            f.windowOff = QStringLiteral("The window has no rows: nothing after it will show under the profile");
        else if (s.base < 1)
            f.windowOff = QStringLiteral("The window starts at row %1, above the first screen row 1").arg(s.base);
        else if (s.base + s.rows - 1 > m_profile.rows)
            f.windowOff
                = QStringLiteral("The window of %1 rows from row %2 reaches row %3, past the last screen row %4")
                      .arg(s.rows)
                      .arg(s.base)
                      .arg(s.base + s.rows - 1)
                      .arg(m_profile.rows);
    };
    const auto draw = [&](quint8 b, qsizetype at) {
        checkWindow();
        // Window row 0 is the window's first row, so base 5 and row 2 give screen row 7.
        const int screenRow = s.base + s.row;
        const bool glyph = hasGlyph(b);
        // A byte without a glyph is still drawn, as a "?" box, unless it is clipped. at counts
        // from 0 and is stored counting from 1.
        if (!glyph && f.unknownGlyphs++ == 0) {
            f.firstUnknownGlyph = b;
            f.firstUnknownGlyphAt = at + 1;
        }
        // Vertical clipping is judged first, so a character clipped both ways is counted once, as
        // below the window.
        if (s.row >= s.rows || screenRow < 1 || screenRow > m_profile.rows) {
            if (f.below++ == 0)
                f.firstBelow = characterName(b);
            f.belowLines.insert(s.row);
            ++out.clipped;
        } else if (s.column + s.width > m_profile.columns) {
            if (f.right++ == 0) {
                f.firstRight = characterName(b);
                f.firstRightRow = screenRow;
            }
            ++out.clipped;
        } else {
            Cell c;
            c.byte = b;
            c.knownGlyph = glyph;
            c.width = s.width;
            c.colour = s.colour;
            c.underline = s.underline;
            c.flash = s.flash;
            c.background = s.background;
            m_page.put(screenRow, s.column, c);
        }
        // The cursor moves on even for a clipped character, so later characters on the row land
        // where they would have.
        s.column += s.width;
    };

    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint8 b = quint8(bytes[i]);
        // A carriage return moves to the next window row with no bound check; rows past the window
        // are caught when something is drawn on them.
        if (b == CarriageReturn) {
            ++s.row;
            s.column = 0;
            continue;
        }
        // Every byte other than a carriage return and the prefix is drawn, control bytes included.
        if (b != CommandCatalogue::CommandPrefix) {
            draw(b, i);
            continue;
        }
        // A cut-short string stops here, and what was drawn before it stays on the page.
        if (i + 1 >= bytes.size()) {
            f.cutShort = QStringLiteral("The string ends with a 255 that starts a command without its code");
            break;
        }
        const quint8 code = quint8(bytes[++i]);
        int p = 0;
        if (takesParameter(code)) {
            if (i + 1 >= bytes.size()) {
                f.cutShort
                    = QStringLiteral("The string ends inside \"%1\": its value is missing").arg(commandName(code));
                break;
            }
            p = quint8(bytes[++i]);
        }
        // An unknown code took no parameter byte, so the byte after it is read as an ordinary
        // byte.
        if (!isKnown(code)) {
            if (f.unknownCommands++ == 0)
                f.firstUnknownCommand = code;
            continue;
        }
        switch (code) {
        // Setting the rows, or the base row below, puts the cursor at the window's top left.
        case Rows:
            s.rows = p;
            s.row = 0;
            s.column = 0;
            break;
        case BaseRow:
            s.base = p;
            s.row = 0;
            s.column = 0;
            break;
        case CursorPos:
            s.column = p;
            break;
        case StdWide:
            s.width = 1;
            break;
        case DblWide:
            s.width = 2;
            break;
        case DropShadow:
            s.background = Background::Shadow;
            break;
        case BlackBox:
            s.background = Background::Box;
            break;
        // No Bkgnd Spc does the same here as No Bkgnd.
        case NoBkgnd:
        case NoBkgndSpc:
            s.background = Background::None;
            break;
        // Only kept in the state; drawing never uses it.
        case HorzPos:
            s.horizontal = p;
            break;
        case ClearRow:
            // A row off the screen is left alone, but the column still returns to 0.
            if (const int r = s.base + s.row; r >= 1 && r <= m_profile.rows)
                m_page.clearRow(r);
            s.column = 0;
            break;
        // The window and the attributes stay as they were.
        case ClearPage:
            m_page.clear();
            s.row = 0;
            s.column = 0;
            break;
        case WaitFrames:
            // A zero wait adds no step and no time, only a warning.
            if (p == 0) {
                ++f.waitZero;
            } else {
                const double ms = pauseMs(p, m_profile.frameMs);
                pauses += ms;
                // Each step holds a copy of the page and the state as they are when the pause
                // starts.
                out.steps.push_back({ m_page, s, ms, string });
            }
            break;
        case FlashOn:
            s.flash = true;
            break;
        case FlashOff:
            s.flash = false;
            break;
        case BlackChar:
        case BlackUline:
        case WhiteChar:
        case WhiteUline:
            s.colour = code == BlackChar || code == BlackUline ? Colour::Black : Colour::White;
            s.underline = code == BlackUline || code == WhiteUline;
            break;
        case Brightness:
            s.brightness = p;
            break;
        case Contrast:
            s.contrast = p;
            break;
        case TurnOnCc:
            s.captions = true;
            break;
        // Both the state and the page go back to the start, so later bytes draw on a blank screen
        // with the profile's starting attributes.
        case FactoryDefaults:
            f.factory = true;
            reset();
            break;
        }
    }
    // Catches a window that was set but never drawn into.
    checkWindow();
    out.page = m_page;
    out.state = s;
    out.warnings = f.warnings(m_profile);
    out.durationMs = pauses + delaySeconds * 1000.0;
    // A step is added only for a positive delay, but durationMs counts the delay either way.
    if (delaySeconds > 0)
        out.steps.push_back({ m_page, s, delaySeconds * 1000.0, string });
    return out;
}

// --- The ten strings ---------------------------------------------------------------

StringPreview previewOne(const Profile& profile, const DeviceConfig& config, int string)
{
    // A fresh model, so the string starts from the profile's start state on a blank page.
    ScreenModel model(profile);
    const StoredString& s = config.string(string);
    return model.run(s.bytes(), s.Delay, string);
}

std::vector<StringPreview> previewEach(const Profile& profile, const DeviceConfig& config)
{
    std::vector<StringPreview> out;
    for (int n = 1; n <= DeviceConfig::StringCount; ++n)
        out.push_back(previewOne(profile, config, n));
    return out;
}

std::vector<StringPreview> previewSequence(const Profile& profile, const DeviceConfig& config)
{
    // One model for all the strings, so each one inherits the page and the state the string before
    // it left.
    ScreenModel model(profile);
    std::vector<StringPreview> out;
    for (int n = 1; n <= DeviceConfig::StringCount; ++n)
        out.push_back(model.run(config.string(n).bytes(), config.string(n).Delay, n));
    return out;
}

// The time of one pass through all the given strings.
double cycleMs(const std::vector<StringPreview>& strings)
{
    double total = 0;
    for (const StringPreview& s : strings)
        total += s.durationMs;
    return total;
}

QString durationText(double ms)
{
    // Rounds to a tenth and drops a trailing ".0": 1500 ms gives "1.5 s", and 2000 ms gives "2 s".
    const auto number
        = [](double v) { return QString::number(std::round(v * 10) / 10, 'f', 1).remove(QStringLiteral(".0")); };
    if (ms < 1000)
        return number(ms) + QStringLiteral(" ms");
    const double seconds = ms / 1000;
    if (seconds < 60)
        return number(seconds) + QStringLiteral(" s");
    // For example, 75.3 s gives 1 minute and 15.3 s left over, shown as "1 min 15.3 s".
    const int minutes = int(seconds / 60);
    return QStringLiteral("%1 min %2 s").arg(minutes).arg(number(seconds - minutes * 60));
}

} // namespace Screen
