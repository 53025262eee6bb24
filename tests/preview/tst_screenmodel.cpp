/*
 * Checks a model that turns a string's bytes into a page of character cells, with its warnings,
 * clipped count, state and timed steps, and checks how screen profiles are read from JSON and from
 * files. bytesOf turns a readable notation into those bytes through the command catalogue, rowsOf
 * flattens a page into compact row strings, and codes and textOf pick warnings apart. The golden
 * table drives one data-driven test and also a coverage check that every catalogue command appears
 * in it. The other slots cover warning wording, state-only commands, pauses and durations, strings
 * previewed alone or in sequence, profile parsing and refused profile files.
 */
#include "editor/CommandCatalogue.h"
#include "model/DeviceConfig.h"
#include "preview/ScreenModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace Screen;

namespace {

// "{Base Row 3}AB\r{#7}" as bytes: a command by its list or token text with its value,
// a raw byte, a carriage return, characters.
QByteArray bytesOf(const QString& text, QSet<int>* commandsUsed = nullptr)
{
    QByteArray out;
    // Each match is one of three parts: a braced name (group 1), a lone carriage return, or any
    // other single character. globalMatch moves past a '{' that never closes, so such a brace is
    // dropped from the bytes.
    static const QRegularExpression part(QStringLiteral("\\{([^}]*)\\}|\\r|[^{\\r]"));
    for (auto it = part.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Carriage returns are tested first because they have no group 1 and would otherwise be
        // taken as a plain character.
        if (m.captured(0) == QLatin1String("\r")) {
            out += '\r';
            continue;
        }
        // Group 1 is null only for a plain character. char() keeps just the low byte of its UTF-16
        // unit, so only Latin-1 characters keep their value; higher bytes are written as {#n}.
        if (m.captured(1).isNull()) {
            out += char(m.captured(0).at(0).unicode());
            continue;
        }
        const QString inner = m.captured(1);
        bool number = false;
        // For "{#7}", inner is "#7" and mid(1) gives 7 with number true. The '#' test below keeps
        // a command name from being read as a raw byte.
        const int raw = inner.mid(1).toInt(&number);
        if (inner.startsWith(QLatin1Char('#')) && number) {
            // char() keeps the low eight bits, so "{#255}" yields the 255 byte that starts a
            // command.
            out += char(raw);
            continue;
        }
        bool found = false;
        // A command may be named by its list text or its token text. A command without a value
        // must match exactly; a command with one must match the name, a space, then the value.
        for (int i = 0; i < CommandCatalogue::Count && !found; ++i) {
            const auto& c = CommandCatalogue::command(i);
            for (const char* name : { c.listText, c.tokenText }) {
                const QString n = QString::fromLatin1(name);
                // "Base Row 3" matches the name "Base Row" plus a space, so it emits 255, the
                // command's code and 3. A valueless command written with a value matches neither
                // form and ends in qFatal.
                if (inner == n || (CommandCatalogue::takesParameter(i) && inner.startsWith(n + QLatin1Char(' ')))) {
                    out += char(255);
                    out += char(c.code);
                    if (CommandCatalogue::takesParameter(i))
                        out += char(inner.mid(n.size() + 1).toInt());
                    // Records the catalogue index so everyCommandHasAGoldenGrid can see which
                    // commands the goldens use.
                    if (commandsUsed)
                        commandsUsed->insert(i);
                    found = true;
                    break;
                }
            }
        }
        // An unknown name stops the whole run, so a mistyped golden string fails loudly instead of
        // losing bytes.
        if (!found)
            qFatal("no command %s", qPrintable(inner));
    }
    return out;
}

// The rows that hold something, as "row|cells" with the empty cells as "." and the
// second half of a double-width character as "="; trailing empty cells left off.
QStringList rowsOf(const Page& page)
{
    QStringList out;
    const QStringList rows = page.textRows(QLatin1Char('.'), QLatin1Char('='));
    for (int r = 0; r < rows.size(); ++r) {
        QString line = rows[r];
        // Trailing empty cells are trimmed so expectations need not pad to the screen width. A row
        // of nothing but empty cells ends up empty and is left out: "{Cursor Pos 32}A" gives an
        // empty list.
        while (line.endsWith(QLatin1Char('.')))
            line.chop(1);
        if (!line.isEmpty())
            out << QStringLiteral("%1|%2").arg(r + 1).arg(line);
    }
    return out;
}

// Order is kept, so a golden's warning list must match the model's reporting order as well as its
// content.
QStringList codes(const std::vector<Warning>& warnings)
{
    QStringList out;
    for (const Warning& w : warnings)
        out << w.code;
    return out;
}

// Returns the text of the first warning with that code. A missing code gives an empty string,
// which then shows up as a visible mismatch in QCOMPARE.
QString textOf(const std::vector<Warning>& warnings, const QString& code)
{
    for (const Warning& w : warnings)
        if (w.code == code)
            return w.text;
    return QString();
}

} // namespace

