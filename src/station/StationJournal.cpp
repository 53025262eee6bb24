#include "StationJournal.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSysInfo>
#include <algorithm>

std::optional<StationJournal> StationJournal::read(const QString& path, QString* error)
{
    StationJournal journal;
    journal.m_host = QSysInfo::machineHostName();
    if (!QFileInfo::exists(path))
        return journal;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the production record %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Streamed, one line at a time: a record kept for years costs its longest line, not its size.
    QByteArray line;
    while (!file.atEnd()) {
        line = file.readLine();
        if (!line.endsWith('\n'))
            break; // torn by a power cut: not a line
        ++journal.m_lines;
        // Only station lines matter; a cheap look first spares parsing an upload's lines.
        if (!line.contains("\"seq\"") && !line.contains("\"kind\"") && !line.contains("\"settled\""))
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            journal.take(doc.object());
    }
    return journal;
}

QString StationJournal::key(const QString& host, const QString& label, const QString& port)
{
    return host + u'\n' + (label.isEmpty() ? port : label);
}

void StationJournal::take(const QJsonObject& line)
{
    const QString kind = line.value(QStringLiteral("kind")).toString();
    const bool unitEnd = !line.contains(QStringLiteral("kind"))
        && (line.contains(QStringLiteral("seq")) || line.contains(QStringLiteral("settled")));
    if (m_host.isNull())
        m_host = QSysInfo::machineHostName();
    State& s = m_cables[key(line.value(QStringLiteral("host")).toString(), line.value(QStringLiteral("label")).toString(),
        line.value(QStringLiteral("port")).toString())];
    if (kind == QLatin1String("start")) {
        s.cable = Cable::InDoubt;
        s.start = line;
        s.order = m_lines;
    } else if (unitEnd || kind == QLatin1String("needs-power-cycle")) {
        s.cable = Cable::UnitOn;
        s.start = {};
    } else if (kind == QLatin1String("removal") || kind == QLatin1String("given-back")) {
        s.cable = Cable::Empty;
        s.start = {};
    }
}

StationJournal::Cable StationJournal::cable(const QString& label, const QString& port) const
{
    return m_cables.value(key(m_host, label, port)).cable;
}

QList<StationJournal::Doubt> StationJournal::inDoubt() const
{
    QList<std::pair<qint64, Doubt>> found;
    for (auto it = m_cables.begin(); it != m_cables.end(); ++it) {
        if (it->cable != Cable::InDoubt)
            continue;
        const QString label = it->start.value(QStringLiteral("label")).toString();
        found.append({ it->order,
            Doubt { label.isEmpty() ? it->start.value(QStringLiteral("port")).toString() : label,
                it->start.value(QStringLiteral("host")).toString(), it->start } });
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Doubt> out;
    for (const auto& f : found)
        out << f.second;
    return out;
}
