#pragma once

#include "StationSetup.h"
#include "StationTile.h"
#include "station/Station.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QTimer>
#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class Station;
class StationSounds;
class TileGrid;

// File › Production Station: the station for operators who work from a screen. First its
// set-up (configuration or a job of the line database, cables, record, lot, operator,
// target), then one large tile per cable with the totals above them (and the line's beside
// them, for a job), readable from across the room. One window for the
// program's run; it may stay open beside the main window.
class ProductionStation : public QWidget {
    Q_OBJECT

public:
    explicit ProductionStation(StationSetup::Sources sources, int timeoutMs, QWidget* parent = nullptr);
    ~ProductionStation() override;

    StationSetup* setup() const { return m_setup; }
    StationSounds& sounds() { return *m_sounds; }
    const QList<StationTile*>& tiles() const;
    bool isRunning() const;
    // The station of the current or last run; null before the first Start.
    Station* station() const;
    // The label of the cable the running station holds on COMn, or an empty text.
    QString holder(int commPort) const;

    // The main window's configuration was saved: a Start that waited for it goes on.
    void configurationSaved();
    // The save window closed without saving: the Start that waited is dropped.
    void saveCancelled();

    // Start as the Start button does.
    void start();
    // Stop as the Stop button does: the first finishes the units under way, the second
    // (or the first when nothing runs) ends at once.
    void stop();

Q_SIGNALS:
    // The main window's unsaved edits are to be saved before the station starts.
    void saveRequested();
    void runningChanged(bool running);
    // A run's station is made and about to start, before the window connects to it: what
    // is connected here hears each of its signals before the tiles show it.
    void stationMade(Station* station);
    // The operator asks for the main window (the station may have been started alone).
    void mainWindowRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Run;
    struct LineOpening;
    void buildRunPage();
    // A job of the line database is read, and this station's rows in doubt settled, off the
    // window's thread; the run begins once that is through.
    void openLine(const StationSetup::Choice& choice);
    void lineOpened();
    void beginRun(const StationSetup::Choice& choice, const LineOpening* line = nullptr);
    // The station has ended; a line's run ends once what it owes the database is committed.
    void stationFinished();
    void showLineStatus(const QJsonObject& status);
    void showLineState();
    // Each row in doubt in the record settled by the operator (good, or to be programmed
    // again); false when the operator cancels the Start or the record refuses.
    bool settleDoubts(Station& station, const QString& file);
    void runEnded();
    // The tile of cable index shows what the station says of it now.
    void showCable(int index);
    void updateTotals();
    void scaleTotals();
    void toggleFullScreen();
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The header line in the room there is: whole words, the SHA-256 shortened.
    void fitHeading();
    // What the operator is to do with a tile's unit now.
    static QString actionFor(const Station::CableStatus& status);
    void showBanner(const QString& text);
    QString tableDoneText() const;
    void openRecordFolder();

    StationSetup* m_setup = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_runPage = nullptr;
    TileGrid* m_grid = nullptr;
    QLabel* m_good = nullptr;
    QLabel* m_failed = nullptr;
    QLabel* m_target = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_rate = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_others = nullptr;
    QLabel* m_interrupted = nullptr;
    QLabel* m_powerCycle = nullptr;
    QLabel* m_configName = nullptr; // the configuration's name, large
    QLabel* m_banner = nullptr; // the run's end in large type ("Table done: 40 of 40 rows")
    QLabel* m_fullScreenHint = nullptr;
    QPushButton* m_openRecord = nullptr;
    QString m_headingText; // the header line whole; the label shows what fits
    QList<QWidget*> m_footer; // the mute switch and the F11 hint
    QList<QLabel*> m_captions; // "good", "failed", "target" under the digits
    QLabel* m_targetCaption = nullptr;
    QWidget* m_interruptedBox = nullptr; // digit and caption, shown when not zero
    QWidget* m_powerCycleBox = nullptr;
    QWidget* m_lineBox = nullptr; // the line's totals, for a job
    QLabel* m_lineCaption = nullptr;
    QLabel* m_lineGood = nullptr;
    QLabel* m_lineFailed = nullptr;
    QLabel* m_lineLeft = nullptr;
    QLabel* m_lineInDoubt = nullptr;
    QLabel* m_lineNote = nullptr; // what the line's work source says last, or that it waits
    QLabel* m_recordProblem = nullptr;
    QLabel* m_recordFull = nullptr; // lines the record waits to take, in large type
    QPushButton* m_stop = nullptr;
    QPushButton* m_setupButton = nullptr;
    QCheckBox* m_mute = nullptr;
    StationSounds* m_sounds = nullptr;
    QTimer m_clockTimer;
    QElapsedTimer m_clock;
    std::unique_ptr<Run> m_run;
    QFutureWatcher<LineOpening>* m_opening = nullptr;
    std::optional<StationSetup::Choice> m_openingChoice;
    int m_timeoutMs;
    bool m_startAfterSave = false;
    bool m_closeWhenEnded = false;
};
