#include "ui/Program.h"
#include "device/PortMap.h"
#include "device/QtSerialControl.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication::setApplicationName(QStringLiteral("TQ-480-VNX"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tq480vnx.svg")));
    // The program ends when its last window is gone, whichever that is.
    QApplication::setQuitOnLastWindowClosed(true);

    // A configuration file given by the file manager (or typed) is opened once the port
    // is chosen, instead of asking for one.
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Programming tool for the TQ-480-VNX OSD text inserter"));
    options.addHelpOption();
    options.addPositionalArgument(QStringLiteral("file"),
        QStringLiteral("A configuration file (.ovl) to open after the port is chosen; with --station, the "
                       "configuration the production window programs."));
    const QCommandLineOption station(QStringLiteral("station"),
        QStringLiteral("Open the production window alone, for programming units on the line: no port window, "
                       "no file window, no editor (its Main window button opens the editor)."));
    options.addOption(station);
    const QCommandLineOption desktop(QStringLiteral("desktop"),
        QStringLiteral("Started from the desktop: configurations are kept in storedStrings in the home folder, "
                       "whatever folder the launcher starts the program in."));
    options.addOption(desktop);
    options.process(app);
    const QStringList files = options.positionalArguments();
    const QString configFile = files.isEmpty() ? QString() : QFileInfo(files.first()).absoluteFilePath();
    if (options.isSet(desktop))
        Program::keepConfigurationsAtHome();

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
    // A link in the port folder (the simulator's, or the user's own) rather than a port
    // the system lists.
    services.linkedPort = [ports](int n) { return QFileInfo(ports->device(n)).isSymLink(); };
    services.portDevice = [ports](int n) {
        const QFileInfo info(ports->device(n));
        return info.exists() ? info.canonicalFilePath() : ports->device(n);
    };

    Program program(std::move(services));
    if (options.isSet(station))
        program.startStation(configFile);
    else
        program.start(configFile);
    return app.exec();
}
