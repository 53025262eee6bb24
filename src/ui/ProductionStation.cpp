/*
 * Runs a production batch: one window with a set-up page and a run page that shows big totals, a
 * status line and one tile per cable. start() checks the chosen configuration, may ask for a save
 * first through saveRequested and resume in configurationSaved(), then beginRun() builds a
 * Station, opens its record and, with a table, a TableWorkSource. The current run lives in m_run,
 * which holds the choice, the station and the table together and stays after the run ends, so its
 * figures stay shown. Station signals drive the tiles, sounds and labels until finished calls
 * runEnded(). closeEvent() stops a running station and may put off the close until it has ended.
 */
#include "ProductionStation.h"

#include "MessageBox.h"
#include "StationSounds.h"
#include "TileGrid.h"
#include "station/Station.h"
#include "station/StationWords.h"
#include "station/TableWorkSource.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Used as the window title and as the title of every message box shown here.
const QString WindowTitle = QStringLiteral("Production Station");

// The figure starts at "0"; its font size is set later by scaleTotals(), and the accessible name
// tells screen readers which total it is.
QLabel* bigFigure(const char* name, const QString& accessible)
{
    auto* l = new QLabel(QStringLiteral("0"));
    l->setObjectName(QLatin1String(name));
    l->setAccessibleName(accessible);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// Hours are not wrapped and minutes and seconds are padded to two digits; e.g. 3725000 ms gives s
// = 3725, so 3725/3600 = 1, (3725/60)%60 = 2 and 3725%60 = 5, which is "1:02:05".
QString clockText(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

// What one run of the station has: its tiles and its totals.
struct ProductionStation::Run {
    StationSetup::Choice choice;
    std::unique_ptr<TableWorkSource> rows; // outlives the station that asks it
    // Declared after rows, so it is destroyed first, since members are destroyed in reverse order.
    std::unique_ptr<Station> station;
    // Set by runEnded(); the Run is kept after that, so the last totals and tiles stay in view
    // until the next beginRun() replaces it.
    bool finished = false;
};

ProductionStation::ProductionStation(StationSetup::Sources sources, int timeoutMs, QWidget* parent)
    : QWidget(parent)
    , m_sounds(new StationSounds(this))
    , m_timeoutMs(timeoutMs)
{
    setObjectName(QStringLiteral("ProductionStation"));
    setWindowTitle(WindowTitle);
    setWindowIcon(QIcon(QStringLiteral(":/icons/tq480vnx.svg")));
    m_setup = new StationSetup(std::move(sources));
    // buildRunPage() creates m_runPage, so it has to run before the page is added to the stack.
    buildRunPage();
    m_pages = new QStackedWidget;
    m_pages->addWidget(m_setup);
    m_pages->addWidget(m_runPage);

    m_mute = new QCheckBox(QStringLiteral("&Mute sounds"));
    m_mute->setObjectName(QStringLiteral("Mute"));
    // The box starts from the sounds' own muted state; each toggle writes back to it.
    m_mute->setChecked(m_sounds->isMuted());
    connect(m_mute, &QCheckBox::toggled, m_sounds, &StationSounds::setMuted);
    auto* fullScreen = new QLabel(QStringLiteral("F11: full screen"));
    // Kept apart so scaleTotals() gives these two a smaller font than the run page text.
    m_footer = { m_mute, fullScreen };
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_mute);
    bottom->addStretch(1);
    bottom->addWidget(fullScreen);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(bottom);

    connect(m_setup, &StationSetup::startRequested, this, &ProductionStation::start);
    // F11 wherever the focus is in the window, also on the set-up's text boxes.
    auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(f11, &QShortcut::activated, this, &ProductionStation::toggleFullScreen);
    // Ticks each second while a run goes, so elapsed time and rate move even when the station
    // emits nothing; beginRun() starts it and runEnded() stops it.
    m_clockTimer.setInterval(1000);
    connect(&m_clockTimer, &QTimer::timeout, this, &ProductionStation::updateTotals);
    resize(900, 640);
}

ProductionStation::~ProductionStation() = default;

void ProductionStation::buildRunPage()
{
    m_runPage = new QWidget;
    m_runPage->setObjectName(QStringLiteral("RunPage"));
    // The three big figures; the captioned() lambda puts a caption under each of them.
    m_good = bigFigure("GoodCount", QStringLiteral("Good units"));
    m_failed = bigFigure("FailedCount", QStringLiteral("Failed units"));
    m_target = bigFigure("TargetCount", QStringLiteral("Good units wanted"));
    m_elapsed = new QLabel;
    m_elapsed->setObjectName(QStringLiteral("Elapsed"));
    m_rate = new QLabel;
    m_rate->setObjectName(QStringLiteral("Rate"));
    m_heading = new QLabel;
    m_heading->setObjectName(QStringLiteral("RunHeading"));
    // The SHA-256 may be cut at the right on a narrow window; it never widens the window.
    m_heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("StationStatus"));
    m_status->setWordWrap(true);
    // With Ignored width a long status wraps inside the window instead of widening it.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_others = new QLabel;
    m_others->setObjectName(QStringLiteral("OtherCounts"));
    m_recordProblem = new QLabel;
    m_recordProblem->setObjectName(QStringLiteral("RecordProblem"));
    m_recordProblem->setWordWrap(true);
    // Shown only after a recordFailed signal, and hidden again at each new run.
    m_recordProblem->setStyleSheet(QStringLiteral("QLabel { color: white; background: #a82b00; padding: 4px; }"));
    m_recordProblem->hide();
    m_stop = new QPushButton(QStringLiteral("S&top"));
    m_stop->setObjectName(QStringLiteral("StopButton"));
    // Hidden while a run goes; runEnded() swaps it in for Stop.
    m_setupButton = new QPushButton(QStringLiteral("&New run\u2026"));
    m_setupButton->setObjectName(QStringLiteral("SetupButton"));
    m_setupButton->hide();

    // Each caption is kept in m_captions, so that scaleTotals() can size it with the other small
    // text.
    const auto captioned = [this](QLabel* figure, const QString& caption) {
        auto* box = new QVBoxLayout;
        auto* c = new QLabel(caption);
        m_captions << c;
        c->setAlignment(Qt::AlignCenter);
        c->setBuddy(figure);
        box->addWidget(figure);
        box->addWidget(c);
        return box;
    };
    auto* totals = new QHBoxLayout;
    // The figures take stretch 2 each and the column of times and buttons 1, so the numbers get
    // most of the width.
    totals->addLayout(captioned(m_good, QStringLiteral("good")), 2);
    totals->addLayout(captioned(m_failed, QStringLiteral("failed")), 2);
    totals->addLayout(captioned(m_target, QStringLiteral("target")), 2);
    auto* times = new QVBoxLayout;
    times->addWidget(m_elapsed);
    times->addWidget(m_rate);
    times->addWidget(m_others);
    times->addStretch(1);
    times->addWidget(m_stop);
    times->addWidget(m_setupButton);
    totals->addLayout(times, 1);

    m_grid = new TileGrid;
    auto* page = new QVBoxLayout(m_runPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(m_heading);
    page->addLayout(totals);
    page->addWidget(m_status);
    page->addWidget(m_recordProblem);
    page->addWidget(m_grid, 1);

    connect(m_stop, &QPushButton::clicked, this, &ProductionStation::stop);
    // The set-up is refreshed before it is shown again; the finished Run stays until the next
    // start replaces it.
    connect(m_setupButton, &QPushButton::clicked, this, [this] {
        m_setup->refresh();
        m_pages->setCurrentWidget(m_setup);
    });
}

// A tile's index is its cable's index, as beginRun() builds them in the order of the cables.
const QList<StationTile*>& ProductionStation::tiles() const
{
    return m_grid->tiles();
}

Station* ProductionStation::station() const
{
    // Null before the first run; after a run has ended it still returns that run's station.
    return m_run ? m_run->station.get() : nullptr;
}

bool ProductionStation::isRunning() const
{
    // False before any run and after runEnded().
    return m_run && !m_run->finished;
}

// While a run goes, gives the label of the cable on that port number, and empty otherwise or when
// no cable uses it; Program uses this as the main window's port guard.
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
    // A second start while a run goes does nothing.
    if (isRunning())
        return;
    // With unsaved edits, a No leaves everything as it was; a Yes sets m_startAfterSave and asks
    // for a save, and configurationSaved() resumes the start.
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
    const auto choice = m_setup->choice();
    // When the set-up gives no choice, nothing starts.
    if (!choice)
        return;
    // The choice is remembered before beginRun(), which may still refuse to start.
    m_setup->remember();
    beginRun(*choice);
}

