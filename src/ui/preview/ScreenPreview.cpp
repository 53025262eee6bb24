/*
 * Shows how the strings of a DeviceConfig would look on the unit's screen, approximated under a
 * user-editable screen profile. showConfiguration hands in a copy of the configuration; redraw
 * optionally fills its fields from a table row, computes the preview of the current string and the
 * sequence of all strings, and shows the current one unless Play is running. Play flattens the
 * steps of every string and walks them with a single-shot timer whose interval is each step's
 * duration divided by the chosen speed, while a second timer toggles the flash phase only when the
 * shown page has flashing cells. The background picture path is kept in preview.ini in the user's
 * configuration folder, and the file choosers are static hooks shared by every preview window.
 */
#include "ScreenPreview.h"

#include "ui/common/MessageBox.h"
#include "ScreenPicture.h"
#include "fill/TableFill.h"
#include "model/DeviceConfig.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

const QString BackgroundKey = QStringLiteral("preview/background");
const QString AssumptionsLink = QStringLiteral("#assumptions");

// One chooser for every window, made on first use; it defaults to a file dialog and
// setPictureChooser replaces it for all later picks.
std::function<QString(QWidget*)>& pictureChooser()
{
    static std::function<QString(QWidget*)> chooser = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, ScreenPreview::tr("Picture Under the Text"), QString(),
            ScreenPreview::tr("Pictures (*.png *.jpg *.jpeg)"));
    };
    return chooser;
}

std::function<QString(QWidget*)>& tableChooser()
{
    // Empty unless setTableChooser supplies one, in which case chooseTable uses it instead of its
    // own dialog.
    static std::function<QString(QWidget*)> chooser;
    return chooser;
}

// The preview's own settings live beside the screen profile, not in the program's
// configuration files.
QSettings settings()
{
    // A new QSettings on each call, all pointing at the same file, so no member has to hold it.
    return QSettings(Screen::userConfigFolder() + QStringLiteral("/preview.ini"), QSettings::IniFormat);
}

} // namespace

