// Renders the README's screenshots offscreen: the port window, the main window with a
// sample configuration, an upload in progress and the report window. The device is the
// in-process simulated one, answering each byte after a few milliseconds.
//
//   QT_QPA_PLATFORM=offscreen build/tq480vnx-shots docs
//   QT_QPA_PLATFORM=offscreen build/tq480vnx-shots docs --2x   # the main window and the preview at 200 %
#include "ui/ports/CommPortNum.h"
#include "ui/report/Configuration.h"
#include "ui/help/Help_form.h"
#include "ui/main/Main_form.h"
#include "ui/common/MessageBox.h"
#include "ui/files/OpenFile.h"
#include "ui/Program.h"
#include "ui/files/SaveFile.h"
#include "ui/preview/ScreenPreview.h"
#include "device/FakeSerialPort.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

namespace {
class SilentBoxes : public MessageBox::Handler {
public:
    MessageBox::Answer show(const QString&, const QString&, MessageBox::Buttons, std::optional<MessageBox::Answer>) override
    {
        return MessageBox::Answer::Ok;
    }
};

bool save(QWidget* w, const QString& path)
{
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}
} // namespace

int main(int argc, char* argv[])
{
    // As on a laptop screen set to 200 %: the main window alone, with twice the pixels.
    const bool doubled = argc > 2 && qstrcmp(argv[2], "--2x") == 0;
    if (doubled)
        qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    const QString out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".")).absolutePath();
    QDir().mkpath(out);
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    // The screen preview's own picture and profile of whoever runs this stay out of the pictures.
    qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toLocal8Bit());
    SilentBoxes boxes;
    MessageBox::setHandler(&boxes);

    auto port = std::make_unique<FakeSerialPort>();
    FakeSerialPort* device = port.get();
    Program::Services s;
    s.port = std::move(port);
    s.probe = std::make_unique<FakeSerialPort>();
    static_cast<FakeSerialPort*>(s.probe.get())->heldPorts = { 1 };
    for (int n = 4; n <= 16; ++n)
        static_cast<FakeSerialPort*>(s.probe.get())->absentPorts.insert(n);
    s.refreshPorts = [] {};
    s.describePort = [](int n) { return QStringLiteral("/dev/ttyS%1").arg(n - 1); };
    Program program(std::move(s));
    program.start();
    settle();
    bool ok = doubled || save(program.commPortNumIfLoaded(), out + QStringLiteral("/port-window.png"));

    auto* list = program.commPortNumIfLoaded()->findChild<QComboBox*>(QStringLiteral("CommPortList"));
    list->setCurrentIndex(list->findText(QStringLiteral("COM3  available")));
    Q_EMIT list->activated(list->currentIndex());
    auto* files = program.openFileIfLoaded()->findChild<QComboBox*>(QStringLiteral("PatternSelector"));
    files->setCurrentIndex(1);
    Q_EMIT files->activated(1);
    Main_form* main = program.mainFormIfLoaded();
    main->resize(main->maximumSize()); // the whole client area, as on a large enough screen
    // The load sequence asks the device for its channel; the window is complete once it has answered.
    const auto waitIdle = [main] {
        QEventLoop idle;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &idle, [&] {
            if (!main->device().isBusy())
                idle.quit();
        });
        poll.start(10);
        idle.exec();
    };
    waitIdle();

    // A sample as a user would type it: a clear page, double-wide characters, a title,
    // a carriage return, a second line and a hex byte.
    auto* commands = main->findChild<QComboBox*>(QStringLiteral("Commands"));
    auto* insert = main->findChild<QPushButton*>(QStringLiteral("InsertCommand"));
    const auto command = [&](const char* name) {
        commands->setCurrentIndex(commands->findText(QString::fromLatin1(name)));
        insert->click();
    };
    const auto type = [&](int n, const QByteArray& text) {
        for (char c : text)
            main->config().string(n).AppendToken(QByteArray(1, c), QByteArray(1, c));
        main->RefreshSerialString();
    };
    command("Clear Page");
    command("Dbl wide Char");
    type(1, "STUDIO 4");
    main->config().string(1).AppendToken(" '<CR>' ", "\r");
    type(1, "ON AIR");
    main->findChild<QLineEdit*>(QStringLiteral("WaitTime"))->setText(QStringLiteral("5"));
    for (int n = 2; n <= 6; ++n)
        type(n, "CAMERA " + QByteArray::number(n));
    main->RefreshSerialString();
    settle();

    // The screen preview of a string that uses a shadow, a black box, double width, an
    // underline, flashing and a line too long; string 7, emptied again afterwards so that
    // the other pictures stay as they were.
    const auto previewShot = [&](const QString& path) {
        auto* strings = main->findChild<QComboBox*>(QStringLiteral("StoredStringCombo"));
        auto* parameter = main->findChild<QLineEdit*>(QStringLiteral("Parameter"));
        const auto commandWith = [&](const char* name, const char* value) {
            commands->setCurrentIndex(commands->findText(QString::fromLatin1(name)));
            parameter->setText(QString::fromLatin1(value));
            insert->click();
        };
        strings->setCurrentIndex(6);
        commandWith("Base Row", "3");
        command("Drop Shadow");
        command("Dbl wide Char");
        type(7, "STUDIO 4");
        main->config().string(7).AppendToken(" '<CR>' ", "\r");
        command("Std wide Char");
        command("Black Box");
        type(7, " ON AIR ");
        main->config().string(7).AppendToken(" '<CR>' ", "\r");
        command("No Bkgnd");
        command("Flash On");
        command("White Uline Char");
        type(7, "REC");
        command("Flash Off");
        command("White Char");
        commandWith("Cursor Pos", "20");
        type(7, "CAMERA 7 LEFT");
        main->findChild<QLineEdit*>(QStringLiteral("WaitTime"))->setText(QStringLiteral("8"));
        QWidget* preview = program.screenPreview();
        preview->resize(640, 820);
        preview->show();
        settle();
        const bool saved = save(preview, path);
        preview->close();
        main->config().string(7).clear();
        main->config().string(7).Delay = 0;
        strings->setCurrentIndex(0);
        settle();
        return saved;
    };

    if (doubled) {
        ok = save(main, out + QStringLiteral("/main-window-2x.png")) && ok;
        ok = previewShot(out + QStringLiteral("/screen-preview-2x.png")) && ok;
        MessageBox::setHandler(nullptr);
        return ok ? 0 : 1;
    }
    ok = save(main, out + QStringLiteral("/main-window.png")) && ok;
    ok = previewShot(out + QStringLiteral("/screen-preview.png")) && ok;

    // The upload runs from the event loop; the picture is taken halfway, then it is stopped.
    device->answerDelayMs = 10;
    QEventLoop halfway;
    QTimer::singleShot(600, main, [&] {
        settle();
        ok = save(main, out + QStringLiteral("/upload.png")) && ok;
        halfway.quit();
    });
    main->findChild<QPushButton*>(QStringLiteral("UploadButton"))->click();
    halfway.exec();
    main->device().abort();

    main->ShowConfig_Click();
    settle();
    ok = save(program.configurationIfLoaded(), out + QStringLiteral("/report-window.png")) && ok;
    main->Content_Click();
    settle();
    ok = save(program.helpFormIfLoaded(), out + QStringLiteral("/help-window.png")) && ok;
    main->Save_click();
    settle();
    ok = save(program.saveFileIfLoaded(), out + QStringLiteral("/save-window.png")) && ok;
    MessageBox::setHandler(nullptr);
    return ok ? 0 : 1;
}
