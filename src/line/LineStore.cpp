/*
 * Keeps the line's jobs, rows and units in PostgreSQL through one libpq connection per LineStore.
 * connect opens it with short timeouts; exec sends each statement with text parameters and marks
 * the store lost when the connection has dropped; run, fail and transaction turn a result into a
 * bool and an error text. prepare and migrate bring the schema up step by step under an advisory
 * lock. take, commit and release move a row from free to taken, then to done or back to free, each
 * in a transaction. heldBy, resolve, isDone, status and lines read or settle what stations have
 * left.
 */
#include "LineStore.h"

#include <QJsonDocument>
#include <QUuid>
#include <functional>

namespace {

// Decimal text of a number, the form libpq takes for a text parameter: 42 gives "42".
QByteArray num(qint64 n)
{
    return QByteArray::number(n);
}

// Never null: a null parameter is SQL NULL, which only an absent value may be.
QByteArray utf8(const QString& s)
{
    // exec sends a null array as a null pointer, that is SQL NULL, so when toUtf8 gives a null
    // array it is swapped for an empty one and a NOT NULL text column gets ''.
    const QByteArray b = s.toUtf8();
    return b.isNull() ? QByteArray("") : b;
}

// JSON text with no whitespace, for a json or jsonb parameter or column.
QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The schema, one statement per entry; step k brings version k-1 to k. Statements carry no
// values, only names, so they need no parameters.
const QList<QList<const char*>>& steps()
{
    // Built once, on the first call. migrate reads entry v-1 for version v, so the list must hold
    // at least SchemaVersion entries, and a new entry goes with a higher SchemaVersion.
    static const QList<QList<const char*>> all {
        {
            "CREATE TABLE tq_job (id bigserial PRIMARY KEY, name text NOT NULL UNIQUE, file text NOT NULL, "
            "config bytea NOT NULL, sha256 text NOT NULL, columns jsonb NOT NULL, serial_field text, "
            "serial_start bigint, serial_width integer, good_target integer NOT NULL DEFAULT 0, "
            "lot text NOT NULL DEFAULT '', created timestamptz NOT NULL DEFAULT now())",
            // A job is fixed once created: the stations trust its bytes and rows.
            "CREATE FUNCTION tq_job_fixed() RETURNS trigger LANGUAGE plpgsql AS "
            "$$BEGIN RAISE EXCEPTION 'a job is fixed once created'; END$$",
            "CREATE TRIGGER tq_job_fixed BEFORE UPDATE ON tq_job FOR EACH ROW EXECUTE FUNCTION tq_job_fixed()",
            "CREATE TABLE tq_row (job bigint NOT NULL REFERENCES tq_job(id) ON DELETE CASCADE, row integer NOT NULL, "
            "\"values\" jsonb NOT NULL, state text NOT NULL DEFAULT 'free' CHECK (state IN ('free', 'taken', 'done')), "
            "station text, cable integer, label text, unit_id text, taken timestamptz, PRIMARY KEY (job, row))",
            "CREATE INDEX tq_row_free ON tq_row (job, row) WHERE state = 'free'",
            // line is json, not jsonb: the record line is kept as the station wrote it.
            "CREATE TABLE tq_unit (job bigint NOT NULL REFERENCES tq_job(id) ON DELETE CASCADE, unit_id text NOT NULL, "
            "row integer, station text NOT NULL, result text NOT NULL, line json NOT NULL, "
            "at timestamptz NOT NULL DEFAULT now(), seq bigserial, PRIMARY KEY (job, unit_id))",
            "CREATE TABLE tq_counter (job bigint PRIMARY KEY REFERENCES tq_job(id) ON DELETE CASCADE, "
            "next_row integer NOT NULL)",
        },
        {
            "CREATE TABLE tq_station (job bigint NOT NULL REFERENCES tq_job(id) ON DELETE CASCADE, name text NOT NULL, "
            "seen timestamptz NOT NULL DEFAULT now(), PRIMARY KEY (job, name))",
        },
        {
            // A job whose units all get the same bytes, counted as a serial job is. Jobs made
            // before are tables or serials: false, with no update of a fixed job.
            "ALTER TABLE tq_job ADD COLUMN fixed boolean NOT NULL DEFAULT false",
        },
    };
    return all;
}

// The order here is the order jobFrom reads by index, 0 to 11. config comes out as hex text and
// columns as JSON text, because exec asks for text results.
constexpr const char* JobColumns = "id, name, file, encode(config, 'hex'), sha256, columns::text, serial_field, "
                                   "serial_start, serial_width, good_target, lot, fixed";

// Reads only the first row, so the caller must have checked that there is one. The serial start
// and width are read only when serial_field is not null; createJob writes all three as null
// together for a job that is not serial.
LineStore::Job jobFrom(const PgResult& r)
{
    LineStore::Job j;
    j.id = r.number(0, 0);
    j.name = r.text(0, 1);
    j.file = r.text(0, 2);
    j.config = QByteArray::fromHex(r.bytes(0, 3));
    j.sha256 = r.text(0, 4);
    // A column value that is not a JSON array parses to an empty array, which gives an empty
    // column list.
    for (const QJsonValue& v : QJsonDocument::fromJson(r.bytes(0, 5)).array())
        j.columns << v.toString();
    if (!r.isNull(0, 6)) {
        j.serialField = r.text(0, 6);
        j.serialStart = r.number(0, 7);
        j.serialWidth = int(r.number(0, 8));
    }
    j.goodTarget = int(r.number(0, 9));
    j.lot = r.text(0, 10);
    // A boolean comes back in text form as "t" or "f".
    j.fixed = r.text(0, 11) == QLatin1String("t");
    return j;
}

} // namespace

