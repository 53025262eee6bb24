#pragma once

#include "OutputWriter.h"
#include "config/RecordWriter.h"
#include "StationPort.h"
#include "UploadSession.h"

#include <QElapsedTimer>
#include <memory>
#include <vector>

// The production station: one configuration, programmed into unit after unit on every
// cable until it is interrupted (or a number of units is reached). Each unit that ends is
// numbered per port and for the run, and gets its line in the production record.
class Station : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString configName;
        DeviceConfig config;
        QList<UploadSession::Target> targets;
        StationPort::Settings settings;
        int maxUnits = 0; // 0: no end
    };

    Station(Options options, OutputWriter& writer, QObject* parent = nullptr);

    // The record file is appended to, one line per unit with its numbers.
    bool openRecord(const QString& path, QString* error);
    void start();
    // Ctrl+C, SIGTERM, SIGHUP: a unit being programmed is aborted and ends as interrupted.
    void interrupt();

    bool isFinished() const { return m_finished; }
    int exitCode() const { return m_exitCode; }

Q_SIGNALS:
    void finished(int exitCode);

private:
    void unitEnding(int index, const PortResult& result);
    void unitEnded(int index, const PortResult& result);
    void portStopped(int index);
    void stop();
    void updateTotal();
    // The production record's line for one unit; a line the record cannot take is told
    // at once and makes the exit code RecordIncomplete.
    void record(int index, const PortResult& result, int unit, int seq);

    Options m_options;
    OutputWriter& m_writer;
    QString m_sha256;
    std::vector<std::unique_ptr<StationPort>> m_ports;
    std::vector<int> m_units; // units ended per port
    int m_seq = 0;
    RecordWriter m_record;
    QStringList m_unrecorded; // "COM5 unit 3 (seq 7)" for every line the record could not take
    QElapsedTimer m_clock;
    bool m_stopping = false;
    bool m_finished = false;
    int m_exitCode = 0;
};
