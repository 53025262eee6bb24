#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

// Every line of the production record as an object. A line that is no JSON object comes
// back as an empty object, so that a count or a field check notices it.
inline QList<QJsonObject> recordEntries(const QString& path)
{
    QList<QJsonObject> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

// The units' lines: those without a "kind" (a station's start, removal and other lines
// have one), one per unit as a reader counting units sees them.
inline QList<QJsonObject> recordLines(const QString& path)
{
    QList<QJsonObject> out;
    for (const QJsonObject& line : recordEntries(path))
        if (!line.contains(QLatin1String("kind")))
            out << line;
    return out;
}

// The lines of one kind ("start", "removal", ...).
inline QList<QJsonObject> recordLinesOfKind(const QString& path, const QString& kind)
{
    QList<QJsonObject> out;
    for (const QJsonObject& line : recordEntries(path))
        if (line.value(QLatin1String("kind")).toString() == kind)
            out << line;
    return out;
}
