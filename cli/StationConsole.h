#pragma once

#include "OutputWriter.h"
#include "station/Station.h"

#include <QObject>
#include <QTimer>

// The production station on the command line: what the station's signals tell, through the
// one writer (terminal lines, plain lines or JSON), the bell, and the summary.
class StationConsole : public QObject {
    Q_OBJECT

public:
    StationConsole(Station& station, OutputWriter& writer, bool bell, QObject* parent = nullptr);

    // Ctrl+C, SIGTERM, SIGHUP: the first lets the units under way finish, a second aborts them.
    void signalled();

    // "total: 29 units, 27 of 40 good, 2 failed": the line below the cables.
    static QString totalLine(const Station::Totals& totals);
    // A cable's counts as the terminal shows them after its state.
    static QString countsText(const Station::CableStatus& status);
    // "1 unit", "3 units".
    static QString plural(int n, const QString& one, const QString& many);
    // What a summary advises for units that did not end good: "Cycle power on the failed
    // and interrupted units and the unit that needed a power cycle before trying again."
    static QString advice(int failed, int interrupted, int powerCycle);
    // "3 lines waiting".
    static QString linesWaiting(int waiting);

Q_SIGNALS:
    void finished(int exitCode);

private:
    void cableChanged(int cable, Station::Event event);
    void unitEnded(const Station::UnitEnd& end);
    void showCable(int cable);
    void summary(int exitCode);
    void ring(int times, int gapMs);

    Station& m_station;
    OutputWriter& m_writer;
    bool m_bell;
    std::vector<QString> m_told; // the words last printed per cable
    int m_rings = 0;
    int m_ringGapMs = 0;
    QTimer m_ringTimer;
};