// Only keeps the URL: nothing touches the network until connect.
LineStore::LineStore(QString url)
    : m_url(std::move(url))
{
}

LineStore::~LineStore()
{
    disconnect();
}

// PQconninfoParse reads a key=value string or a URI alike. Each option with a non-empty value,
// except the password, is printed as key=value, joined by spaces, in libpq's own option order. A
// URL with user u, password p, host h and database d shows as its user, host and dbname entries
// only. When the string cannot be parsed, a fixed text is returned, so the input itself never
// reaches an error.
QString LineStore::redacted(const QString& url)
{
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.toUtf8().constData(), &message);
    if (!options) {
        PQfreemem(message);
        return QStringLiteral("(a connection string that cannot be read)");
    }
    QStringList parts;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && *o->val && qstrcmp(o->keyword, "password") != 0)
            parts << QStringLiteral("%1=%2").arg(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
    PQconninfoFree(options);
    return parts.join(u' ');
}

bool LineStore::connect(QString* error)
{
    // Closes any earlier connection first, so that calling connect again opens a new one without
    // leaking the old.
    disconnect();
    // A server that does not answer is noticed within seconds, not after the system's
    // minutes: the station waits and retries rather than hanging on a dead connection.
    const char* keys[] = { "dbname", "connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count",
        "application_name", nullptr };
    // The values array points into this array, so it must live until PQconnectdbParams returns.
    const QByteArray url = m_url.toUtf8();
    const char* values[] = { url.constData(), "5", "5", "2", "2", "tq480vnx", nullptr };
    // The last argument lets libpq expand the URL given as dbname into its parts; the keys after
    // it are applied later and so take precedence over the same keys in the URL.
    m_conn = PQconnectdbParams(keys, values, 1);
    if (PQstatus(m_conn) == CONNECTION_OK) {
        m_lost = false;
        return true;
    }
    // The error message belongs to the failed connection object, so it is read here, before
    // disconnect frees that object.
    m_lost = true;
    *error = QStringLiteral("cannot reach the line database (%1): %2")
                 .arg(redacted(m_url), QString::fromUtf8(PQerrorMessage(m_conn)).simplified());
    disconnect();
    return false;
}

bool LineStore::isConnected() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

void LineStore::disconnect()
{
    // Nulling the pointer makes a second call harmless and lets exec see that there is no
    // connection.
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
}

