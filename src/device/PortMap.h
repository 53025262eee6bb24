#pragma once

#include <QList>
#include <QString>
#include <array>

// Which device stands behind COM1 to COM16. The numbers are handed out when the ports
// are probed: a link named COMn in the per-user port folder claims number n; the
// system's serial ports take the free numbers from 1 up, ttyS first, then ttyUSB,
// ttyACM and the rest. A link is followed again at every open (device() is the link),
// so an adapter plugged back in behind a stable by-id link keeps its number.
// On Windows COMn is the system's COMn; on macOS the callout devices (/dev/cu.*) are
// numbered as Linux numbers its ports, adapters first.
class PortMap {
public:
    static constexpr int MaxPort = 16;
    // A file "COMn.description" next to a link says in one line what the device is.
    static inline const QString DescriptionSuffix = QStringLiteral(".description");

    struct SystemPort {
        QString device; // /dev/ttyUSB0
        QString description; // what the system says of it
    };

    // $XDG_RUNTIME_DIR/tq480vnx/ports, or /tmp/tq480vnx-<uid>/ports without it.
    static QString defaultFolder();
    enum class System { Linux, Windows, MacOS };
    static System thisSystem();
    // Pure: the same names give the same map on any system, so each system's rule is tested here.
    static PortMap build(
        const QString& linkFolder, const QList<SystemPort>& systemPorts, System system = thisSystem());
    // The default folder and the ports the system lists now.
    static PortMap fromSystem();

    QString device(int n) const;
    // The port list's tooltip: the device and what is known of it, without repeats.
    QString description(int n) const;

private:
    std::array<QString, MaxPort + 1> m_device;
    std::array<QString, MaxPort + 1> m_description;
};
