#pragma once

#include "PgResult.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The job store on PostgreSQL: jobs (a configuration and its rows, a serial counter, or a
// counter alone for a job whose units all get the same bytes; fixed once created), taking a row for a unit, committing
// the unit, giving a row back, and the rows in doubt. Every call waits for the server: the command line's job commands
// use it directly, a station only through LineWorker on a thread of its own. Every query takes its values as
// parameters.
class LineStore {
public:
    // The schema this program writes. An older one is brought up to it by job create, a
    // newer one is refused.
    static constexpr int SchemaVersion = 3;
    // A station that has not been heard for this long has its rows under way in doubt.
    static constexpr int SilentAfterSeconds = 10;

    explicit LineStore(QString url);
    ~LineStore();
    LineStore(const LineStore&) = delete;
    LineStore& operator=(const LineStore&) = delete;

    // The URL with any password taken out, as it may be shown.
    static QString redacted(const QString& url);

    bool connect(QString* error);
    bool isConnected() const;
    void disconnect();
    // Whether the last failure was the connection's (the server away), not the statement's.
    bool lostConnection() const;

    // Creates the schema when missing (create) and brings an older one up to this program's;
    // refuses a newer one. Without create, a missing or older schema is refused too.
    bool prepare(bool create, QString* error);
    // The version the database holds; 0 when it has none.
    std::optional<int> schemaVersion(QString* error);
    // Brings the schema up to version only (tests make older databases so).
    bool migrate(int version, QString* error);

    struct Job {
        qint64 id = 0;
        QString name;
        QString file; // the configuration's file name
        QByteArray config; // its bytes
        QString sha256; // of the bytes
        QStringList columns; // the columns the fields use, for a table job
        QString serialField; // for a serial job, with its start and width
        qint64 serialStart = 0;
        int serialWidth = 0;
        int goodTarget = 0; // 0: every row (a table), no end (a counter)
        QString lot;
        // Every unit gets the configuration as it is: no table, no serial; its rows are a counter.
        bool fixed = false;
        bool isSerial() const { return !serialField.isEmpty(); }
        // Rows made by a counter as units take them (a serial or a fixed job), not given at creation.
        bool isCounted() const { return isSerial() || fixed; }
        // "table", "serial" or "fixed".
        QString kind() const;
        // The value of the serial counter at row (from 1), zero-padded to the width.
        QString serialValue(int row) const;
    };
    // rows: per row, the values of the columns its fields use (a table job), or none (counted).
    std::optional<Job> createJob(const Job& job, const QList<QJsonObject>& rows, QString* error);
    std::optional<Job> job(const QString& name, QString* error);
    struct JobLine {
        QString name;
        QString file;
        QString created;
        int rows = 0;
        int done = 0;
        int goodTarget = 0;
    };
    std::optional<QList<JobLine>> jobs(QString* error);

    // A station's session for a job: a lock the server drops with the session, so that the
    // others see at once that a killed station's rows are in doubt, and that two stations
    // never work under one name.
    bool lockStation(qint64 job, const QString& station, bool* got, QString* error);
    bool heartbeat(qint64 job, const QString& station, QString* error);

    struct Taken {
        enum class Kind { Row, Wait, None };
        Kind kind = Kind::None;
        int row = 0;
        QJsonObject values;
        QString unitId;
    };
    // Takes the next free row for a unit about to start on cable, in one transaction. Wait:
    // none is free now but one may come back (a unit under way may fail, or the target may
    // still need it); None: the job is done.
    std::optional<Taken> take(const Job& job, const QString& station, int cable, const QString& label, QString* error);
    // The unit's end: its record line kept and, in the same transaction, its row done (good)
    // or free again. Committing the same unit twice changes nothing.
    bool commit(qint64 job, int row, const QString& unitId, bool good, const QJsonObject& line, QString* error);
    // A row taken for a unit that never started goes back.
    bool release(qint64 job, int row, const QString& unitId, QString* error);

    struct Held {
        int row = 0;
        QString unitId;
        int cable = -1;
    };
    // The rows a station has taken and not ended (after its crash: the rows it must settle).
    std::optional<QList<Held>> heldBy(qint64 job, const QString& station, QString* error);
    // A row in doubt settled by hand: done, or free to be given out again.
    bool resolve(qint64 job, int row, bool done, QString* error);

    // done: whether the job needs no more units (the target reached, or every row done).
    std::optional<bool> isDone(const Job& job, QString* error);
    // What job status prints: good, failed, rows, in_doubt, stations.
    std::optional<QJsonObject> status(const Job& job, QString* error);
    // The record lines of the job's units, in the order they were committed.
    std::optional<QList<QByteArray>> lines(qint64 job, QString* error);

private:
    PgResult exec(const char* sql, const QList<QByteArray>& params = {});
    bool run(const char* sql, const QList<QByteArray>& params, QString* error);
    bool fail(const PgResult& r, QString* error);
    bool transaction(const std::function<bool(QString*)>& body, QString* error);

    QString m_url;
    PGconn* m_conn = nullptr;
    bool m_lost = false;
};
Q_DECLARE_METATYPE(LineStore::Taken)
