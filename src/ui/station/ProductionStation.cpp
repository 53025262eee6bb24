/*
 * The production window switches between a set-up page and a run page, and drives one Station per
 * run. start() checks that the chosen configuration is saved. A line-database job is opened on a
 * worker thread (openLine, then lineOpened); any other choice goes straight to beginRun().
 * beginRun() builds the Station with its record and, where chosen, a table or line work source,
 * then wires the station's signals to the tiles, totals, banner and sounds. Everything about a run
 * lives in m_run, which stays after the run ends so its summary and tiles remain in sight, until
 * the next run begins. The end goes through stationFinished() to runEnded(); for a line job it
 * waits first for the work source to commit.
 */
#include "ProductionStation.h"

#include "LineStation.h"
#include "LineWatch.h"
#include "LineWorkSource.h"
#include "device/UploadPlan.h"
#include "ui/common/MessageBox.h"
#include "StationSounds.h"
#include "TileGrid.h"
#include "station/Station.h"
#include "station/StationWords.h"
#include "station/TableWorkSource.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QSysInfo>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// Also the caption of every message box the window shows.
const QString WindowTitle = QStringLiteral("Production Station");

// Starts at "0"; its size and weight are set later by scaleTotals().
QLabel* bigFigure(const char* name, const QString& accessible)
{
    auto* l = new QLabel(QStringLiteral("0"));
    l->setObjectName(QLatin1String(name));
    l->setAccessibleName(accessible);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// The hours do not wrap: 3725000 ms is 3725 s, shown as "1:02:05", and 90000000 ms is shown as
// "25:00:00".
QString clockText(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

// A job read off the line database, this station's rows in doubt settled: or why not.
struct ProductionStation::LineOpening {
    // Empty when opening failed, and error then says why; lineOpened() checks it before beginRun()
    // reads through it.
    std::optional<LineStation::Opened> opened;
    QString error;
};

// What one run of the station has: its tiles and its totals.
struct ProductionStation::Run {
    StationSetup::Choice choice;
    std::unique_ptr<TableWorkSource> rows; // outlives the station that asks it
    std::unique_ptr<LineWorkSource> line; // as rows, for a job of the line database
    std::unique_ptr<LineWatch> watch; // the line's totals
    QStringList settled; // this station's rows in doubt, settled at the start
    QString lastNote; // the line's work source's last words
    int waiting = 0; // unit ends left in the local record for the station's next start
    // Declared after rows, line and watch, so it is destroyed before them: the work sources it was
    // handed stay alive for as long as it is.
    std::unique_ptr<Station> station;
    bool finished = false;
    int lines = 0; // record lines written in this run
    QHash<int, QString> lastCaption; // per cable: the row its last unit had
    QHash<int, int> failedRow; // per cable: the row of a unit that did not end good
};

// timeoutMs goes unchanged into each run's Station::Options.
ProductionStation::ProductionStation(StationSetup::Sources sources, int timeoutMs, QWidget* parent)
    : QWidget(parent)
    , m_sounds(new StationSounds(this))
    , m_timeoutMs(timeoutMs)
{
    setObjectName(QStringLiteral("ProductionStation"));
    setWindowTitle(WindowTitle);
    setWindowIcon(QIcon(QStringLiteral(":/icons/tq480vnx.svg")));
    // Created without a parent; the stacked widget takes it on below. buildRunPage() must run
    // before the pages are stacked, because it creates m_runPage.
    m_setup = new StationSetup(std::move(sources));
    buildRunPage();
    m_pages = new QStackedWidget;
    m_pages->addWidget(m_setup);
    m_pages->addWidget(m_runPage);

    m_mute = new QCheckBox(QStringLiteral("&Mute sounds"));
    m_mute->setObjectName(QStringLiteral("Mute"));
    // The box starts as StationSounds reports, and each toggle goes straight to it.
    m_mute->setChecked(m_sounds->isMuted());
    connect(m_mute, &QCheckBox::toggled, m_sounds, &StationSounds::setMuted);
    m_fullScreenHint = new QLabel(QStringLiteral("F11: full screen"));
    m_fullScreenHint->setObjectName(QStringLiteral("FullScreenHint"));
    auto* mainWindow = new QPushButton(QStringLiteral("Main &window"));
    mainWindow->setObjectName(QStringLiteral("MainWindowButton"));
    mainWindow->setToolTip(QStringLiteral("The editor, to change a configuration"));
    connect(mainWindow, &QPushButton::clicked, this, &ProductionStation::mainWindowRequested);
    // The footer widgets get their font size from scaleTotals(), apart from the other labels.
    m_footer = { m_mute, m_fullScreenHint, mainWindow };
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_mute);
    bottom->addStretch(1);
    bottom->addWidget(mainWindow);
    bottom->addWidget(m_fullScreenHint);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(bottom);

    connect(m_setup, &StationSetup::startRequested, this, &ProductionStation::start);
    // F11 wherever the focus is in the window, also on the set-up's text boxes.
    auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(f11, &QShortcut::activated, this, &ProductionStation::toggleFullScreen);
    m_clockTimer.setInterval(1000);
    connect(&m_clockTimer, &QTimer::timeout, this, &ProductionStation::updateTotals);
    // The watcher's finished signal arrives on this thread, so lineOpened() can touch the widgets.
    m_opening = new QFutureWatcher<LineOpening>(this);
    connect(m_opening, &QFutureWatcher<LineOpening>::finished, this, &ProductionStation::lineOpened);
    resize(900, 640);
}

ProductionStation::~ProductionStation() = default;

void ProductionStation::buildRunPage()
{
    m_runPage = new QWidget;
    m_runPage->setObjectName(QStringLiteral("RunPage"));
    m_good = bigFigure("GoodCount", QStringLiteral("Good units"));
    m_failed = bigFigure("FailedCount", QStringLiteral("Failed units"));
    m_interrupted = bigFigure("InterruptedCount", QStringLiteral("Interrupted units"));
    m_powerCycle = bigFigure("PowerCycleCount", QStringLiteral("Units that needed a power cycle"));
    m_target = bigFigure("TargetCount", QStringLiteral("Good units wanted"));
    m_elapsed = new QLabel;
    m_elapsed->setObjectName(QStringLiteral("Elapsed"));
    m_rate = new QLabel;
    m_rate->setObjectName(QStringLiteral("Rate"));
    m_configName = new QLabel;
    m_configName->setObjectName(QStringLiteral("ConfigName"));
    // An Ignored horizontal policy lets a long name or status be cut by the layout instead of
    // widening the window.
    m_configName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_heading = new QLabel;
    m_heading->setObjectName(QStringLiteral("RunHeading"));
    // Shortened to the room there is (fitHeading); it never widens the window.
    m_heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Only the heading's Resize events are used, to refit its text in eventFilter().
    m_heading->installEventFilter(this);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("StationStatus"));
    m_status->setWordWrap(true);
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_others = new QLabel;
    m_others->setObjectName(QStringLiteral("OtherCounts"));
    m_banner = new QLabel;
    m_banner->setObjectName(QStringLiteral("RunBanner"));
    m_banner->setAlignment(Qt::AlignCenter);
    m_banner->setWordWrap(true);
    m_banner->setStyleSheet(QStringLiteral("QLabel { color: #0d0d0d; background: #2fb57f; padding: 6px; }"));
    // Stays hidden until showBanner() is given text.
    m_banner->hide();
    m_recordProblem = new QLabel;
    m_recordProblem->setObjectName(QStringLiteral("RecordProblem"));
    m_recordProblem->setWordWrap(true);
    m_recordProblem->setStyleSheet(QStringLiteral("QLabel { color: white; background: #a82b00; padding: 4px; }"));
    m_recordProblem->hide();
    m_recordFull = new QLabel;
    m_recordFull->setObjectName(QStringLiteral("RecordFull"));
    m_recordFull->setAlignment(Qt::AlignCenter);
    m_recordFull->setWordWrap(true);
    m_recordFull->setStyleSheet(QStringLiteral("QLabel { color: white; background: #a82b00; padding: 6px; }"));
    m_recordFull->hide();
    m_stop = new QPushButton(QStringLiteral("S&top"));
    m_stop->setObjectName(QStringLiteral("StopButton"));
    // The button that starts a new run is up beside the configuration's name, far from
    // Stop: a second press of Stop never lands on it.
    m_setupButton = new QPushButton(QStringLiteral("&New run\u2026"));
    m_setupButton->setObjectName(QStringLiteral("SetupButton"));
    m_setupButton->hide();
    m_openRecord = new QPushButton(QStringLiteral("Open &record folder"));
    m_openRecord->setObjectName(QStringLiteral("OpenRecordFolder"));

    // Returns the holder for the layout and the caption for callers that change its words. Each
    // caption goes into m_captions so scaleTotals() sizes it with the small text.
    const auto captioned = [this](QLabel* figure, const QString& caption) {
        auto* holder = new QWidget;
        auto* box = new QVBoxLayout(holder);
        box->setContentsMargins(0, 0, 0, 0);
        auto* c = new QLabel(caption);
        m_captions << c;
        c->setAlignment(Qt::AlignCenter);
        c->setBuddy(figure);
        box->addWidget(figure);
        box->addWidget(c);
        return std::pair { holder, c };
    };
    auto* totals = new QHBoxLayout;
    totals->addWidget(captioned(m_good, QStringLiteral("good")).first, 2);
    totals->addWidget(captioned(m_failed, QStringLiteral("failed")).first, 2);
    m_interruptedBox = captioned(m_interrupted, QStringLiteral("interrupted")).first;
    m_powerCycleBox = captioned(m_powerCycle, QStringLiteral("needs power cycle")).first;
    // Hidden until updateTotals() finds a count above zero.
    m_interruptedBox->hide();
    m_powerCycleBox->hide();
    totals->addWidget(m_interruptedBox, 2);
    totals->addWidget(m_powerCycleBox, 2);
    const auto target = captioned(m_target, QStringLiteral("target"));
    // Kept so updateTotals() can switch its words between "target" and "rows done".
    m_targetCaption = target.second;
    totals->addWidget(target.first, 2);
    // Beside this station's totals, the whole line's, read from the database.
    m_lineGood = bigFigure("LineGood", QStringLiteral("Good units on the line"));
    m_lineFailed = bigFigure("LineFailed", QStringLiteral("Failed units on the line"));
    m_lineLeft = bigFigure("LineRowsLeft", QStringLiteral("Rows left on the line"));
    m_lineInDoubt = bigFigure("LineInDoubt", QStringLiteral("Rows in doubt on the line"));
    m_lineBox = new QWidget;
    m_lineBox->setObjectName(QStringLiteral("LineTotals"));
    auto* lineGrid = new QGridLayout(m_lineBox);
    lineGrid->setContentsMargins(0, 0, 0, 0);
    m_lineCaption = new QLabel;
    m_lineCaption->setAlignment(Qt::AlignCenter);
    m_captions << m_lineCaption;
    lineGrid->addWidget(m_lineCaption, 0, 0, 1, 2);
    lineGrid->addWidget(captioned(m_lineGood, QStringLiteral("good")).first, 1, 0);
    lineGrid->addWidget(captioned(m_lineFailed, QStringLiteral("failed")).first, 1, 1);
    lineGrid->addWidget(captioned(m_lineLeft, QStringLiteral("rows left")).first, 2, 0);
    lineGrid->addWidget(captioned(m_lineInDoubt, QStringLiteral("in doubt")).first, 2, 1);
    // beginRun() shows it for a line job only.
    m_lineBox->hide();
    totals->addWidget(m_lineBox, 3);
    auto* times = new QVBoxLayout;
    times->addWidget(m_elapsed);
    times->addWidget(m_rate);
    times->addWidget(m_others);
    times->addStretch(1);
    times->addWidget(m_stop);
    totals->addLayout(times, 1);

    auto* top = new QHBoxLayout;
    top->addWidget(m_configName, 1);
    top->addWidget(m_setupButton);

    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_openRecord, 0, Qt::AlignTop);

    m_grid = new TileGrid;
    auto* page = new QVBoxLayout(m_runPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->addLayout(top);
    page->addWidget(m_recordFull);
    page->addWidget(m_heading);
    m_lineNote = new QLabel;
    m_lineNote->setObjectName(QStringLiteral("LineNote"));
    m_lineNote->setWordWrap(true);
    m_lineNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lineNote->hide();
    page->addWidget(m_lineNote);
    page->addLayout(totals);
    page->addWidget(m_banner);
    page->addLayout(statusRow);
    page->addWidget(m_recordProblem);
    page->addWidget(m_grid, 1);

    connect(m_stop, &QPushButton::clicked, this, &ProductionStation::stop);
    connect(m_openRecord, &QPushButton::clicked, this, &ProductionStation::openRecordFolder);
    connect(m_setupButton, &QPushButton::clicked, this, [this] {
        // The line's totals go on moving with the other stations while the run's end is in
        // sight; not once the set-up is.
        if (m_run)
            m_run->watch.reset();
        m_setup->refresh();
        m_pages->setCurrentWidget(m_setup);
    });
}

