#include "ui/ports/CommPortNum.h"
#include "ui/files/OpenFile.h"
#include "ui/common/RememberedPort.h"
#include "WidgetHelpers.h"
#include "WindowFixture.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>

// The port while the program runs: File › Select Port, the port window's Rescan, and the
// port chosen last time offered again at the next start.
class TestPorts : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fx;

    Program& program() { return fx->program(); }
    QComboBox* portList() { return child<QComboBox>(program().commPortNumIfLoaded(), "CommPortList"); }
    // Through the port window and the file window to a new configuration, idle.
    Main_form* startOn(const QString& entry)
    {
        program().start();
        if (!pickEntry(portList(), entry))
            return nullptr;
        if (!pickEntry(child<QComboBox>(program().openFileIfLoaded(), "PatternSelector"),
                QStringLiteral("** Create new config file **")))
            return nullptr;
        return fx->mainWindow(true);
    }
    QAction* action(Main_form* form, const char* name) { return form->findChild<QAction*>(QLatin1String(name)); }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<WindowFixture>(300);
        QVERIFY(fx->folder.isCurrent());
        for (int n = 4; n <= 16; ++n)
            fx->app.probe->absentPorts.insert(n);
    }
    void cleanup() { fx.reset(); }

    void selectPortChangesTheNextExchange()
    {
        Main_form* form = startOn(QStringLiteral("COM2  available"));
        QVERIFY(form);
        QCOMPARE(form->commPort(), QStringLiteral("2"));
        QCOMPARE(form->portStatus()->text(), QStringLiteral("COM2 \u00b7 /dev/ttyFAKE1"));

        action(form, "SelectPort")->trigger();
        CommPortNum* ports = program().commPortNumIfLoaded();
        QVERIFY(ports && ports->isVisible());
        // The port in use is the one selected, and nothing is chosen until the user picks.
        QCOMPARE(portList()->currentText(), QStringLiteral("COM2  available"));
        QVERIFY(program().openFileIfLoaded()->isHidden());
        QTest::keyClick(portList(), Qt::Key_Down);
        QCOMPARE(portList()->currentText(), QStringLiteral("COM3  available"));
        QCOMPARE(form->commPort(), QStringLiteral("2"));
        QTest::keyClick(portList(), Qt::Key_Return);
        QTRY_VERIFY(!ports->isVisible());
        QCOMPARE(form->commPort(), QStringLiteral("3"));
        QCOMPARE(form->portStatus()->text(), QStringLiteral("COM3 \u00b7 /dev/ttyFAKE2"));
        QVERIFY(program().openFileIfLoaded()->isHidden());
        QVERIFY(fx->boxes.boxes.isEmpty());

        // The next exchange goes to the new port, once its unit has said its channel.
        QTRY_VERIFY(!form->device().isBusy());
        QVERIFY(fx->app.port->log.contains(QStringLiteral("open 3 9600,n,8,1 1")));
        fx->app.port->log.clear();
        fx->boxes.answers << MessageBox::Answer::Yes;
        form->FactoryDefButton_Click();
        QTRY_VERIFY(!form->device().isBusy());
        QVERIFY2(
            fx->app.port->log.value(0).startsWith(QStringLiteral("open 3 ")), qPrintable(fx->app.port->log.join(u'|')));
    }

    void selectPortIsRefusedDuringAnExchange()
    {
        Main_form* form = startOn(QStringLiteral("COM2  available"));
        QVERIFY(form);
        fx->app.port->answerDelayMs = 20;
        form->UploadButton_Click();
        QVERIFY(form->device().isBusy());
        action(form, "SelectPort")->trigger();
        QCOMPARE(fx->boxes.texts(),
            QStringList { "The port cannot be changed while the unit is busy. Choose it again when the exchange has "
                          "ended." });
        QVERIFY(!program().commPortNumIfLoaded()->isVisible());
        form->device().abort();
        QTRY_VERIFY(!form->device().isBusy());
        fx->boxes.clear();

        // Opened while idle, the choice comes while an upload runs: refused as well.
        action(form, "SelectPort")->trigger();
        QVERIFY(program().commPortNumIfLoaded()->isVisible());
        form->UploadButton_Click();
        QVERIFY(form->device().isBusy());
        QVERIFY(pickEntry(portList(), QStringLiteral("COM3  available")));
        QCOMPARE(fx->boxes.boxes.size(), 1);
        QCOMPARE(form->commPort(), QStringLiteral("2"));
        form->device().abort();
    }

    // A port that turns up after the window opened is listed by Rescan and by F5.
    void rescanListsANewPort_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Rescan button") << false;
        QTest::newRow("F5") << true;
    }
    void rescanListsANewPort()
    {
        QFETCH(bool, byKey);
        program().start();
        CommPortNum* ports = program().commPortNumIfLoaded();
        QVERIFY(QTest::qWaitForWindowExposed(ports));
        QCOMPARE(entries(portList()),
            (QStringList { "Select a Com Port", "COM1  available", "COM2  available", "COM3  available" }));
        fx->app.probe->absentPorts.remove(9);
        fx->app.probe->heldPorts.insert(2);
        pickEntry(portList(), QStringLiteral("COM3  available")); // chosen: the window hides
        program().commPortNumIfLoaded()->show();
        portList()->setCurrentIndex(portList()->findText(QStringLiteral("COM1  available")));
        if (byKey)
            QTest::keyClick(portList(), Qt::Key_F5);
        else
            QTest::mouseClick(child<QPushButton>(ports, "RescanButton"), Qt::LeftButton);
        QCOMPARE(entries(portList()),
            (QStringList { "Select a Com Port", "COM1  available", "COM2  (not available)", "COM3  available",
                "COM9  available" }));
        // What was selected stays selected.
        QCOMPARE(portList()->currentText(), QStringLiteral("COM1  available"));
    }

    // On a first start, with nothing remembered, the one link in the port folder is
    // offered; with none or several, nothing is. No port is sent a byte to find out.
    void firstStartOffersTheOneLink_data()
    {
        QTest::addColumn<QList<int>>("links");
        QTest::addColumn<QString>("selected");
        QTest::newRow("one link") << QList<int> { 3 } << "COM3  available";
        QTest::newRow("two links") << QList<int> { 2, 3 } << "Select a Com Port";
        QTest::newRow("no link") << QList<int> {} << "Select a Com Port";
        QTest::newRow("the link's port is busy") << QList<int> { 1 } << "Select a Com Port";
    }
    void firstStartOffersTheOneLink()
    {
        QFETCH(QList<int>, links);
        QFETCH(QString, selected);
        QCOMPARE(RememberedPort::load().number, 0);
        if (QTest::currentDataTag() == QLatin1String("the link's port is busy"))
            fx->app.probe->heldPorts.insert(1);
        program().services().linkedPort = [links](int n) { return links.contains(n); };
        program().start();
        QVERIFY(QTest::qWaitForWindowExposed(program().commPortNumIfLoaded()));
        QCOMPARE(portList()->currentText(), selected);
        QVERIFY(!program().openFileIfLoaded());
        for (const QString& line : std::as_const(fx->app.probe->log))
            QVERIFY2(!line.startsWith(QLatin1String("send")), qPrintable(line));
    }

    // Escape closes Select Port… and leaves the port as it was.
    void escapeClosesSelectPort()
    {
        Main_form* form = startOn(QStringLiteral("COM2  available"));
        QVERIFY(form);
        action(form, "SelectPort")->trigger();
        QPointer<CommPortNum> ports = program().commPortNumIfLoaded();
        QVERIFY(QTest::qWaitForWindowExposed(ports));
        QTest::keyClick(portList(), Qt::Key_Down);
        QTest::keyClick(ports, Qt::Key_Escape);
        QTRY_VERIFY(!ports || !ports->isVisible());
        QVERIFY(form->isVisible());
        QCOMPARE(form->commPort(), QStringLiteral("2"));
    }

    // The ports are numbered afresh at a rescan: an adapter added before the one in use
    // moves it to another number. The exchanges follow the device the status line names.
    void thePortInUseSurvivesAShiftedList()
    {
        fx->app.probe->absentPorts.remove(4);
        auto shift = std::make_shared<int>(0);
        auto pending = std::make_shared<int>(0);
        Program::Services& services = program().services();
        services.refreshPorts = [shift, pending] { *shift = *pending; };
        services.portDevice = [shift](int n) { return QStringLiteral("/dev/ttyFAKE%1").arg(n - 1 - *shift); };
        Main_form* form = startOn(QStringLiteral("COM3  available"));
        QVERIFY(form);
        QCOMPARE(form->portStatus()->text(), QStringLiteral("COM3 \u00b7 /dev/ttyFAKE2"));

        // An adapter is plugged in: at the next numbering /dev/ttyFAKE2 is COM4.
        *pending = 1;
        action(form, "SelectPort")->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(program().commPortNumIfLoaded()));
        QCOMPARE(form->commPort(), QStringLiteral("4"));
        QCOMPARE(form->portStatus()->text(), QStringLiteral("COM4 \u00b7 /dev/ttyFAKE2"));
        // The window offers the same device under its new number.
        QCOMPARE(portList()->currentText(), QStringLiteral("COM4  available"));
        QTest::keyClick(program().commPortNumIfLoaded(), Qt::Key_Escape);

        fx->app.port->log.clear();
        fx->boxes.answers << MessageBox::Answer::Yes;
        form->FactoryDefButton_Click();
        QTRY_VERIFY(!form->device().isBusy());
        QVERIFY2(
            fx->app.port->log.value(0).startsWith(QStringLiteral("open 4 ")), qPrintable(fx->app.port->log.join(u'|')));
    }

    void rememberedPortIsPreselected_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("selected");
        QTest::newRow("present") << "COM3  available"
                                 << ""
                                 << "COM3  available";
        QTest::newRow("busy now") << "COM3  available"
                                  << "3"
                                  << "Select a Com Port";
        QTest::newRow("gone") << "COM2  available"
                              << "absent"
                              << "Select a Com Port";
    }
    void rememberedPortIsPreselected()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, held);
        QFETCH(QString, selected);
        QVERIFY(startOn(chosen));
        const int n = CommPortNum::OnlyNumbers(chosen);
        QCOMPARE(RememberedPort::load().number, n);

        // The next run.
        TestProgram next;
        if (held == QLatin1String("absent"))
            next.probe->absentPorts.insert(n);
        else if (!held.isEmpty())
            next.probe->heldPorts.insert(n);
        for (int k = 4; k <= 16; ++k)
            next.probe->absentPorts.insert(k);
        next.program->start();
        auto* list = child<QComboBox>(next.program->commPortNumIfLoaded(), "CommPortList");
        QCOMPARE(list->currentText(), selected);
        // Offered, not chosen: the file window waits for Enter or a click.
        QVERIFY(!next.program->openFileIfLoaded());
        if (selected != QLatin1String("Select a Com Port")) {
            QTest::keyClick(list, Qt::Key_Return);
            QVERIFY(next.program->openFileIfLoaded() && next.program->openFileIfLoaded()->isVisible());
        }
    }
};

QTEST_MAIN(TestPorts)
#include "tst_ports.moc"
