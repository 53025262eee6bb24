/*
 * Tests the main window's status line: the port label, the label for unsaved changes and the unit
 * label, which reports the device's last answer. Each test takes a fresh main window from a
 * WindowFixture. It then tunes the fixture's FakeSerialPort (answer delay, channel digit, held
 * ports, injected faults), starts an exchange through a Main_form method, waits with idle() until
 * the device is no longer busy, and reads the unit label. The unit label's accessible name is
 * checked as well, since a screen reader reads that name.
 */
#include "WidgetHelpers.h"
#include "WindowFixture.h"

#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QUndoStack>
#include <memory>

// The status line under the main window: the port, and the unit's last word after each
// kind of exchange.
class TestStatusLine : public QObject {
    Q_OBJECT

private:
    // Rebuilt by init for every test. form points into it and dangles after cleanup.
    std::unique_ptr<WindowFixture> fx;
    Main_form* form = nullptr;

    QString unitSaid() const { return form->unitStatus()->text(); }
    bool idle() const
    {
        // Polls for up to 10000 ms and returns false on timeout, so callers wrap it in QVERIFY
        // instead of reading the label too early.
        return QTest::qWaitFor([this] { return !form->device().isBusy(); }, 10000);
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<WindowFixture>(100);
        form = fx->mainWindow(true);
        QVERIFY(form);
    }
    void cleanup() { fx.reset(); }

    void belowTheClientArea()
    {
        QStatusBar* line = form->statusBar();
        QVERIFY(line->isVisible());
        // The exact client size, and a status line starting at or below the client's bottom, show
        // that the line takes no room from the client area.
        QCOMPARE(form->centralWidget()->size(), QSize(623, 584));
        QVERIFY(line->geometry().top() >= form->centralWidget()->geometry().bottom());
        // The port label joins the COM name and the device path with a middle dot.
        QCOMPARE(form->portStatus()->text(), QStringLiteral("COM3 \u00b7 /dev/ttyFAKE2"));
        // The load's channel query has had its answer.
        QCOMPARE(unitSaid(), QStringLiteral("channel CC3 read from the unit"));
    }

    // Whether there are unsaved changes, as the caption's mark says it.
    void unsavedChanges()
    {
        auto* changes = child<QLabel>(form, "ChangesStatus");
        QCOMPARE(changes->text(), QStringLiteral("no unsaved changes"));
        QVERIFY(changes->isVisible());
        QVERIFY(form->statusBar()->geometry().contains(changes->geometry().translated(form->statusBar()->pos())));
        // One typed letter marks the window modified, and undoing it through the history clears
        // both the label and the mark.
        QTest::keyClicks(child<QPlainTextEdit>(form, "SerOutText"), QStringLiteral("A"));
        QCOMPARE(changes->text(), QStringLiteral("unsaved changes"));
        QVERIFY(form->isWindowModified());
        form->history().undo();
        QCOMPARE(changes->text(), QStringLiteral("no unsaved changes"));
        QVERIFY(!form->isWindowModified());
    }

    // Another port: the last unit's word goes, and the new unit is asked for its channel
    // as at start-up.
    void acrossAPortChange()
    {
        QVERIFY(unitSaid().startsWith(QLatin1String("channel CC3")));
        FakeSerialPort& port = *fx->app.port;
        port.device.channelDigit = '4';
        // A 20 ms answer delay keeps the "no word yet" text in the label long enough to check it
        // right after changePort.
        port.answerDelayMs = 20;
        // The log is cleared so that its first entry is the open of the new port.
        port.log.clear();
        form->changePort(QStringLiteral("5"), QStringLiteral("/dev/ttyFAKE4"));
        QCOMPARE(form->portStatus()->text(), QStringLiteral("COM5 \u00b7 /dev/ttyFAKE4"));
        QCOMPARE(unitSaid(), QStringLiteral("no word from COM5 yet"));
        QVERIFY(idle());
        QCOMPARE(unitSaid(), QStringLiteral("channel CC4 read from the unit"));
        QVERIFY(port.log.value(0).startsWith(QLatin1String("open 5 ")));
        // A new configuration the user has not touched takes the unit's channel, as at start.
        QCOMPARE(form->config().CcAltIndex, quint8(2));
        QVERIFY(!form->isModified());

        // An edited configuration keeps its channel; the unit's is only reported, beside it.
        QTest::keyClicks(child<QPlainTextEdit>(form, "SerOutText"), QStringLiteral("A"));
        port.device.channelDigit = '2';
        form->changePort(QStringLiteral("3"), QStringLiteral("/dev/ttyFAKE2"));
        QCOMPARE(unitSaid(), QStringLiteral("no word from COM3 yet"));
        QVERIFY(idle());
        // Once edited, the configuration keeps index 2 (CC4) when a unit on CC2 answers, and the
        // label reports both channels.
        QCOMPARE(unitSaid(), QStringLiteral("unit: CC2 \u00b7 this configuration: CC4, Upload sets CC4"));
        QCOMPARE(form->config().CcAltIndex, quint8(2));
    }