// QTEST_APPLESS_MAIN runs these slots without an application object. Each "_data" slot fills the
// table that the slot of the same name reads with QFETCH.
class TestScreenModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void goldenGrids_data();
    void goldenGrids();
    void everyCommandHasAGoldenGrid();
    void warningTexts();
    void commandsThatOnlyChangeTheState();
    void pausesAndDuration();
    void aloneAndInSequence();
    void durationTexts_data();
    void durationTexts();
    void profileFile_data();
    void profileFile();
    void profileChangesTheScreen();
    void windowStartsAsTheWholeScreen();
    void profileFromTheUserFolder();
    void profileFilesRefused_data();
    void profileFilesRefused();
};

namespace {

// A golden case: name becomes the data row's name, string is in bytesOf notation, rows are in
// rowsOf form, warnings are codes in order, and clipped counts the characters that do not show.
struct Golden {
    const char* name;
    QString string;
    QStringList rows;
    QStringList warnings;
    int clipped;
    QStringList cells; // "row:column attributes"
};

// Each row: a string alone on an empty page, the rows it draws, its warnings, how many
// characters it clips and the attributes of some cells.
const std::vector<Golden>& goldens()
{
    // One shared empty list for the columns a case leaves without expectations.
    static const QStringList none;
    // The table is static, so goldenGrids_data and everyCommandHasAGoldenGrid read the same cases.
    // For example, with columns 0 to 31, "{Cursor Pos 30}ABC" puts A and B in the last two columns
    // and clips C: clipped 1, warning past-last-column.
    static const std::vector<Golden> table {
        { "text on the first row", "STUDIO 4", QStringList { "1|STUDIO 4" }, none, 0,
            QStringList { "1:0 white", "1:8 empty" } },
        { "carriage return", "AB\rC", QStringList { "1|AB", "2|C" }, none, 0, none },
        { "base row and double width", "{Base Row 3}{Dbl wide Char}STUDIO 4\rON AIR",
            QStringList { "3|S=T=U=D=I=O= =4=", "4|O=N= =A=I=R=" }, QStringList { "window-off-screen" }, 0,
            QStringList { "3:0 white double", "3:1 second half" } },
        { "double then standard width", "{Dbl wide Char}A{Std wide Char}B", QStringList { "1|A=B" }, none, 0,
            QStringList { "1:2 white" } },
        { "rows of the window", "{# of Rows 2}A\rB\rC", QStringList { "1|A", "2|B" }, QStringList { "below-window" }, 1,
            none },
        { "window moved down and cut by the screen", "{Base Row 12}{# of Rows 2}A\rB\rC",
            QStringList { "12|A", "13|B" }, QStringList { "below-window" }, 1, none },
        { "window past the last screen row", "{Base Row 11}{# of Rows 4}A\rB\rC\rD",
            QStringList { "11|A", "12|B", "13|C" }, QStringList { "below-window", "window-off-screen" }, 1, none },
        { "cursor position to the last columns", "{Cursor Pos 30}ABC",
            QStringList { "1|..............................AB" }, QStringList { "past-last-column" }, 1, none },
        { "cursor position past the last column", "{Cursor Pos 32}A", QStringList {},
            QStringList { "past-last-column" }, 1, none },
        { "double width fits in the last two columns", "{Cursor Pos 30}{Dbl wide Char}A",
            QStringList { "1|..............................A=" }, none, 0, none },
        { "double width does not fit in the last column", "{Cursor Pos 31}{Dbl wide Char}A", QStringList {},
            QStringList { "past-last-column" }, 1, none },
        { "the right edge does not stop the next line", "{Cursor Pos 31}ABC\rD",
            QStringList { "1|...............................A", "2|D" }, QStringList { "past-last-column" }, 2, none },
        { "clipped on the right and at the bottom", "{# of Rows 1}{Cursor Pos 31}AB\rC",
            QStringList { "1|...............................A" }, QStringList { "past-last-column", "below-window" }, 2,
            none },
        { "a character over half of a double-width one", "{Dbl wide Char}AB{Cursor Pos 1}{Std wide Char}X",
            QStringList { "1|.XB=" }, none, 0, none },
        { "backgrounds", "{Drop Shadow}A{Black Box}B{No Bkgnd}C{Black Box}D{No Bkgnd spc}E", QStringList { "1|ABCDE" },
            none, 0, QStringList { "1:0 white shadow", "1:1 white box", "1:2 white", "1:3 white box", "1:4 white" } },
        { "colours and underline", "{Black Char}A{Black Uline Char}B{White Uline Char}C{White Char}D",
            QStringList { "1|ABCD" }, none, 0,
            QStringList { "1:0 black", "1:1 black underline", "1:2 white underline", "1:3 white" } },
        { "flash", "{Flash On}A{Flash Off}B", QStringList { "1|AB" }, none, 0,
            QStringList { "1:0 white flash", "1:1 white" } },
        { "clear row", "AB\rCD{Clear Row}E", QStringList { "1|AB", "2|E" }, none, 0, none },
        { "clear page", "AB\rCD{Clear Page}E", QStringList { "1|E" }, none, 0, none },
        { "horizontal position draws nothing", "{Horz Pos 8}A", QStringList { "1|A" }, none, 0, none },
        { "wait frames draw nothing", "A{Wait Frames 3}B", QStringList { "1|AB" }, none, 0, none },
        { "wait of no frames", "A{Wait Frames 0}", QStringList { "1|A" }, QStringList { "wait-zero" }, 0, none },
        { "brightness, contrast and captions draw nothing", "{Brightness 200}{Contrast 100}{Turn On CC}A",
            QStringList { "1|A" }, none, 0, none },
        { "factory defaults empty the page and restore the start",
            "{Base Row 5}{Black Box}{Dbl wide Char}A{Factory Defaults}B", QStringList { "1|B" },
            QStringList { "window-off-screen", "factory-defaults" }, 0, QStringList { "1:0 white" } },
        { "no known glyph", "A{#7}B{#128}{#160}{#254}",
            QStringList { QStringLiteral("1|A?B?") + QChar(160) + QChar(254) }, QStringList { "unknown-glyph" }, 0,
            QStringList { "1:1 white" } },
        { "unknown command", "{#255}{#41}A{#255}{#0}", QStringList { "1|A" }, QStringList { "unknown-command" }, 0,
            none },
        { "lone 255 at the end", "AB{#255}", QStringList { "1|AB" }, QStringList { "cut-short" }, 0, none },
        { "value missing at the end", "AB{#255}{#30}", QStringList { "1|AB" }, QStringList { "cut-short" }, 0, none },
        { "base row of 0", "{Base Row 0}A\rB", QStringList { "1|B" },
            QStringList { "below-window", "window-off-screen" }, 1, none },
        { "window of no rows", "{# of Rows 0}A", QStringList {}, QStringList { "below-window", "window-off-screen" }, 1,
            none },
    };
    return table;
}

} // namespace

