/*
 * Previews how each string of a loaded configuration would look on the unit's screen. It first
 * checks --string, then loads the screen profile, then previews the strings (alone or in
 * sequence). It writes each string as text or as one compact JSON object per line, followed by a
 * cycle summary. With --png it also draws a picture, captioned with the profile's name, and saves
 * it whole or not at all. Messages and failures go to the error stream; the output stream carries
 * only the preview.
 */
#include "PreviewCommand.h"

#include "ConfigCommands.h"
#include "OutputWriter.h"
#include "PortResult.h"

#include "preview/ScreenPainter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QSaveFile>
#include <memory>
#include <optional>

namespace PreviewCommand {

namespace {

const char* const Description = R"(Shows how each string of a configuration will look on the screen.

The preview is approximate: it follows the screen profile (13 rows of 32 columns,
33.3 ms a frame, ...), our assumptions of how the unit draws. A user who has compared
it with a unit corrects them in ~/.config/tq480vnx/screen-profile.json, or names
another profile with --profile.

Each string is drawn alone, from the start state on an empty page, unless --sequence
is given: then the strings follow each other as the unit shows them, each one drawn
over what the strings before it left. The text shows the 32 columns of each of the 13
rows between bars; a double-width character takes its cell and the blank one after it.

Exit codes: 0 shown, 1 the picture could not be written, 2 usage error, 3 the
configuration file or the profile is unreadable or damaged.)";

// QChar(b) takes the byte as the Unicode code point of the same value, so the byte is read as
// Latin-1.
QString latin1(quint8 b)
{
    return QString(QChar(b));
}

// Human text is encoded in the local 8-bit encoding; the JSON path writes the UTF-8 bytes of
// QJsonDocument directly instead.
void write(QIODevice& out, const QString& text)
{
    out.write(text.toLocal8Bit());
}

QStringList warningLines(const Screen::StringPreview& p)
{
    QStringList lines;
    for (const Screen::Warning& w : p.warnings)
        lines << QStringLiteral("  %1: %2").arg(w.code, w.text);
    return lines;
}

// Whole or not at all, as every file we write.
std::optional<QString> savePicture(const QString& path, const QImage& image)
{
    // QSaveFile writes to a temporary file and replaces path only on commit(), so any earlier
    // failure leaves an existing file untouched. The result is an error message, or nullopt on
    // success.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // An encoding failure in image.save can leave the device's errorString empty, so a fixed
    // message stands in for it.
    if (!image.save(&file, "PNG") || !file.flush())
        return file.errorString().isEmpty() ? QStringLiteral("the picture could not be encoded") : file.errorString();
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

// What the grid's characters cannot show, a mark under each cell: flashing first, then
// underlined, boxed and double width. Empty when the row has none.
QString marks(const Screen::Page& page, int row)
{
    // Rows are numbered from 1, as in text() and json(). A double-width character's second cell
    // borrows the mark of the cell before it, so both of its columns show 'w'. Only the first
    // matching attribute is marked, so a flashing underlined cell shows '*'.
    QString line;
    for (int c = 0; c < page.columns(); ++c) {
        const Screen::Cell* cell = &page.cell(row, c);
        if (cell->secondHalf && c > 0)
            cell = &page.cell(row, c - 1);
        QChar m = u' ';
        if (cell->used || cell->secondHalf) {
            if (cell->flash)
                m = u'*';
            else if (cell->underline)
                m = u'_';
            else if (cell->background == Screen::Background::Box)
                m = u'#';
            else if (cell->width > 1)
                m = u'w';
        }
        line += m;
    }
    // Trailing blanks are dropped so that a row without marks gives an empty string and no line is
    // printed for it.
    while (line.endsWith(u' '))
        line.chop(1);
    return line;
}

} // namespace

QString text(const Screen::StringPreview& p, const QString& title)
{
    QString out = QStringLiteral("%1: %2 bytes, delay %3 s, shown for %4\n")
                      .arg(title)
                      .arg(p.bytes)
                      .arg(p.delay)
                      .arg(Screen::durationText(p.durationMs));
    const int columns = p.page.columns();
    // The ruler starts with four spaces, matching the width of the "%1 |" row prefix (two digits,
    // a space, a bar), so digit c sits above grid column c. The tens digit appears only every
    // tenth column: c = 0, 10, 20, 30 give 0, 1, 2, 3, and the units row repeats 0 to 9.
    QString tens = QStringLiteral("    ");
    QString units = QStringLiteral("    ");
    for (int c = 0; c < columns; ++c) {
        tens += c % 10 == 0 ? QString::number(c / 10 % 10) : QStringLiteral(" ");
        units += QString::number(c % 10);
    }
    // An empty page gets no ruler and no grid, only this line.
    if (p.page.isEmpty()) {
        out += QStringLiteral("  nothing on the screen\n");
    } else {
        while (tens.endsWith(QLatin1Char(' ')))
            tens.chop(1);
        out += tens + QLatin1Char('\n') + units + QLatin1Char('\n');
        const QStringList rows = p.page.textRows();
        bool marked = false;
        for (int r = 0; r < rows.size(); ++r) {
            // The row number is right-aligned to two places; marks() is given r + 1 because the
            // page counts rows from 1 while textRows() counts from 0.
            out += QStringLiteral("%1 |%2|\n").arg(r + 1, 2).arg(rows[r]);
            const QString m = marks(p.page, r + 1);
            if (!m.isEmpty()) {
                out += QStringLiteral("    ") + m + QLatin1Char('\n');
                marked = true;
            }
        }
        // The legend is printed once, and only if at least one row had marks.
        if (marked)
            out += QStringLiteral("  under a row: w double width (the character and its blank half), # black box, "
                                  "_ underline, * flash\n");
    }
    QStringList beside;
    if (p.state.horizontal != 0)
        beside << QStringLiteral("moved %1 steps right").arg(p.state.horizontal);
    // Brightness and contrast are shown only when 0 or more; a negative value leaves them out,
    // both here and in json().
    if (p.state.brightness >= 0)
        beside << QStringLiteral("brightness %1").arg(p.state.brightness);
    if (p.state.contrast >= 0)
        beside << QStringLiteral("contrast %1").arg(p.state.contrast);
    if (p.state.captions)
        beside << QStringLiteral("captions on");
    if (!beside.isEmpty())
        out += QStringLiteral("  ") + beside.join(QStringLiteral(", ")) + QLatin1Char('\n');
    // Singular or plural: 1 gives "1 character", 3 gives "3 characters".
    if (p.clipped > 0)
        out += QStringLiteral("  %1 not drawn\n")
                   .arg(
                       p.clipped == 1 ? QStringLiteral("1 character") : QStringLiteral("%1 characters").arg(p.clipped));
    for (const QString& line : warningLines(p))
        out += line + QLatin1Char('\n');
    return out;
}

QJsonObject json(const Screen::StringPreview& p)
{
    // Only cells marked used are listed, each with its 1-based row and 0-based column.
    QJsonArray cells;
    for (int r = 1; r <= p.page.rows(); ++r) {
        for (int c = 0; c < p.page.columns(); ++c) {
            const Screen::Cell& cell = p.page.cell(r, c);
            if (!cell.used)
                continue;
            QJsonObject o { { QStringLiteral("row"), r }, { QStringLiteral("col"), c },
                { QStringLiteral("char"), cell.knownGlyph ? latin1(cell.byte) : QStringLiteral("?") },
                { QStringLiteral("width"), cell.width }, { QStringLiteral("colour"), Screen::colourName(cell.colour) },
                { QStringLiteral("underline"), cell.underline }, { QStringLiteral("flash"), cell.flash },
                { QStringLiteral("background"), Screen::backgroundName(cell.background) } };
            if (!cell.knownGlyph)
                o.insert(QStringLiteral("byte"), cell.byte);
            cells.append(o);
        }
    }
    QJsonArray warnings;
    for (const Screen::Warning& w : p.warnings)
        warnings.append(QJsonObject { { QStringLiteral("code"), w.code }, { QStringLiteral("text"), w.text } });
    // "v" carries the same schema version as the upload's JSON events, so readers can check both
    // kinds of output the same way.
    QJsonObject o { { QStringLiteral("v"), OutputWriter::JsonVersion }, { QStringLiteral("string"), p.string },
        { QStringLiteral("bytes"), p.bytes }, { QStringLiteral("delay_s"), p.delay },
        { QStringLiteral("base"), p.state.base }, { QStringLiteral("rows"), p.state.rows },
        { QStringLiteral("horizontal"), p.state.horizontal }, { QStringLiteral("captions"), p.state.captions },
        { QStringLiteral("duration_ms"), p.durationMs }, { QStringLiteral("clipped"), p.clipped },
        { QStringLiteral("cells"), cells }, { QStringLiteral("warnings"), warnings } };
    if (p.state.brightness >= 0)
        o.insert(QStringLiteral("brightness"), p.state.brightness);
    if (p.state.contrast >= 0)
        o.insert(QStringLiteral("contrast"), p.state.contrast);
    return o;
}

// The four preview options; --string, --png and --profile take a value, and --sequence is a
// switch.
Options options()
{
    return Options {
        QCommandLineOption(
            QStringLiteral("string"), QStringLiteral("preview: only string N (1 to 10)."), QStringLiteral("N")),
        QCommandLineOption(QStringLiteral("sequence"),
            QStringLiteral("preview: draw the strings in order, each over what the ones before it left.")),
        QCommandLineOption(QStringLiteral("png"),
            QStringLiteral("preview: also draw the picture: of string N with --string, else a sheet of all ten."),
            QStringLiteral("FILE.png")),
        QCommandLineOption(QStringLiteral("profile"),
            QStringLiteral("preview: the screen profile to use instead of the user's."), QStringLiteral("FILE.json")),
    };
}

QString helpText(const Options& own, const QList<QCommandLineOption>& shared)
{
    // A parser only for the words: the command line itself is parsed once, with every command.
    QCommandLineParser words;
    words.setApplicationDescription(QString::fromLatin1(Description));
    words.addOptions(shared);
    words.addOptions({ own.string, own.sequence, own.png, own.profile });
    words.addPositionalArgument(QStringLiteral("preview"), QStringLiteral("The command."));
    words.addPositionalArgument(
        QStringLiteral("file"), QStringLiteral("The configuration file."), QStringLiteral("FILE.ovl"));
    // QCommandLineParser's help starts with a usage line; everything up to its first newline is
    // replaced.
    QString help = words.helpText();
    // The program's name, not the path it was started by, and the command before the options.
    const qsizetype end = help.indexOf(QLatin1Char('\n'));
    help.replace(
        0, end, QStringLiteral("Usage: %1 preview [options] FILE.ovl").arg(QCoreApplication::applicationName()));
    return help;
}

// A picture is wanted whenever --png is given, even with an empty value; run() draws only for a
// non-empty value.
bool wantsPicture(const QCommandLineParser& parser, const Options& o)
{
    return parser.isSet(o.png);
}

QString caption(const QString& profileName)
{
    return QStringLiteral("approximate: profile %1").arg(profileName);
}

namespace {

// The caption in a corner of the picture, small, and in the file's text too.
QImage withCaption(QImage image, const QString& text)
{
    // QImage is taken by value, so painting on it leaves the caller's image as it was.
    QPainter p(&image);
    QFont font = p.font();
    // The font scales with the picture but is never below 10 pixels: a 720-pixel-high picture gets
    // 12, a 480-pixel one gets 10.
    font.setPixelSize(std::max(10, image.height() / 60));
    p.setFont(font);
    const QFontMetrics metrics(font);
    // The text box is padded 4 pixels left and right and 2 above and below. It sits 4 pixels from
    // the bottom-right corner on a semi-transparent black fill (alpha 160).
    const QRect box = metrics.boundingRect(text).adjusted(-4, -2, 4, 2);
    const QRect place(image.width() - box.width() - 4, image.height() - box.height() - 4, box.width(), box.height());
    p.fillRect(place, QColor(0, 0, 0, 160));
    p.setPen(Qt::white);
    p.drawText(place, Qt::AlignCenter, text);
    p.end();
    // The caption is also stored as the image's "Description" text, which PNG keeps as a text
    // entry in the file.
    image.setText(QStringLiteral("Description"), text);
    return image;
}

} // namespace

int run(const QCommandLineParser& parser, const Options& o, bool json, const ConfigCommands::Loaded& loaded,
    const QString& heading, QIODevice& out, QIODevice& err)
{
    // Every failure goes to the error stream with the program prefix and returns its exit code.
    const auto fail = [&err](int code, const QString& message) {
        write(err, QStringLiteral("tq480vnx-cli: %1\n").arg(message));
        return code;
    };
    const auto usage = [&](const QString& message) {
        return fail(ExitCode::Usage, message + QStringLiteral(" (see tq480vnx-cli preview --help)"));
    };
    // only is 0 for all strings, otherwise a number from 1 to 10; "abc", 0 and 11 all fail as
    // usage errors before anything is loaded.
    int only = 0;
    if (parser.isSet(o.string)) {
        bool ok = false;
        only = parser.value(o.string).toInt(&ok);
        if (!ok || only < 1 || only > 10)
            return usage(QStringLiteral("--string takes a string number from 1 to 10"));
    }
    const QString png = parser.value(o.png);

    Screen::ProfileLoad profile;
    if (parser.isSet(o.profile)) {
        // A profile named with --profile must exist and load without error; otherwise the command
        // stops. The user's own profile only warns on error, and the run goes on with the profile
        // loadProfile returned.
        if (!QFile::exists(parser.value(o.profile)))
            return fail(ExitCode::BadConfiguration,
                QStringLiteral("%1: the screen profile does not exist").arg(parser.value(o.profile)));
        profile = Screen::loadProfile(parser.value(o.profile));
        if (!profile.error.isEmpty())
            return fail(ExitCode::BadConfiguration, profile.error);
    } else {
        profile = Screen::loadProfile(Screen::userProfilePath());
        if (!profile.error.isEmpty())
            write(err, QStringLiteral("%1; the assumed defaults are used instead\n").arg(profile.error));
    }

    // With --sequence each string is drawn over what the earlier ones left; without it each starts
    // from an empty page.
    const std::vector<Screen::StringPreview> strings = parser.isSet(o.sequence)
        ? Screen::previewSequence(profile.profile, loaded.config)
        : Screen::previewEach(profile.profile, loaded.config);
    // The cycle is computed from every string, so with --string the summary still gives the whole
    // cycle.
    const double cycle = Screen::cycleMs(strings);
    if (!json) {
        write(out, QStringLiteral("Screen profile: %1 (approximate)\n").arg(profile.profile.name));
        if (!heading.isEmpty())
            write(out, heading + QLatin1Char('\n'));
        write(out, QStringLiteral("\n"));
    }
    // strings holds every string; --string only filters what is printed.
    for (const Screen::StringPreview& p : strings) {
        if (only != 0 && p.string != only)
            continue;
        if (json)
            out.write(QJsonDocument(PreviewCommand::json(p)).toJson(QJsonDocument::Compact) + '\n');
        else
            write(out, text(p, loaded.config.string(p.string).Title) + QLatin1Char('\n'));
    }
    // The JSON summary is always the last line, after the string objects.
    if (json)
        out.write(QJsonDocument(
                      QJsonObject { { QStringLiteral("v"), OutputWriter::JsonVersion },
                          { QStringLiteral("event"), QStringLiteral("summary") }, { QStringLiteral("cycle_ms"), cycle },
                          { QStringLiteral("sequence"), parser.isSet(o.sequence) },
                          { QStringLiteral("profile"), profile.profile.name } })
                      .toJson(QJsonDocument::Compact)
            + '\n');
    else
        write(out, QStringLiteral("Cycle of the ten strings: %1\n").arg(Screen::durationText(cycle)));

    if (!png.isEmpty()) {
        QStringList titles;
        for (const Screen::StringPreview& p : strings)
            titles << loaded.config.string(p.string).Title;
        const ScreenPainter painter(profile.profile);
        // With --string the picture indexes strings at only - 1, which relies on string N being at
        // place N - 1. Without it, a sheet of all strings is drawn with their titles.
        const QImage image = only != 0
            ? painter.render(QSize(960, 720), strings[size_t(only - 1)].page, strings[size_t(only - 1)].state)
            : painter.sheet(strings, titles);
        // A picture that cannot be written ends the run with that exit code, even though the text
        // or JSON was already printed.
        if (const auto error = savePicture(png, withCaption(image, caption(profile.profile.name))))
            return fail(ExitCode::DeviceFailed, QStringLiteral("%1: cannot be written: %2").arg(png, *error));
        // The confirmation goes to the error stream so that the output stream holds only the
        // preview itself.
        write(err, QStringLiteral("wrote %1\n").arg(png));
    }
    return ExitCode::Ok;
}

} // namespace PreviewCommand