bool LineStore::lostConnection() const
{
    // Set by a failed connect, by exec with no connection, or by a failed statement on a broken
    // connection. Only a successful connect clears it.
    return m_lost;
}

// Without a connection no statement is sent, and the store counts as lost, so fail words the error
// as the connection's.
PgResult LineStore::exec(const char* sql, const QList<QByteArray>& params)
{
    if (!m_conn) {
        m_lost = true;
        return PgResult();
    }
    std::vector<const char*> values;
    for (const QByteArray& p : params)
        values.push_back(p.isNull() ? nullptr : p.constData());
    // No parameter types are given, so the server infers them from the statement; hence casts such
    // as $5::jsonb. Parameters and results are all in text format.
    PgResult r(PQexecParams(m_conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    // A statement that fails on a healthy connection leaves m_lost as it was.
    if (!r.ok() && PQstatus(m_conn) != CONNECTION_OK)
        m_lost = true;
    return r;
}

// Returns false in every case, so callers can write return fail(r, e) or r.ok() || fail(r, e).
bool LineStore::fail(const PgResult& r, QString* error)
{
    if (m_lost || !m_conn)
        *error
            = QStringLiteral("lost the line database (%1): %2")
                  .arg(redacted(m_url),
                      m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).simplified() : QStringLiteral("not connected"));
    else
        *error = r.error();
    return false;
}

bool LineStore::run(const char* sql, const QList<QByteArray>& params, QString* error)
{
    const PgResult r = exec(sql, params);
    return r.ok() || fail(r, error);
}

bool LineStore::transaction(const std::function<bool(QString*)>& body, QString* error)
{
    // If BEGIN fails, nothing more is sent.
    if (!run("BEGIN", {}, error))
        return false;
    if (body(error) && run("COMMIT", {}, error))
        return true;
    // The error from the body or from COMMIT stays as written: the ROLLBACK's result is not read,
    // and it is skipped when the connection is gone.
    if (!m_lost)
        exec("ROLLBACK");
    return false;
}

std::optional<int> LineStore::schemaVersion(QString* error)
{
    // to_regclass gives null for a missing table, so a database without tq_schema reads as version
    // 0 and tq_schema is never queried.
    const PgResult t = exec("SELECT to_regclass('tq_schema') IS NOT NULL");
    if (!t.ok()) {
        fail(t, error);
        return std::nullopt;
    }
    if (t.text(0, 0) != QLatin1String("t"))
        return 0;
    const PgResult v = exec("SELECT max(version) FROM tq_schema");
    if (!v.ok()) {
        fail(v, error);
        return std::nullopt;
    }
    // max over an empty table is null, which also counts as 0.
    return v.isNull(0, 0) ? 0 : int(v.number(0, 0));
}

bool LineStore::migrate(int version, QString* error)
{
    // Everything runs in one transaction. A failing step undoes the earlier steps and the version
    // record, and the transaction lock is released at commit or rollback. A second program waits
    // on the lock, then reads the new version and finds nothing left to run.
    return transaction(
        [&](QString* e) {
            // One program at a time brings the schema up.
            if (!run("SELECT pg_advisory_xact_lock(7248001)", {}, e)
                || !run("CREATE TABLE IF NOT EXISTS tq_schema (version integer NOT NULL)", {}, e))
                return false;
            const auto have = schemaVersion(e);
            if (!have)
                return false;
            // With version 1 held and version 3 asked for, the steps for 2 and 3 run in order. A
            // version at or below the one held runs nothing and writes nothing, so the schema is
            // never taken down.
            for (int v = *have + 1; v <= version; ++v)
                for (const char* sql : steps()[v - 1])
                    if (!run(sql, {}, e))
                        return false;
            if (version > *have)
                return run("DELETE FROM tq_schema", {}, e)
                    && run("INSERT INTO tq_schema VALUES ($1)", { num(version) }, e);
            return true;
        },
        error);
}

bool LineStore::prepare(bool create, QString* error)
{
    // Example: version 2 held, with SchemaVersion 3. With create it migrates to 3; without create
    // it is refused as older. Version 0 without create is refused as holding no jobs.
    const auto have = schemaVersion(error);
    if (!have)
        return false;
    if (*have > SchemaVersion) {
        *error = QStringLiteral("the line database holds schema version %1, newer than this program's %2: use the "
                                "tq480vnx-cli that made it, or a newer one")
                     .arg(*have)
                     .arg(SchemaVersion);
        return false;
    }
    if (*have == SchemaVersion)
        return true;
    if (!create) {
        *error = *have == 0 ? QStringLiteral("the line database holds no jobs yet: make one with job create")
                            : QStringLiteral("the line database holds schema version %1, older than this program's "
                                             "%2: job create brings it up to date")
                                  .arg(*have)
                                  .arg(SchemaVersion);
        return false;
    }
    return migrate(SchemaVersion, error);
}

QString LineStore::Job::kind() const
{
    // Serial is tested first, so a job with a serial field reads as serial even if fixed is set.
    return isSerial() ? QStringLiteral("serial") : fixed ? QStringLiteral("fixed") : QStringLiteral("table");
}

QString LineStore::Job::serialValue(int row) const
{
    // Row 1 gives serialStart. With start 1000 and width 6, row 3 gives 1002, padded to "001002".
    // The width is a minimum, so a longer value is not cut.
    return QStringLiteral("%1").arg(serialStart + row - 1, serialWidth, 10, QLatin1Char('0'));
}

std::optional<LineStore::Job> LineStore::createJob(const Job& job, const QList<QJsonObject>& rows, QString* error)
{
    std::optional<Job> made;
    const bool ok = transaction(
        [&](QString* e) {
            // The name is checked inside the transaction to give a plain error. Two programs
            // creating the same name at once still meet the UNIQUE constraint, and the later
            // INSERT fails with the server's error.
            const PgResult there = exec("SELECT 1 FROM tq_job WHERE name = $1", { utf8(job.name) });
            if (!there.ok())
                return fail(there, e);
            if (there.rows() > 0) {
                *e = QStringLiteral("a job named \"%1\" is there already; a job is fixed once created").arg(job.name);
                return false;
            }
            // For a job that is not serial, the three serial columns are sent as NULL. fixed is
            // stored as true only when the job is not serial, and the returned job gets the same
            // rule.
            const PgResult r
                = exec("INSERT INTO tq_job (name, file, config, sha256, columns, serial_field, "
                       "serial_start, serial_width, good_target, lot, fixed) "
                       "VALUES ($1, $2, decode($3, 'hex'), $4, $5::jsonb, $6, $7, $8, $9, $10, $11) RETURNING id",
                    { utf8(job.name), utf8(job.file), job.config.toHex(), utf8(job.sha256),
                        QJsonDocument(QJsonArray::fromStringList(job.columns)).toJson(QJsonDocument::Compact),
                        job.isSerial() ? utf8(job.serialField) : QByteArray(),
                        job.isSerial() ? num(job.serialStart) : QByteArray(),
                        job.isSerial() ? num(job.serialWidth) : QByteArray(), num(job.goodTarget), utf8(job.lot),
                        QByteArray(job.fixed && !job.isSerial() ? "true" : "false") });
            if (!r.ok())
                return fail(r, e);
            Job j = job;
            j.id = r.number(0, 0);
            j.fixed = job.fixed && !job.isSerial();
            // A counted job starts with no rows and a counter at 1; take makes its rows. A table
            // job gets its rows now, numbered from 1 in list order by WITH ORDINALITY. An empty
            // list leaves a table job with no rows, which isDone then reports as done.
            if (j.isCounted()) {
                if (!run("INSERT INTO tq_counter (job, next_row) VALUES ($1, 1)", { num(j.id) }, e))
                    return false;
            } else {
                QJsonArray all;
                for (const QJsonObject& o : rows)
                    all << o;
                // One statement for every row: a big table is not a round trip per row.
                if (!run("INSERT INTO tq_row (job, row, \"values\") SELECT $1, n, v "
                         "FROM jsonb_array_elements($2::jsonb) WITH ORDINALITY AS a(v, n)",
                        { num(j.id), QJsonDocument(all).toJson(QJsonDocument::Compact) }, e))
                    return false;
            }
            // made is set only when the body succeeds, and carries the id the server gave.
            made = j;
            return true;
        },
        error);
    return ok ? made : std::nullopt;
}

std::optional<LineStore::Job> LineStore::job(const QString& name, QString* error)
{
    const PgResult r = exec(
        QByteArray("SELECT ").append(JobColumns).append(" FROM tq_job WHERE name = $1").constData(), { utf8(name) });
    if (!r.ok()) {
        fail(r, error);
        return std::nullopt;
    }
    if (r.rows() == 0) {
        *error = QStringLiteral("the line database has no job named \"%1\"").arg(name);
        return std::nullopt;
    }
    return jobFrom(r);
}

std::optional<QList<LineStore::JobLine>> LineStore::jobs(QString* error)
{
    // rows counts the tq_row entries, which for a counted job are only the rows taken so far.
    // created is formatted in UTC, and ordering by id lists jobs in the order they were made.
    const PgResult r = exec("SELECT j.name, j.file, to_char(j.created AT TIME ZONE 'UTC', "
                            "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), "
                            "(SELECT count(*) FROM tq_row r WHERE r.job = j.id), "
                            "(SELECT count(*) FROM tq_row r WHERE r.job = j.id AND r.state = 'done'), j.good_target "
                            "FROM tq_job j ORDER BY j.id");
    if (!r.ok()) {
        fail(r, error);
        return std::nullopt;
    }
    QList<JobLine> out;
    for (int i = 0; i < r.rows(); ++i)
        out << JobLine { r.text(i, 0), r.text(i, 1), r.text(i, 2), int(r.number(i, 3)), int(r.number(i, 4)),
            int(r.number(i, 5)) };
    return out;
}

bool LineStore::lockStation(qint64 job, const QString& station, bool* got, QString* error)
{
    // A session-level lock on two int4 keys: the job id and a hash of the station name. It is held
    // until the session ends, so got is false while another session holds the same pair. status
    // finds this lock in pg_locks by the same two keys. got is written only when the query
    // succeeds.
    const PgResult r = exec("SELECT pg_try_advisory_lock($1::integer, hashtext($2))", { num(job), utf8(station) });
    if (!r.ok())
        return fail(r, error);
    *got = r.text(0, 0) == QLatin1String("t");
    return true;
}

bool LineStore::heartbeat(qint64 job, const QString& station, QString* error)
{
    // Inserts or refreshes the station's last-seen time. status treats a station silent for more
    // than SilentAfterSeconds as in doubt.
    return run("INSERT INTO tq_station (job, name, seen) VALUES ($1, $2, now()) "
               "ON CONFLICT (job, name) DO UPDATE SET seen = now()",
        { num(job), utf8(station) }, error);
}

std::optional<LineStore::Taken> LineStore::take(
    const Job& job, const QString& station, int cable, const QString& label, QString* error)
{
    Taken t;
    const QByteArray id = num(job.id);
    // A new id for each take. commit and release match on it, so a unit that ended late cannot end
    // a row that has since been taken again.
    const QByteArray unitId = utf8(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const bool ok = transaction(
        [&](QString* e) {
            // With a target or a counter, takes are one at a time, so that two stations never
            // both start the last unit the target needs; otherwise SKIP LOCKED lets them pass.
            if ((job.goodTarget > 0 || job.isCounted())
                && !run("SELECT pg_advisory_xact_lock(0, $1::integer)", { id }, e))
                return false;
            const PgResult c = exec("SELECT count(*) FILTER (WHERE state = 'done'), "
                                    "count(*) FILTER (WHERE state = 'taken'), count(*) FILTER (WHERE state = 'free') "
                                    "FROM tq_row WHERE job = $1",
                { id });
            if (!c.ok())
                return fail(c, e);
            const qint64 done = c.number(0, 0);
            const qint64 taken = c.number(0, 1);
            const qint64 free = c.number(0, 2);
            // With a target of 10: 10 done gives None; 8 done and 2 taken gives Wait, since a
            // taken unit may still fail and free its row.
            if (job.goodTarget > 0 && done >= job.goodTarget) {
                t.kind = Taken::Kind::None;
                return true;
            }
            if (job.goodTarget > 0 && done + taken >= job.goodTarget) {
                t.kind = Taken::Kind::Wait;
                return true;
            }
            // Takes the lowest free row. SKIP LOCKED passes over rows another transaction has
            // locked, so two stations never get the same row. For a counted job, a row freed by a
            // failed unit is taken here again, with its stored values, before the counter moves.
            const PgResult r = exec("UPDATE tq_row SET state = 'taken', station = $2, cable = $3, label = $4, "
                                    "unit_id = $5, taken = now() WHERE job = $1 AND row = (SELECT row FROM tq_row "
                                    "WHERE job = $1 AND state = 'free' ORDER BY row LIMIT 1 FOR UPDATE SKIP LOCKED) "
                                    "RETURNING row, \"values\"::text",
                { id, utf8(station), num(cable), utf8(label), unitId });
            if (!r.ok())
                return fail(r, e);
            if (r.rows() == 1) {
                t.kind = Taken::Kind::Row;
                t.row = int(r.number(0, 0));
                t.values = QJsonDocument::fromJson(r.bytes(0, 1)).object();
                t.unitId = QString::fromUtf8(unitId);
                return true;
            }
            if (job.isCounted()) {
                // With next_row at 5 the unit gets row 5 and the counter becomes 6, so each row
                // number is handed out once.
                const PgResult n = exec(
                    "UPDATE tq_counter SET next_row = next_row + 1 WHERE job = $1 RETURNING next_row - 1", { id });
                if (!n.ok())
                    return fail(n, e);
                t.kind = Taken::Kind::Row;
                t.row = int(n.number(0, 0));
                // A fixed job's rows hold no values: every unit gets the same bytes.
                if (job.isSerial())
                    t.values = QJsonObject { { job.serialField, job.serialValue(t.row) } };
                t.unitId = QString::fromUtf8(unitId);
                return run("INSERT INTO tq_row (job, row, \"values\", state, station, cable, label, unit_id, taken) "
                           "VALUES ($1, $2, $3::jsonb, 'taken', $4, $5, $6, $7, now())",
                    { id, num(t.row), compact(t.values), utf8(station), num(cable), utf8(label), unitId }, e);
            }
            // A row under way, or one another station is taking, may still come back.
            t.kind = taken + free > 0 ? Taken::Kind::Wait : Taken::Kind::None;
            return true;
        },
        error);
    // The Taken is returned only when the transaction committed.
    return ok ? std::optional<Taken>(t) : std::nullopt;
}

bool LineStore::commit(qint64 job, int row, const QString& unitId, bool good, const QJsonObject& line, QString* error)
{
    return transaction(
        [&](QString* e) {
            // A unit already recorded is not inserted twice, and its row is no longer taken under
            // its id, so a second commit updates nothing and still returns true. A station or
            // result missing from the line is stored as ''.
            return run("INSERT INTO tq_unit (job, unit_id, row, station, result, line) "
                       "VALUES ($1, $2, $3, $4, $5, $6::json) ON CONFLICT (job, unit_id) DO NOTHING",
                       { num(job), utf8(unitId), num(row), utf8(line.value(QStringLiteral("station")).toString()),
                           utf8(line.value(QStringLiteral("result")).toString()), compact(line) },
                       e)
                && (good ? run("UPDATE tq_row SET state = 'done', taken = NULL "
                               "WHERE job = $1 AND row = $2 AND unit_id = $3 AND state = 'taken'",
                        { num(job), num(row), utf8(unitId) }, e)
                         : release(job, row, unitId, e));
        },
        error);
}

bool LineStore::release(qint64 job, int row, const QString& unitId, QString* error)
{
    // Matches the unit id and the taken state, so releasing a row twice, or one that another unit
    // has since taken, changes nothing and still returns true.
    return run("UPDATE tq_row SET state = 'free', station = NULL, cable = NULL, label = NULL, unit_id = NULL, "
               "taken = NULL WHERE job = $1 AND row = $2 AND unit_id = $3 AND state = 'taken'",
        { num(job), num(row), utf8(unitId) }, error);
}

std::optional<QList<LineStore::Held>> LineStore::heldBy(qint64 job, const QString& station, QString* error)
{
    const PgResult r
        = exec("SELECT row, unit_id, cable FROM tq_row WHERE job = $1 AND station = $2 AND state = 'taken' "
               "ORDER BY row",
            { num(job), utf8(station) });
    if (!r.ok()) {
        fail(r, error);
        return std::nullopt;
    }
    QList<Held> out;
    for (int i = 0; i < r.rows(); ++i)
        out << Held { int(r.number(i, 0)), r.text(i, 1), r.isNull(i, 2) ? -1 : int(r.number(i, 2)) };
    return out;
}

bool LineStore::resolve(qint64 job, int row, bool done, QString* error)
{
    // Unlike release, there is no unit id test: it settles whichever unit holds the row. done
    // keeps the station, cable, label and unit id; free clears them.
    const PgResult r = exec(done ? "UPDATE tq_row SET state = 'done', taken = NULL "
                                   "WHERE job = $1 AND row = $2 AND state = 'taken' RETURNING row"
                                 : "UPDATE tq_row SET state = 'free', station = NULL, cable = NULL, label = NULL, "
                                   "unit_id = NULL, taken = NULL WHERE job = $1 AND row = $2 AND state = 'taken' "
                                   "RETURNING row",
        { num(job), num(row) });
    if (!r.ok())
        return fail(r, error);
    if (r.rows() == 1)
        return true;
    // Nothing was updated, so a second query tells why. Row 7 already done gives "row 7 is done,
    // not under way or in doubt".
    const PgResult s = exec("SELECT state FROM tq_row WHERE job = $1 AND row = $2", { num(job), num(row) });
    if (!s.ok())
        return fail(s, error);
    *error = s.rows() == 0
        ? QStringLiteral("the job has no row %1").arg(row)
        : QStringLiteral("row %1 is %2, not under way or in doubt: nothing to resolve").arg(row).arg(s.text(0, 0));
    return false;
}

std::optional<bool> LineStore::isDone(const Job& job, QString* error)
{
    const PgResult r = exec("SELECT count(*) FILTER (WHERE state = 'done'), count(*) FILTER (WHERE state <> 'done') "
                            "FROM tq_row WHERE job = $1",
        { num(job.id) });
    if (!r.ok()) {
        fail(r, error);
        return std::nullopt;
    }
    const qint64 done = r.number(0, 0);
    // With a target, only done rows against it count. Without one, a counted job is never done,
    // and a table job is done when no row is left undone.
    if (job.goodTarget > 0)
        return done >= job.goodTarget;
    return !job.isCounted() && r.number(0, 1) == 0;
}

std::optional<QJsonObject> LineStore::status(const Job& job, QString* error)
{
    const QByteArray id = num(job.id);
    // All four queries are sent before any is checked; the first that failed, in this order, gives
    // the error.
    const PgResult c
        = exec("SELECT count(*), count(*) FILTER (WHERE state = 'done') FROM tq_row WHERE job = $1", { id });
    const PgResult u
        = exec("SELECT count(*) FILTER (WHERE result <> 'ok'), count(*) FILTER (WHERE at > now() - interval '1 hour') "
               "FROM tq_unit WHERE job = $1",
            { id });
    // A row is in doubt when its station has stopped answering: its session (and the lock
    // it held) is gone, or it has not been heard for a while.
    const PgResult t = exec(
        "SELECT r.row, r.station, r.cable, r.label, to_char(r.taken AT TIME ZONE 'UTC', "
        "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), (s.seen IS NOT NULL AND s.seen > now() - make_interval(secs => $2) "
        "AND EXISTS (SELECT 1 FROM pg_locks l WHERE l.locktype = 'advisory' AND l.granted AND l.classid = r.job::oid "
        "AND l.objid = hashtext(r.station)::oid AND l.objsubid = 2)) "
        "FROM tq_row r LEFT JOIN tq_station s ON s.job = r.job AND s.name = r.station "
        "WHERE r.job = $1 AND r.state = 'taken' ORDER BY r.row",
        { id, num(SilentAfterSeconds) });
    const PgResult s = exec("SELECT u.station, coalesce(u.line->>'label', ''), coalesce(u.line->>'port', ''), "
                            "count(*) FILTER (WHERE u.result = 'ok'), count(*) FILTER (WHERE u.result <> 'ok'), "
                            "count(*) FILTER (WHERE u.at > now() - interval '1 hour') "
                            "FROM tq_unit u WHERE u.job = $1 GROUP BY 1, 2, 3 ORDER BY 1, 3",
        { id });
    for (const PgResult* r : { &c, &u, &t, &s })
        if (!r->ok()) {
            fail(*r, error);
            return std::nullopt;
        }
    // For a counted job the total is the target, 0 when it has none; for a table job it is the
    // number of rows. Serial with target 100 and 40 done gives left 60; left never goes below 0.
    const int total = job.isCounted() ? job.goodTarget : int(c.number(0, 0));
    const int done = int(c.number(0, 1));
    QJsonArray inDoubt;
    QJsonArray underWay;
    for (int i = 0; i < t.rows(); ++i) {
        const QJsonObject o { { QStringLiteral("row"), int(t.number(i, 0)) },
            { QStringLiteral("station"), t.text(i, 1) },
            { QStringLiteral("cable"), t.text(i, 3).isEmpty() ? QJsonValue(int(t.number(i, 2)) + 1) : t.text(i, 3) },
            { QStringLiteral("since"), t.text(i, 4) } };
        (t.text(i, 5) == QLatin1String("t") ? underWay : inDoubt) << o;
    }
    QJsonArray cables;
    // One entry per station, label and port found in the record lines, ordered by station, then by
    // port text.
    for (int i = 0; i < s.rows(); ++i)
        cables << QJsonObject { { QStringLiteral("station"), s.text(i, 0) }, { QStringLiteral("label"), s.text(i, 1) },
            { QStringLiteral("port"), s.text(i, 2) }, { QStringLiteral("good"), int(s.number(i, 3)) },
            { QStringLiteral("failed"), int(s.number(i, 4)) },
            { QStringLiteral("units_per_hour"), int(s.number(i, 5)) } };
    // failed counts recorded units whose result is not ok; units_per_hour counts units recorded in
    // the last hour.
    return QJsonObject { { QStringLiteral("v"), 1 }, { QStringLiteral("job"), job.name },
        { QStringLiteral("kind"), job.kind() }, { QStringLiteral("good"), done },
        { QStringLiteral("failed"), int(u.number(0, 0)) }, { QStringLiteral("target"), job.goodTarget },
        { QStringLiteral("rows"),
            QJsonObject { { QStringLiteral("total"), total }, { QStringLiteral("done"), done },
                { QStringLiteral("left"), qMax(0, total - done) } } },
        { QStringLiteral("in_doubt"), inDoubt }, { QStringLiteral("under_way"), underWay },
        { QStringLiteral("cables"), cables }, { QStringLiteral("units_per_hour"), int(u.number(0, 1)) } };
}

std::optional<QList<QByteArray>> LineStore::lines(qint64 job, QString* error)
{
    // seq is a bigserial, so ordering by it gives commit order, and the json type keeps each line
    // as its text was stored.
    const PgResult r = exec("SELECT line::text FROM tq_unit WHERE job = $1 ORDER BY seq", { num(job) });
    if (!r.ok()) {
        fail(r, error);
        return std::nullopt;
    }
    QList<QByteArray> out;
    for (int i = 0; i < r.rows(); ++i)
        out << r.bytes(i, 0);
    return out;
}
