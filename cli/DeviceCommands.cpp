/*
 * Turns the port names given on the command line into upload targets, and lists the numbered
 * serial ports with their status. resolve maps COMn through the PortMap and any other name to a
 * device path, and refuses two names that resolve to the same real path. listPorts opens each
 * mapped port once with a QtSerialControl probe to learn whether it is free, reads its latency
 * settings, and looks up the by-id and by-path links that lead to the same device. canonical is
 * the rule both use for sameness: two names are one device when their fully resolved paths match.
 */
#include "DeviceCommands.h"

#include "device/QtSerialControl.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace DeviceCommands {

namespace {

// An existing path is followed through every symlink to the real node, so /dev/ttyUSB0 and a by-id
// link to it compare equal. A missing path keeps its absolute form, because canonicalFilePath
// returns an empty string for a file that does not exist, and that would make all missing devices
// equal.
QString canonical(const QString& device)
{
    const QFileInfo info(device);
    return info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
}

} // namespace

QString linkIn(const QString& folder, const QString& device)
{
    const QString target = canonical(device);
    const QDir links(folder);
    // Device nodes are not regular files, hence QDir::System in the filter. Each entry is resolved
    // and the first whose target equals the device's is returned. A folder that does not exist
    // gives no entries and so the empty result.
    for (const QFileInfo& link : links.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (link.canonicalFilePath() == target)
            return link.absoluteFilePath();
    return {};
}

std::optional<QList<UploadSession::Target>> resolve(const QStringList& specs, const PortMap& map, QString* error)
{
    // Case-insensitive, and the name is rebuilt from the number: "com03" becomes COM3. Numbers
    // outside 1 to MaxPort refuse the whole list.
    static const QRegularExpression com(QStringLiteral("^COM(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    QList<UploadSession::Target> targets;
    QStringList seen;
    for (const QString& spec : specs) {
        UploadSession::Target t;
        const auto m = com.match(spec);
        if (m.hasMatch()) {
            const int n = m.captured(1).toInt();
            if (n < 1 || n > PortMap::MaxPort) {
                *error = QStringLiteral("%1: port numbers go from COM1 to COM%2").arg(spec).arg(PortMap::MaxPort);
                return std::nullopt;
            }
            t.name = QStringLiteral("COM%1").arg(n);
            // COMn may be a link: it stays one, and is followed again at every open.
            t.device = map.device(n);
        } else if (spec.isEmpty()) {
            *error = QStringLiteral("--port needs a port name");
            return std::nullopt;
        } else {
            // A name with a slash is used as a path as it stands, while any other name is put
            // under /dev: ttyUSB0 becomes /dev/ttyUSB0.
            t.name = spec;
            t.device = spec.contains(QLatin1Char('/')) ? spec : QStringLiteral("/dev/") + spec;
        }
        // The key is the canonical device path, or the name when PortMap has no device for that
        // number. Two unmapped COM numbers therefore differ, but COM2 and the ttyUSB it maps to
        // collide. The error names the earlier name first, and any error refuses the whole list.
        const QString key = t.device.isEmpty() ? t.name : canonical(t.device);
        const qsizetype before = seen.indexOf(key);
        if (before >= 0) {
            *error = QStringLiteral("%1 and %2 are the same device").arg(targets[before].name, t.name);
            return std::nullopt;
        }
        seen << key;
        targets << t;
    }
    return targets;
}

namespace {
// These are the JSON values of low_latency: on, off or unsupported.
QString latencyKey(NativeSerial::LowLatency mode)
{
    switch (mode) {
    case NativeSerial::LowLatency::On:
        return QStringLiteral("on");
    case NativeSerial::LowLatency::Off:
        return QStringLiteral("off");
    case NativeSerial::LowLatency::Unsupported:
        break;
    }
    return QStringLiteral("unsupported");
}
} // namespace

void listPorts(const PortMap& map, bool json, QIODevice& out)
{
    for (int n = 1; n <= PortMap::MaxPort; ++n) {
        // Only numbers with a mapped device are listed; gaps are skipped silently.
        if (map.device(n).isEmpty())
            continue;
        const QString device = canonical(map.device(n));
        // The probe's device function ignores the port number and always returns this device. On
        // an open error, an already-open port reads busy, denied access reads no permission, and
        // any other error reads missing. The latency mode is read only after an open that
        // succeeded.
        QtSerialControl probe([device](int) { return device; });
        QString status = QStringLiteral("free");
        std::optional<NativeSerial::LowLatency> latency;
        if (const auto error = probe.open(n, SerialControl::DefaultSettings, 1)) {
            if (error->number == PortError::PortAlreadyOpen)
                status = QStringLiteral("busy");
            else if (error->number == PortError::AccessDenied)
                status = QStringLiteral("no permission");
            else
                status = QStringLiteral("missing");
        } else {
            latency = probe.lowLatency();
        }
        // What the driver shows of an adapter's timer, where it shows one (sysfs).
        const int timerMs = NativeSerial::latencyTimerMs(device);
        // Closed whether or not the open succeeded, before the link lookups, which only read /dev.
        probe.close();
        const QString byId = linkIn(QStringLiteral("/dev/serial/by-id"), device);
        // The socket the adapter is plugged into: the same name after a reboot or another
        // adapter, so that a bench's cables can be pinned to their sockets.
        const QString socket = linkIn(QStringLiteral("/dev/serial/by-path"), device);
        if (json) {
            // One compact object per line. An absent link, an unknown latency mode or a negative
            // timer becomes null.
            const QJsonObject o { { QStringLiteral("v"), 1 }, { QStringLiteral("event"), QStringLiteral("port") },
                { QStringLiteral("port"), QStringLiteral("COM%1").arg(n) }, { QStringLiteral("device"), device },
                { QStringLiteral("by_id"), byId.isEmpty() ? QJsonValue() : QJsonValue(byId) },
                { QStringLiteral("by_path"), socket.isEmpty() ? QJsonValue() : QJsonValue(socket) },
                { QStringLiteral("description"), map.description(n) }, { QStringLiteral("status"), status },
                { QStringLiteral("low_latency"), latency ? QJsonValue(latencyKey(*latency)) : QJsonValue() },
                { QStringLiteral("latency_timer_ms"), timerMs >= 0 ? QJsonValue(timerMs) : QJsonValue() } };
            out.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
        } else {
            // The COM name is padded to 6 and the status to 13 characters, the length of "no
            // permission", so the device column lines up.
            QString line = QStringLiteral("COM%1").arg(n).leftJustified(6) + QLatin1Char(' ') + status.leftJustified(13)
                + QLatin1Char(' ') + device;
            if (!socket.isEmpty())
                line += QStringLiteral("  socket ") + socket;
            // The by-id name is shown if there is one. Otherwise the description is shown when it
            // differs from the device path, with a leading device path cut off.
            if (!byId.isEmpty())
                line += QStringLiteral("  ") + byId;
            else if (map.description(n) != device) {
                QString d = map.description(n);
                if (d.startsWith(device))
                    d = d.mid(device.size()).trimmed();
                line += QStringLiteral("  ") + d;
            }
            // The latency mode is shown only when it was read and is supported. A negative timer
            // means the driver shows none.
            if (latency && *latency != NativeSerial::LowLatency::Unsupported)
                line += QStringLiteral("  [%1]").arg(NativeSerial::describe(*latency));
            if (timerMs >= 0)
                line += QStringLiteral("  [latency timer %1 ms]").arg(timerMs);
            out.write(line.toLocal8Bit() + '\n');
        }
    }
}

} // namespace DeviceCommands
