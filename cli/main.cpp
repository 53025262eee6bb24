// tq480vnx-cli: production programming of TQ-480-VNX units, many ports at once.
#include "CliOptions.h"
#include "CliSupport.h"
#include "Dispatch.h"
#include "device/DeviceEngine.h"
#include "platform/Console.h"
#include "station/PortResult.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <map>
#include <memory>

using namespace Cli;

int main(int argc, char* argv[])
{
    // A closed pipe or terminal is an output gone, told by write(), not a reason to die in
    // the middle of an upload.
    Console::ignoreBrokenPipe();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    const CliOptions options;
    options.addTo(parser);

    const bool parsed = parser.parse(arguments);
    const QStringList args = parsed ? parser.positionalArguments() : QStringList();
    const QString command = args.value(0);
    const bool preview = command == QLatin1String("preview");
    // Pictures need fonts, and fonts a GUI application; it never needs a display.
    std::unique_ptr<QCoreApplication> application;
    if (preview && PreviewCommand::wantsPicture(parser, options.preview)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("tq480vnx-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TQ_VERSION));
    qRegisterMetaType<DeviceEngine::Outcome>();

    Invocation run { app, parser, options, command, args.mid(1), parser.values(options.port) };
    if (!parsed)
        return run.usage(parser.errorText());
    if (parser.isSet(options.help)) {
        const QString help = preview
            ? PreviewCommand::helpText(options.preview, { options.help, options.json, options.fill, options.row })
            : options.helpText(parser);
        stdOut().write(help.toLocal8Bit());
        return ExitCode::Ok;
    }
    if (parser.isSet(options.version)) {
        stdOut().write("tq480vnx-cli " TQ_VERSION "\n");
        return ExitCode::Ok;
    }
    if (args.isEmpty())
        return usage(QStringLiteral("no command given"));
    run.json = parser.isSet(options.json);
    QString error;
    if (!bounded(parser, options.timeout, MinTimeoutMs, MaxTimeoutMs, &run.timeoutMs, &error)
        || !bounded(parser, options.retries, 0, MaxRetries, &run.retries, &error))
        return run.usage(error);
    // The options of one command are refused with another, so that a mistyped command line is
    // told rather than half done.
    const QString misplaced = options.misplaced(parser, command);
    if (!misplaced.isEmpty())
        return run.usage(misplaced);

    const std::map<QString, int (*)(const Invocation&)> commands {
        { QStringLiteral("ports"), Dispatch::ports },
        { QStringLiteral("check"), Dispatch::checkOrShow },
        { QStringLiteral("show"), Dispatch::checkOrShow },
        { QStringLiteral("fill"), Dispatch::fill },
        { QStringLiteral("preview"), Dispatch::preview },
        { QStringLiteral("diff"), Dispatch::diff },
        { QStringLiteral("channel"), Dispatch::channelOrReset },
        { QStringLiteral("reset"), Dispatch::channelOrReset },
        { QStringLiteral("station"), Dispatch::station },
        { QStringLiteral("job"), Dispatch::job },
        { QStringLiteral("upload"), Dispatch::upload },
    };
    const auto found = commands.find(command);
    if (found == commands.end())
        return usage(QStringLiteral("unknown command \"%1\"").arg(command));
    return found->second(run);
}
