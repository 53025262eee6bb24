/*
 * Tests the program's start-up path and its window lifecycles through a WindowFixture, whose port
 * probe, serial port and scripted message boxes the tests set up beforehand and inspect
 * afterwards. start() decides which ports exist and which one is held, then calls program->start,
 * which shows the port window. Picking a port leads to the file chooser, or straight to the main
 * form when a file was given at start. goToMainWindow runs that whole path. init builds a fresh
 * fixture for each test and cleanup destroys it, so the cached raw pointers are valid only inside
 * one test.
 */
#include "ui/ports/CommPortNum.h"
#include "ui/report/Configuration.h"
#include "ui/help/Help_form.h"
#include "ui/files/OpenFile.h"
#include "WidgetHelpers.h"
#include "WindowFixture.h"
#include "config/ConfigFile.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <memory>

namespace {
// The product name that message-box titles, window captions and the help text are compared
// against; expectedHelp uses it four times, and helpTextAndLifecycle asserts that count.
const QString Product = QStringLiteral("TQ-480-VNX");
QString expectedHelp()
{
    const QString p1
        = "This programming interface will allow you to create serial strings that will then be transmitted "
          "from the "
        + Product
        + " to your serial device in order to control the device. This programming interface will also allow you to "
          "specify the baud rate at which these serial strings are transmitted to your device.";
    const QString p2
        = "To configure the commands to be transmitted to the device, first select the Contact Closure Action you "
          "want to edit using the Contact Closure Action drop down menu. Once you have selected the command you want "
          "to edit you can begin entering in the serial commands to issue to the device for that command choice. To "
          "enter ASCII characters, just type direction into the Serial String textbox. If your device requires "
          "hexadecimal bytes, enter the hex code for the byte necessary into the text box above the 'Insert Hex Byte' "
          "button then click the button 'Insert Hex Byte'.";
    const QString p3
        = "If you want to issue multiple serial commands to your device for one action item in the Contact "
          "Closure Action menu, you may need to include a wait between the commands so the device has time "
          "to process the commands. We recommend a few seconds between differnt commands. To insert a wait "
          "time just select the length of time you wish to wait from the Wait Time dropdown menu and then "
          "click the button 'Insert Wait'. You will now see this wait in the Serial String textbox.";
    const QString p4 = "Connect the " + Product + " to the PC using the supplied serial cable. Power on the " + Product
        + " and then click 'Upload'. All the commands you defined and the baud rate for the device will be uploaded "
          "and stored in the "
        + Product + " in non-volatile memory.";
    // p2 and p3 are joined with no separator, so one paragraph runs straight into the next
    // ("'Insert Hex Byte'.If you want"). helpTextAndLifecycle checks for that exact seam. The
    // other paragraphs are separated by a blank line.
    return p1 + "\n\n" + p2 + p3 + "\n\n" + p4;
}
} // namespace

// The program from its first window: the port choice, the file choice, the main window,
// and the smaller windows' lifecycles.
class TestStartup : public QObject {
    Q_OBJECT

private:
    // Owned here and rebuilt by init for every test. The three raw pointers below point into it
    // and dangle once cleanup resets it.
    std::unique_ptr<WindowFixture> fx;
    ScriptedMessageBoxes* boxes = nullptr;
    TestProgram* app = nullptr;
    Program* program = nullptr;