// Each golden becomes one data row named after the case, so a failure message says which case
// failed.
void TestScreenModel::goldenGrids_data()
{
    QTest::addColumn<QString>("string");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<int>("clipped");
    QTest::addColumn<QStringList>("cells");
    for (const Golden& g : goldens())
        QTest::newRow(g.name) << g.string << g.rows << g.warnings << g.clipped << g.cells;
}

void TestScreenModel::goldenGrids()
{
    QFETCH(QString, string);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, warnings);
    QFETCH(int, clipped);
    QFETCH(QStringList, cells);

    // A fresh model per row keeps one golden's page and state out of the next.
    ScreenModel model;
    // The second argument is the string's delay in seconds (pausesAndDuration shows 5 adds 5000
    // ms); 0 adds no final step.
    const StringPreview p = model.run(bytesOf(string), 0);
    QCOMPARE(rowsOf(p.page), rows);
    QCOMPARE(codes(p.warnings), warnings);
    QCOMPARE(p.clipped, clipped);
    for (const QString& c : cells) {
        // "3:1 second half" splits at the space into the position "3:1" and the description
        // "second half". cell takes the row as numbered in rowsOf and the column counted from 0.
        const int space = int(c.indexOf(QLatin1Char(' ')));
        const QStringList at = c.left(space).split(QLatin1Char(':'));
        QCOMPARE(p.page.cell(at[0].toInt(), at[1].toInt()).describe(), c.mid(space + 1));
    }
}

