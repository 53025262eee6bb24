#pragma once

#include <QJsonObject>
#include <QString>

// What the screen of the unit is assumed to be: its grid, the time of one video frame,
// the state every string starts from, the colours and the step of a horizontal move.
// The unit's own drawing rules are not known; these are our assumptions, and a user who
// has compared the preview with a unit can correct them in a JSON file.
namespace Screen {

enum class Colour { White, Black };
enum class Background { None, Shadow, Box };

QString colourName(Colour c);
QString backgroundName(Background b);

// The drawing state. Rows of the window count from 0; screen rows from 1.
struct State {
    int base = 1; // the screen row of the window's first row
    int rows = 13; // the window's height
    int row = 0; // the cursor's window row
    int column = 0; // the cursor's column; may run past the last one
    int width = 1; // cells per character: 1 or 2
    Colour colour = Colour::White;
    bool underline = false;
    bool flash = false;
    Background background = Background::None;
    int brightness = -1; // -1 until a Brightness command sets it
    int contrast = -1;
    bool captions = false;
    int horizontal = 0; // Horz Pos steps the whole text area is moved to the right

    bool operator==(const State&) const = default;
};

struct Profile {
    QString name; // shown beside the preview
    QString path; // the file it was read from; empty for the built-in assumptions
    int rows = 13; // screen rows, numbered 1 to rows
    int columns = 32; // columns, numbered 0 to columns - 1
    double frameMs = 33.3;
    double horizontalStep = 0.25; // a Horz Pos step, in columns
    int flashMs = 500; // how long flashing characters stay on, and off
    State start;
    // "#rrggbb" texts: white and black characters, the drop shadow, the black box.
    QString white = QStringLiteral("#ffffff");
    QString black = QStringLiteral("#000000");
    QString shadow = QStringLiteral("#000000");
    QString box = QStringLiteral("#000000");

    // The built-in assumptions.
    static Profile defaults();
    QJsonObject toJson() const;
};

struct ProfileLoad {
    Profile profile; // the defaults when the file is missing or wrong
    QString error; // why the file was not used; empty when it was, or when there is none
};

// The largest profile file read: a whole profile is well under 2 KiB.
inline constexpr qint64 ProfileSizeLimit = 64 * 1024;

// Only a regular file up to ProfileSizeLimit is read, without waiting on a pipe or a
// device; the reason is in error, and the defaults are used.
// The keys missing from the file keep their default; an unknown key or a value out of
// range makes the whole file unused, so that a typing error never passes unnoticed.
ProfileLoad loadProfile(const QString& path);
ProfileLoad parseProfile(const QByteArray& json, const QString& path);
// The user's profile file: screen-profile.json in the tq480vnx configuration folder.
QString userProfilePath();
// The folder the preview's own settings and the profile live in.
QString userConfigFolder();

} // namespace Screen