ScreenPreview::ScreenPreview(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ScreenPreview"));
    setWindowTitle(tr("Screen Preview"));
    setAttribute(Qt::WA_DeleteOnClose, true);

    m_picture = new ScreenPicture(this);
    m_picture->setObjectName(QStringLiteral("Picture"));
    m_picture->setAccessibleName(tr("Screen picture"));

    m_stringLabel = new QLabel(this);
    m_stringLabel->setObjectName(QStringLiteral("StringLabel"));
    QFont bold = m_stringLabel->font();
    bold.setBold(true);
    m_stringLabel->setFont(bold);
    m_cycleLabel = new QLabel(this);
    m_cycleLabel->setObjectName(QStringLiteral("CycleLabel"));
    m_stateLabel = new QLabel(this);
    m_stateLabel->setObjectName(QStringLiteral("StateLabel"));
    m_stateLabel->setWordWrap(true);

    m_playButton = new QPushButton(tr("Play"), this);
    m_playButton->setObjectName(QStringLiteral("PlayButton"));
    m_speed = new QComboBox(this);
    m_speed->setObjectName(QStringLiteral("PlaySpeed"));
    // Each entry keeps its factor as item data, which showStep reads back to divide step
    // durations; factor 1 is named real speed.
    for (int s : Speeds)
        m_speed->addItem(s == 1 ? tr("Real speed") : tr("%1 times faster").arg(s), s);
    auto* speedLabel = new QLabel(tr("&Speed:"), this);
    speedLabel->setBuddy(m_speed);
    m_speed->setAccessibleName(tr("Speed"));
    m_playingLabel = new QLabel(this);
    m_playingLabel->setObjectName(QStringLiteral("PlayingLabel"));

    auto* warningsLabel = new QLabel(tr("&Warnings of this string:"), this);
    m_warnings = new QListWidget(this);
    m_warnings->setObjectName(QStringLiteral("WarningList"));
    m_warnings->setWordWrap(true);
    m_warnings->setMaximumHeight(110);
    warningsLabel->setBuddy(m_warnings);
    m_warnings->setAccessibleName(tr("Warnings of this string"));

    auto* choose = new QPushButton(tr("&Picture..."), this);
    choose->setObjectName(QStringLiteral("PictureButton"));
    choose->setToolTip(tr("Show the text over a still of your own video (PNG or JPEG)"));
    auto* testPicture = new QPushButton(tr("&Test Picture"), this);
    testPicture->setObjectName(QStringLiteral("TestPictureButton"));
    m_pictureLabel = new QLabel(this);
    m_pictureLabel->setObjectName(QStringLiteral("PictureLabel"));

    auto* chooseTable = new QPushButton(tr("Ta&ble..."), this);
    chooseTable->setObjectName(QStringLiteral("TableButton"));
    chooseTable->setToolTip(tr("Fill the fields ({name}) from a table of one row per unit (CSV or TSV)"));
    m_noTable = new QPushButton(tr("No Table"), this);
    m_noTable->setObjectName(QStringLiteral("NoTableButton"));
    m_noTable->setEnabled(false);
    m_row = new QSpinBox(this);
    m_row->setObjectName(QStringLiteral("TableRow"));
    m_row->setPrefix(tr("row "));
    // Until a table is loaded the row box is fixed at 1 and disabled.
    m_row->setRange(1, 1);
    m_row->setEnabled(false);
    m_row->setAccessibleName(tr("Row of the table"));
    m_tableLabel = new QLabel(this);
    m_tableLabel->setObjectName(QStringLiteral("TableLabel"));
    m_tableLabel->setWordWrap(true);

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("ApproximateNote"));
    m_note->setWordWrap(true);
    m_note->setTextFormat(Qt::RichText);
    m_note->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_assumptions = new QTextBrowser(this);
    m_assumptions->setObjectName(QStringLiteral("Assumptions"));
    m_assumptions->setAccessibleName(tr("Assumptions of the preview"));
    m_assumptions->setOpenLinks(false);
    // Hidden until the note's link is activated; each activation toggles it and focuses it when
    // shown.
    m_assumptions->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(m_stringLabel, 1);
    top->addWidget(m_cycleLabel);
    auto* playRow = new QHBoxLayout;
    playRow->addWidget(m_playButton);
    playRow->addWidget(speedLabel);
    playRow->addWidget(m_speed);
    playRow->addWidget(m_playingLabel, 1);
    auto* pictureRow = new QHBoxLayout;
    pictureRow->addWidget(choose);
    pictureRow->addWidget(testPicture);
    pictureRow->addWidget(m_pictureLabel, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_picture, 1);
    layout->addLayout(top);
    layout->addWidget(m_stateLabel);
    layout->addLayout(playRow);
    layout->addWidget(warningsLabel);
    layout->addWidget(m_warnings);
    layout->addLayout(pictureRow);
    auto* tableRow = new QHBoxLayout;
    tableRow->addWidget(chooseTable);
    tableRow->addWidget(m_noTable);
    tableRow->addWidget(m_row);
    tableRow->addWidget(m_tableLabel, 1);
    layout->addLayout(tableRow);
    layout->addWidget(m_note);
    layout->addWidget(m_assumptions);

    // Single-shot because each step restarts it with that step's own duration; the precise type
    // keeps short steps at high speeds close to their time.
    m_playTimer.setSingleShot(true);
    m_playTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_playTimer, &QTimer::timeout, this, [this] {
        // Advancing before showStep lets showStep see an index past the end after the last step
        // and stop there.
        ++m_playIndex;
        showStep();
    });
    connect(&m_flashTimer, &QTimer::timeout, this, [this] {
        m_flashOn = !m_flashOn;
        m_picture->setFlashOn(m_flashOn);
    });
    connect(m_playButton, &QPushButton::clicked, this, [this] { isPlaying() ? stop() : play(); });
    connect(choose, &QPushButton::clicked, this, &ScreenPreview::choosePicture);
    connect(testPicture, &QPushButton::clicked, this, &ScreenPreview::useTestPicture);
    connect(chooseTable, &QPushButton::clicked, this, &ScreenPreview::chooseTable);
    connect(m_noTable, &QPushButton::clicked, this, [this] { setTable(QString()); });
    // A row change redraws with that row's values; setTable blocks this signal while resetting the
    // range so redraw runs only once.
    connect(m_row, &QSpinBox::valueChanged, this, &ScreenPreview::redraw);
    connect(m_note, &QLabel::linkActivated, this, [this] {
        m_assumptions->setVisible(!m_assumptions->isVisible());
        if (m_assumptions->isVisible())
            m_assumptions->setFocus(Qt::OtherFocusReason);
    });

    // Loaded first so the painter and the flash interval are set before anything is drawn.
    loadProfile();
    const QString remembered = settings().value(BackgroundKey).toString();
    // A remembered picture that no longer loads shows a message and falls back to the test
    // picture, which also forgets the stored path.
    if (remembered.isEmpty() || !setBackgroundPicture(remembered))
        useTestPicture();
    // Before any configuration arrives the titles are empty, so this shows "No string".
    showCurrent();
}

