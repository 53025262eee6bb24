// tq480vnx-sim: a simulated TQ-480-VNX on a pseudo-terminal, registered as a COM port.
#include "PtyDevice.h"
#include "device/PortMap.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <fcntl.h>

namespace {
volatile int g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tq480vnx-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated TQ-480-VNX on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption portOpt(QStringLiteral("port"),
        QStringLiteral("Register as COM<n> (1-16); default: the highest free number."), QStringLiteral("n"));
    const QCommandLineOption folderOpt(QStringLiteral("port-folder"), QStringLiteral("Folder of the COM links."),
        QStringLiteral("dir"), PortMap::defaultFolder());
    const QCommandLineOption noRegisterOpt(
        QStringLiteral("no-register"), QStringLiteral("Do not register a COM link."));
    const QCommandLineOption channelOpt(QStringLiteral("channel"),
        QStringLiteral("Channel digit answered to the query (2, 3 or 4)."), QStringLiteral("digit"),
        QStringLiteral("3"));
    const QCommandLineOption silentOpt(QStringLiteral("silent-from"),
        QStringLiteral("No answer from the k-th answered byte of each upload on (the start byte is 1)."),
        QStringLiteral("k"));
    const QCommandLineOption wrongOpt(QStringLiteral("wrong-at"),
        QStringLiteral("Answer 0x15 instead at the k-th answered byte of each upload."), QStringLiteral("k"));
    const QCommandLineOption lateOpt(
        QStringLiteral("late"), QStringLiteral("Answer every byte this many ms late."), QStringLiteral("ms"));
    const QCommandLineOption noFwOpt(
        QStringLiteral("no-firmware-answer"), QStringLiteral("Do not answer the firmware query 251."));
    const QCommandLineOption lineOpt(QStringLiteral("line-timing"),
        QStringLiteral("Answer as a real 9600-baud line does: 2.083 ms after each byte."));
    const QCommandLineOption outOpt(QStringLiteral("out"),
        QStringLiteral("Write each completed upload to this file instead of standard output."), QStringLiteral("file"));
    const QCommandLineOption receivedOpt(QStringLiteral("received"),
        QStringLiteral("Append every byte received, unchanged, to this file."), QStringLiteral("file"));
    parser.addOptions({ portOpt, folderOpt, noRegisterOpt, channelOpt, silentOpt, wrongOpt, lateOpt, noFwOpt, lineOpt,
        outOpt, receivedOpt });
    parser.process(app);

    QTextStream err(stderr);
    PtyDevice device;
    const QString channel = parser.value(channelOpt);
    if (channel.size() != 1) {
        err << "--channel takes one character\n";
        return 2;
    }
    device.model.channelDigit = char(channel[0].unicode());
    device.model.faults.silentFrom = parser.value(silentOpt).toInt();
    device.model.faults.wrongAt = parser.value(wrongOpt).toInt();
    device.model.faults.ignoreFirmwareQuery = parser.isSet(noFwOpt);
    device.timing.lateMs = parser.value(lateOpt).toInt();
    if (parser.isSet(lineOpt))
        device.timing.answerDelayMs = 20.0 / 9600.0 * 1000.0; // two 10-bit frames
    if (parser.isSet(receivedOpt)) {
        device.receivedLog = ::open(QFile::encodeName(parser.value(receivedOpt)).constData(),
            O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (device.receivedLog < 0) {
            err << "cannot write " << parser.value(receivedOpt) << "\n";
            return 1;
        }
    }
    QString error;
    if (!device.open(&error)) {
        err << "cannot open a pseudo-terminal: " << error << "\n";
        return 1;
    }

    QString link;
    int number = 0;
    if (!parser.isSet(noRegisterOpt)) {
        QDir folder(parser.value(folderOpt));
        if (!folder.mkpath(QStringLiteral("."))) {
            err << "cannot create " << folder.path() << "\n";
            return 1;
        }
        if (parser.isSet(portOpt)) {
            number = parser.value(portOpt).toInt();
            if (number < 1 || number > PortMap::MaxPort) {
                err << "--port takes 1 to 16\n";
                return 2;
            }
        } else {
            for (int n = PortMap::MaxPort; n >= 1 && number == 0; --n) {
                const QFileInfo info(folder.filePath(QStringLiteral("COM%1").arg(n)));
                if (!info.isSymLink() && !info.exists())
                    number = n;
            }
        }
        link = folder.filePath(QStringLiteral("COM%1").arg(number));
        const QFileInfo existing(link);
        if (number == 0 || existing.isSymLink() || existing.exists()) {
            err << "COM" << number << " is taken in " << folder.path() << "\n";
            return 1;
        }
        if (!QFile::link(device.slavePath(), link)) {
            err << "cannot create the link " << link << "\n";
            return 1;
        }
        // What the port window's tooltip says of this port.
        QFile note(link + PortMap::DescriptionSuffix);
        if (note.open(QIODevice::WriteOnly | QIODevice::Truncate))
            note.write("simulated TQ-480-VNX\n");
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    std::printf("port: COM%d\ndevice: %s\n", number, qPrintable(device.slavePath()));
    std::fflush(stdout);

    const QString outPath = parser.value(outOpt);
    int uploads = 0;
    const int rc = device.run(g_stop, [&](const DeviceModel::Upload& upload) {
        const QString text = QStringLiteral("upload %1\n").arg(++uploads) + DeviceModel::describe(upload);
        if (outPath.isEmpty()) {
            std::fputs(qPrintable(text), stdout);
            std::fflush(stdout);
        } else {
            QFile out(outPath);
            if (out.open(QIODevice::Append)) {
                out.write(text.toLatin1());
                out.close();
            }
        }
    });
    if (!link.isEmpty()) {
        QFile::remove(link);
        QFile::remove(link + PortMap::DescriptionSuffix);
    }
    if (const PtyDevice::Lateness late = device.lateness(); late.count > 0)
        err << QStringLiteral("answer lateness: median %1 us, 99th percentile %2 us over %3 timed answers\n")
                   .arg(late.medianUs, 0, 'f', 1)
                   .arg(late.p99Us, 0, 'f', 1)
                   .arg(late.count);
    return rc;
}