void ProductionStation::configurationSaved()
{
    m_setup->refresh();
    // The flag is cleared in every case, so a later save made for some other reason never starts a
    // run; if the save still left changes, no start follows.
    if (std::exchange(m_startAfterSave, false) && !m_setup->chosenNeedsSave())
        start();
}

void ProductionStation::saveCancelled()
{
    // Cleared so that a later unrelated save does not start a run.
    m_startAfterSave = false;
}

void ProductionStation::updateTotals()
{
    // Before the first run there is nothing to show.
    if (!m_run)
        return;
    const Station::Totals t = m_run->station->totals();
    m_good->setText(QString::number(t.good));
    m_failed->setText(QString::number(t.failed));
    // A target of 0 or less is shown as a dash.
    m_target->setText(m_run->choice.target > 0 ? QString::number(m_run->choice.target) : QStringLiteral("\u2013"));
    // m_clock is invalid until the first run starts, so elapsed time counts as 0.
    const qint64 ms = m_clock.isValid() ? m_clock.elapsed() : 0;
    m_elapsed->setText(QStringLiteral("elapsed %1").arg(clockText(ms)));
    const int units = t.units;
    QString others;
    // Empty counts are left out; e.g. 2 interrupted and 1 power cycle give "2 interrupted, 1 needs
    // a power cycle".
    if (t.interrupted)
        others += QStringLiteral("%1 interrupted").arg(t.interrupted);
    if (t.powerCycle)
        others += (others.isEmpty() ? QString() : QStringLiteral(", "))
            + QStringLiteral("%1 %2 a power cycle").arg(t.powerCycle).arg(t.powerCycle == 1 ? "needs" : "need");
    m_others->setText(others);
    // The rate waits for 10 s of run time; e.g. 30 units after 600000 ms gives 30*3600000/600000 =
    // 180 units per hour.
    m_rate->setText(ms >= 10000 ? QStringLiteral("%1 units per hour").arg(qRound(units * 3600000.0 / ms))
                                : QStringLiteral("\u2013 units per hour"));
}