ScreenPreview::~ScreenPreview() = default;

void ScreenPreview::setPictureChooser(std::function<QString(QWidget*)> chooser)
{
    // Replaces the chooser for all preview windows; choosePicture treats an empty result as
    // cancelled.
    pictureChooser() = std::move(chooser);
}

void ScreenPreview::setTableChooser(std::function<QString(QWidget*)> chooser)
{
    tableChooser() = std::move(chooser);
}

void ScreenPreview::loadProfile()
{
    m_profile = Screen::loadProfile(Screen::userProfilePath());
    m_picture->setProfile(m_profile.profile);
    m_flashTimer.setInterval(m_profile.profile.flashMs);
    // The name is escaped because the note is rich text; activating the AssumptionsLink only
    // toggles the assumptions panel.
    QString note = tr("Approximate: drawn under the screen profile \"%1\", our assumptions of how the unit draws. "
                      "<a href=\"%2\">What is assumed</a>")
                       .arg(m_profile.profile.name.toHtmlEscaped(), AssumptionsLink);
    // A profile file that failed to load is reported in the note, while the profile returned
    // alongside the error is still the one drawn.
    if (!m_profile.error.isEmpty())
        note += QStringLiteral("<br>")
            + tr("The profile file was not used: %1. The assumed defaults are used instead.")
                  .arg(m_profile.error.toHtmlEscaped());
    m_note->setText(note);
    m_assumptions->setHtml(assumptionsHtml());
}

void ScreenPreview::showConfiguration(const DeviceConfig& config, int current)
{
    // Copied, so later edits in the caller show only after the next call.
    m_handed = config;
    m_current = current;
    redraw();
}

bool ScreenPreview::setTable(const QString& path)
{
    if (path.isEmpty()) {
        // An empty path unloads the table; a file that fails to read leaves the previous table, if
        // any, in place and shows the error instead.
        m_table.reset();
        m_tableLabel->clear();
    } else {
        const FillTable::Result read = FillTable::read(path);
        if (!read.table) {
            m_tableLabel->setText(read.error);
            return false;
        }
        m_table = read.table;
    }
    // Blocked so setRange and setValue do not each trigger a redraw; the single redraw below uses
    // row 1 of the new table.
    const QSignalBlocker quiet(m_row);
    m_row->setRange(1, m_table ? m_table->rowCount() : 1);
    m_row->setValue(1);
    m_row->setEnabled(m_table.has_value());
    m_noTable->setEnabled(m_table.has_value());
    redraw();
    return true;
}

void ScreenPreview::setRow(int row)
{
    m_row->setValue(row);
}

void ScreenPreview::chooseTable()
{
    const QString path = tableChooser() ? tableChooser()(this)
                                        : QFileDialog::getOpenFileName(this, tr("Table of fields"), QString(),
                                            tr("Tables (*.csv *.tsv);;All files (*)"));
    // An empty path means the dialog was cancelled and the table stays as it was.
    if (!path.isEmpty())
        setTable(path);
}

void ScreenPreview::redraw()
{
    // Starts from the handed configuration each time, so one row's values never carry into
    // another.
    DeviceConfig config = m_handed;
    if (m_table) {
        const int row = m_row->value();
        QString said = tr("%1 of %2").arg(m_table->rowPlace(row), QFileInfo(m_table->path).fileName());
        // When unknownFields reports anything, no row is filled and those problems are shown;
        // otherwise the row's own fill problems decide. With none, the filled copy is drawn and
        // the label adds the row's first value; with any, the configuration is drawn as typed and
        // the label gives the first problem.
        const QList<TableFill::Problem> unknown = TableFill::unknownFields(m_handed, *m_table);
        const TableFill::Filled filled
            = unknown.isEmpty() ? TableFill::fill(m_handed, *m_table, row) : TableFill::Filled();
        const QList<TableFill::Problem> problems = unknown.isEmpty() ? filled.problems : unknown;
        if (problems.isEmpty()) {
            config = filled.config;
            said += QStringLiteral(": ") + TableFill::rowValues(*m_table, row).value(0).second;
        } else {
            // Drawn as typed, with why not filled in.
            said += QStringLiteral(": ") + problems.first().text;
        }
        m_tableLabel->setText(said);
    }
    m_titles.clear();
    // Titles come from the possibly filled copy, so a title taken from the table is what the
    // labels show.
    for (int n = 1; n <= DeviceConfig::StringCount; ++n)
        m_titles << config.string(n).Title;
    m_alone = Screen::previewOne(m_profile.profile, config, m_current);
    m_sequence = Screen::previewSequence(m_profile.profile, config);
    // Rebuilt even while playing, but a running Play keeps the steps it flattened at its start;
    // showCurrent is skipped so playback is not interrupted.
    m_cycleLabel->setText(tr("Cycle of the ten strings: %1").arg(Screen::durationText(Screen::cycleMs(m_sequence))));
    if (!isPlaying())
        showCurrent();
}

