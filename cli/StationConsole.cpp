/*
 * Presents a production station on the command line by turning the station's signals into calls on
 * one OutputWriter: cable states and counts, notes, progress, each unit's end and the totals line,
 * plus the terminal bell. The constructor registers every cable with the writer and connects the
 * station's signals, several to small lambdas and the rest to cableChanged, unitEnded and summary.
 * m_told keeps, per cable, the status text last told, so that cableChanged can tell a real change
 * from a redraw. summary writes the closing report and only then emits finished.
 */
#include "StationConsole.h"

#include "station/StationWords.h"

#include <QJsonArray>
#include <QJsonObject>

StationConsole::StationConsole(Station& station, OutputWriter& writer, bool bell, QObject* parent)
    : QObject(parent)
    , m_station(station)
    , m_writer(writer)
    , m_bell(bell)
{
    // Cable i becomes writer index i, and every later call passes the cable number as the writer's
    // index, so the two have to stay equal; m_told gets one empty entry per cable.
    for (int i = 0; i < station.cableCount(); ++i) {
        const Station::CableStatus s = station.cable(i);
        const int index = m_writer.addPort(s.port, s.device);
        m_writer.setLabel(index, s.label);
        m_told.push_back(QString());
    }
    QJsonObject run;
    // Lot and operator go into the run's fields only when given, so empty values add no key.
    if (!station.options().lot.isEmpty())
        run.insert(QStringLiteral("lot"), station.options().lot);
    if (!station.options().operatorName.isEmpty())
        run.insert(QStringLiteral("operator"), station.options().operatorName);
    m_writer.setRunFields(run);
    m_ringTimer.setSingleShot(true);
    // Each timeout rings once more through ring, which rearms the timer until m_rings reaches
    // zero.
    connect(&m_ringTimer, &QTimer::timeout, this, [this] { ring(m_rings, m_ringGapMs); });

    connect(&station, &Station::begun, this, [this](const UnitWork& work) {
        m_writer.begin(work.file, work.sha256, work.bytesPerUnit);
        // When work begins, every cable is shown and its text told once, and m_told starts from
        // that text so that an unchanged cableChanged afterwards is only a redraw.
        for (int i = 0; i < m_station.cableCount(); ++i) {
            showCable(i);
            m_told[size_t(i)] = m_station.cable(i).text;
            m_writer.stationEvent(i, nullptr, m_told[size_t(i)]);
        }
    });
    connect(&station, &Station::cableChanged, this, &StationConsole::cableChanged);
    connect(&station, &Station::attemptStarted, this, [this](int cable, int attempt, int attempts) {
        // The cable's device is read from the station and shown before the attempt is told.
        m_writer.setDevice(cable, m_station.cable(cable).device);
        m_writer.attemptStarted(cable, attempt, attempts);
    });
    connect(&station, &Station::progress, this, [this](int cable, int acknowledged, int total, const QString& part) {
        m_writer.progress(cable, acknowledged, total, part);
    });
    connect(&station, &Station::unitEnded, this, &StationConsole::unitEnded);
    connect(&station, &Station::recordFailed, this, [this](const QString& which, const QString& error) {
        m_writer.note(QStringLiteral("the production record %1 did not take the line of %2: %3")
                          .arg(m_station.recordPath(), which, error));
    });
    // The third argument is not used; the note names what waits and the folder to free.
    connect(&station, &Station::recordHeld, this, [this](int waiting, const QString& folder, const QString&) {
        m_writer.note(QStringLiteral("record full: %1; free space on %2").arg(linesWaiting(waiting), folder));
    });
    connect(&station, &Station::recordResumed, this, [this](int written) {
        m_writer.note(QStringLiteral("record written: %1 that waited; new units start again")
                          .arg(plural(written, QStringLiteral("line"), QStringLiteral("lines"))));
    });
    connect(&station, &Station::totalsChanged, this, [this] { m_writer.setTotal(totalLine(m_station.totals())); });
    connect(&station, &Station::stopping, this, [this](int underWay) {
        // With no unit under way nothing is said.
        if (underWay > 0)
            m_writer.note(QStringLiteral("stopping: %1 %2 under way; Ctrl+C again to abort %3")
                              .arg(underWay)
                              .arg(underWay == 1 ? QStringLiteral("unit") : QStringLiteral("units"),
                                  underWay == 1 ? QStringLiteral("it") : QStringLiteral("them")));
    });
    connect(&station, &Station::aborting, this, [this](int underWay) {
        m_writer.note(QStringLiteral("aborting %1 %2 under way").arg(underWay).arg(underWay == 1 ? "unit" : "units"));
    });
    connect(&station, &Station::batchComplete, this, [this](int good) {
        m_writer.note(QStringLiteral("%1: %2").arg(
            StationWords::BatchComplete, plural(good, QStringLiteral("good unit"), QStringLiteral("good units"))));
        if (m_bell)
            ring(5, 150);
    });
    connect(&station, &Station::workDone, this, [this](const QString& text) {
        if (!text.isEmpty())
            m_writer.note(text);
    });
    connect(&station, &Station::finished, this, &StationConsole::summary);
}