void ProductionStation::scaleTotals()
{
    // The totals grow with the window, as the tiles do.
    const int px = qBound(20, height() / 11, 160);
    for (QLabel* l : { m_good, m_failed, m_target }) {
        QFont f = l->font();
        f.setPixelSize(px);
        f.setBold(true);
        l->setFont(f);
    }
    QList<QWidget*> smaller { m_elapsed, m_rate, m_others, m_status, m_heading, m_recordProblem, m_stop,
        m_setupButton };
    for (QLabel* l : std::as_const(m_captions))
        smaller << l;
    // The footer uses a quarter of the figure size, between 12 and 32 px.
    for (QWidget* w : std::as_const(m_footer)) {
        QFont f = w->font();
        f.setPixelSize(qBound(12, px / 4, 32));
        w->setFont(f);
    }
    // The other labels and the buttons use a third of it, between 12 and 48 px.
    for (QWidget* l : std::as_const(smaller)) {
        QFont f = l->font();
        f.setPixelSize(qBound(12, px / 3, 48));
        l->setFont(f);
    }
}

void ProductionStation::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Run after the base handler, so height() is already the new height.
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
    // Escape only leaves full screen; any other key, or Escape in a normal window, goes on to the
    // base class.
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        showNormal();
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace {
// Maps each station state to a tile look; the return after the switch covers values outside the
// enum.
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
    return StationTile::Look::Waiting;
}
} // namespace

