#pragma once

#include "LineStore.h"
#include "Station.h"
#include "StationWorkSource.h"
#include "model/DeviceConfig.h"

#include <QHash>
#include <QSet>
#include <QObject>
#include <QThread>
#include <map>

class LineWorker;

// A station's units each take a row of a job on the line database. A cable whose unit
// answers asks for a row; the row is taken on the worker's thread and the unit starts at
// the cable's next check. A unit's end, once in the local record, is committed with its row
// (done, or free again). While the database is away no unit starts; what waits is
// committed when it is back.
class LineWorkSource : public QObject, public StationWorkSource {
    Q_OBJECT

public:
    // config: the job's configuration, read from its bytes; labels: the cables' names.
    LineWorkSource(const QString& url, const LineStore::Job& job, const DeviceConfig& config, const QString& station,
        const QStringList& labels, QObject* parent = nullptr);
    ~LineWorkSource() override;

    void start();
    // Gives back the rows taken for units that never started, and commits what waits;
    // finished() follows (waiting: the ends left to the next start).
    void finish();

    bool hasWork(int cable) override;
    QString waitingText() const override;
    std::optional<UnitWork> next(int cable) override;
    void ended(int cable, const UnitWork& work, End end) override;
    QString doneText() const override;
    // The database has not answered since it was last lost (or never yet, once tried).
    bool isUnreachable() const { return m_started && !m_up; }

    // Connected to Station::unitEnded: the record line that goes with the unit's commit.
    void unitEnded(const Station::UnitEnd& end);

    // The unit's work for a row of the job: the row's values filled into the configuration.
    static std::optional<UnitWork> workFor(const LineStore::Job& job, const DeviceConfig& config,
        const QString& station, int row, const QJsonObject& values, const QString& unitId, QString* error);

Q_SIGNALS:
    // The job needs no more units (its target is made, or every row is done).
    void jobDone();
    // A row came for the unit waiting on cable: connected to Station::workReady.
    void workReady(int cable);
    void finished(int waiting);
    // Something to tell the operator: the database lost and back, a refused statement.
    void note(const QString& text);

private:
    void taken(int cable, const LineStore::Taken& taken);

    LineStore::Job m_job;
    DeviceConfig m_config;
    QString m_station;
    QStringList m_labels;
    QThread m_thread;
    LineWorker* m_worker = nullptr;
    std::map<int, LineStore::Taken> m_ready; // per cable, a row taken for its unit
    QHash<int, bool> m_asking;
    QSet<int> m_wanting; // cables whose units asked while the database was away
    QHash<QString, QJsonObject> m_lines; // per unit id, its record line
    bool m_up = false;
    bool m_started = false;
    bool m_waitForRow = false;
    bool m_done = false;
    bool m_finishing = false;
    int m_good = 0;
};
