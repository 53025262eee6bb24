#pragma once

#include "PortResult.h"
#include "device/DeviceEngine.h"
#include "device/QtSerialControl.h"

#include <QElapsedTimer>
#include <QTimer>
#include <memory>

class OutputWriter;

// One port of a production upload: its own serial port and engine, the firmware check
// and the upload, and the retries that are safe. Many run side by side in one thread.
class PortRunner : public QObject {
    Q_OBJECT

public:
    struct Settings {
        int timeoutMs = Protocol::DefaultTimeoutMs;
        int retries = 0;
        int retryPauseMs = 500;
    };

    // device is the path to open; index is the port's place in the writer.
    PortRunner(int index, const QString& name, const QString& device, std::vector<UploadStep> plan, QStringList stepLabels,
        const Settings& settings, OutputWriter& writer, QObject* parent = nullptr);

    void start();
    // Another unit on the same port: a fresh start once the last one is done.
    void restart();
    // Ends the current attempt at once (the port is closed) with the result "interrupted".
    void interrupt();

    // Where step lies in words, from the labels of every step ("start", "options",
    // "string 3", ...): "the start byte", "string 3, byte 12", "string 3, delay (low byte)".
    static QString stepPlace(const QStringList& labels, int step);

    int index() const { return m_index; }
    bool isDone() const { return m_done; }
    const PortResult& result() const { return m_result; }

Q_SIGNALS:
    // Every attempt, retried or final, for the production record.
    void attemptEnded(int index, const PortResult& result);
    void done(int index);

private:
    enum class Phase { Idle, FirmwareCheck, Upload, Pause };

    void attempt();
    void engineFinished(const DeviceEngine::Outcome& outcome);
    void portError(const PortError& error);
    void end(PortResult result);
    void finalize(const PortResult& result);

    int m_index;
    QString m_name;
    QString m_device;
    std::vector<UploadStep> m_plan;
    QStringList m_labels;
    Settings m_settings;
    OutputWriter& m_writer;
    QtSerialControl m_port;
    DeviceEngine m_engine;
    QTimer m_pause;
    QElapsedTimer m_clock;
    Phase m_phase = Phase::Idle;
    int m_attempt = 0;
    bool m_done = false;
    PortResult m_result;
};
