/*
 * Gives COM1 to COM16 their devices. On Windows the system's own COMn names are parsed. Elsewhere
 * each link COMn in the folder claims number n first. The system's ports are then filtered (only
 * cu.* on macOS), sorted, and given the free numbers from 1 up, skipping any device a link already
 * reaches. fromSystem() gathers the live list through QSerialPortInfo and passes it to build();
 * device() and description() give empty text outside 1 to MaxPort.
 */
#include "PortMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <algorithm>

#include "platform/UserFolders.h"

QString PortMap::defaultFolder()
{
    // The runtime folder is used when the variable is set; otherwise the folder sits in the
    // private temporary folder.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QString::fromLocal8Bit(runtime) + QStringLiteral("/tq480vnx/ports");
    return UserFolders::privateTemp() + QStringLiteral("/ports");
}

namespace {

// Lower ranks sort first: ttyS0 gets 0, ttyUSB0 and cu.usbserial-x get 1, ttyACM0 gets 2, and any
// other name gets 3.
int familyRank(const QString& name)
{
    // macOS: the adapters first, the machine's own (Bluetooth, debug console) after them.
    if (name.startsWith(QLatin1String("cu.usbserial")) || name.startsWith(QLatin1String("cu.usbmodem")))
        return 1;
    if (name.startsWith(QLatin1String("ttyS")))
        return 0;
    if (name.startsWith(QLatin1String("ttyUSB")))
        return 1;
    if (name.startsWith(QLatin1String("ttyACM")))
        return 2;
    return 3;
}

// Gives -1 to a name without trailing digits, so within a family it sorts before every numbered
// name.
int trailingNumber(const QString& name)
{
    static const QRegularExpression digits(QStringLiteral("(\\d+)$"));
    const auto m = digits.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

// Chosen at compile time; every system other than Windows and macOS is treated as Linux.
PortMap::System PortMap::thisSystem()
{
#if defined(Q_OS_WIN)
    return System::Windows;
#elif defined(Q_OS_MACOS)
    return System::MacOS;
#else
    return System::Linux;
#endif
}

PortMap PortMap::build(const QString& linkFolder, const QList<SystemPort>& systemPorts, System system)
{
    PortMap map;
    if (system == System::Windows) {
        // The system's own numbers are the ones the device's world knows: COM3 is COM3.
        static const QRegularExpression com(QStringLiteral(R"(^(?:\\\\\.\\)?COM(\d+)$)"),
            QRegularExpression::CaseInsensitiveOption);
        // Accepts COM5 or \\.\COM5 in any case. The first listed port wins a number, and numbers
        // outside 1 to MaxPort, or unparsable ones (n = 0), are dropped.
        for (const SystemPort& p : systemPorts) {
            const auto m = com.match(p.device);
            const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
            if (n >= 1 && n <= MaxPort && map.m_device[size_t(n)].isEmpty()) {
                map.m_device[size_t(n)] = QStringLiteral("COM%1").arg(n);
                map.m_description[size_t(n)] = p.description.isEmpty()
                    ? map.m_device[size_t(n)]
                    : map.m_device[size_t(n)] + QStringLiteral(" - ") + p.description;
            }
        }
        return map;
    }
    QStringList claimedTargets;
    const QDir folder(linkFolder);
    for (int n = 1; n <= MaxPort; ++n) {
        const QFileInfo link(folder.filePath(QStringLiteral("COM%1").arg(n)));
        // A dangling symlink still claims its number, because isSymLink() holds even when its
        // target is missing.
        if (!link.isSymLink() && !link.exists())
            continue;
        // The device is the link's own path, so the link is followed again at each open; only the
        // description shows where it points now.
        const QString target = link.isSymLink() ? link.symLinkTarget() : link.absoluteFilePath();
        map.m_device[size_t(n)] = link.absoluteFilePath();
        QFile note(link.absoluteFilePath() + DescriptionSuffix);
        QString what;
        if (note.open(QIODevice::ReadOnly))
            what = QString::fromUtf8(note.readLine(200)).trimmed();
        map.m_description[size_t(n)] = what.isEmpty()
            ? QStringLiteral("%1 (linked as %2)").arg(target, link.absoluteFilePath())
            : QStringLiteral("%1 - %2 (linked as %3)").arg(target, what, link.absoluteFilePath());
        // A dangling link yields an empty canonical path here; the check at the skip below ignores
        // empty paths, so it never matches.
        claimedTargets << QFileInfo(target).canonicalFilePath();
    }

    QList<SystemPort> ports;
    for (const SystemPort& p : systemPorts) {
        // macOS lists each port twice: tty.* waits for the carrier on open, cu.* does not.
        if (system == System::MacOS && !QFileInfo(p.device).fileName().startsWith(QLatin1String("cu.")))
            continue;
        ports << p;
    }
    // The ports are ordered by family rank, then trailing number, then name, so ttyUSB2 comes
    // before ttyUSB10, which plain text order would reverse.
    std::sort(ports.begin(), ports.end(), [](const SystemPort& a, const SystemPort& b) {
        const QString na = QFileInfo(a.device).fileName();
        const QString nb = QFileInfo(b.device).fileName();
        if (familyRank(na) != familyRank(nb))
            return familyRank(na) < familyRank(nb);
        if (trailingNumber(na) != trailingNumber(nb))
            return trailingNumber(na) < trailingNumber(nb);
        return na < nb;
    });
    // With links COM1 and COM3 and the ports ttyS0 and ttyUSB0, ttyS0 gets 2 and ttyUSB0 gets 4.
    int next = 1;
    for (const SystemPort& p : ports) {
        const QString canonical = QFileInfo(p.device).canonicalFilePath();
        // A port that a link already reaches is skipped, so one device never holds two numbers.
        if (!canonical.isEmpty() && claimedTargets.contains(canonical))
            continue;
        while (next <= MaxPort && !map.m_device[size_t(next)].isEmpty())
            ++next;
        // Ports beyond the free numbers get none.
        if (next > MaxPort)
            break;
        map.m_device[size_t(next)] = p.device;
        // The device is not repeated when the system's description is empty or is the device path
        // itself.
        map.m_description[size_t(next)] = p.description.isEmpty() || p.description == p.device
            ? p.device
            : p.device + QStringLiteral(" - ") + p.description;
        ++next;
    }
    return map;
}

PortMap PortMap::fromSystem()
{
    QList<SystemPort> ports;
    // Builds "description, manufacturer (serial)", leaving out each part the system does not give.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        QString description = info.description();
        if (!info.manufacturer().isEmpty())
            description += (description.isEmpty() ? QString() : QStringLiteral(", ")) + info.manufacturer();
        if (!info.serialNumber().isEmpty())
            description += QStringLiteral(" (%1)").arg(info.serialNumber());
        ports.append({ info.systemLocation(), description });
    }
    return build(defaultFolder(), ports);
}

QString PortMap::device(int n) const
{
    // Index 0 is never filled; 0 and out-of-range numbers give empty text.
    return n >= 1 && n <= MaxPort ? m_device[size_t(n)] : QString();
}

QString PortMap::description(int n) const
{
    return n >= 1 && n <= MaxPort ? m_description[size_t(n)] : QString();
}