QString StationConsole::plural(int n, const QString& one, const QString& many)
{
    // Only exactly 1 takes the singular: 0 gives "0 units".
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}

QString StationConsole::linesWaiting(int waiting)
{
    // A unit's start line refused leaves nothing waiting: the unit itself waits.
    return waiting == 0
        ? QStringLiteral("the next unit waits")
        : QStringLiteral("%1 waiting").arg(plural(waiting, QStringLiteral("line"), QStringLiteral("lines")));
}

// At most one phrase names the failed or interrupted units, and the power-cycle phrase is joined
// to it with "and". Example: failed 2, interrupted 0, powerCycle 1 gives "Cycle power on the
// failed units and the unit that needed a power cycle before trying again."; all zero gives an
// empty string.
QString StationConsole::advice(int failed, int interrupted, int powerCycle)
{
    const auto units = [](int n) { return n == 1 ? QStringLiteral("unit") : QStringLiteral("units"); };
    QStringList which;
    if (failed && interrupted)
        which << QStringLiteral("the failed and interrupted units");
    else if (failed)
        which << QStringLiteral("the failed ") + units(failed);
    else if (interrupted)
        which << QStringLiteral("the interrupted ") + units(interrupted);
    if (powerCycle)
        which << (powerCycle == 1 ? QStringLiteral("the unit that needed a power cycle")
                                  : QStringLiteral("the units that needed a power cycle"));
    if (which.isEmpty())
        return {};
    return QStringLiteral("Cycle power on %1 before trying again.").arg(which.join(QStringLiteral(" and ")));
}

// With no good target the good count reads as ok; the interrupted and power-cycle parts appear
// only when nonzero, and the limit only when maxUnits is positive. Example: 3 units, 2 good, 1
// failed, 1 needing a power cycle, maxUnits 5, no target gives "total: 3 units, 2 ok, 1 failed, 1
// needs a power cycle (at most 5 units)".
QString StationConsole::totalLine(const Station::Totals& t)
{
    QString line = QStringLiteral("total: %1, ").arg(plural(t.units, QStringLiteral("unit"), QStringLiteral("units")));
    line += t.goodTarget > 0 ? QStringLiteral("%1 of %2 good").arg(t.good).arg(t.goodTarget)
                             : QStringLiteral("%1 ok").arg(t.good);
    line += QStringLiteral(", %1 failed").arg(t.failed);
    if (t.interrupted)
        line += QStringLiteral(", %1 interrupted").arg(t.interrupted);
    if (t.powerCycle)
        line += QStringLiteral(", %1 %2 a power cycle").arg(t.powerCycle).arg(t.powerCycle == 1 ? "needs" : "need");
    if (t.maxUnits > 0)
        line
            += QStringLiteral(" (at most %1)").arg(plural(t.maxUnits, QStringLiteral("unit"), QStringLiteral("units")));
    return line;
}

