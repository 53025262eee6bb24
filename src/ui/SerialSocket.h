#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

// The physical socket a serial device sits in, as the system names it in
// /dev/serial/by-path ("pci-0000:00:14.0-usb-0:2.1:1.0-port0"): the name stays with the
// socket after a reboot or a replugged hub, so that "Bay 1" stays the left socket. Empty
// where the system names none (built-in ports, pseudo-terminals).
inline QString serialSocketName(const QString& device, const QString& byPathFolder = QStringLiteral("/dev/serial/by-path"))
{
    if (device.isEmpty())
        return {};
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return {};
    const QDir folder(byPathFolder);
    for (const QFileInfo& link : folder.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (link.canonicalFilePath() == target)
            return link.fileName();
    }
    return {};
}
