#pragma once

#include "ScreenProfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

struct DeviceConfig;

namespace Screen {

// One cell of the text area. A double-width character lives in its first cell; the
// cell after it is marked as its second half.
struct Cell {
    bool used = false; // a character starts here
    bool secondHalf = false; // the right half of the double-width character to the left
    quint8 byte = 0;
    bool knownGlyph = true; // false: drawn as a "?" box
    int width = 1;
    Colour colour = Colour::White;
    bool underline = false;
    bool flash = false;
    Background background = Background::None;

    bool isEmpty() const { return !used && !secondHalf; }
    // "white shadow underline flash double": the attributes in words, for tests and tools.
    QString describe() const;
};

// The text area: rows numbered 1 to rows, columns 0 to columns - 1.
class Page {
public:
    Page(int rows = 13, int columns = 32);

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    const Cell& cell(int row, int column) const { return m_cells[index(row, column)]; }
    // Places a character whose cells all fit; whatever it overlaps is removed whole.
    void put(int row, int column, const Cell& c);
    void clearRow(int row);
    void clear();
    bool isEmpty() const;

    // One text per row: the character of each cell, the empty cells as empty, the second
    // half of a double-width character as wide, a character without glyph as "?".
    QStringList textRows(QChar empty = QLatin1Char(' '), QChar wide = QLatin1Char(' ')) const;

private:
    int index(int row, int column) const { return (row - 1) * m_columns + column; }
    void erase(int row, int column);

    int m_rows;
    int m_columns;
    std::vector<Cell> m_cells;
};

struct Warning {
    QString code; // past-last-column, below-window, window-off-screen, cut-short, unknown-command,
                  // unknown-glyph, factory-defaults, wait-zero
    QString text;
};

// What the screen shows for a while: during a Wait Frames pause, or for the delay after
// the string.
struct Step {
    Page page;
    State state;
    double durationMs = 0;
    int string = 0;
};

struct StringPreview {
    int string = 0; // 1 to 10
    int bytes = 0;
    int delay = 0; // seconds
    Page page; // the page once the whole string is drawn
    State state; // the state after the string
    std::vector<Step> steps; // only those that last
    std::vector<Warning> warnings;
    int clipped = 0; // characters not drawn because they do not fit
    double durationMs = 0; // its Wait Frames pauses and its delay
};

// The interpreter: the bytes of strings drawn onto a page under a profile. It keeps the
// page and the state from string to string; reset() brings back the start.
class ScreenModel {
public:
    explicit ScreenModel(Profile profile = Profile::defaults());

    void reset();
    StringPreview run(const QByteArray& bytes, int delaySeconds, int string = 0);
    const Page& page() const { return m_page; }
    const State& state() const { return m_state; }
    const Profile& profile() const { return m_profile; }

private:
    Profile m_profile;
    State m_state;
    Page m_page;
};

// Each string alone, from the start state on an empty page.
std::vector<StringPreview> previewEach(const Profile& profile, const DeviceConfig& config);
StringPreview previewOne(const Profile& profile, const DeviceConfig& config, int string);
// The ten strings in order as the unit shows them: state and page carry over.
std::vector<StringPreview> previewSequence(const Profile& profile, const DeviceConfig& config);
// The time one cycle through the ten strings takes.
double cycleMs(const std::vector<StringPreview>& strings);
// Milliseconds as shown to the user: "5 s", "99.9 ms", "2 min 5.1 s".
QString durationText(double ms);

} // namespace Screen
