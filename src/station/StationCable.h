#pragma once

#include "PortBinding.h"
#include "PortRunner.h"
#include "Station.h"

#include <QElapsedTimer>
#include <QTimer>

// One cable of the station: checks whether a unit is on it (the firmware check, with a
// wait for the answer of its own), programs a unit that answers once, and waits for
// silence before it is ready for the next one. Many run side by side in one thread.
class StationCable : public QObject {
    Q_OBJECT

public:
    StationCable(Station& station, int index, const Station::Cable& cable, const UnitWork& work);

    void start();
    // The record shows the cable's last unit not seen leaving: it is taken as still there.
    void resumeOnCable();
    // The work of the unit under way, or of the last one.
    const UnitWork& work() const { return m_work; }
    // No new unit: the check stops at once; a unit under way finishes (abortUnit: is
    // aborted and ends interrupted). stopped() follows once nothing runs.
    void stop(bool abortUnit);
    // Before start(): a unit may be on the cable from before; it needs a power cycle (text).
    void hold(const QString& text);
    // Checks now when the cable is only waiting for its next check (a unit that waited for
    // its work); nothing when a check or a unit is under way.
    void checkNow();

    const Station::CableStatus& status() const { return m_status; }
    bool isUnderWay() const { return m_status.state == Station::State::Programming; }
    bool isStopped() const { return m_stopped; }

    // Where the cable's name leads now: a device path as given; COMn by its PortBinding,
    // never another device than the one it first had.
    QString locate() const;

Q_SIGNALS:
    void changed(int index, Station::Event event);
    void stopped(int index);

private:
    void schedule();
    void check();
    void checkFinished(const DeviceEngine::Outcome& outcome);
    void silent(const QString& reason, bool unitGone);
    void answered(bool ready, const QString& answer);
    void runnerFinished(const PortResult& result);
    void set(Station::State state, const QString& text, Station::Event event = Station::Event::None);
    void finishStop();

    Station& m_station;
    int m_index;
    Station::Cable m_cable;
    mutable PortBinding m_binding;
    Station::CableStatus m_status;
    QString m_stateText; // the words of the state, without a passing reason (a port missing)
    UnitWork m_work; // the work of the unit under way
    PortRunner m_runner;
    // The checks have an engine of their own, waiting only the answer time: a cable without
    // a unit must not hold the check for the upload's long time-out.
    QtSerialControl m_checkPort;
    DeviceEngine m_checkEngine;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_nextCheckMs = -1;
    // The unit that ended is still on the cable: only silence makes the cable ready again.
    bool m_awaitingSilence = false;
    QString m_reason; // why the last check saw nothing (a port missing, busy), told once
    QString m_last; // the last unit's result in words
    bool m_stopping = false;
    bool m_stopped = false;
};