// bytesOf runs here only to collect the commands each golden uses. Any catalogue command that no
// golden uses fails the check under its list text, so a new command needs a golden case.
void TestScreenModel::everyCommandHasAGoldenGrid()
{
    QSet<int> used;
    for (const Golden& g : goldens())
        bytesOf(g.string, &used);
    for (int i = 0; i < CommandCatalogue::Count; ++i)
        QVERIFY2(used.contains(i), CommandCatalogue::command(i).listText);
}

void TestScreenModel::warningTexts()
{
    ScreenModel model;
    // A and B fill columns 30 and 31, and C and D fall past the last column: 2 characters. "# of
    // Rows 1" sends the cursor to the window's top, and the next return moves it below a one-row
    // window. XY and Z then make 2 lines and 3 characters, the first being "X".
    StringPreview p = model.run(bytesOf("{Cursor Pos 30}ABCD\r{# of Rows 1}\rXY\rZ"), 0);
    QCOMPARE(textOf(p.warnings, "past-last-column"),
        QStringLiteral(
            "2 characters past the last column (31) will not show under the profile; the first is \"C\" on row 1"));
    QCOMPARE(textOf(p.warnings, "below-window"),
        QStringLiteral("2 lines (3 characters) fall below the window or the screen and will not show under the "
                       "profile; the first character is \"X\""));

    // Reset before each run so the page and state left by the previous string do not change the
    // counts.
    model.reset();
    // The window reaches row 11+5-1=15 while the screen ends at 13. Each command with a value
    // takes three bytes, so {#1} is byte 7. The two 255 pairs with unknown codes give "2 codes"
    // (first 99), and the two zero waits give "2 Wait Frames".
    p = model.run(bytesOf("{Base Row 11}{# of Rows 5}{#1}{#255}{#99}{#255}{#100}{Wait Frames 0}{Wait Frames 0}"), 0);
    QCOMPARE(textOf(p.warnings, "window-off-screen"),
        QStringLiteral("The window of 5 rows from row 11 reaches row 15, past the last screen row 13"));
    QCOMPARE(textOf(p.warnings, "unknown-glyph"),
        QStringLiteral(
            "1 character has no known glyph and will show as \"?\" boxes under the profile; the first is byte &h01, "
            "the 7th of the string"));
    QCOMPARE(textOf(p.warnings, "unknown-command"),
        QStringLiteral("2 codes are after a 255 no known command; nothing is drawn for it; the first is code 99"));
    QCOMPARE(textOf(p.warnings, "wait-zero"), QStringLiteral("2 Wait Frames of 0 frames pause for no time at all"));

    model.reset();
    // The string ends right after a code that takes a value, before its value byte arrives.
    p = model.run(bytesOf("A{#255}{#21}"), 0);
    QCOMPARE(
        textOf(p.warnings, "cut-short"), QStringLiteral("The string ends inside \"Base Row\": its value is missing"));
    // A command without a value needs only its code.
    model.reset();
    QVERIFY(model.run(bytesOf("A{#255}{#29}"), 0).warnings.empty());
}

