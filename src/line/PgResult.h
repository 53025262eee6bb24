#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <libpq-fe.h>
#include <memory>

// One answer of the server, freed with it; every value as text.
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(PGresult* result)
        : m_result(result, &PQclear)
    {
    }

    bool ok() const
    {
        const ExecStatusType s = m_result ? PQresultStatus(m_result.get()) : PGRES_FATAL_ERROR;
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
    int rows() const { return m_result ? PQntuples(m_result.get()) : 0; }
    bool isNull(int row, int column) const { return PQgetisnull(m_result.get(), row, column); }
    QString text(int row, int column) const { return QString::fromUtf8(PQgetvalue(m_result.get(), row, column)); }
    QByteArray bytes(int row, int column) const { return QByteArray(PQgetvalue(m_result.get(), row, column)); }
    qint64 number(int row, int column) const { return text(row, column).toLongLong(); }
    // The server's words for a failed statement, or empty.
    QString error() const
    {
        // libpq words its errors over several lines; a station tells each on one.
        return m_result ? QString::fromUtf8(PQresultErrorMessage(m_result.get())).simplified() : QString();
    }
    // The SQLSTATE of a failed statement ("40001"), or empty.
    QByteArray state() const
    {
        const char* s = m_result ? PQresultErrorField(m_result.get(), PG_DIAG_SQLSTATE) : nullptr;
        return s ? QByteArray(s) : QByteArray();
    }

private:
    std::shared_ptr<PGresult> m_result;
};