QString ScreenPreview::stateText(const Screen::State& s) const
{
    QStringList beside;
    // Only set values are listed: no horizontal move, a negative brightness or contrast and
    // captions off are left out. Example: horizontal 2 and brightness 5 give "text moved 2 steps
    // right, brightness 5".
    if (s.horizontal != 0)
        beside << tr("text moved %1 steps right").arg(s.horizontal);
    if (s.brightness >= 0)
        beside << tr("brightness %1").arg(s.brightness);
    if (s.contrast >= 0)
        beside << tr("contrast %1").arg(s.contrast);
    if (s.captions)
        beside << tr("captions on");
    return beside.join(QStringLiteral(", "));
}

void ScreenPreview::showCurrent()
{
    // m_current is 1-based; outside 1 to the title count, or with an empty title, the label reads
    // "No string".
    const QString title = m_current >= 1 && m_current <= m_titles.size() ? m_titles[m_current - 1] : QString();
    m_stringLabel->setText(title.isEmpty() ? tr("No string")
                                           : tr("%1: %2 bytes, shown for %3")
                                                 .arg(title)
                                                 .arg(m_alone.bytes)
                                                 .arg(Screen::durationText(m_alone.durationMs)));
    m_picture->setPage(m_alone.page, m_alone.state);
    const QString state = stateText(m_alone.state);
    m_stateLabel->setText(state);
    m_stateLabel->setVisible(!state.isEmpty());
    m_warnings->clear();
    for (const Screen::Warning& w : m_alone.warnings) {
        auto* item = new QListWidgetItem(w.text, m_warnings);
        // The warning's code is kept as tooltip and item data beside its text.
        item->setToolTip(w.code);
        item->setData(Qt::UserRole, w.code);
    }
    // An empty warning list still gets one line saying nothing is wrong.
    if (m_alone.warnings.empty())
        new QListWidgetItem(tr("None: the string shows as written under the profile"), m_warnings);
    // Called after every page change so the flash timer runs only while flashing cells are shown.
    updateFlash();
}

void ScreenPreview::play()
{
    m_playSteps.clear();
    // Steps are appended string by string in sequence order, so Play shows one whole cycle.
    for (const Screen::StringPreview& s : m_sequence)
        m_playSteps.insert(m_playSteps.end(), s.steps.begin(), s.steps.end());
    // With no steps Play stays stopped and only the label explains why.
    if (m_playSteps.empty()) {
        m_playingLabel->setText(tr("Nothing to play: no string stays on the screen for any time"));
        return;
    }
    m_playIndex = 0;
    m_playButton->setText(tr("Stop"));
    showStep();
}

void ScreenPreview::stop()
{
    m_playTimer.stop();
    m_playIndex = -1;
    m_playButton->setText(tr("Play"));
    m_playingLabel->clear();
    showCurrent();
}

void ScreenPreview::showStep()
{
    if (m_playIndex >= int(m_playSteps.size())) {
        // stop clears the playing label, so the finishing message is set after it.
        stop();
        m_playingLabel->setText(tr("Played the whole cycle"));
        return;
    }
    const Screen::Step& step = m_playSteps[size_t(m_playIndex)];
    m_picture->setPage(step.page, step.state);
    const int string = step.string;
    m_playingLabel->setText(
        tr("Showing %1").arg(string >= 1 && string <= m_titles.size() ? m_titles[string - 1] : QString()));
    const int speed = m_speed->currentData().toInt();
    // Each step lasts its duration divided by the speed factor, with both floored at 1. Example:
    // 2500 ms at 10 times faster waits 250 ms; a 5 ms step at 10 times gives 0 and waits 1 ms.
    m_playTimer.start(std::max(1, int(step.durationMs / std::max(1, speed))));
    updateFlash();
}

