#pragma once

#include "PortResult.h"
#include "ProductionRecord.h"
#include "StationJournal.h"
#include "StationWorkSource.h"
#include "UnitWork.h"
#include "device/Protocol.h"
#include "platform/RecordLock.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

class StationCable;

// The production station: one configuration (or one table row per unit) programmed into
// unit after unit on every cable, each unit once, until it is stopped, a batch of good units
// is complete, or a number of units has started. It prints nothing and shows nothing: the
// command line and the production window present what its signals tell, in its words
// (StationWords).
class Station : public QObject {
    Q_OBJECT

public:
    enum class State {
        Waiting, // no unit on the cable, or none answering: the next one that answers is programmed
        Programming,
        Done, // the unit is programmed and still answers on its cable
        Failed, // stays shown until the next unit starts on the cable
        NeedsPowerCycle, // something answers the check, but not as a unit ready to be programmed
    };
    Q_ENUM(State)

    // What a change of a cable's state was, for the presenters' event lines.
    enum class Event {
        None, // the words changed without a unit coming or going (a port missing, busy, back)
        UnitPresent, // a unit answered and its upload starts
        UnitGone, // nothing answers any more: the cable is ready for the next unit
        NeedsPowerCycle, // something answered the check with other bytes
    };
    Q_ENUM(Event)

    struct Cable {
        QString label; // what the operator calls it ("Bay 1"); empty: none
        QString port; // as named: COM13 or /dev/ttyUSB0
        // The path to open; empty for COMn, whose device is looked up in the port map at
        // every open, so that a link that appears later claims the number.
        QString device;
    };

    struct Options {
        QList<Cable> cables;
        int pollMs = 500; // how often a cable without a unit is checked
        int answerMs = 300; // how long a check waits for its answer
        int timeoutMs = Protocol::DefaultTimeoutMs; // the upload's wait for each answer
        int maxUnits = 0; // units started in all; 0: no end
        int goodTarget = 0; // units done good in all; 0: no target
        QString lot;
        QString operatorName;
    };

    struct CableStatus {
        QString label;
        QString port;
        QString device; // the device actually opened last (a link followed), or the one to open
        State state = State::Waiting;
        // The words for the state: "waiting for a unit", "waiting: port busy: ...", the
        // failure's whole reason, what a unit needing a power cycle answered.
        QString text;
        QString caption; // the unit's work caption while it is under way
        int units = 0; // units ended on this cable
        int good = 0;
        int failed = 0;
        int interrupted = 0;
        int powerCycle = 0; // units found needing a power cycle
        int acknowledged = 0; // progress of the unit under way
        int total = 0;
        QString part; // the part of the stream being sent ("string 3")
    };

    struct Totals {
        int units = 0; // units ended (the last seq)
        int good = 0;
        int failed = 0;
        int interrupted = 0;
        int powerCycle = 0;
        int underWay = 0;
        int goodTarget = 0;
        int maxUnits = 0;
    };

    // One unit's end, numbered: unit on its cable, seq in the run.
    struct UnitEnd {
        int cable = -1;
        int unit = 0;
        int seq = 0;
        PortResult result;
        UnitWork work;
        // "unit", "seq", "label", "lot", "operator" and the work's record fields: what the
        // end event carries besides the result.
        QJsonObject fields;
        QJsonObject line; // the record line, as written (or as it would have been)
    };

    // work: what every unit gets unless a work source is set.
    Station(Options options, UnitWork work, QObject* parent = nullptr);
    ~Station() override;

    // Appended to, one line per unit as it ends (ProductionRecord), and the station's journal:
    // a "start" line before a unit's first byte, a "removal" line when a cable sees silence
    // after a unit. What an earlier run left is read first: a cable whose last unit was not
    // seen leaving starts as done (from before) and programs nothing until it sees silence.
    bool openRecord(const QString& path, QString* error);
    QString recordPath() const { return m_record.path(); }
    // The record held for this station alone (a run with a table): another station asking
    // for it is refused. False: error says who holds it (held set) or why it cannot be held.
    bool holdRecord(QString* error, bool* held = nullptr);
    // Asked for each unit's work instead of the fixed one; not owned; set before start().
    // Work in doubt in the record is held by it (never given out) until settled.
    void setWorkSource(StationWorkSource* source);
    // This run's id, in every record line it writes.
    QString run() const { return m_record.run(); }

    // The units an earlier run gave their work to and whose end is not in the record, not
    // yet settled: "start" lines (a table's "row" and "values", the cable's "label", "port").
    QList<StationJournal::Doubt> inDoubt() const { return m_doubts; }
    // A person says what became of inDoubt()[index]: done (good) or to be done again. The
    // record gets the unit's end line ("settled"), then the work source is told. Before start().
    bool settle(int index, bool done, QString* error);
    // The record's lines that the file has not taken yet, oldest first.
    QList<QJsonObject> waitingLines() const { return m_record.waitingLines(); }