void ProductionStation::beginRun(const StationSetup::Choice& choice)
{
    // The station's options are built from the set-up's choice, with one cable entry per chosen
    // cable, in the same order.
    Station::Options o;
    for (const CableList::Cable& c : choice.cables)
        o.cables.append({ c.label, c.name, c.device });
    o.timeoutMs = m_timeoutMs;
    o.goodTarget = choice.target;
    o.lot = choice.lot;
    o.operatorName = choice.operatorName;
    // The station is built before the record is opened; if that fails it is dropped and any
    // earlier Run stays as it was.
    auto station = std::make_unique<Station>(o, UnitWork::fromConfig(choice.configName, choice.config));
    QString error;
    // The record's folder is made first; if that fails, openRecord() reports the error.
    QDir().mkpath(QFileInfo(choice.recordPath).absolutePath());
    if (!station->openRecord(choice.recordPath, &error)) {
        MessageBox::showDetailed(QStringLiteral("The station did not start: the record file cannot be written."),
            QStringLiteral("File: %1\nReason: %2").arg(QDir::toNativeSeparators(choice.recordPath), error),
            WindowTitle);
        return;
    }

    // With a table, each unit takes the next row not yet done good; the record tells which
    // rows an earlier run did, so that starting again goes on after them.
    std::unique_ptr<TableWorkSource> rows;
    if (choice.table) {
        // An empty result means the record could not be read, and no run starts.
        const auto done = TableWorkSource::doneInRecord(choice.recordPath, choice.configName, *choice.table, &error);
        if (!done) {
            MessageBox::showDetailed(
                QStringLiteral("The station did not start: the record file cannot be read."), error, WindowTitle);
            return;
        }
        rows = std::make_unique<TableWorkSource>(choice.configName, *choice.table, choice.rows, *done);
        // When the record shows every row already done, the operator is told and no run starts.
        if (rows->left().isEmpty()) {
            MessageBox::show(
                rows->doneText() + QStringLiteral(" by the record: nothing to do."), WindowTitle);
            return;
        }
        // The station only borrows the table; the Run owns it from here on.
        station->setWorkSource(rows.get());
    }

    // Only here is an earlier Run replaced, so every refusal above leaves the old run page intact.
    m_run = std::make_unique<Run>();
    m_run->choice = choice;
    m_run->rows = std::move(rows);
    m_run->station = std::move(station);
    Station* st = m_run->station.get();
    // Emitted before the tiles are built and before the station starts.
    Q_EMIT stationMade(st);

    QList<StationTile*> made;
    // One tile per cable, named by its label; the index into choice.cables matches the station's
    // cable index because the options were built in that order.
    for (int i = 0; i < st->cableCount(); ++i)
        made << new StationTile(choice.cables[i].label, QString());
    m_grid->setTiles(made);
    for (int i = 0; i < st->cableCount(); ++i)
        showCable(i);

    // A unit that needs a power cycle plays the Failed sound as well.
    connect(st, &Station::cableChanged, this, [this](int i, Station::Event event) {
        showCable(i);
        if (event == Station::Event::NeedsPowerCycle)
            m_sounds->play(StationSounds::Sound::Failed);
    });
    connect(st, &Station::progress, this, [this](int i, int acknowledged, int total, const QString& part) {
        // value() gives null for an index with no tile, and such signals are ignored.
        StationTile* tile = tiles().value(i);
        if (!tile)
            return;
        // e.g. 30 of 120 parts acknowledged sets the bar to 25; a total of 0 sets 0.
        tile->setProgress(total > 0 ? 100.0 * acknowledged / total : 0);
        // The unit's row stays in sight beside the part being sent.
        const QString caption = m_run ? m_run->station->cable(i).caption : QString();
        tile->setDetail(caption.isEmpty() ? part : caption + QStringLiteral("  ") + part);
    });
    connect(st, &Station::unitEnded, this, [this](const Station::UnitEnd& end) {
        // A good unit plays Good, an interrupted unit plays no sound, and any other end plays
        // Failed.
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
    // The first Stop waits for units under way; the label says a second Stop aborts them, and the
    // button becomes "Stop now".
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
    });
    // The Target sound marks that the batch reached its number of good units.
    connect(st, &Station::batchComplete, this, [this](int good) {
        m_sounds->play(StationSounds::Sound::Target);
        m_status->setText(QStringLiteral("%1: %2 good units").arg(StationWords::BatchComplete).arg(good));
    });
    connect(st, &Station::recordFailed, this, [this](const QString& which, const QString& why) {
        m_recordProblem->setText(QStringLiteral("The record did not take the line of %1: %2").arg(which, why));
        m_recordProblem->show();
    });
    // After the run is shown as ended, a close that closeEvent() put off goes ahead.
    connect(st, &Station::finished, this, [this](int) {
        runEnded();
        if (std::exchange(m_closeWhenEnded, false))
            close();
    });

    m_heading->setText(QStringLiteral("%1  \u2014  %2 bytes per unit  \u2014  SHA-256 %3")
                           .arg(choice.configName)
                           .arg(choice.bytesPerUnit)
                           .arg(choice.sha256));
    m_status->setText(QStringLiteral("record: %1").arg(QDir::toNativeSeparators(st->recordPath())));
    m_recordProblem->hide();
    m_stop->setText(QStringLiteral("S&top"));
    m_stop->show();
    m_setupButton->hide();
    m_pages->setCurrentWidget(m_runPage);
    // The clock and timer start before the station, so elapsed time counts from the start of the
    // run.
    m_clock.start();
    m_clockTimer.start();
    updateTotals();
    m_stop->setFocus(Qt::OtherFocusReason);
    // Started only after every connection is made, so none of its first signals is missed.
    st->start();
    Q_EMIT runningChanged(true);
}

