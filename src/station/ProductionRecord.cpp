/*
 * Builds the lines of a production record and appends them through a RecordWriter, each tagged
 * with a random run id made once per object. append() keeps lines in the order they happened:
 * while holding, lines the file refuses wait in memory until retry() writes them oldest first.
 * When not holding, only a refused line's name is kept. missing() reports both kinds.
 */
#include "ProductionRecord.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSysInfo>

ProductionRecord::ProductionRecord()
    : m_run(newRun())
{
}

QString ProductionRecord::newRun()
{
    // From the system's random source: two stations started in the same millisecond on two
    // computers writing to one share still differ.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString run;
    for (quint32 w : words)
        run += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return run;
}

QJsonObject ProductionRecord::line(const PortResult& result, const Line& l) const
{
    QJsonObject o = result.recordLine(l.port, l.file, l.sha256);
    o.insert(QStringLiteral("run"), m_run);
    if (!l.label.isEmpty())
        o.insert(QStringLiteral("label"), l.label);
    if (!l.lot.isEmpty())
        o.insert(QStringLiteral("lot"), l.lot);
    if (!l.operatorName.isEmpty())
        o.insert(QStringLiteral("operator"), l.operatorName);
    // extra goes in last, so a key it shares with a field above replaces that field.
    for (auto it = l.extra.begin(); it != l.extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

QJsonObject ProductionRecord::eventLine(const QString& kind, const Line& l) const
{
    QJsonObject o {
        { QStringLiteral("v"), JsonSchemaVersion },
        { QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) },
        { QStringLiteral("host"), QSysInfo::machineHostName() },
        { QStringLiteral("run"), m_run },
        { QStringLiteral("kind"), kind },
        { QStringLiteral("port"), l.port },
        { QStringLiteral("file"), l.file },
        { QStringLiteral("sha256"), l.sha256 },
        { QStringLiteral("version"), QStringLiteral(TQ_VERSION) },
    };
    if (!l.label.isEmpty())
        o.insert(QStringLiteral("label"), l.label);
    if (!l.lot.isEmpty())
        o.insert(QStringLiteral("lot"), l.lot);
    if (!l.operatorName.isEmpty())
        o.insert(QStringLiteral("operator"), l.operatorName);
    for (auto it = l.extra.begin(); it != l.extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

bool ProductionRecord::append(const PortResult& result, const Line& l, const QString& which, QString* error)
{
    m_last = line(result, l);
    return append(m_last, which, error);
}

bool ProductionRecord::append(const QJsonObject& line, const QString& which, QString* error)
{
    // With no file open, every line counts as taken, so nothing goes missing or waits.
    if (!m_writer.isOpen())
        return true;
    // Behind lines that wait: the file keeps the order they happened in.
    if (m_waiting.isEmpty() && m_writer.append(line, error))
        return true;
    if (!m_holding) {
        m_missing << which;
        return false;
    }
    m_waiting << Waiting { line, which };
    // With a single entry, the direct write above just failed, so the line waits untried. With
    // more entries, this line was never tried, and retry() writes them all, stopping at the first
    // one refused.
    if (m_waiting.size() > 1 && retry(error))
        return true;
    if (error->isEmpty())
        *error = QStringLiteral("lines before it wait");
    return false;
}

bool ProductionRecord::write(const QJsonObject& line, QString* error)
{
    if (!m_writer.isOpen())
        return true;
    if (!m_waiting.isEmpty()) {
        *error = QStringLiteral("lines before it wait");
        return false;
    }
    return m_writer.append(line, error);
}

bool ProductionRecord::retry(QString* error)
{
    while (!m_waiting.isEmpty()) {
        // A refused line stays first, so later lines keep their order behind it.
        if (!m_writer.append(m_waiting.first().line, error))
            return false;
        m_waiting.removeFirst();
    }
    return true;
}

QList<QJsonObject> ProductionRecord::waitingLines() const
{
    QList<QJsonObject> lines;
    for (const Waiting& w : m_waiting)
        lines << w.line;
    return lines;
}

QStringList ProductionRecord::missing() const
{
    QStringList which = m_missing;
    // Waiting lines without a name are not listed.
    for (const Waiting& w : m_waiting)
        if (!w.which.isEmpty())
            which << w.which;
    return which;
}