    void start();
    // Before start(): the cable starts as needing a power cycle, with text as its words, and
    // takes no unit until silence says the one on it has left (a unit whose end no one knows).
    void holdCable(int cable, const QString& text);
    // The work source has nothing left although no cable asked (another station of a line
    // made the batch): as when next() gives nothing.
    void noMoreWork();
    // The work source has work for cable now (a row came from the line database): a unit
    // waiting on it for its work is checked at once rather than at the cable's next check.
    void workReady(int cable);

    // The two-step stop: the first call starts no new unit and lets the units under way
    // finish (stopping()); a second aborts them (aborting()) once the byte already sent is
    // answered, recorded as what the unit then holds (ok when it was the last byte, else
    // interrupted). Lines the record still refuses keep the station until a second call.
    // A station stopped so ends with exit code 130.
    void stop();

    const Options& options() const { return m_options; }
    const UnitWork& work() const { return m_work; }
    int cableCount() const { return int(m_cables.size()); }
    CableStatus cable(int index) const;
    Totals totals() const;
    bool isStopping() const { return m_stopping; }
    bool isFinished() const { return m_finished; }
    int exitCode() const { return m_exitCode; }
    QStringList unrecorded() const { return m_record.missing(); }
    double seconds() const;

    // The shortest time off the cable in which a swap is always seen: a unit taken off
    // for this long, and a new one put on right after, is programmed. From the check pace
    // after a unit and the answer wait.
    static int shortestSwapMs(int pollMs, int answerMs);
    // How often a cable whose unit has ended is checked: fast, so that a swap is seen.
    static int afterUnitPollMs(int pollMs);
    // A cable's label, the lot and the operator go into every record line: printable
    // text of at most MaxWordsLength characters, so that a record line stays one line.
    static constexpr int MaxWordsLength = 64;
    static bool fitsRecord(const QString& text);
    static QString stateWord(State state);
    // The JSON event of a change: "unit-present", "unit-removed", "needs-power-cycle"; null for None.
    static const char* eventName(Event event);

Q_SIGNALS:
    // The run begins: what goes to every unit (or the first unit's work with a source).
    void begun(const UnitWork& work);
    // A cable's state, words, device or counts changed; cable(index) holds them.
    void cableChanged(int cable, Station::Event event);
    void attemptStarted(int cable, int attempt, int attempts);
    void progress(int cable, int acknowledged, int total, const QString& part);
    // A unit ended (and its record line is written or told missing by recordFailed()).
    void unitEnded(const Station::UnitEnd& end);
    // which: "COM5 unit 3 (seq 7)"; error: why the file did not take the line.
    void recordFailed(const QString& which, const QString& error);
    void totalsChanged();
    // The first stop: underWay units finish; the second: they are aborted.
    void stopping(int underWay);
    void aborting(int underWay);
    // The batch target of good units is reached: no new unit starts.
    void batchComplete(int good);
    // The work source has nothing left, or all its work is done good and no unit is under
    // way (the station then ends at once): its words.
    void workDone(const QString& text);
    // The record refused a line: no new unit starts until it takes the waiting lines, tried
    // again every second. folder: where space is needed.
    void recordHeld(int waiting, const QString& folder, const QString& error);
    // The record took the lines that waited (written of them): units start again.
    void recordResumed(int written);
    // Every cable has stopped; the record is closed.
    void finished(int exitCode);

private:
    friend class StationCable;
    bool mayStart() const;
    bool hasWork(int cable) const { return !m_source || m_source->hasWork(cable); }
    QString waitingText() const { return m_source ? m_source->waitingText() : QString(); }
    std::optional<UnitWork> nextWork(int cable);
    void unitEnding(int cable, const PortResult& result, const UnitWork& work);
    // Before a unit's first byte: its "start" line is on the disk, or the unit does not start.
    bool unitStarting(int cable, const UnitWork& work);
    void unitLeft(int cable);
    void unitNeedsPowerCycle(int cable, const QString& answer, const QString& text);
    ProductionRecord::Line recordLine(int cable, const UnitWork& work) const;
    QString cableName(int cable) const;
    void appendLine(const QJsonObject& line, const QString& which);
    void recordRefused(const QString& error);
    void retryRecord();
    bool allStopped() const;
    void cableUnitEnded(int cable);
    void cableStopped(int cable);
    void stopCables();
    void workMayBeDone();
    void finish();

    Options m_options;
    UnitWork m_work;
    StationWorkSource* m_source = nullptr;
    std::vector<std::unique_ptr<StationCable>> m_cables;
    ProductionRecord m_record;
    RecordLock m_lock;
    QList<StationJournal::Doubt> m_doubts;
    QTimer m_retry;
    bool m_recordFull = false;
    int m_heldTold = -1; // the waiting lines last told, so that a retry every second says it once
    QElapsedTimer m_clock;
    int m_seq = 0;
    int m_good = 0;
    int m_stops = 0;
    bool m_stopping = false;
    bool m_workDone = false;
    bool m_batchComplete = false;
    bool m_finished = false;
    int m_exitCode = 0;
};

Q_DECLARE_METATYPE(Station::UnitEnd)