    // While an upload runs the line says so, with its percentage; then the result.
    void duringAnUpload()
    {
        FakeSerialPort& port = *fx->app.port;
        // 120 typed bytes and a 15 ms answer delay make the upload take long enough for a
        // percentage to appear.
        QTest::keyClicks(child<QPlainTextEdit>(form, "SerOutText"), QString(120, u'x'));
        port.answerDelayMs = 15;
        form->UploadButton_Click();
        QTRY_VERIFY_WITH_TIMEOUT(unitSaid().startsWith(QLatin1String("uploading to COM3: ")), 10000);
        // Waits until the label moves past 0 % or the upload ends, so the text captured next is
        // either a later percentage or the result.
        QTRY_VERIFY_WITH_TIMEOUT(
            unitSaid() != QLatin1String("uploading to COM3: 0 %") || !form->device().isUploading(), 10000);
        const QString during = unitSaid();
        QVERIFY(idle());
        QVERIFY2(unitSaid().startsWith(QLatin1String("upload complete: ")), qPrintable(unitSaid() + " / " + during));
        QVERIFY2(during.endsWith(QLatin1String(" %")) || during.startsWith(QLatin1String("upload complete")),
            qPrintable(during));
    }

    void afterEachExchange_data()
    {
        QTest::addColumn<QString>("exchange");
        QTest::addColumn<QString>("said");
        // The exchange column is a small command string: the first word picks the exchange, the
        // second its variant, and a number, where given, is the fault position passed to the
        // device.
        QTest::newRow("channel answer") << "channel 4"
                                        << "channel CC4 read from the unit";
        QTest::newRow("channel, other answer") << "channel 7"
                                               << "channel not read: unexpected answer 7 on COM3";
        QTest::newRow("channel, no answer") << "channel silent"
                                            << "channel not read: no answer on COM3";
        QTest::newRow("channel, port held") << "channel held"
                                            << "channel not read: Port already open on COM3";
        QTest::newRow("reset") << "reset"
                               << "factory reset sent";
        QTest::newRow("upload") << "upload"
                                << "upload complete: 48 bytes in ";
        QTest::newRow("upload, no answer at a byte") << "upload silent 15"
                                                     << "upload failed: no answer at string 1, byte 12";
        QTest::newRow("upload, wrong answer at a delay")
            << "upload wrong 17"
            << "upload failed: unexpected answer 0x15 at string 1, its delay";
        QTest::newRow("upload, no firmware answer") << "upload nofirmware"
                                                    << "upload not started: firmware check failed, no answer on COM3";
    }
    void afterEachExchange()
    {
        QFETCH(QString, exchange);
        QFETCH(QString, said);
        FakeSerialPort& port = *fx->app.port;
        // Thirteen letters give upload something to send; with them a plain upload reports 48
        // bytes.
        QTest::keyClicks(child<QPlainTextEdit>(form, "SerOutText"), QStringLiteral("ABCDEFGHIJKLM"));
        const QStringList words = exchange.split(u' ');
        if (words[0] == QLatin1String("channel")) {
            // A 200 ms answer delay makes the channel query report no answer.
            if (words[1] == QLatin1String("silent"))
                port.answerDelayMs = 200;
            else if (words[1] == QLatin1String("held"))
                port.heldPorts.insert(3);
            else
                port.device.channelDigit = words[1].at(0).toLatin1();
            // Every channel variant uses the same query; only the port's setup differs.
            form->QueryCcAltChannel();
        } else if (words[0] == QLatin1String("reset")) {
            // The factory reset asks first, so a Yes is queued before the click.
            fx->boxes.answers << MessageBox::Answer::Yes;
            form->FactoryDefButton_Click();
        } else {
            // The fault number is the position where the device falls silent or answers wrongly;
            // rows 628 and 631 show what the label reports for positions 15 and 17.
            if (words.value(1) == QLatin1String("silent"))
                port.device.faults.silentFrom = words[2].toInt();
            else if (words.value(1) == QLatin1String("wrong"))
                port.device.faults.wrongAt = words[2].toInt();
            else if (words.value(1) == QLatin1String("nofirmware"))
                port.device.faults.ignoreFirmwareQuery = true;
            form->UploadButton_Click();
        }
        QVERIFY(idle());
        QVERIFY2(unitSaid().startsWith(said), qPrintable(unitSaid()));
        // Only a clean upload ends with its duration in seconds.
        if (exchange == QLatin1String("upload"))
            QVERIFY2(unitSaid().endsWith(QLatin1String(" s")), qPrintable(unitSaid()));
        // What a screen reader reads.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(form->unitStatus());
        QVERIFY(a);
        // The accessible name is the label text with "Unit: " in front.
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Unit: ") + unitSaid());
    }
};

QTEST_MAIN(TestStatusLine)
#include "tst_statusline.moc"
