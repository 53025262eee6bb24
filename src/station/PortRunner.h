#pragma once

#include "PortResult.h"
#include "device/DeviceEngine.h"
#include "device/QtSerialControl.h"

#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <memory>

// One port of a production upload: its own serial port and engine, the firmware check
// and the upload, and the retries that are safe. Many run side by side in one thread.
// It prints nothing: what happens is told through its signals.
class PortRunner : public QObject {
    Q_OBJECT

public:
    struct Settings {
        int timeoutMs = Protocol::DefaultTimeoutMs;
        int retries = 0;
        int retryPauseMs = 500;
    };

    // Where the port is at the moment of an open: the path to open (a link is followed by
    // the open), empty when no device has that name now.
    using Locator = std::function<QString()>;

    // device is the path to open; index is the port's place among the presenter's ports.
    PortRunner(int index, const QString& name, const QString& device, std::vector<UploadStep> plan,
        QStringList stepLabels, const Settings& settings, QObject* parent = nullptr);
    PortRunner(int index, const QString& name, Locator locator, std::vector<UploadStep> plan, QStringList stepLabels,
        const Settings& settings, QObject* parent = nullptr);

    void start();
    // Another unit on the same port: a fresh start once the last one is done.
    void restart();
    // Another unit that gets other bytes (a row of a table): a fresh start with this plan.
    void restart(std::vector<UploadStep> plan, QStringList stepLabels);
    // Ends the current attempt at once (the port is closed) with the result "interrupted".
    void interrupt();
    // The same, but a byte already sent is waited for first (at most the answer time-out):
    // the result is what the unit really holds, "ok" when that byte was the last.
    void interruptAfterAnswer();

    // Where step lies in words, from the labels of every step ("start", "options",
    // "string 3", ...): "the start byte", "string 3, byte 12", "string 3, delay (low byte)".
    static QString stepPlace(const QStringList& labels, int step);

    int index() const { return m_index; }
    bool isDone() const { return m_done; }
    const PortResult& result() const { return m_result; }

Q_SIGNALS:
    // device: what the port's name leads to now (a link followed).
    void attemptStarted(int index, int attempt, int attempts, const QString& device);
    // acknowledged of total answered bytes; label names the part being sent ("string 3").
    void progress(int index, int acknowledged, int total, const QString& label);
    // Every attempt, retried or final, for the production record.
    void attemptEnded(int index, const PortResult& result);
    void retrying(int index, const PortResult& failed, int nextAttempt, int attempts);
    // The final result, after the last attempt's attemptEnded().
    void finished(int index, const PortResult& result);
    void done(int index);

private:
    enum class Phase { Idle, FirmwareCheck, Upload, Pause };

    void attempt();
    void engineFinished(const DeviceEngine::Outcome& outcome);
    void portError(const PortError& error);
    void end(PortResult result);
    void finalize(const PortResult& result);
    static std::vector<int> partStarts(const QStringList& labels);

    int m_index;
    QString m_name;
    Locator m_locator;
    QString m_device; // where the current attempt opens
    std::vector<UploadStep> m_plan;
    QStringList m_labels;
    Settings m_settings;
    QtSerialControl m_port;
    DeviceEngine m_engine;
    QTimer m_pause;
    QElapsedTimer m_clock;
    Phase m_phase = Phase::Idle;
    int m_attempt = 0;
    bool m_done = false;
    PortResult m_result;
};
