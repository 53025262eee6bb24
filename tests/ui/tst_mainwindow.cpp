/*
 * Checks the main window that one fixture opens for the whole run. A data-driven slot compares
 * each named control's geometry and caption. Further slots check the client area, tooltips, hidden
 * controls, the tab chain, the focus frame, label alignment, the menus, and scrolling in a
 * shrunken window. All slots share one window, so focus or size left by one slot carries into the
 * next. For that reason smallWindowScrolls restores the window size and the port's answer delay
 * before it returns.
 */
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <memory>

// The main window as it opens: every control at its place, with its text, tooltip and
// tab order, the menus and the client area's colour.
class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // Owns the fixture and so the window; it is built in initTestCase and destroyed in
    // cleanupTestCase, not per slot.
    std::unique_ptr<WindowFixture> fx;
    // Non-owning; valid only while fx holds the fixture.
    Main_form* form = nullptr;

    // findChild searches recursively, so controls nested inside Frame1 are found as well; a name
    // with no match yields null.
    QWidget* control(const QString& name) const { return form->findChild<QWidget*>(name); }

private Q_SLOTS:
    void initTestCase()
    {
        fx = std::make_unique<WindowFixture>(50);
        form = fx->mainWindow();
        // A failed check in initTestCase stops the whole test case, so no slot runs with a null
        // form.
        QVERIFY(form);
    }
    void cleanupTestCase() { fx.reset(); }

    // Each row holds an object name, the expected geometry and an optional caption. A null caption
    // becomes a null QString, which places reads as "don't check the text".
    void places_data()
    {
        // Geometry is relative to the parent. Frame1's children, Label3 through UploadButton, are
        // therefore placed inside Frame1: ShowOnPower's (192, 16) sits at (215, 456) in the client
        // area.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("text");
        const struct {
            const char* name;
            QRect place;
            const char* text;
        } rows[] = {
            { "OVLLogo", { 32, 35, 108, 39 }, nullptr },
            { "Label4", { 124, 55, 265, 20 }, "Quillon Video Labs, Inc." },
            { "NameLabel", { 472, 33, 111, 20 }, "TQ-480-VNX" },
            { "VersionLabel", { 494, 58, 79, 17 }, "Version 2.1" },
            { "FactoryDefButton", { 457, 88, 134, 23 }, "Restore Factory Defaults" },
            { "KeypadButtonsLabel", { 47, 111, 135, 16 }, "Stored OSD Strings" },
            { "StoredStringCombo", { 23, 134, 178, 21 }, nullptr },
            { "StringLengthText", { 210, 138, 74, 20 }, " 0 bytes" },
            { "Label1", { 456, 115, 138, 16 }, "Delay to Next String" },
            { "WaitTime", { 457, 134, 48, 21 }, nullptr },
            { "Label2", { 512, 139, 86, 19 }, "x  1 Second" },
            { "SerialOutputLabel", { 266, 171, 87, 16 }, "Serial String" },
            { "SerOutText", { 34, 194, 553, 132 }, nullptr },
            { "CommandChoiceLabel", { 67, 328, 129, 16 }, "Command to Insert" },
            { "Commands", { 35, 345, 194, 21 }, nullptr },
            { "InsertCommand", { 245, 346, 87, 21 }, "Insert Command" },
            { "ParameterLabel", { 35, 378, 115, 38 }, nullptr },
            { "Parameter", { 162, 376, 68, 20 }, nullptr },
            { "FrameWaitTime", { 245, 384, 88, 21 }, nullptr },
            { "Label5", { 428, 329, 122, 16 }, "Hex Byte to Insert" },
            { "HexText", { 406, 345, 55, 22 }, nullptr },
            { "HexButton", { 472, 346, 83, 22 }, "Insert Hex Byte" },
            { "Label10", { 386, 398, 88, 17 }, "Set CC Alt" },
            { "OptionCcAlt_0", { 480, 400, 17, 13 }, nullptr },
            { "OptionCcAlt_1", { 520, 400, 17, 13 }, nullptr },
            { "OptionCcAlt_2", { 560, 400, 17, 13 }, nullptr },
            { "Frame1", { 23, 440, 575, 81 }, nullptr },
            { "Label3", { 8, 16, 177, 16 }, "Show strings on power-on" },
            { "ShowOnPower", { 192, 16, 13, 17 }, nullptr },
            { "Label7", { 8, 48, 186, 16 }, "Show strings on upload" },
            { "ShowOnUpload", { 192, 48, 14, 14 }, nullptr },
            { "Label8", { 240, 16, 182, 16 }, "CC streaming on power-on" },
            { "CcOnPower", { 432, 16, 13, 17 }, nullptr },
            { "Label9", { 240, 48, 166, 16 }, "CC streaming on upload" },
            { "CcOnUpload", { 432, 48, 13, 17 }, nullptr },
            { "ShowConfig", { 480, 12, 82, 24 }, "Show Config" },
            { "UploadButton", { 480, 46, 82, 24 }, "Upload" },
            { "ProgressBar", { 56, 536, 520, 18 }, nullptr },
            { "PercentLabel", { 216, 560, 127, 22 }, "Percent Complete" },
            { "PercentageLabel", { 352, 560, 76, 16 }, nullptr },
        };
        // The row is named after the control, so a failure report says which control moved.
        for (const auto& r : rows)
            QTest::newRow(r.name) << QString::fromLatin1(r.name) << r.place
                                  << (r.text ? QString::fromLatin1(r.text) : QString());
    }
    void places()
    {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        QWidget* w = control(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), place);
        // True for the null QString of rows without a caption.
        if (text.isEmpty())
            return;
        // Captioned controls are labels or buttons; the label cast is tried first.
        if (auto* l = qobject_cast<QLabel*>(w))
            QCOMPARE(l->text(), text);
        else
            QCOMPARE(qobject_cast<QAbstractButton*>(w)->text(), text);
    }

    void clientAreaAndGroups()
    {
        QCOMPARE(form->centralWidget()->size(), QSize(623, 584));
        QCOMPARE(control(QStringLiteral("ClientArea"))->palette().color(QPalette::Window), QColor(224, 224, 224));
        // Confirms the checkbox sits inside Frame1, which is why its expected geometry is relative
        // to Frame1.
        QCOMPARE(control(QStringLiteral("ShowOnPower"))->parentWidget(), control(QStringLiteral("Frame1")));
        QCOMPARE(form->FileToolbar()->geometry(), QRect(0, 0, 623, 24));
        QCOMPARE(qobject_cast<QLabel*>(control(QStringLiteral("Label11")))->text(), QStringLiteral("CC2"));
        QCOMPARE(qobject_cast<QLabel*>(control(QStringLiteral("Label13")))->text(), QStringLiteral("CC4"));
        QCOMPARE(control(QStringLiteral("UploadButton"))->toolTip(),
            QStringLiteral("Upload all the Serial Strings and Baud Rate into the device"));
        QCOMPARE(control(QStringLiteral("StoredStringCombo"))->toolTip(),
            QStringLiteral("Choose the command you want to edit"));
        QCOMPARE(control(QStringLiteral("WaitTime"))->toolTip(), QStringLiteral("Current length of the Serial String"));
        // isVisible is false when the widget or any ancestor is hidden. These controls only appear
        // when used; smallWindowScrolls shows the progress bar appearing during an upload.
        for (const char* hidden : { "ProgressBar", "PercentLabel", "PercentageLabel", "InsertCommand", "Parameter",
                 "ParameterLabel", "FrameWaitTime" })
            QVERIFY2(!control(QString::fromLatin1(hidden))->isVisible(), hidden);
    }

    void tabOrder()
    {
        // Only the relative order of these names is checked; other widgets in the focus chain are
        // skipped.
        const QStringList expected { "StoredStringCombo", "SerOutText", "WaitTime", "Commands", "Parameter",
            "InsertCommand", "HexButton", "HexText", "FactoryDefButton", "ShowOnPower", "ShowConfig", "UploadButton",
            "ShowOnUpload", "CcOnPower", "CcOnUpload", "OptionCcAlt_2", "OptionCcAlt_1", "OptionCcAlt_0" };
        QStringList chain;
        QWidget* w = control(expected.first());
        // The focus chain is circular, so the walk starts at the first name and records each
        // listed name on first sight. The 200-step cap ends the loop if some names never appear;
        // the comparison then fails and shows the partial list.
        for (int i = 0; i < 200 && chain.size() < expected.size(); ++i) {
            if (expected.contains(w->objectName()) && !chain.contains(w->objectName()))
                chain << w->objectName();
            w = w->nextInFocusChain();
        }
        QCOMPARE(chain, expected);
    }

    // Controls that draw no focus of their own get a visible frame when focused.
    void focusFrame_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* n : { "ShowConfig", "UploadButton", "ShowOnPower", "ShowOnUpload", "CcOnPower", "CcOnUpload" })
            QTest::newRow(n) << QString::fromLatin1(n);
    }
    void focusFrame()
    {
        QFETCH(QString, name);
        QWidget* target = control(name);
        QWidget* frame = control(QStringLiteral("FocusFrame"));
        QVERIFY(frame);
        // Snapshot taken before focusing, so the later comparison proves the frame actually
        // changed the drawn pixels.
        const QImage before = control(QStringLiteral("Frame1"))->grab().toImage();
        target->setFocus(Qt::TabFocusReason);
        QVERIFY(target->hasFocus());
        QVERIFY(frame->isVisible());
        // Together with the next check, this means the frame strictly surrounds the control rather
        // than matching it.
        QVERIFY(frame->geometry().contains(target->geometry()));
        QVERIFY(frame->geometry() != target->geometry());
        QVERIFY(control(QStringLiteral("Frame1"))->grab().toImage() != before); // it shows
        // WaitTime is not in this test's list, so focus moving there must hide the frame.
        control(QStringLiteral("WaitTime"))->setFocus(Qt::TabFocusReason);
        QVERIFY(!frame->isVisible());
        // The frame never takes focus itself, so it stays out of the tab chain.
        QCOMPARE(frame->focusPolicy(), Qt::NoFocus);
    }

    // No separator line runs through the Restore Factory Defaults caption.
    void linesClearOfButtons()
    {
        const QRect button = control(QStringLiteral("FactoryDefButton"))->geometry();
        // intersects needs a shared area, so a line merely touching the button's edge passes.
        for (const char* line : { "Line1", "Line2", "Line3" })
            QVERIFY2(!control(QString::fromLatin1(line))->geometry().intersects(button), line);
    }

    // "100 %" stands on the same line as "Percent Complete".
    void percentLabelsLineUp()
    {
        // Finds where a label's text line starts from its vertical alignment. Top gives 0, bottom
        // gives height minus font height, and anything else is centred. With a 16-pixel font, a
        // centred 22-high label at y 560 puts its text at 563.
        const auto textTop = [this](const char* name) {
            auto* l = qobject_cast<QLabel*>(control(QString::fromLatin1(name)));
            const int h = QFontMetrics(l->font()).height();
            // Integer halving can drop half a pixel, which the tolerance of 1 below absorbs.
            const int offset = (l->alignment() & Qt::AlignTop) ? 0
                : (l->alignment() & Qt::AlignBottom)           ? l->height() - h
                                                               : (l->height() - h) / 2;
            return l->y() + offset;
        };
        QVERIFY2(qAbs(textTop("PercentLabel") - textTop("PercentageLabel")) <= 1,
            qPrintable(QStringLiteral("%1 %2").arg(textTop("PercentLabel")).arg(textTop("PercentageLabel"))));
    }

    // On a screen too small for the fixed client area the window scrolls it.
    void smallWindowScrolls()
    {
        // Kept so the window can be restored for later slots.
        const QSize full = form->size();
        // The minimum must lie below the 623 by 584 client area, or the resize to 500 by 400 could
        // not take effect.
        QVERIFY(form->minimumSize().height() < 584);
        QVERIFY(form->minimumSize().width() < 623);
        form->resize(500, 400);
        // The resize may be applied asynchronously, so this retries until the size is reached.
        QTRY_COMPARE(form->size(), QSize(500, 400));
        auto* scroll = qobject_cast<QScrollArea*>(form->centralWidget());
        QVERIFY(scroll);
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        // Tab to Upload brings it into view.
        control(QStringLiteral("ShowConfig"))->setFocus(Qt::TabFocusReason);
        // In the tab order checked above, UploadButton follows ShowConfig.
        QTest::keyClick(control(QStringLiteral("ShowConfig")), Qt::Key_Tab);
        QWidget* upload = control(QStringLiteral("UploadButton"));
        QVERIFY(upload->hasFocus());
        // Upload's rectangle in viewport coordinates must lie wholly inside the visible viewport.
        const QRect inViewport(upload->mapTo(scroll->viewport(), QPoint()), upload->size());
        QVERIFY(scroll->viewport()->rect().contains(inViewport));
        // An upload brings its progress display into view.
        scroll->verticalScrollBar()->setValue(0);
        // The upload is only started once the device is idle.
        QTRY_VERIFY(!form->device().isBusy());
        // Slows the port's answers so the upload is still running while the progress bar is
        // inspected.
        fx->app.port->answerDelayMs = 20;
        form->UploadButton_Click();
        QWidget* bar = control(QStringLiteral("ProgressBar"));
        QTRY_VERIFY(bar->isVisible());
        const int barTop = bar->mapTo(scroll->viewport(), QPoint()).y();
        // With the scroll bar reset to the top, the whole bar must still fall within the
        // viewport's height.
        QVERIFY(barTop >= 0 && barTop + bar->height() <= scroll->viewport()->height());
        // Stops the upload and restores an immediate port for the slots that follow.
        form->device().abort();
        fx->app.port->answerDelayMs = 0;
        form->resize(full);
        QTRY_COMPARE(form->size(), full);
        // At full size the fixed client area fits again, so neither scroll bar should remain.
        QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    }

    void menus()
    {
        QStringList seen;
        // Each entry reads "Menu/Item Shortcut" with ampersands removed and separators skipped. An
        // item without a shortcut keeps a trailing space, as in "Help/Content ".
        for (QAction* top : form->menuBar()->actions()) {
            for (QAction* a : top->menu()->actions())
                if (!a->isSeparator())
                    seen << top->text().remove(u'&') + QLatin1Char('/') + a->text().remove(u'&') + QLatin1Char(' ')
                            + a->shortcut().toString();
        }
        // The window's own menus, in their order, with what the program adds beside them.
        const QStringList own { "File/New Ctrl+N", "File/Load Ctrl+L", "File/Save Ctrl+S", "File/Quit Ctrl+Q",
            "Help/Content " };
        // Filtering keeps the order in which items were seen. The window's own items must appear
        // in this relative order, while added items may fall between them.
        QStringList ownSeen;
        for (const QString& item : std::as_const(seen))
            if (own.contains(item))
                ownSeen << item;
        QCOMPARE(ownSeen, own);
        // Added items are checked only for presence, not position.
        for (const char* added : { "File/Select Port\u2026 ", "Edit/Undo Ctrl+Z", "Edit/Redo Ctrl+Shift+Z",
                 "Edit/Copy Ctrl+C", "Edit/Paste Ctrl+V", "Help/User Guide F1", "Help/About ",
                 "View/Screen Preview Ctrl+Shift+P" })
            QVERIFY2(seen.contains(QString::fromUtf8(added)), added);
        // Both entries are known to be present at this point, so neither index is -1.
        QVERIFY(seen.indexOf(QStringLiteral("Help/Content ")) < seen.indexOf(QStringLiteral("Help/User Guide F1")));
        QStringList tops;
        for (QAction* top : form->menuBar()->actions())
            tops << top->text().remove(u'&');
        // The top-level menus must appear in exactly this order, with no extras.
        QCOMPARE(tops, (QStringList { "File", "Edit", "View", "Help" }));
    }
};

// Generates main, which creates the application and runs the private slots in declaration order,
// so later slots see what earlier ones left.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
