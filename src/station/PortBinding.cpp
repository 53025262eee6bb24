/*
 * Resolves a cable's port name to the device to open: a folder link named after the port first, or
 * else a system port looked up once and then kept.
 */
#include "PortBinding.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

PortBinding::PortBinding(QString port, QString device)
    : m_port(std::move(port))
    , m_device(std::move(device))
{
    static const QRegularExpression com(QStringLiteral("^COM(\\d+)$"));
    // Only "COMn" given without a device gets a number. "COM0" gets 0 and is handled as a device
    // path.
    if (const auto m = com.match(m_port); m.hasMatch() && m_device.isEmpty())
        m_number = m.captured(1).toInt();
}

QString PortBinding::locate(const QString& linkFolder, const std::function<PortMap()>& systemPorts)
{
    if (m_number == 0)
        return m_device;
    // A link in the port folder claims its number over any system port.
    const QFileInfo link(QDir(linkFolder).filePath(m_port));
    // Checked before the kept binding on every call, so a link that appears always wins.
    if (link.isSymLink() || link.exists()) {
        m_bound = Bound::Link;
        return link.absoluteFilePath();
    }
    switch (m_bound) {
    case Bound::Link:
        return {};
    case Bound::System:
        return m_device;
    case Bound::Nothing:
        break;
    }
    // An empty answer leaves the binding as Nothing, so the next call asks the system again.
    m_device = systemPorts().device(m_number);
    if (!m_device.isEmpty())
        m_bound = Bound::System;
    return m_device;
}
