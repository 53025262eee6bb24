/*
 * Names a lock's holder: an empty or local host reads as this computer, and a pid below 1 is left
 * out.
 */
#include "RecordLock.h"

#include <QSysInfo>

QString RecordLock::holderWords(qint64 pid, const QString& host)
{
    const QString where
        = host.isEmpty() || host == QSysInfo::machineHostName() ? QStringLiteral("this computer") : host;
    return pid > 0 ? QStringLiteral("process %1 on %2").arg(pid).arg(where)
                   : QStringLiteral("a process on %1").arg(where);
}