// Opens the folder of the current or last run's record; before any run there is none, and nothing
// happens.
void ProductionStation::openRecordFolder()
{
    if (!m_run)
        return;
    const QString folder = QFileInfo(m_run->choice.recordPath).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        MessageBox::show(
            QStringLiteral("The record folder could not be opened: %1").arg(QDir::toNativeSeparators(folder)),
            WindowTitle);
}

const QList<StationTile*>& ProductionStation::tiles() const
{
    return m_grid->tiles();
}

Station* ProductionStation::station() const
{
    // Still the finished run's station until the next beginRun() or the window's end.
    return m_run ? m_run->station.get() : nullptr;
}

bool ProductionStation::isRunning() const
{
    // False before the first run and after runEnded() marks it finished.
    return m_run && !m_run->finished;
}

// The label of the cable on that port, only while a run is going on; otherwise, or for a port no
// cable uses, empty.
QString ProductionStation::holder(int commPort) const
{
    if (!isRunning())
        return {};
    for (const CableList::Cable& c : std::as_const(m_run->choice.cables))
        if (c.number == commPort)
            return c.label;
    return {};
}

void ProductionStation::start()
{
    if (isRunning())
        return;
    // With unsaved changes and a Yes, start() returns at once. The flag makes configurationSaved()
    // call start() again once the save is done; saveCancelled() drops it.
    if (m_setup->chosenNeedsSave()) {
        const auto answer = MessageBox::show(
            QStringLiteral(
                "The configuration in the main window has changes that are not saved. The station programs a "
                "saved file, so that its record names the bytes that go out.\n\nSave the changes now?"),
            WindowTitle, MessageBox::Buttons::YesNo, MessageBox::Answer::Yes);
        if (answer != MessageBox::Answer::Yes)
            return;
        m_startAfterSave = true;
        Q_EMIT saveRequested();
        return;
    }
    // A second press while the line database is being opened starts nothing.
    if (m_opening->isRunning())
        return;
    const auto choice = m_setup->choice();
    if (!choice)
        return;
    // The set-up's choices are remembered before the run starts, whether or not it then starts.
    m_setup->remember();
    if (choice->line) {
        openLine(*choice);
        return;
    }
    beginRun(*choice);
}