void TestScreenModel::commandsThatOnlyChangeTheState()
{
    ScreenModel model;
    // The default profile's starting state; the Factory Defaults run below must bring the state
    // back to exactly this.
    const State start = model.state();
    QCOMPARE(start.base, 1);
    QCOMPARE(start.rows, 13);
    QCOMPARE(start.brightness, -1);
    QVERIFY(!start.captions);
    // None of these draw anything: the model only keeps their values in its state, so the page
    // stays empty.
    StringPreview p = model.run(bytesOf("{Horz Pos 20}{Brightness 200}{Contrast 0}{Turn On CC}{Cursor Pos 7}"), 0);
    QCOMPARE(p.state.horizontal, 20);
    QCOMPARE(p.state.brightness, 200);
    QCOMPARE(p.state.contrast, 0);
    QVERIFY(p.state.captions);
    QCOMPARE(p.state.column, 7);
    QVERIFY(p.page.isEmpty());
    // Rows and base row put the cursor at the window's top left.
    p = model.run(bytesOf("\r\rAB{Base Row 4}"), 0);
    QCOMPARE(p.state.row, 0);
    QCOMPARE(p.state.column, 0);
    // Compared with operator== on the whole state, so Factory Defaults must restore every field,
    // not only the cursor.
    p = model.run(bytesOf("{Factory Defaults}"), 0);
    QCOMPARE(p.state, start);
}

void TestScreenModel::pausesAndDuration()
{
    ScreenModel model;
    // 3 frames are 99.9 ms, so one frame is 33.3 ms, and 65 frames are 2164.5 ms. The zero wait
    // makes no step, so the second step's page already shows "ABC". The delay of 5 becomes a last
    // step of 5000 ms.
    const StringPreview p = model.run(bytesOf("A{Wait Frames 3}B{Wait Frames 0}C{Wait Frames 65}"), 5);
    // QCOMPARE compares doubles with fuzziness, so the summed milliseconds need not be exactly
    // equal.
    QCOMPARE(p.durationMs, 99.9 + 2164.5 + 5000);
    QCOMPARE(int(p.steps.size()), 3);
    QCOMPARE(rowsOf(p.steps[0].page), QStringList { "1|A" });
    QCOMPARE(p.steps[0].durationMs, 99.9);
    QCOMPARE(rowsOf(p.steps[1].page), QStringList { "1|ABC" });
    QCOMPARE(p.steps[1].durationMs, 2164.5);
    QCOMPARE(p.steps[2].durationMs, 5000.0);
    // A string with no pause and no delay is never on the screen for any time.
    QVERIFY(model.run("X", 0).steps.empty());
}

