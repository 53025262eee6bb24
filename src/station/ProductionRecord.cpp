#include "ProductionRecord.h"

QJsonObject ProductionRecord::line(const PortResult& result, const Line& l)
{
    QJsonObject o = result.recordLine(l.port, l.file, l.sha256);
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
    if (!m_writer.isOpen())
        return true;
    if (m_writer.append(m_last, error))
        return true;
    m_missing << which;
    return false;
}