void ProductionStation::openLine(const StationSetup::Choice& choice)
{
    // m_openingChoice marks an opening in flight; lineOpened() takes it back and clears it.
    m_openingChoice = choice;
    m_setup->setBusy(QStringLiteral("connecting to the line database\u2026"));
    const StationSetup::Choice::Line line = *choice.line;
    const QString record = choice.recordPath;
    // The worker gets copies of the line and record path and does not touch this window.
    m_opening->setFuture(QtConcurrent::run([line, record] {
        LineOpening o;
        int code = 0;
        o.opened = LineStation::open(
            line.url, line.job, line.station, record, &code, &o.error, QStringLiteral("station name"));
        return o;
    }));
}

void ProductionStation::lineOpened()
{
    // The busy state is cleared before any early return, so the set-up does not stay busy after a
    // failure.
    m_setup->setBusy(QString());
    const LineOpening o = m_opening->result();
    const auto choice = std::exchange(m_openingChoice, std::nullopt);
    // A window closed meanwhile starts nothing.
    if (!choice || !isVisible())
        return;
    if (!o.opened) {
        MessageBox::show(QStringLiteral("The station did not start: %1; nothing was sent.").arg(o.error), WindowTitle);
        return;
    }
    // o is local, and beginRun() takes copies of the job, configuration, held cables and notes
    // before it returns.
    beginRun(*choice, &o);
}

void ProductionStation::configurationSaved()
{
    m_setup->refresh();
    // The flag is cleared either way, and start() runs only when the save left no unsaved changes.
    if (std::exchange(m_startAfterSave, false) && !m_setup->chosenNeedsSave())
        start();
}

void ProductionStation::saveCancelled()
{
    m_startAfterSave = false;
}