void TestScreenModel::aloneAndInSequence()
{
    // String 1 sets Base Row 5 and then writes AB, with a 2 s delay. String 2 writes only C, with
    // a 3 s delay.
    DeviceConfig config;
    ResetStoredStrings(config);
    config.string(1).AppendToken(" 'Base Row: 5' ", bytesOf("{Base Row 5}"));
    config.string(1).AppendToken("AB", "AB");
    config.string(1).Delay = 2;
    config.string(2).AppendToken("C", "C");
    config.string(2).Delay = 3;

    // Each string is previewed alone from the profile's defaults, so string 2's C lands on row 1.
    // The vector is indexed from 0.
    const auto alone = previewEach(Profile::defaults(), config);
    QCOMPARE(rowsOf(alone[1].page), QStringList { "1|C" });
    // In sequence, page and state carry over from string to string, so C joins AB on row 5. Each
    // step records its string by number, and the cycle is 2 s + 3 s = 5000 ms.
    const auto sequence = previewSequence(Profile::defaults(), config);
    QCOMPARE(rowsOf(sequence[0].page), QStringList { "5|AB" });
    QCOMPARE(rowsOf(sequence[1].page), QStringList { "5|ABC" });
    QCOMPARE(sequence[1].steps.front().string, 2);
    QCOMPARE(cycleMs(sequence), 5000.0);
    // previewOne takes the string by its number, counted from 1 as config.string counts.
    QCOMPARE(rowsOf(previewOne(Profile::defaults(), config, 1).page), QStringList { "5|AB" });
}

// Below a second the text is milliseconds with one decimal. Above it, seconds are rounded to one
// decimal with ".0" dropped: 5099.9 gives "5.1 s", and 125100 gives 2 min plus 5.1 s.
void TestScreenModel::durationTexts_data()
{
    QTest::addColumn<double>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << 0.0 << "0 ms";
    QTest::newRow("frames") << 99.9 << "99.9 ms";
    QTest::newRow("seconds") << 5000.0 << "5 s";
    QTest::newRow("seconds and frames") << 5099.9 << "5.1 s";
    QTest::newRow("ten seconds") << 10000.0 << "10 s";
    QTest::newRow("minutes") << 125100.0 << "2 min 5.1 s";
}

void TestScreenModel::durationTexts()
{
    QFETCH(double, ms);
    QFETCH(QString, text);
    QCOMPARE(durationText(ms), text);
}

void TestScreenModel::profileFile_data()
{
    // The expected error is a substring of the message; its path prefix is checked separately.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error"); // empty: the file is used

    QTest::newRow("empty object keeps the defaults") << QByteArray("{}") << QString();
    // Sets every key to a value other than its default, so the round trip below also covers every
    // field.
    QTest::newRow("every key") << QByteArray(R"({"name":"bench unit","rows":12,"columns":28,"frame_ms":40,
        "horizontal_step":0.5,"flash_ms":250,"start":{"base":2,"rows":10,"width":2,"colour":"black",
        "underline":true,"flash":true,"background":"box","captions":true},
        "colours":{"white":"#eeeeee","black":"#111111","shadow":"#202020","box":"#303030"}})")
                               << QString();
    QTest::newRow("not JSON") << QByteArray("{rows: 12") << "not JSON";
    QTest::newRow("not an object") << QByteArray("[1]") << "not a JSON object";
    QTest::newRow("unknown key") << QByteArray(R"({"frame_time":40})") << "unknown key \"frame_time\"";
    QTest::newRow("unknown key inside") << QByteArray(R"({"start":{"bold":true}})") << "unknown key \"start.bold\"";
    // 0 is outside 1 to 64 and 12.5 is not whole; both give the same message.
    QTest::newRow("rows out of range") << QByteArray(R"({"rows":0})") << "\"rows\" must be a whole number from 1 to 64";
    QTest::newRow("rows not whole") << QByteArray(R"({"rows":12.5})") << "\"rows\" must be a whole number from 1 to 64";
    // The allowed base follows the file's own screen of 10 rows, not the default screen.
    QTest::newRow("start below the screen")
        << QByteArray(R"({"rows":10,"start":{"base":11}})") << "\"start.base\" must be a whole number from 1 to 10";
    QTest::newRow("colour name") << QByteArray(R"({"colours":{"box":"grey"}})")
                                 << "\"colours.box\" must be a colour written #rrggbb";
    QTest::newRow("background name") << QByteArray(R"({"start":{"background":"glow"}})")
                                     << "\"start.background\" must be one of none, shadow, box";
    QTest::newRow("flag as text") << QByteArray(R"({"start":{"flash":"yes"}})")
                                  << "\"start.flash\" must be true or false";
}