void ScreenPreview::updateFlash()
{
    if (m_picture->hasFlashingCells()) {
        // An active timer is left running so moving between flashing pages keeps the blink rhythm.
        if (!m_flashTimer.isActive())
            m_flashTimer.start();
    } else {
        // Without flashing cells the phase is reset to on, so the next flashing page starts
        // visible.
        m_flashTimer.stop();
        m_flashOn = true;
        m_picture->setFlashOn(true);
    }
}

void ScreenPreview::choosePicture()
{
    const QString path = pictureChooser()(this);
    if (!path.isEmpty())
        setBackgroundPicture(path);
}

bool ScreenPreview::setBackgroundPicture(const QString& path)
{
    QImageReader reader(path);
    // Lets the reader apply the image's orientation metadata, so a rotated photo shows upright.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    // On failure the previous background and the stored path stay as they were.
    if (image.isNull()) {
        MessageBox::show(
            tr("%1 cannot be shown under the text: %2").arg(QFileInfo(path).fileName(), reader.errorString()));
        return false;
    }
    m_picture->setBackground(image);
    m_pictureLabel->setText(tr("Picture: %1").arg(QFileInfo(path).fileName()));
    // The absolute path is stored so the picture is found again whatever the working folder when
    // the preview next opens.
    settings().setValue(BackgroundKey, QFileInfo(path).absoluteFilePath());
    return true;
}

void ScreenPreview::useTestPicture()
{
    // A null image stands for the test picture, and removing the stored path makes the next window
    // start with it too.
    m_picture->setBackground(QImage());
    m_pictureLabel->setText(tr("Picture: the test picture"));
    settings().remove(BackgroundKey);
}

QString ScreenPreview::assumptionsHtml() const
{
    const Screen::Profile& p = m_profile.profile;
    const Screen::State& s = p.start;
    // Each row pairs a heading with a text filled from the profile and its start state. Example: a
    // profile of 40 columns reads "40 columns (0 to 39)".
    const QString rows[][2] = {
        { tr("Text area"),
            tr("%1 rows (1 to %1) of %2 columns (0 to %3) over the picture")
                .arg(p.rows)
                .arg(p.columns)
                .arg(p.columns - 1) },
        { tr("A frame"), tr("%1 ms: Wait Frames pauses for its value times this").arg(p.frameMs) },
        { tr("Start of each string"),
            tr("window of %1 rows from row %2, cursor at its top left, %3, %4 characters, background %5; "
               "alone on an empty page, or in Play over what the strings before left")
                .arg(s.rows)
                .arg(s.base)
                .arg(s.width == 2 ? tr("double-width") : tr("single-width"))
                .arg(Screen::colourName(s.colour))
                .arg(Screen::backgroundName(s.background)) },
        { tr("A character"),
            tr("drawn only when all its cells fit in the window and on the screen; the cursor "
               "moves on either way") },
        { tr("No glyph"), tr("bytes 0 to 31 (but 13) and 127 to 159 show as a \"?\" box") },
        { tr("Horz Pos"), tr("moves the whole text area %1 of a column right a step").arg(p.horizontalStep) },
        { tr("No Bkgnd, No Bkgnd spc"), tr("both drawn without background: their difference is not known") },
        { tr("Brightness, Contrast, Turn On CC"), tr("told beside the picture, not drawn") },
        { tr("Flash"), tr("on and off every %1 ms").arg(p.flashMs) },
    };
    QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"3\">");
    // Both cells are escaped before going into the HTML, as is the closing paragraph with its
    // path.
    for (const auto& row : rows)
        html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                    .arg(row[0].toHtmlEscaped(), row[1].toHtmlEscaped());
    html += QStringLiteral("</table><p>%1</p>")
                .arg(tr("Compared with a unit and found different? Write what differs into %1 (keys: name, rows, "
                        "columns, frame_ms, horizontal_step, flash_ms, start, colours); the preview reads it when "
                        "it opens.")
                         .arg(Screen::userProfilePath())
                         .toHtmlEscaped());
    return html;
}