// Runs each second from m_clockTimer and on every totalsChanged; after the run ends, runEnded()
// calls it once more.
void ProductionStation::updateTotals()
{
    if (!m_run)
        return;
    showLineState();
    const Station::Totals t = m_run->station->totals();
    m_good->setText(QString::number(t.good));
    m_failed->setText(QString::number(t.failed));
    m_interrupted->setText(QString::number(t.interrupted));
    m_powerCycle->setText(QString::number(t.powerCycle));
    m_interruptedBox->setVisible(t.interrupted > 0);
    m_powerCycleBox->setVisible(t.powerCycle > 0);
    if (const TableWorkSource* rows = m_run->rows.get()) {
        // With a table the target is its rows.
        m_target->setText(QStringLiteral("%1 of %2").arg(rows->good()).arg(rows->rowCount()));
        m_target->setAccessibleName(QStringLiteral("rows: %1 of %2 done").arg(rows->good()).arg(rows->rowCount()));
        m_targetCaption->setText(QStringLiteral("rows done"));
    } else {
        m_target->setText(m_run->choice.target > 0 ? QString::number(m_run->choice.target) : QStringLiteral("\u2013"));
        m_target->setAccessibleName(QStringLiteral("Good units wanted"));
        m_targetCaption->setText(QStringLiteral("target"));
    }
    // The clock is invalid until the first run starts it, so the elapsed time reads 0:00:00.
    const qint64 ms = m_clock.isValid() ? m_clock.elapsed() : 0;
    m_elapsed->setText(QStringLiteral("elapsed %1").arg(clockText(ms)));
    const int units = t.units;
    // The header speaks of the cables that wait for a power cycle now; the digit counts
    // the units that needed one.
    int waiting = 0;
    // This counts cables waiting for a power cycle right now, unlike t.powerCycle, which counts
    // every unit that needed one.
    for (int i = 0; i < m_run->station->cableCount(); ++i)
        if (m_run->station->cable(i).state == Station::State::NeedsPowerCycle)
            ++waiting;
    m_others->setText(
        waiting ? QStringLiteral("%1 %2 a power cycle").arg(waiting).arg(waiting == 1 ? "needs" : "need") : QString());
    // Shown only after 10 s of run time, so that the first few units do not give a wild figure: 30
    // units in 600000 ms is 30 × 3600000 / 600000 = 180 units per hour.
    m_rate->setText(ms >= 10000 ? QStringLiteral("%1 units per hour").arg(qRound(units * 3600000.0 / ms))
                                : QStringLiteral("\u2013 units per hour"));
}

void ProductionStation::scaleTotals()
{
    // The totals grow with the window, as the tiles do.
    const int px = qBound(20, height() / 11, 160);
    for (QLabel* l : { m_good, m_failed, m_interrupted, m_powerCycle, m_target }) {
        QFont f = l->font();
        f.setPixelSize(px);
        f.setBold(true);
        l->setFont(f);
    }
    for (QLabel* l : { m_lineGood, m_lineFailed, m_lineLeft, m_lineInDoubt }) {
        QFont f = l->font();
        f.setPixelSize(qBound(16, px / 2, 80));
        f.setBold(true);
        l->setFont(f);
    }
    for (QLabel* l : { m_configName, m_banner, m_recordFull }) {
        QFont f = l->font();
        f.setPixelSize(qBound(16, px / 2, 80));
        f.setBold(true);
        l->setFont(f);
    }
    QList<QWidget*> smaller { m_elapsed, m_rate, m_others, m_status, m_heading, m_lineNote, m_recordProblem, m_stop,
        m_setupButton, m_openRecord };
    // Captions are appended here so that each one gets the smaller font with the other small
    // labels.
    for (QLabel* l : std::as_const(m_captions))
        smaller << l;
    for (QWidget* w : std::as_const(m_footer)) {
        QFont f = w->font();
        f.setPixelSize(qBound(12, px / 4, 32));
        w->setFont(f);
    }
    // The mute box's tick grows with its words.
    const int tick = qBound(13, px / 4, 32);
    m_mute->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: %1px; height: %1px; }").arg(tick));
    for (QWidget* l : std::as_const(smaller)) {
        QFont f = l->font();
        f.setPixelSize(qBound(12, px / 3, 48));
        l->setFont(f);
    }
    // The font change alters the heading's width, so it is refitted.
    fitHeading();
}

void ProductionStation::fitHeading()
{
    // Whole words only: words are dropped from the end until the line fits, and the line
    // says that it was shortened; the tooltip holds it whole.
    // Fitted to the width the layout gives it, once it has one (the label refits on resize).
    const QFontMetrics fm(m_heading->font());
    // At least 40 px, so a label that has no width yet from the layout still gets some text.
    const int room = qMax(40, m_heading->contentsRect().width());
    QString text = m_headingText;
    if (fm.horizontalAdvance(text) > room) {
        QStringList words = m_headingText.split(QLatin1Char(' '));
        const QString more = QStringLiteral(" \u2026");
        // At least one word is kept, even when that word alone is wider than the room.
        while (words.size() > 1 && fm.horizontalAdvance(words.join(QLatin1Char(' ')) + more) > room)
            words.removeLast();
        // Blank words from double spaces and a trailing em dash are dropped, so "name — …" becomes
        // "name …".
        while (!words.isEmpty() && (words.last().isEmpty() || words.last() == QStringLiteral("\u2014")))
            words.removeLast();
        text = words.join(QLatin1Char(' ')) + more;
    }
    m_heading->setText(text);
}

bool ProductionStation::eventFilter(QObject* watched, QEvent* event)
{
    // Every event is passed on unchanged; this only watches it.
    if (watched == m_heading && event->type() == QEvent::Resize)
        fitHeading();
    return QWidget::eventFilter(watched, event);
}

void ProductionStation::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        m_fullScreenHint->setText(
            isFullScreen() ? QStringLiteral("F11 or Esc: leave full screen") : QStringLiteral("F11: full screen"));
}

// Empty text hides the banner; any text shows it.
void ProductionStation::showBanner(const QString& text)
{
    m_banner->setText(text);
    m_banner->setVisible(!text.isEmpty());
}

void ProductionStation::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    scaleTotals();
}