void TestScreenModel::profileFile()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    // The given path both prefixes any error message and becomes profile.path on success.
    const ProfileLoad load = parseProfile(json, QStringLiteral("/p.json"));
    if (error.isEmpty()) {
        QVERIFY2(load.error.isEmpty(), qPrintable(load.error));
        QCOMPARE(load.profile.path, QStringLiteral("/p.json"));
        // What was read comes back the same when written.
        const ProfileLoad again
            = parseProfile(QJsonDocument(load.profile.toJson()).toJson(), QStringLiteral("/p.json"));
        QVERIFY2(again.error.isEmpty(), qPrintable(again.error));
        QCOMPARE(again.profile.toJson(), load.profile.toJson());
    } else {
        QVERIFY2(load.error.startsWith(QStringLiteral("/p.json: ")), qPrintable(load.error));
        QVERIFY2(load.error.contains(error), qPrintable(load.error));
        // On any error the result is exactly the defaults with no path, so a bad file never
        // applies only in part.
        QCOMPARE(load.profile.toJson(), Profile::defaults().toJson());
        QVERIFY(load.profile.path.isEmpty());
    }
}

void TestScreenModel::profileChangesTheScreen()
{
    // A screen of 3 rows by 4 columns with 40 ms frames and a two-row window from row 2, drawing
    // double width in black on a box.
    const ProfileLoad load = parseProfile(R"({"name":"small","rows":3,"columns":4,"frame_ms":40,
        "start":{"base":2,"rows":2,"width":2,"colour":"black","background":"box"}})",
        QStringLiteral("small.json"));
    QVERIFY2(load.error.isEmpty(), qPrintable(load.error));
    QCOMPARE(load.profile.name, QStringLiteral("small"));
    ScreenModel model(load.profile);
    // Double characters take two columns each, so A and B fill row 2 and C falls past column 3. D
    // goes on row 3, and E on row 4 falls below the window. Two frames of 40 ms plus a 1 s delay
    // give 1080 ms.
    const StringPreview p = model.run(bytesOf("ABC\rD\rE{Wait Frames 2}"), 1);
    QCOMPARE(rowsOf(p.page), (QStringList { "2|A=B=", "3|D=" }));
    QCOMPARE(p.page.cell(2, 0).describe(), QStringLiteral("black box double"));
    QCOMPARE(codes(p.warnings), (QStringList { "past-last-column", "below-window" }));
    QCOMPARE(p.durationMs, 1080.0);
    QVERIFY(textOf(p.warnings, "past-last-column").contains("last column (3)"));
}

void TestScreenModel::windowStartsAsTheWholeScreen()
{
    // With only "rows" given, the starting window spans the whole 10-row screen instead of the
    // default 13 rows.
    const ProfileLoad load = parseProfile(R"({"rows":10})", QStringLiteral("ten.json"));
    QCOMPARE(load.profile.start.rows, 10);
    ScreenModel model(load.profile);
    // Nine returns bring J to row 10, the last row of the window, and K on row 11 falls below it.
    const StringPreview p = model.run(bytesOf("A\r\r\r\r\r\r\r\r\rJ\rK"), 0);
    QCOMPARE(rowsOf(p.page), (QStringList { "1|A", "10|J" }));
    QCOMPARE(codes(p.warnings), QStringList { "below-window" });
}

