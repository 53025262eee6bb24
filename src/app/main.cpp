#include "Program.h"
#include "device/PortMap.h"
#include "device/QtSerialControl.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication::setApplicationName(QStringLiteral("TQ-480-VNX"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tq480vnx.png")));
    // The program ends when its last window is gone, whichever that is.
    QApplication::setQuitOnLastWindowClosed(true);

    // One numbering of the ports for the whole run: the probes of the port window and
    // the exchanges of the main window must agree on which device COMn is.
    auto ports = std::make_shared<PortMap>();
    auto resolver = [ports](int n) { return ports->device(n); };

    Program::Services services;
    services.port = std::make_unique<QtSerialControl>(resolver);
    services.probe = std::make_unique<QtSerialControl>(resolver);
    services.refreshPorts = [ports] { *ports = PortMap::fromSystem(); };
    services.describePort = [ports](int n) {
        const QString description = ports->description(n);
        return description.isEmpty() ? QStringLiteral("No device") : description;
    };
    services.portDevice = [ports](int n) {
        const QFileInfo info(ports->device(n));
        return info.exists() ? info.canonicalFilePath() : ports->device(n);
    };

    Program program(std::move(services));
    program.start();
    return app.exec();
}