QString StationConsole::countsText(const Station::CableStatus& s)
{
    // Good and failed are padded to width 3 so the cables' columns line up, as in "ok   7 failed
    // 12"; the other counts follow, unpadded, only when nonzero.
    QString text = QStringLiteral("ok %1 failed %2").arg(s.good, 3).arg(s.failed, 3);
    if (s.interrupted)
        text += QStringLiteral(" interrupted %1").arg(s.interrupted);
    if (s.powerCycle)
        text += QStringLiteral(" power cycle %1").arg(s.powerCycle);
    return text;
}

void StationConsole::showCable(int cable)
{
    const Station::CableStatus s = m_station.cable(cable);
    m_writer.setState(cable, Station::stateWord(s.state));
    // The unit's own part of the work (a table's row) stays in sight while it is programmed.
    const bool captioned = s.state == Station::State::Programming && !s.caption.isEmpty();
    m_writer.setCounts(cable, captioned ? s.caption + QStringLiteral("  ") + countsText(s) : countsText(s));
}

void StationConsole::cableChanged(int cable, Station::Event event)
{
    const Station::CableStatus s = m_station.cable(cable);
    showCable(cable);
    m_writer.setDevice(cable, s.device);
    if (event == Station::Event::UnitGone && s.state == Station::State::Failed) {
        // The failure stays on the terminal until the next unit starts; a log and JSON are told.
        m_writer.stationEvent(cable, Station::eventName(event),
            StationWords::NoUnitAnswering + QStringLiteral(", ") + StationWords::ReadyForTheNext
                + QStringLiteral(" (last: failed)"),
            {}, false);
        return;
    }
    // A change with no event whose text matches what was last told is not logged again; setTotal
    // is called only so the writer redraws the device and counts set just above.
    if (event == Station::Event::None && s.text == m_told[size_t(cable)]) {
        m_writer.setTotal(totalLine(m_station.totals())); // redraws the changed device or counts
        return;
    }
    m_told[size_t(cable)] = s.text;
    // A needed power cycle rings three times, 200 ms apart, the same pattern as a unit that did
    // not end ok.
    if (event == Station::Event::NeedsPowerCycle && m_bell)
        ring(3, 200);
    // Only a unit arriving with a caption puts the caption both in the text and in a caption JSON
    // field.
    if (event == Station::Event::UnitPresent && !s.caption.isEmpty())
        m_writer.stationEvent(cable, Station::eventName(event), s.text + QStringLiteral(": ") + s.caption,
            { { QStringLiteral("caption"), s.caption } });
    else
        m_writer.stationEvent(cable, Station::eventName(event), s.text);
}

void StationConsole::unitEnded(const Station::UnitEnd& e)
{
    showCable(e.cable);
    // m_told takes the text after the end, so a following cableChanged with no event and the same
    // text only redraws.
    m_told[size_t(e.cable)] = m_station.cable(e.cable).text;
    // The end fields are set before finished so that they are in place when this unit's end is
    // told.
    m_writer.setEndFields(e.cable, e.fields);
    m_writer.finished(e.cable, e.result);
    if (m_bell)
        e.result.ok() ? ring(1, 0) : ring(3, 200);
}

void StationConsole::ring(int times, int gapMs)
{
    // Each call replaces the pending count and gap: ring(1, 0) during a three-ring chain sets
    // m_rings to 0 without restarting the timer, so its next timeout calls ring(0, 0) and the rest
    // of the chain is dropped.
    if (times <= 0)
        return;
    m_writer.bell();
    m_rings = times - 1;
    m_ringGapMs = gapMs;
    if (m_rings > 0)
        m_ringTimer.start(gapMs);
}

void StationConsole::signalled()
{
    // Each signal is passed on as a call to the station's stop, with nothing counted here.
    m_station.stop();
}