void TestScreenModel::profileFromTheUserFolder()
{
    QTemporaryDir home;
    // Points the user configuration folder into a temporary directory, so the test neither reads
    // nor writes the real profile.
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QCOMPARE(userProfilePath(), home.filePath("tq480vnx/screen-profile.json"));
    // A missing profile is not an error: the load gives the defaults, named "assumed defaults".
    ProfileLoad load = loadProfile(userProfilePath());
    QVERIFY(load.error.isEmpty());
    QCOMPARE(load.profile.name, QStringLiteral("assumed defaults"));
    QVERIFY(QDir().mkpath(userConfigFolder()));
    QFile f(userProfilePath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Only name and frame_ms are given; the other keys keep their defaults.
    f.write(R"({"name":"unit 7","frame_ms":40})");
    f.close();
    load = loadProfile(userProfilePath());
    QCOMPARE(load.profile.name, QStringLiteral("unit 7"));
    QCOMPARE(load.profile.frameMs, 40.0);
    QCOMPARE(load.profile.path, userProfilePath());
}

// Only a regular file of a sensible size is read as a profile: anything else is refused
// at once, with the reason, and the assumed defaults are used.
void TestScreenModel::profileFilesRefused_data()
{
    // kind chooses what to place at the profile path; reason is the expected substring of the
    // error, and empty means the load must succeed.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a pipe without a writer") << "fifo"
                                             << "this is a pipe, not a screen profile";
    QTest::newRow("/dev/zero") << "/dev/zero"
                               << "this is a device, not a screen profile";
    QTest::newRow("a folder") << "folder"
                              << "this is a folder, not a screen profile";
    QTest::newRow("too large") << "large"
                               << "more than a screen profile can be (files above 64 KiB are not read)";
    // For a dangling link the reason is the system's own error text for a missing file.
    QTest::newRow("a dangling link") << "dangling"
                                     << "No such file or directory";
    // A file of exactly ProfileSizeLimit bytes must still load.
    QTest::newRow("just under the limit") << "limit"
                                          << "";
}

void TestScreenModel::profileFilesRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path = dir.filePath("screen-profile.json");
    if (kind == QLatin1String("fifo")) {
        // A pipe with no writer; the clock check below proves loadProfile refuses it rather than
        // blocking on open or read.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind.startsWith(u'/')) {
        // A kind starting with '/' is used as the path itself, such as an endless device.
        path = kind;
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("dangling")) {
        // The link points to gone.json, which is never created.
        QVERIFY(QFile::link(dir.filePath("gone.json"), path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A valid profile padded with spaces to the limit, or one byte past it.
        QByteArray json = R"({"name":"padded"})";
        // The JSON text is 17 bytes, so ProfileSizeLimit-17 spaces make the file exactly the
        // limit, and "large" adds one more byte.
        json += QByteArray(ProfileSizeLimit - json.size() + (kind == QLatin1String("large") ? 1 : 0), ' ');
        f.write(json);
    }
    QElapsedTimer clock;
    clock.start();
    const ProfileLoad load = loadProfile(path);
    // Refused without waiting for a writer or reading a device for ever.
    QVERIFY(clock.elapsed() < 5000);
    if (reason.isEmpty()) {
        QVERIFY2(load.error.isEmpty(), qPrintable(load.error));
        QCOMPARE(load.profile.name, QStringLiteral("padded"));
        return;
    }
    // Every refusal has the same form: the path, then ": cannot be read: ", then the reason.
    QVERIFY2(load.error.startsWith(path + QStringLiteral(": cannot be read: ")), qPrintable(load.error));
    QVERIFY2(load.error.contains(reason), qPrintable(load.error));
    QCOMPARE(load.profile.name, QStringLiteral("assumed defaults"));
}

QTEST_APPLESS_MAIN(TestScreenModel)
#include "tst_screenmodel.moc"