void ProductionStation::showCable(int index)
{
    StationTile* tile = tiles().value(index);
    // Does nothing for an index with no tile or when there is no run.
    if (!tile || !m_run)
        return;
    const Station::CableStatus s = m_run->station->cable(index);
    const CableList::Cable& chosen = m_run->choice.cables[index];
    // The port text joins the port, its device if known, and the cable's socket in parentheses.
    QString port = s.port;
    if (!s.device.isEmpty())
        port += QStringLiteral("  ") + s.device;
    if (!chosen.socket.isEmpty())
        port += QStringLiteral("  (") + chosen.socket + QLatin1Char(')');
    tile->setPort(port);
    // The second count adds failed, interrupted and power-cycle units together.
    tile->setCounts(s.good, s.failed + s.interrupted + s.powerCycle);
    QString detail = s.text;
    // While programming, the tile shows the part being sent, with the row caption before it, and
    // the progress is redrawn.
    if (s.state == Station::State::Programming) {
        detail = s.part;
        if (!s.caption.isEmpty())
            detail = s.caption + QStringLiteral("  ") + detail;
        tile->setProgress(s.total > 0 ? 100.0 * s.acknowledged / s.total : 0);
    }
    tile->setState(lookOf(s.state), Station::stateWord(s.state), detail);
}

void ProductionStation::stop()
{
    if (!isRunning())
        return;
    // Each call goes to the station; by the stopping message, a second call aborts the units under
    // way.
    m_run->station->stop();
}

void ProductionStation::runEnded()
{
    // The Run is kept; the timer stops and totals and tiles take their final values.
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
    // Units the record did not take are named in the status.
    if (!st->unrecorded().isEmpty())
        text += QStringLiteral(". Not in the record: ") + st->unrecorded().join(QStringLiteral(", "));
    text += QStringLiteral(". Record: ") + QDir::toNativeSeparators(m_run->choice.recordPath);
    m_status->setText(text);
    m_stop->hide();
    m_setupButton->show();
    m_setupButton->setFocus(Qt::OtherFocusReason);
    Q_EMIT runningChanged(false);
}

void ProductionStation::closeEvent(QCloseEvent* event)
{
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
        m_run->station->stop();
        // The second stop only runs if the first did not already end the station.
        if (isRunning())
            m_run->station->stop();
        // With no unit under way the station ends inside stop(), and a close() asked for
        // while this close is still being handled would be lost: this close goes on.
        if (isRunning()) {
            event->ignore();
            return;
        }
        // Reached when the station ended inside stop(): the finished handler then asked for a
        // close that would be lost, so the flag is reset and this close goes on.
        m_closeWhenEnded = false;
    }
    // The set-up's choices are remembered on every close that is accepted.
    m_setup->remember();
    event->accept();
}
