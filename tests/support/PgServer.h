#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// A private PostgreSQL in a temporary folder, reached only on a socket in that folder, and
// removed with it. PostgreSQL refuses to run as root: as root (CI), the folder is given to
// "nobody" and initdb and the server run as that user.
class PgServer {
public:
    static constexpr const char* Bin = "/usr/lib/postgresql/15/bin/";

    // durable: fsync on, as a real server runs (the benchmark); the tests need not wait for disks.
    explicit PgServer(bool durable = false)
        : m_durable(durable)
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return;
        }
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody) {
                m_error = QStringLiteral("no user \"nobody\" to run the server as");
                return;
            }
            // nobody must reach the folder (its socket, its data) through every folder above it.
            for (QDir up = QFileInfo(m_dir.path()).dir(); !up.isRoot(); up.cdUp()) {
                struct stat st;
                if (::stat(qPrintable(up.path()), &st) != 0 || !(st.st_mode & S_IXOTH)) {
                    m_error = QStringLiteral("the server runs as nobody, who cannot enter %1: set TMPDIR to a "
                                             "folder everyone may enter, such as /tmp")
                                  .arg(up.path());
                    return;
                }
            }
            m_uid = nobody->pw_uid;
            m_gid = nobody->pw_gid;
            if (::chown(qPrintable(m_dir.path()), m_uid, m_gid) != 0) {
                m_error = QStringLiteral("cannot give %1 to nobody").arg(m_dir.path());
                return;
            }
        }
        if (!runAs(QStringLiteral("initdb"),
                { "-D", data(), "-U", "tq", "--auth=trust", "-E", "UTF8", "--no-sync", "--no-instructions" }))
            return;
        start();
    }
    ~PgServer() { stop(); }
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    bool isRunning() const { return m_running; }
    QString error() const { return m_error; }
    QString folder() const { return m_dir.path(); }

    // The server on its socket only; fsync is off unless durable, as nothing here outlives the test.
    bool start()
    {
        m_running = runAs(QStringLiteral("pg_ctl"),
            { "-D", data(), "-l", m_dir.filePath("server.log"), "-w", "-t", "30", "-o",
                QStringLiteral("-k %1 -c listen_addresses= -p 5432 -c fsync=%2 -c max_connections=60")
                    .arg(folder(), m_durable ? "on" : "off"),
                "start" });
        return m_running;
    }
    bool stop()
    {
        if (!m_running)
            return true;
        m_running = !runAs(QStringLiteral("pg_ctl"), { "-D", data(), "-m", "fast", "-w", "stop" });
        return !m_running;
    }

    // A connection string to a database of the server (made fresh with newDatabase()).
    QString url(const QString& database = QStringLiteral("postgres")) const
    {
        return QStringLiteral("host=%1 port=5432 user=tq dbname=%2").arg(folder(), database);
    }
    // A new empty database, so that each test case starts from nothing.
    QString newDatabase()
    {
        const QString name = QStringLiteral("t%1").arg(++m_databases);
        return sql(QStringLiteral("CREATE DATABASE %1").arg(name)) ? url(name) : QString();
    }
    bool sql(const QString& statement, const QString& database = QStringLiteral("postgres"))
    {
        PGconn* c = PQconnectdb(url(database).toUtf8().constData());
        PGresult* r = PQexec(c, statement.toUtf8().constData());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!ok)
            m_error = QString::fromUtf8(PQerrorMessage(c));
        PQclear(r);
        PQfinish(c);
        return ok;
    }
    QString log() const
    {
        QFile f(m_dir.filePath("server.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QString data() const { return m_dir.filePath(QStringLiteral("data")); }
    bool runAs(const QString& tool, const QStringList& args)
    {
        QProcess p;
        p.setWorkingDirectory(folder());
        p.setProcessChannelMode(QProcess::MergedChannels);
        const QString program = QString::fromLatin1(Bin) + tool;
        if (m_uid)
            p.start(QStringLiteral("setpriv"),
                QStringList { QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_gid),
                    "--clear-groups", "--", program }
                    + args);
        else
            p.start(program, args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_error = QStringLiteral("%1: %2").arg(tool, QString::fromLocal8Bit(p.readAll()));
            return false;
        }
        return true;
    }

    QTemporaryDir m_dir { QDir::tempPath() + QStringLiteral("/tqpg-XXXXXX") };
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_durable = false;
    bool m_running = false;
    int m_databases = 0;
    QString m_error;
};