    // Meaningful only after start() has loaded the port window, because commPortNumIfLoaded is
    // asked afresh on every call.
    QComboBox* portList() const { return child<QComboBox>(program->commPortNumIfLoaded(), "CommPortList"); }
    // A failed pick records the failure with the wanted entry text as its message, but QVERIFY2
    // returns only from this helper, so the calling test carries on.
    static void pick(QComboBox* c, const QString& text) { QVERIFY2(pickEntry(c, text), qPrintable(text)); }
    // The program ends when no window of it is left on the screen.
    static QStringList visibleWindows()
    {
        // Collects the shown titles of visible top-level widgets. An empty list is how the tests
        // recognise that the program has ended.
        QStringList out;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->isVisible())
                out << shownTitle(t);
        return out;
    }
    // Ports 1, 3 and 12 exist; another program holds 3.
    void start(const QString& configFile = QString())
    {
        // Marks every port from 1 to 16 absent except 1, 3 and 12. Ports above 16 are never tried,
        // so they need no entry.
        for (int n = 1; n <= 16; ++n)
            if (n != 1 && n != 3 && n != 12)
                app->probe->absentPorts.insert(n);
        app->probe->heldPorts = { 3 };
        // An empty configFile means no file was named at start, so the file chooser follows the
        // port choice.
        program->start(configFile);
    }
    Main_form* goToMainWindow(const QString& config)
    {
        start();
        pick(portList(), QStringLiteral("COM12  available"));
        // The config text is an entry of the file chooser's PatternSelector, such as a stored name
        // without its extension or the create-new entry.
        pick(child<QComboBox>(program->openFileIfLoaded(), "PatternSelector"), config);
        // Returns null if the file pick did not load the main form, so callers verify the pointer
        // before using it.
        return program->mainFormIfLoaded();
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<WindowFixture>(100);
        // ConfigFile::ConfigFolder follows the working folder, as
        // desktopStartKeepsConfigurationsAtHome shows, so every test needs the fixture folder to
        // be current.
        QVERIFY(fx->folder.isCurrent());
        boxes = &fx->boxes;
        app = &fx->app;
        program = &fx->program();
    }
    void cleanup() { fx.reset(); }

    // Started from its desktop entry the program keeps configurations in the home folder,
    // whatever folder the launcher started it in; from a shell the working folder decides.
    void desktopStartKeepsConfigurationsAtHome()
    {
        QFile entry(QStringLiteral(TQ_DATA_DIR "/../../resources/com.quillonvideolabs.tq480vnx.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        // The desktop entry must start the program with --desktop and pass the chosen file through
        // %f; the home-folder behaviour below depends on that flag.
        QVERIFY(entry.readAll().contains("\nExec=tq480vnx --desktop %f\n"));

        QTemporaryDir home;
        QTemporaryDir launcher;
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        QVERIFY(QDir::setCurrent(launcher.path()));
        // Before keepConfigurationsAtHome, the folder is storedStrings/ under the working folder,
        // here the launcher's temporary folder.
        QCOMPARE(
            ConfigFile::ConfigFolder(), QDir::toNativeSeparators(launcher.path() + QStringLiteral("/storedStrings/")));
        Program::keepConfigurationsAtHome();
        const QString atHome = ConfigFile::ConfigFolder();
        // HOME and the working folder are restored before the final comparison, so that comparison
        // failing does not leave the next test in the wrong place.
        qputenv("HOME", oldHome);
        QVERIFY(QDir::setCurrent(fx->folder.path()));
        QCOMPARE(atHome, QDir::toNativeSeparators(home.path() + QStringLiteral("/storedStrings/")));
    }

    void portListAndItsTooltips()
    {
        start();
        CommPortNum* win = program->commPortNumIfLoaded();
        QVERIFY(win && win->isVisible());
        QCOMPARE(win->windowTitle(), QStringLiteral("Comm Port Selection"));
        QCOMPARE(child<QLabel>(win, "Label1")->text(),
            QStringLiteral("Which com port will the TQ-480-VNX be connected to for programming?"));
        // Index 0 is the placeholder. Absent ports are left out entirely, and the held COM3 is
        // listed but marked not available. The double space after each port name is part of the
        // text.
        QCOMPARE(entries(portList()),
            (QStringList { "Select a Com Port", "COM1  available", "COM3  (not available)", "COM12  available" }));
        QCOMPARE(portList()->currentIndex(), 0);
        // In this probe a port's device is numbered one below it: COM1 is /dev/ttyFAKE0 and COM12
        // is /dev/ttyFAKE11.
        QCOMPARE(portList()->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyFAKE0 - test port"));
        QCOMPARE(portList()->itemData(3, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyFAKE11 - test port"));
        // Listing the ports must leave no port open behind it.
        QVERIFY(!app->probe->isOpen());
        // Ports above 16 are never tried, and the busy port is tried twice.
        QCOMPARE(app->probe->openAttempts.value(17), 0);
        QCOMPARE(app->probe->openAttempts.value(3), 2);
        QCOMPARE(app->probe->openAttempts.value(1), 1);
        QCOMPARE(app->probe->openAttempts.value(2), 2);
        QVERIFY(boxes->boxes.isEmpty());
        QVERIFY(!child<QLabel>(win, "PermissionNote")->isVisible()); // nothing was refused
    }

    // A port whose driver runs it in low-latency mode says so in its tooltip; a port
    // without the setting (a pty, a built-in port) says nothing of it.
    void lowLatencyInTheTooltip()
    {
        // With low-latency on, entry 1 (COM1) gains a second tooltip line; entry 2, the held COM3,
        // keeps its plain tooltip.
        app->probe->lowLatencyMode = NativeSerial::LowLatency::On;
        start();
        QCOMPARE(portList()->itemData(1, Qt::ToolTipRole).toString(),
            QStringLiteral("/dev/ttyFAKE0 - test port\nLow-latency mode on"));
        QCOMPARE(portList()->itemData(2, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyFAKE2 - test port"));
    }

    // A port the user may not open stays out of the list, and the window says why in
    // the window itself: which ports, and the fix.
    void portsWithoutPermissionAreNamed()
    {
        // Ports 2 and 5 are also absent after start(), so the list is unchanged and only the note
        // tells the user about them.
        app->probe->deniedPorts = { 2, 5 };
        start();
        CommPortNum* win = program->commPortNumIfLoaded();
        QCOMPARE(entries(portList()),
            (QStringList { "Select a Com Port", "COM1  available", "COM3  (not available)", "COM12  available" }));
        QLabel* note = child<QLabel>(win, "PermissionNote");
        QVERIFY(note->isVisible());
        // The note must lie inside the window, stay clear of the list and show its whole wrapped
        // text.
        QVERIFY(QRect(QPoint(), win->size()).contains(note->geometry()));
        QVERIFY(!note->geometry().intersects(portList()->geometry()));
        QVERIFY(note->heightForWidth(note->width()) <= note->height()); // the whole text shows
        const QString text = note->text();
        // Each refused port is named together with its device path.
        QVERIFY2(text.contains(QLatin1String("COM2 (/dev/ttyFAKE1)")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("COM5 (/dev/ttyFAKE4)")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("sudo usermod -aG dialout $USER")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("log")), qPrintable(text));
        QVERIFY(boxes->boxes.isEmpty());
    }

    // Browsing the port list takes no port: the wheel and arrow keys only move.
    void browsingThePortListTakesNoPort()
    {
        start();
        QComboBox* list = portList();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        // Two Down presses from the placeholder at 0 land on index 2.
        QCOMPARE(list->currentIndex(), 2);
        // An angle delta of +120 is one wheel notch up, which moves from index 2 back to 1 and
        // opens nothing.
        QWheelEvent wheel(QPointF(5, 5), list->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &wheel);
        QCOMPARE(list->currentIndex(), 1);
        QVERIFY(!program->openFileIfLoaded() || !program->openFileIfLoaded()->isVisible());
        QVERIFY(program->commPortNumIfLoaded()->isVisible());
        QVERIFY(boxes->boxes.isEmpty());
        QTest::keyClick(list, Qt::Key_Return); // Enter takes COM1
        QVERIFY(program->openFileIfLoaded() && program->openFileIfLoaded()->isVisible());
        // The chosen port is kept as its bare number, taken from the "COM1  available" entry.
        QCOMPARE(program->commPortNumIfLoaded()->chosenPort(), QStringLiteral("1"));
    }

    void onlyNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("COM12") << "COM12  available" << 12;
        QTest::newRow("COM3") << "COM3  available" << 3;
        QTest::newRow("no digits") << "Select a Com Port" << 0;
        // Every digit in the text is kept in order, wherever it stands: "1a2b3" gives 123. Text
        // with no digit gives 0.
        QTest::newRow("digits apart") << "1a2b3" << 123;
    }
    void onlyNumbers()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(CommPortNum::OnlyNumbers(text), number);
    }

    void busyPortIsRefused()
    {
        start();
        pick(portList(), QStringLiteral("COM3  (not available)"));
        // Choosing the held port produces one box with this text and the product name as its
        // title. The list goes back to the placeholder and the port window stays.
        QCOMPARE(boxes->texts(), QStringList { QStringLiteral("Please choose an AVAILABLE port") });
        QCOMPARE(boxes->boxes[0].title, Product);
        QCOMPARE(portList()->currentIndex(), 0);
        QVERIFY(program->commPortNumIfLoaded()->isVisible());
        QVERIFY(!program->openFileIfLoaded() || !program->openFileIfLoaded()->isVisible());
        pick(portList(), QStringLiteral("Select a Com Port"));
        // Picking the placeholder afterwards must add no second box.
        QCOMPARE(boxes->boxes.size(), 1);
    }

    void pickingAPortOpensTheFileChooser()
    {
        start();
        pick(portList(), QStringLiteral("COM12  available"));
        // A valid port hides the port window and shows the file chooser. The configuration folder
        // exists by then, so files can be listed and saved there.
        QVERIFY(!program->commPortNumIfLoaded()->isVisible());
        QVERIFY(program->openFileIfLoaded()->isVisible());
        QVERIFY(!program->mainFormIfLoaded()); // the port choice alone does not load it
        QCOMPARE(program->commPortNumIfLoaded()->chosenPort(), QStringLiteral("12"));
        QVERIFY(QDir(ConfigFile::ConfigFolder()).exists());
    }

    void newConfigurationReachesTheMainWindow()
    {
        Main_form* main = goToMainWindow(QStringLiteral("** Create new config file **"));
        QVERIFY(main && main->isVisible());
        QCOMPARE(main->commPort(), QStringLiteral("12"));
        // New configurations have the caption "New", with two spaces on each side of the dash
        // before the product name.
        QCOMPARE(shownTitle(main), QStringLiteral("New  -  TQ-480-VNX"));
        QVERIFY(!program->openFileIfLoaded()->isVisible());
        // The load sequence runs twice, and each run asks the device on the chosen port.
        QTRY_COMPARE(app->port->sent.count('?'), 2);
        QCOMPARE(app->port->log.filter(QStringLiteral("open 12 9600,n,8,1")).size(), 2);
        QVERIFY(boxes->boxes.isEmpty());
    }

    void savedConfigurationReachesTheMainWindow()
    {
        DeviceConfig c;
        ResetStoredStrings(c);
        c.string(1).AppendToken("H", "H");
        c.string(1).AppendToken("i", "i");
        c.string(1).Delay = 4;
        QDir().mkpath(ConfigFile::ConfigFolder());
        // The check expects a false return from save for a file that was written.
        QVERIFY(!ConfigFile::save(ConfigFile::ConfigFolder() + QStringLiteral("show.ovl"), c));
        // The chooser lists the file as "show", and the caption gives it back with its .ovl
        // extension.
        Main_form* main = goToMainWindow(QStringLiteral("show"));
        QVERIFY(main && main->isVisible());
        QCOMPARE(child<QPlainTextEdit>(main, "SerOutText")->toPlainText(), QStringLiteral("Hi"));
        QCOMPARE(shownTitle(main), QStringLiteral("show.ovl  -  TQ-480-VNX"));
        QCOMPARE(main->config().string(1).Delay, 4);
    }

    void closingAStartUpWindowEndsTheProgram_data()
    {
        QTest::addColumn<bool>("inFileChooser");
        QTest::newRow("port window") << false;
        QTest::newRow("file chooser, Cancel") << true;
    }
    void closingAStartUpWindowEndsTheProgram()
    {
        QFETCH(bool, inFileChooser);
        start();
        if (inFileChooser) {
            pick(portList(), QStringLiteral("COM1  available"));
            QTest::mouseClick(child<QPushButton>(program->openFileIfLoaded(), "CancelButton"), Qt::LeftButton);
        } else {
            program->commPortNumIfLoaded()->close();
        }
        // Both ways of leaving start-up have to close every window, and neither may have loaded
        // the main form.
        QTRY_COMPARE(visibleWindows(), QStringList());
        QVERIFY(!program->mainFormIfLoaded());
    }

    // A configuration file named on the command line (as the file manager starts the
    // program) opens once the port is chosen, in place of the file window; one that
    // cannot be loaded gives the load's message, then the file window as usual.
    void configFileGivenAtStart_data()
    {
        QTest::addColumn<QByteArray>("contents"); // empty: no such file
        QTest::addColumn<QString>("message"); // empty: it loads
        DeviceConfig c;
        ResetStoredStrings(c);
        c.string(1).AppendToken("H", "H");
        c.string(1).AppendToken("i", "i");
        c.string(1).Delay = 4;
        const QByteArray good = ConfigFile::write(c);
        QTest::newRow("configuration") << good << QString();
        QTest::newRow("missing") << QByteArray() << "file does not exists";
        QTest::newRow("not a configuration")
            << QByteArray("hello\r\n") << "This file is not a proper TQ-480-VNX Configuration file";
        // Dropping the last six bytes of a valid file gives the damaged case; the message is
        // checked only for its prefix.
        QTest::newRow("damaged") << good.left(good.size() - 6)
                                 << "The configuration file 'demo.ovl' is damaged at line";
    }
    void configFileGivenAtStart()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, message);
        // Anywhere, not only in the program's own folder of configurations.
        QVERIFY(QDir().mkpath(QStringLiteral("mail")));
        // A subfolder of the fixture folder, away from ConfigFile::ConfigFolder, proves that files
        // outside the stored-strings folder load too.
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("mail/demo.ovl"));
        if (!contents.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
        start(path);
        QVERIFY(!program->mainFormIfLoaded()); // the port comes first
        pick(portList(), QStringLiteral("COM12  available"));
        // The main form exists after the port pick in every row; on failure it is loaded but
        // hidden.
        Main_form* main = program->mainFormIfLoaded();
        QVERIFY(main);
        QCOMPARE(main->commPort(), QStringLiteral("12"));
        if (message.isEmpty()) {
            QVERIFY(boxes->boxes.isEmpty());
            QVERIFY(main->isVisible());
            QVERIFY(!program->openFileIfLoaded() || !program->openFileIfLoaded()->isVisible());
            QCOMPARE(shownTitle(main), QStringLiteral("demo.ovl  -  TQ-480-VNX"));
            QCOMPARE(child<QPlainTextEdit>(main, "SerOutText")->toPlainText(), QStringLiteral("Hi"));
            QCOMPARE(main->config().string(1).Delay, 4);
            // A given file becomes the current file path, just as a file picked in the chooser
            // does.
            QCOMPARE(program->files().ConfigFilePath, path); // an upload saves into it, as after a pick
            QCOMPARE(visibleWindows(), QStringList { QStringLiteral("demo.ovl  -  TQ-480-VNX") });
            return;
        }
        // A failed load shows exactly one box, keeps the main form hidden and falls back to the
        // file chooser as the only visible window.
        QCOMPARE(boxes->boxes.size(), 1);
        QVERIFY2(boxes->boxes[0].text.startsWith(message), qPrintable(boxes->boxes[0].text));
        QVERIFY(!main->isVisible());
        QVERIFY(program->openFileIfLoaded() && program->openFileIfLoaded()->isVisible());
        QCOMPARE(visibleWindows(), QStringList { QStringLiteral("Configuration File Selection") });
        // The file window is the start-up one: Cancel ends the program.
        QTest::mouseClick(child<QPushButton>(program->openFileIfLoaded(), "CancelButton"), Qt::LeftButton);
        QTRY_COMPARE(visibleWindows(), QStringList());
    }

    void helpTextAndLifecycle()
    {
        Main_form* main = goToMainWindow(QStringLiteral("** Create new config file **"));
        // A second Content_Click must reuse the open help window; the loop below counts the help
        // windows to confirm there is exactly one.
        main->Content_Click();
        main->Content_Click();
        Help_form* help = program->helpFormIfLoaded();
        QVERIFY(help && help->isVisible());
        QCOMPARE(help->windowTitle(), QStringLiteral("Help"));
        QCOMPARE(child<QLabel>(help, "HelpText")->text(), expectedHelp());
        QCOMPARE(expectedHelp().count(Product), 4);
        auto* label = child<QLabel>(help, "HelpText");
        // The label's exact geometry, together with the heightForWidth check, keeps every line of
        // the long help text visible.
        QCOMPARE(label->geometry(), QRect(12, 6, 492, 402));
        QVERIFY(label->heightForWidth(label->width()) <= label->height()); // nothing cut off
        QVERIFY(expectedHelp().contains(QStringLiteral("'Insert Hex Byte'.If you want")));
        int helpWindows = 0;
        for (QWidget* t : QApplication::topLevelWidgets())
            helpWindows += qobject_cast<Help_form*>(t) ? 1 : 0;
        QCOMPARE(helpWindows, 1);

        help->close();
        // Closing the window unloads it, and QTRY_ waits while that happens. The next
        // Content_Click then builds a new one with the same text.
        QTRY_VERIFY(!program->helpFormIfLoaded());
        main->Content_Click();
        QCOMPARE(child<QLabel>(program->helpFormIfLoaded(), "HelpText")->text(), expectedHelp());

        // The main window takes every other window with it, but not the help window.
        main->ShowConfig_Click();
        // Quit asks whether to save. The No answer is queued before close, because the scripted
        // boxes consume answers in order.
        boxes->answers << MessageBox::Answer::No; // Quit's question: end without saving
        main->close();
        QTRY_VERIFY(!program->mainFormIfLoaded());
        QTRY_VERIFY(!program->openFileIfLoaded());
        QTRY_VERIFY(!program->configurationIfLoaded());
        QTRY_VERIFY(!program->commPortNumIfLoaded());
        // Closing the main form unloads the chooser, the report and the port window, but the help
        // window stays until it is closed itself.
        QCOMPARE(visibleWindows(), QStringList { QStringLiteral("Help") });
        program->helpFormIfLoaded()->close();
        QTRY_COMPARE(visibleWindows(), QStringList());
    }

    void reportWindow()
    {
        Main_form* main = goToMainWindow(QStringLiteral("** Create new config file **"));
        main->config().string(1).AppendToken("A", "A");
        QTest::mouseClick(child<QPushButton>(main, "ShowConfig"), Qt::LeftButton);
        Configuration* report = program->configurationIfLoaded();
        QVERIFY(report && report->isVisible());
        QCOMPARE(report->windowTitle(), QStringLiteral("Current Configuration"));
        auto* text = child<QPlainTextEdit>(report, "ConfigText");
        QVERIFY(text->toPlainText().startsWith(
            QStringLiteral("Stored String #  1:\n   String =>  A\n     Hex =>  &h41 \n\n")));
        // Checks what is left in the main form's render buffer after the report has been built.
        QCOMPARE(main->renderBuffer(), QByteArray("     Hex =>  "));

        // Built once per press: an edit shows only after the next press.
        main->config().string(1).AppendToken("B", "B");
        // The report window keeps the text from the last press. Until ShowConfig is pressed again,
        // the appended B does not show.
        QVERIFY(!text->toPlainText().contains(QStringLiteral("AB")));
        QTest::mouseClick(child<QPushButton>(main, "ShowConfig"), Qt::LeftButton);
        // A second press reuses the same report window and rebuilds its text.
        QCOMPARE(program->configurationIfLoaded(), report);
        QVERIFY(text->toPlainText().contains(QStringLiteral("String =>  AB\n")));

        QTest::mouseClick(child<QPushButton>(report, "CloseButton"), Qt::LeftButton);
        QTRY_VERIFY(!program->configurationIfLoaded());
        QVERIFY(main->isVisible());
    }
};

// Because the test class is declared in this .cpp, the moc output has to be included here for
// Q_OBJECT to link.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
