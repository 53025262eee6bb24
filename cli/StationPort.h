#pragma once

#include "PortRunner.h"

#include <QElapsedTimer>
#include <QTimer>
#include <functional>

// One cable of the production station: waits for a unit (a firmware check at every
// poll), programs it once, and waits for it to be taken off before it arms again. A unit
// left on the cable is never programmed twice. Many run side by side in one thread.
class StationPort : public QObject {
    Q_OBJECT

public:
    enum class State { Waiting, Programming, Done, Failed };
    struct Settings {
        int pollMs = 500;
        int timeoutMs = Protocol::DefaultTimeoutMs;
        bool bell = false; // ring at each done and failed
    };

    // device is the path to open, a link followed at every open (it need not exist yet).
    StationPort(int index, const QString& name, const QString& device, std::vector<UploadStep> plan,
        QStringList stepLabels, const Settings& settings, OutputWriter& writer, QObject* parent = nullptr);

    void start();
    // Ends the station on this port: a unit being programmed is aborted and ends as
    // interrupted; stopped() follows once nothing runs.
    void stop();

    State state() const { return m_state; }
    bool isStopped() const { return m_stopped; }
    int okCount() const { return m_ok; }
    int failedCount() const { return m_failed; }
    int interruptedCount() const { return m_interrupted; }
    QString name() const { return m_name; }
    static QString stateName(State state);

    // Asked before a present unit is programmed; false keeps the port waiting.
    std::function<bool()> mayProgram;

Q_SIGNALS:
    // A unit's last result, before its end is told: the station numbers it and records it.
    void unitEnding(int index, const PortResult& result);
    void unitEnded(int index, const PortResult& result);
    void stopped(int index);

private:
    void schedulePoll();
    void poll();
    void pollFinished(const DeviceEngine::Outcome& outcome);
    // The check saw no unit (no answer, or the port could not be had: reason says why).
    // unitGone: the check shows the unit off its cable (no answer, the port missing or lost);
    // a busy or refused port shows nothing either way.
    void noUnit(const QString& reason, bool unitGone = true);
    // present: the unit answered as one ready to be programmed; otherwise reason says
    // what it answered instead.
    void unitAnswered(bool present, const QString& reason = QString());
    void runnerDone();
    void enter(State state, const char* event, const QString& line);
    void finishStop();
    void updateCounts();

    int m_index;
    QString m_name;
    Settings m_settings;
    OutputWriter& m_writer;
    PortRunner m_runner;
    // The polls have an engine of their own with a short wait: a cable without a unit
    // must not hold the poll for the upload's long time-out.
    QtSerialControl m_pollPort;
    DeviceEngine m_pollEngine;
    QTimer m_pollTimer;
    QElapsedTimer m_clock;
    qint64 m_nextPollMs = 0;
    State m_state = State::Waiting;
    QString m_reason; // why the last check saw no unit
    QString m_last; // the last unit's result
    int m_misses = 0;
    int m_ok = 0;
    int m_failed = 0;
    int m_interrupted = 0;
    bool m_stopping = false;
    bool m_stopped = false;
};
