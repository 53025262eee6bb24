#pragma once

#include "OutputWriter.h"
#include "model/DeviceConfig.h"
#include "station/PortRunner.h"
#include "station/ProductionRecord.h"
#include "station/UnitWork.h"

#include <QElapsedTimer>
#include <memory>
#include <vector>

// One configuration uploaded to many ports at once: a runner per port, the production
// record of every attempt, the summary and the exit code.
class UploadSession : public QObject {
    Q_OBJECT

public:
    struct Target {
        QString name; // as the user named it: COM14 or /dev/ttyUSB0
        QString device; // the path to open, a link followed at every open; empty when no device has that number
    };
    // What one unit gets when units differ (fields filled from a table): its own
    // configuration, and what its record line and end event add ("row", "values").
    struct Unit {
        DeviceConfig config;
        QJsonObject recordFields;
    };
    struct Options {
        QString configName; // the file name that goes into the record
        DeviceConfig config;
        QList<Target> targets;
        QList<Unit> units; // one per target, or empty: every target gets config
        int bytesPerUnit = 0; // with a table, its longest unit's; 0: the longest of the units sent
        PortRunner::Settings settings;
        bool failFast = false;
    };

    UploadSession(Options options, OutputWriter& writer, QObject* parent = nullptr);

    // The record file is appended to, one JSON object per unit and attempt. A line that
    // cannot be written leaves the file as it was and makes the exit code RecordIncomplete.
    bool openRecord(const QString& path, QString* error);

    void start();
    // Ctrl+C: every port is closed at once, the summary follows, exit code 130.
    void interrupt();

    bool isFinished() const { return m_finished; }
    int exitCode() const { return m_exitCode; }
    QList<PortResult> results() const;

    // What the upload is sending at each step of the plan: "start", "options", "string 3".
    static QStringList stepLabels(const DeviceConfig& config) { return UnitWork::labelsOf(config); }
    // The hex SHA-256 of the byte stream a complete upload sends.
    static QString streamSha256(const DeviceConfig& config) { return UnitWork::streamSha256(config); }

Q_SIGNALS:
    void finished(int exitCode);

private:
    void attemptEnded(int index, const PortResult& result);
    void portDone(int index);

    Options m_options;
    OutputWriter& m_writer;
    QString m_sha256;
    QStringList m_unitSha256; // of each unit's own stream, when units differ
    std::vector<std::unique_ptr<PortRunner>> m_runners;
    ProductionRecord m_record;
    QElapsedTimer m_clock;
    bool m_interrupted = false;
    bool m_stopping = false;
    bool m_finished = false;
    int m_exitCode = 0;
};
