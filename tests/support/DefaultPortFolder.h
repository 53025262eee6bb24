#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>

// Makes a port folder the one the program looks COMn up in at every open
// ($XDG_RUNTIME_DIR/tq480vnx/ports), as if the simulator had registered there: the
// production window hands its cables to the station as COMn.
inline bool useAsDefaultPortFolder(const QString& folder, const QString& runtime)
{
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const QString place = runtime + QStringLiteral("/tq480vnx");
    QDir().mkpath(place);
    QFile::remove(place + QStringLiteral("/ports"));
    return QFile::link(folder, place + QStringLiteral("/ports"));
}

// Points a link at target as one step, as a device manager does: whoever opens it sees
// the old target or the new one, never none.
inline bool relink(const QString& link, const QString& target)
{
    const QString fresh = link + QStringLiteral(".new");
    QFile::remove(fresh);
    return QFile::link(target, fresh)
        && std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) == 0;
}