void StationConsole::summary(int exitCode)
{
    const Station::Totals t = m_station.totals();
    QJsonObject perPort;
    QStringList lines;
    // The per-port JSON is keyed by port name and has a label key only when the cable has a label;
    // the text line puts the label before the port, as in "Bay 1 COM13: 4 ok, 0 failed, 0
    // interrupted".
    for (int i = 0; i < m_station.cableCount(); ++i) {
        const Station::CableStatus s = m_station.cable(i);
        QJsonObject counts { { QStringLiteral("ok"), s.good }, { QStringLiteral("failed"), s.failed },
            { QStringLiteral("interrupted"), s.interrupted }, { QStringLiteral("needs_power_cycle"), s.powerCycle } };
        if (!s.label.isEmpty())
            counts.insert(QStringLiteral("label"), s.label);
        perPort.insert(s.port, counts);
        QString line = QStringLiteral("%1: %2 ok, %3 failed, %4 interrupted")
                           .arg(s.label.isEmpty() ? s.port : s.label + u' ' + s.port)
                           .arg(s.good)
                           .arg(s.failed)
                           .arg(s.interrupted);
        if (s.powerCycle)
            line += QStringLiteral(", %1 needed a power cycle").arg(s.powerCycle);
        lines << line;
    }
    const double seconds = m_station.seconds();
    const QString good = t.goodTarget > 0 ? QStringLiteral("%1 of %2 good").arg(t.good).arg(t.goodTarget)
                                          : QStringLiteral("%1 ok").arg(t.good);
    // The text shows seconds to one decimal; the JSON below rounds to milliseconds, 61.2349
    // becoming 61.235.
    QString text = QStringLiteral("%1 in %2 s: %3, %4 failed, %5 interrupted")
                       .arg(plural(t.units, QStringLiteral("unit"), QStringLiteral("units")))
                       .arg(seconds, 0, 'f', 1)
                       .arg(good)
                       .arg(t.failed)
                       .arg(t.interrupted);
    if (t.powerCycle)
        text += QStringLiteral(", %1 needed a power cycle").arg(t.powerCycle);
    text += QStringLiteral(" (exit %1)").arg(exitCode);
    // Upload's advice in its words, naming only what happened.
    if (const QString words = advice(t.failed, t.interrupted, t.powerCycle); !words.isEmpty())
        text += QStringLiteral(". ") + words;
    QJsonObject fields { { QStringLiteral("units"), t.units }, { QStringLiteral("ok"), t.good },
        { QStringLiteral("failed"), t.failed }, { QStringLiteral("interrupted"), t.interrupted },
        { QStringLiteral("needs_power_cycle"), t.powerCycle }, { QStringLiteral("ports"), perPort },
        { QStringLiteral("seconds"), qRound(seconds * 1000.0) / 1000.0 }, { QStringLiteral("exit"), exitCode } };
    // good_target appears only when a good target was set, matching the "of N good" wording.
    if (t.goodTarget > 0)
        fields.insert(QStringLiteral("good_target"), t.goodTarget);
    const QStringList missing = m_station.unrecorded();
    if (!missing.isEmpty()) {
        text += QStringLiteral("\nthe production record %1 lacks the lines of %2")
                    .arg(m_station.recordPath(), missing.join(QStringLiteral(", ")));
        fields.insert(QStringLiteral("record_missing"), QJsonArray::fromStringList(missing));
    }
    // Lines the record never took are not lost: they go to standard output, as the record
    // would have had them, for the operator to append by hand.
    const QList<QJsonObject> waiting = m_station.waitingLines();
    // The waiting lines are written before the summary event, so they come out ahead of it.
    for (const QJsonObject& line : waiting)
        m_writer.recordLine(line);
    if (!waiting.isEmpty()) {
        text += QStringLiteral("\n%1 the record did not take %2 on standard output")
                    .arg(plural(int(waiting.size()), QStringLiteral("line"), QStringLiteral("lines")),
                        waiting.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"));
        fields.insert(QStringLiteral("record_waiting"), int(waiting.size()));
    }
    m_writer.stationEvent(-1, "summary", lines.join(u'\n') + u'\n' + text, fields);
    // finished is emitted only after the summary has been written.
    Q_EMIT finished(exitCode);
}