void ProductionStation::toggleFullScreen()
{
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

void ProductionStation::keyPressEvent(QKeyEvent* event)
{
    // Escape leaves full screen; otherwise it gets the default key handling.
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        showNormal();
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace {
StationTile::Look lookOf(Station::State state)
{
    switch (state) {
    case Station::State::Waiting:
        return StationTile::Look::Waiting;
    case Station::State::Programming:
        return StationTile::Look::Programming;
    case Station::State::Done:
        return StationTile::Look::Done;
    case Station::State::Failed:
        return StationTile::Look::Failed;
    case Station::State::NeedsPowerCycle:
        return StationTile::Look::PowerCycle;
    }
    // Reached only by a state value outside the listed cases.
    return StationTile::Look::Waiting;
}

// As the command line names a row in doubt: the row and the cable it was on, with the
// computer when another one ran it.
QString doubtWords(const StationJournal::Doubt& d)
{
    // A missing or zero row is named "a unit". The cable alone is named when the doubt has no host
    // or this computer's host name.
    const int row = d.start.value(QStringLiteral("row")).toInt();
    const QString on = d.host.isEmpty() || d.host == QSysInfo::machineHostName()
        ? d.cable
        : QStringLiteral("%1 of %2").arg(d.cable, d.host);
    return QStringLiteral("%1 was on %2 when the station stopped; its end is not in the record")
        .arg(row > 0 ? QStringLiteral("row %1").arg(row) : QStringLiteral("a unit"), on);
}
} // namespace

// Returns true once no doubt with a positive row and this file's name is left. It returns false
// when the operator cancels or the record refuses a settlement. Each pass reads inDoubt() again
// and asks about the first match. The dialog's default is Cancel.
bool ProductionStation::settleDoubts(Station& station, const QString& file)
{
    // Only a person knows what a unit whose end the record lacks got: asked a row at a
    // time, each looked up afresh (settling one changes the indexes of the rest).
    for (;;) {
        const QList<StationJournal::Doubt> doubts = station.inDoubt();
        int index = -1;
        for (int i = 0; i < doubts.size() && index < 0; ++i)
            if (doubts[i].start.value(QStringLiteral("row")).toInt() > 0
                && doubts[i].start.value(QStringLiteral("file")).toString() == file)
                index = i;
        if (index < 0)
            return true;
        const StationJournal::Doubt& d = doubts[index];
        const int row = d.start.value(QStringLiteral("row")).toInt();
        const auto answer = MessageBox::show(
            QStringLiteral("%1.\n\nIs the unit good? Yes: row %2 is done. No: row %2 is programmed again on the "
                           "next unit. Cancel: the station does not start.")
                .arg(doubtWords(d))
                .arg(row),
            WindowTitle, MessageBox::Buttons::YesNoCancel, MessageBox::Answer::Cancel);
        // Cancel, or a dialog closed any other way, stops the start.
        if (answer != MessageBox::Answer::Yes && answer != MessageBox::Answer::No)
            return false;
        QString error;
        // Yes records the unit as good, so its row is done; No sends the row to the next unit.
        if (!station.settle(index, answer == MessageBox::Answer::Yes, &error)) {
            MessageBox::showDetailed(
                QStringLiteral("The station did not start: the record did not take the settlement of row %1.").arg(row),
                QStringLiteral("File: %1\nReason: %2").arg(QDir::toNativeSeparators(station.recordPath()), error),
                WindowTitle);
            return false;
        }
    }
}

void ProductionStation::beginRun(const StationSetup::Choice& chosen, const LineOpening* line)
{
    // The last run's station lets go of its record first: this window may hold it again.
    if (m_run && m_run->finished)
        m_run.reset();
    // A job brings its configuration.
    StationSetup::Choice choice = chosen;
    // The set-up's size and SHA-256 were for its own file, so both are worked out again from the
    // job's configuration.
    if (line) {
        choice.config = line->opened->config;
        choice.configName = line->opened->job.file;
        choice.bytesPerUnit = UploadPlan::progressMax(choice.config);
        choice.sha256 = UnitWork::streamSha256(choice.config);
    }
    Station::Options o;
    for (const CableList::Cable& c : choice.cables)
        // COMn, looked up at every open as the command line does: an adapter that comes
        // back under another device is found, and whatever takes its old device is not
        // programmed under this cable's label.
        o.cables.append({ c.label, c.name, QString() });
    o.timeoutMs = m_timeoutMs;
    o.goodTarget = choice.target;
    o.lot = choice.lot;
    o.operatorName = choice.operatorName;
    auto station = std::make_unique<Station>(o, UnitWork::fromConfig(choice.configName, choice.config));
    QString error;
    // Creates the record's folder; when it cannot, openRecord() fails and says so.
    QDir().mkpath(QFileInfo(choice.recordPath).absolutePath());
    if (!station->openRecord(choice.recordPath, &error)) {
        MessageBox::showDetailed(QStringLiteral("The station did not start: the record file cannot be written."),
            QStringLiteral("File: %1\nReason: %2").arg(QDir::toNativeSeparators(choice.recordPath), error),
            WindowTitle);
        // The new station and any table source are local, so they go with this return; m_run is
        // untouched.
        return;
    }

    // With a table the record hands out rows: one station at a time, as on the command line.
    // Each unit takes the next row not yet done good, filled in when it starts; the record
    // tells which rows an earlier run did, so that starting again goes on after them.
    std::unique_ptr<TableWorkSource> rows;
    if (choice.table) {
        bool held = false;
        if (!station->holdRecord(&error, &held)) {
            const QString record = QDir::toNativeSeparators(choice.recordPath);
            // held tells another station holding the record apart from any other failure to hold
            // it.
            MessageBox::show(held
                    ? QStringLiteral("the production record %1 is in use by another station (%2); nothing was sent")
                          .arg(record, error)
                    : QStringLiteral("cannot hold the production record %1 for this station: %2; nothing was sent")
                          .arg(record, error),
                WindowTitle);
            return;
        }
        rows = std::make_unique<TableWorkSource>(choice.configName, choice.config, *choice.table);
        // The rows the record shows as done are skipped; when none are left, the run does not
        // start.
        rows->setDone(choice.done);
        if (rows->leftCount() == 0) {
            MessageBox::show(rows->doneText() + QStringLiteral(" by the record: nothing to do."), WindowTitle);
            return;
        }
        station->setWorkSource(rows.get());
        // The work source is set before the doubts are settled. Only doubts recorded for this
        // configuration's file are asked about.
        if (!settleDoubts(*station, choice.configName))
            return;
    }

    // m_run is replaced only here, after the record, table and doubts have all passed.
    m_run = std::make_unique<Run>();
    m_run->choice = choice;
    m_run->rows = std::move(rows);
    m_run->station = std::move(station);
    Station* st = m_run->station.get();
    // As the command line's station --job: the cables whose unit no one knows the end of
    // wait for it to be taken off, each unit takes a row of the job, and the job's end ends
    // the run.
    if (line) {
        const StationSetup::Choice::Line& l = *choice.line;
        QStringList labels;
        for (const CableList::Cable& c : std::as_const(choice.cables))
            labels << c.label;
        m_run->line
            = std::make_unique<LineWorkSource>(l.url, line->opened->job, line->opened->config, l.station, labels);
        m_run->watch = std::make_unique<LineWatch>(l.url, line->opened->job);
        // The cables whose units had no end on the line database are held with LineStation's text
        // until those units are taken off.
        for (int cable : line->opened->heldCables)
            st->holdCable(cable, LineStation::heldText());
        st->setWorkSource(m_run->line.get());
        connect(st, &Station::unitEnded, m_run->line.get(), &LineWorkSource::unitEnded);
        connect(m_run->line.get(), &LineWorkSource::jobDone, st, &Station::noMoreWork);
        connect(m_run->line.get(), &LineWorkSource::workReady, st, &Station::workReady);
        // Each note from the line work source replaces the last and is shown straight away in the
        // line note.
        connect(m_run->line.get(), &LineWorkSource::note, this, [this](const QString& text) {
            m_run->lastNote = text;
            showLineState();
        });
        connect(m_run->watch.get(), &LineWatch::status, this, &ProductionStation::showLineStatus);
        m_run->settled = line->opened->notes;
        m_run->lastNote = QStringLiteral("job %1 on the line database, as station %2").arg(l.job, l.station);
        m_lineCaption->setText(QStringLiteral("line: job %1").arg(l.job));
        // Dashes stand for the line figures until the watch's first status arrives.
        for (QLabel* figure : { m_lineGood, m_lineFailed, m_lineLeft, m_lineInDoubt })
            figure->setText(QStringLiteral("\u2013"));
    }
    m_lineBox->setVisible(line != nullptr);
    m_lineNote->setVisible(line != nullptr);
    showLineState();
    // Listeners get the station before the tiles and connections below, and before it starts.
    Q_EMIT stationMade(st);

    QList<StationTile*> made;
    // The station's cables were built in choice.cables' order, so index i names the same cable in
    // the station, the tile grid and choice.cables.
    for (int i = 0; i < st->cableCount(); ++i)
        made << new StationTile(choice.cables[i].label, QString());
    m_grid->setTiles(made);
    for (int i = 0; i < st->cableCount(); ++i)
        showCable(i);

    connect(st, &Station::cableChanged, this, [this](int i, Station::Event event) {
        showCable(i);
        if (event == Station::Event::NeedsPowerCycle)
            m_sounds->play(StationSounds::Sound::Failed);
    });
    connect(st, &Station::progress, this, [this](int i, int acknowledged, int total, const QString& part) {
        StationTile* tile = tiles().value(i);
        if (!tile)
            return;
        // The bar shows the share acknowledged: 300 of 1200 is 25; a total of 0 shows 0.
        tile->setProgress(total > 0 ? 100.0 * acknowledged / total : 0);
        // The unit's row stays in sight beside the part being sent.
        const QString caption = m_run ? m_run->station->cable(i).caption : QString();
        tile->setDetail(caption.isEmpty() ? part : caption + QStringLiteral("  ") + part);
    });
    connect(st, &Station::unitEnded, this, [this](const Station::UnitEnd& end) {
        ++m_run->lines;
        m_run->lastCaption[end.cable] = end.work.caption;
        const int row = end.work.recordFields.value(QStringLiteral("row")).toInt();
        // A failed unit with a row keeps that row in sight on its tile; a good unit, or one with
        // no row, clears it.
        if (!end.result.ok() && row > 0)
            m_run->failedRow[end.cable] = row;
        else
            m_run->failedRow.remove(end.cable);
        if (m_run->rows && m_run->rows->left().isEmpty())
            showBanner(tableDoneText());
        if (StationTile* tile = tiles().value(end.cable))
            tile->setLastResult(end.result.ok()                        ? QStringLiteral("ok")
                    : end.result.kind == PortResult::Kind::Interrupted ? QStringLiteral("interrupted")
                                                                       : QStringLiteral("failed"));
        showCable(end.cable);
        if (end.result.ok())
            m_sounds->play(StationSounds::Sound::Good);
        else if (end.result.kind != PortResult::Kind::Interrupted)
            m_sounds->play(StationSounds::Sound::Failed);
    });
    connect(st, &Station::totalsChanged, this, &ProductionStation::updateTotals);
    // The first Stop lets the units under way finish; the button is renamed because a second press
    // aborts them.
    connect(st, &Station::stopping, this, [this](int underWay) {
        m_status->setText(QStringLiteral("stopping: %1 %2 under way; Stop again to abort %3")
                              .arg(underWay)
                              .arg(underWay == 1 ? "unit" : "units")
                              .arg(underWay == 1 ? "it" : "them"));
        m_stop->setText(QStringLiteral("S&top now"));
    });
    connect(st, &Station::aborting, this, [this](int underWay) {
        m_status->setText(
            QStringLiteral("aborting %1 %2 under way").arg(underWay).arg(underWay == 1 ? "unit" : "units"));
    });
    connect(st, &Station::workDone, this, [this](const QString& text) {
        if (!text.isEmpty())
            m_status->setText(text);
        if (m_run->line)
            showBanner(QStringLiteral("Job %1 done").arg(m_run->choice.line->job));
        // The table's banner can replace the job's or the one set at a unit's end, since each call
        // overwrites the banner.
        if (m_run->rows && m_run->rows->left().isEmpty())
            showBanner(tableDoneText());
    });
    connect(st, &Station::batchComplete, this, [this](int good) {
        m_sounds->play(StationSounds::Sound::Target);
        m_status->setText(QStringLiteral("%1: %2 good units").arg(StationWords::BatchComplete).arg(good));
        showBanner(QStringLiteral("Batch complete: %1 good units").arg(good));
    });
    connect(st, &Station::recordHeld, this, [this](int waiting, const QString& folder, const QString&) {
        m_recordFull->setText(QStringLiteral("record full: %1 %2 waiting; free space on %3")
                                  .arg(waiting)
                                  .arg(waiting == 1 ? "line" : "lines")
                                  .arg(QDir::toNativeSeparators(folder)));
        m_recordFull->show();
    });
    // The record accepts lines again, so the record-full warning goes.
    connect(st, &Station::recordResumed, this, [this](int) { m_recordFull->hide(); });
    connect(st, &Station::recordFailed, this, [this](const QString& which, const QString& why) {
        m_recordProblem->setText(QStringLiteral("The record did not take the line of %1: %2").arg(which, why));
        m_recordProblem->show();
    });
    // Every end of a run goes through stationFinished().
    connect(st, &Station::finished, this, &ProductionStation::stationFinished);

    m_configName->setText(choice.table
            ? QStringLiteral("%1  \u2014  table %2").arg(choice.configName, QFileInfo(choice.table->path).fileName())
            : choice.line ? QStringLiteral("%1  \u2014  job %2").arg(choice.configName, choice.line->job)
                          : choice.configName);
    m_configName->setToolTip(choice.configPath);
    // The SHA-256's first 16 digits tell files apart at a glance; the tooltip has all 64.
    // "SHA-256" and its digits go as one word (a no-break space), never the name alone.
    m_headingText = QStringLiteral("%1 \u2014 %2 bytes per unit \u2014 SHA-256\u00a0%3\u2026")
                        .arg(choice.configName)
                        .arg(choice.bytesPerUnit)
                        .arg(choice.sha256.left(16));
    m_heading->setToolTip(QStringLiteral("SHA-256 %1").arg(choice.sha256));
    fitHeading();
    // The last run's banner and warnings are cleared, and the Stop button is reset.
    showBanner(QString());
    m_status->setText(QStringLiteral("record: %1").arg(QDir::toNativeSeparators(st->recordPath())));
    m_recordProblem->hide();
    m_recordFull->hide();
    m_stop->setText(QStringLiteral("S&top"));
    m_stop->setEnabled(true);
    m_setupButton->hide();
    m_pages->setCurrentWidget(m_runPage);
    m_clock.start();
    m_clockTimer.start();
    updateTotals();
    // Focus goes to Stop, so a key press during the run cannot reach the new-run button.
    m_stop->setFocus(Qt::OtherFocusReason);
    // The line work source and watch start before the station asks them for work.
    if (m_run->line) {
        m_run->line->start();
        m_run->watch->start();
    }
    st->start();
    Q_EMIT runningChanged(true);
}

void ProductionStation::stationFinished()
{
    // For a line job the run is not yet marked finished. The summary waits until the work source
    // has given back unused rows and committed, and its finished signal passes the count still
    // waiting.
    if (m_run->line && !m_run->finished) {
        // The rows taken for units that never started go back, and what waits is committed
        // (or, with the database away, left to the local record for the next start).
        m_status->setText(QStringLiteral("ended: committing the last units to the line database\u2026"));
        connect(m_run->line.get(), &LineWorkSource::finished, this, [this](int waiting) {
            m_run->waiting = waiting;
            runEnded();
            // A close asked for by closeEvent() while the run was ending goes ahead now, once
            // only.
            if (std::exchange(m_closeWhenEnded, false))
                close();
        });
        m_run->line->finish();
        return;
    }
    runEnded();
    if (std::exchange(m_closeWhenEnded, false))
        close();
}

void ProductionStation::showLineStatus(const QJsonObject& status)
{
    if (!m_run)
        return;
    // Missing keys read as 0; the units in doubt are counted as the length of the "in_doubt"
    // array.
    const QJsonObject rows = status.value(QStringLiteral("rows")).toObject();
    m_lineGood->setText(QString::number(status.value(QStringLiteral("good")).toInt()));
    m_lineFailed->setText(QString::number(status.value(QStringLiteral("failed")).toInt()));
    m_lineLeft->setText(QString::number(rows.value(QStringLiteral("left")).toInt()));
    m_lineInDoubt->setText(QString::number(status.value(QStringLiteral("in_doubt")).toArray().size()));
}

void ProductionStation::showLineState()
{
    // Only a line job has a line note to show.
    if (!m_run || !m_run->line)
        return;
    // The database away is said in the header, where the operator looks first; its
    // reason (the connection named without its password) is in the tooltip.
    const bool down = m_run->line->isUnreachable() && !m_run->finished;
    // What was settled at the start stays in sight: a held cable's unit may be half programmed.
    m_lineNote->setText(
        down ? m_run->line->waitingText() : (m_run->settled + QStringList { m_run->lastNote }).join(QLatin1Char('\n')));
    m_lineNote->setToolTip(m_run->lastNote);
    const QString look
        = down ? QStringLiteral("QLabel { color: white; background: #a82b00; padding: 4px; }") : QString();
    // The style sheet is set only when it changes, since this runs every second from
    // updateTotals().
    if (m_lineNote->styleSheet() != look)
        m_lineNote->setStyleSheet(look);
}

void ProductionStation::showCable(int index)
{
    StationTile* tile = tiles().value(index);
    if (!tile || !m_run)
        return;
    const Station::CableStatus s = m_run->station->cable(index);
    const CableList::Cable& chosen = m_run->choice.cables[index];
    // For example "COM3", then the device and the socket in brackets when each is known, separated
    // by two spaces.
    QString port = s.port;
    if (!s.device.isEmpty())
        port += QStringLiteral("  ") + s.device;
    if (!chosen.socket.isEmpty())
        port += QStringLiteral("  (") + chosen.socket + QLatin1Char(')');
    tile->setPort(port);
    tile->setCounts(s.good, s.failed, s.interrupted, s.powerCycle);
    // The status text is replaced while programming by the row and the part being sent. A done
    // unit shows the row of the last unit on that cable. A failed unit's text gets a line saying
    // which row goes to the next unit.
    QString detail = s.text;
    if (s.state == Station::State::Programming) {
        detail = s.part;
        if (!s.caption.isEmpty())
            detail = s.caption + QStringLiteral("  ") + detail;
        tile->setProgress(s.total > 0 ? 100.0 * s.acknowledged / s.total : 0);
    } else if (s.state == Station::State::Done) {
        // The row stays in sight with the unit that has it.
        const QString caption = m_run->lastCaption.value(index);
        if (!caption.isEmpty())
            detail = caption;
    } else if (s.state == Station::State::Failed && m_run->failedRow.contains(index)) {
        detail += QStringLiteral("\nrow %1 goes to the next unit").arg(m_run->failedRow.value(index));
    }
    tile->setAction(actionFor(s));
    tile->setState(lookOf(s.state), Station::stateWord(s.state), detail);
}

QString ProductionStation::actionFor(const Station::CableStatus& status)
{
    switch (status.state) {
    case Station::State::Failed:
    case Station::State::NeedsPowerCycle:
        return QStringLiteral("Take it off; power-cycle it; try again");
    case Station::State::Done:
        // A unit an earlier run left on the cable: nothing goes out until it is taken off.
        return status.text == StationWords::DoneFromBefore ? QStringLiteral("Take the unit off") : QString();
    default:
        return {};
    }
}

QString ProductionStation::tableDoneText() const
{
    // Empty without a run or without a table; otherwise, for example, "Table done: 50 of 50 rows".
    if (!m_run || !m_run->rows)
        return {};
    return QStringLiteral("Table done: %1 of %2 rows").arg(m_run->rows->good()).arg(m_run->rows->rowCount());
}

void ProductionStation::stop()
{
    if (!isRunning())
        return;
    // Each call goes to the station: a first one stops, and a second aborts the units under way.
    m_run->station->stop();
}

void ProductionStation::runEnded()
{
    // Marked first, so that isRunning(), updateTotals() and showLineState() see the run as ended.
    m_run->finished = true;
    m_clockTimer.stop();
    updateTotals();
    Station* st = m_run->station.get();
    for (int i = 0; i < st->cableCount(); ++i)
        showCable(i);
    const Station::Totals t = st->totals();
    QString text = QStringLiteral("ended: %1 units in %2 s: %3 ok, %4 failed, %5 interrupted")
                       .arg(t.units)
                       .arg(QString::number(st->seconds(), 'f', 1))
                       .arg(t.good)
                       .arg(t.failed)
                       .arg(t.interrupted);
    if (t.powerCycle)
        text += QStringLiteral(", %1 needed a power cycle").arg(t.powerCycle);
    if (!st->unrecorded().isEmpty())
        text += QStringLiteral(". Not in the record: ") + st->unrecorded().join(QStringLiteral(", "));
    // The lines written are the unit ends counted minus those the record did not take: 20 ends
    // with 2 unrecorded are "18 lines written".
    const int lines = m_run->lines - int(st->unrecorded().size());
    text += QStringLiteral(". Record: %1 (%2 %3 written)")
                .arg(QDir::toNativeSeparators(m_run->choice.recordPath))
                .arg(lines)
                .arg(lines == 1 ? "line" : "lines");
    // Only a line job whose database was away leaves unit ends waiting.
    if (m_run->waiting > 0)
        text += QStringLiteral(". %1 unit ends wait in the local record for the line database; the next start of "
                               "this station commits them")
                    .arg(m_run->waiting);

    m_status->setText(text);
    if (m_run->rows && m_run->rows->left().isEmpty())
        showBanner(tableDoneText());
    // The summary stays until the operator asks for a new run, with its own button in its
    // own place; the focus goes to neither button, so that a key meant for Stop starts nothing.
    m_grid->setFocus(Qt::OtherFocusReason);
    m_stop->setText(QStringLiteral("Stopped"));
    m_stop->setEnabled(false);
    m_setupButton->show();
    // Listeners learn of the end after the summary is in place.
    Q_EMIT runningChanged(false);
}

void ProductionStation::closeEvent(QCloseEvent* event)
{
    // A running station asks first; the default answer is No, which leaves the window open and the
    // run going.
    if (isRunning()) {
        const auto answer = MessageBox::show(
            QStringLiteral("The station is running. Stop it now? Units being programmed are aborted and recorded as "
                           "interrupted."),
            WindowTitle, MessageBox::Buttons::YesNo, MessageBox::Answer::No);
        if (answer != MessageBox::Answer::Yes) {
            event->ignore();
            return;
        }
        // Both steps at once; the window goes when the last cable has stopped.
        m_closeWhenEnded = true;
        // Two calls are made: the first stops, and the second, while the run still goes on, aborts
        // the units under way.
        m_run->station->stop();
        if (isRunning())
            m_run->station->stop();
        // With no unit under way the station ends inside stop(), and a close() asked for
        // while this close is still being handled would be lost: this close goes on.
        if (isRunning()) {
            event->ignore();
            return;
        }
        // The run ended inside stop(), so nothing is left to close the window later; this close
        // goes ahead here.
        m_closeWhenEnded = false;
    }
    // The set-up's choices are remembered on every close that goes ahead.
    m_setup->remember();
    event->accept();
}
