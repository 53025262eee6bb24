/*
 * Checks that the main window can be worked from the keyboard alone: where focus starts, menu
 * mnemonics, Enter on the command list, Escape on the load window and the focus frame around each
 * control. Each test gets a fresh main window from a WindowFixture built in init and dropped in
 * cleanup, and control() finds a named child of that window through the child helper. Scripted
 * message boxes stand in for real questions, so a test sets their answers before an action that
 * asks and can check afterwards that nothing else was asked.
 */
#include "ui/files/OpenFile.h"
#include "WidgetHelpers.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

// The main window for a user on the keyboard alone.
class TestKeyboard : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fx;
    Main_form* form = nullptr;

    template <typename T = QWidget> T* control(const char* name) { return child<T>(form, name); }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<WindowFixture>(50);
        form = fx->activeMainWindow();
        QVERIFY(form);
    }
    void cleanup() { fx.reset(); }

    // The first letters typed go into the string, after start and after New.
    void focusStartsInTheSerialString()
    {
        // Focus starts in the serial string, and typing "Hi" there becomes the current string's
        // bytes.
        QCOMPARE(QApplication::focusWidget(), control("SerOutText"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Hi"));
        QCOMPARE(form->current().bytes(), QByteArray("Hi"));
        // Moving focus away first shows that New itself puts focus back in the serial string.
        control("WaitTime")->setFocus();
        // "Hi" left the configuration edited, so New asks the save question; No lets it go on
        // without saving.
        fx->boxes.answers << MessageBox::Answer::No;
        form->New_Click();
        QCOMPARE(QApplication::focusWidget(), control("SerOutText"));
    }

    // Every menu has its letter, and the Help menu's items each have one of their own.
    void menuItemsHaveMnemonics()
    {
        // Every top-level menu text must hold an '&'. The inner loop skips separators and every
        // menu except "&Help", so only Help's items are checked for a letter of their own.
        for (QAction* top : form->menuBar()->actions()) {
            QVERIFY2(top->text().contains(u'&'), qPrintable(top->text()));
            QList<QChar> letters;
            for (QAction* a : top->menu()->actions()) {
                if (a->isSeparator() || top->text() != QLatin1String("&Help"))
                    continue;
                const qsizetype at = a->text().indexOf(u'&');
                // The '&' must not be the last character, or there would be no letter after it.
                QVERIFY2(at >= 0 && at + 1 < a->text().size(), qPrintable(a->text()));
                // Letters are compared in lower case, so "&A" and "&a" in one menu count as a
                // clash.
                const QChar letter = a->text().at(at + 1).toLower();
                QVERIFY2(!letters.contains(letter), qPrintable(a->text()));
                letters << letter;
            }
        }
    }

    // Enter on the command list inserts a command without parameter, and leads to the
    // box of one with a parameter, whose range shows before anything is typed.
    void enterOnTheCommandList_data()
    {
        // Rows without a parameter give the bytes Enter inserts and an empty range; rows with a
        // parameter insert nothing and give the range text, written with an en dash.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("range");
        QTest::newRow("Clear Page") << "Clear Page" << QByteArray("\xff\x1d") << "";
        QTest::newRow("Factory Def") << "Factory Def" << QByteArray("\xff\xfa") << "";
        QTest::newRow("Cursor Pos") << "Cursor Pos" << QByteArray() << QString::fromUtf8("0 \u2013 32");
        QTest::newRow("# of Rows") << "# of Rows" << QByteArray() << QString::fromUtf8("1 \u2013 13");
        QTest::newRow("Wait Frames") << "Wait Frames" << QByteArray() << QString::fromUtf8("0 \u2013 65");
        QTest::newRow("Brightness") << "Brightness" << QByteArray() << QString::fromUtf8("0 \u2013 255");
    }
    void enterOnTheCommandList()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, range);
        auto* commands = control<QComboBox>("Commands");
        commands->setFocus(Qt::TabFocusReason);
        commands->setCurrentIndex(commands->findText(command));
        // Return on the closed list acts on the command picked by setCurrentIndex.
        QTest::keyClick(commands, Qt::Key_Return);
        QCOMPARE(form->current().bytes(), bytes);
        auto* shownRange = control<QLabel>("ParameterRange");
        // Without a parameter, Enter inserts at once, hides the range label and sends focus back
        // to the serial string.
        if (range.isEmpty()) {
            QVERIFY(!shownRange->isVisible());
            QCOMPARE(QApplication::focusWidget(), control("SerOutText"));
            // Enter again inserts again.
            commands->setFocus(Qt::TabFocusReason);
            QTest::keyClick(commands, Qt::Key_Return);
            // A second Enter inserts the same bytes again, so the string holds them twice.
            QCOMPARE(form->current().bytes(), bytes + bytes);
            return;
        }
        // With a parameter, focus moves to the Parameter box, and the range shows at once without
        // overlapping the box or its label.
        QCOMPARE(QApplication::focusWidget(), control("Parameter"));
        QVERIFY(shownRange->isVisible());
        QCOMPARE(shownRange->text(), range);
        QVERIFY(!shownRange->geometry().intersects(control("Parameter")->geometry()));
        QVERIFY(!shownRange->geometry().intersects(control("ParameterLabel")->geometry()));
        // It goes with the parameter box.
        commands->setCurrentIndex(commands->findText(QStringLiteral("Clear Row")));
        QVERIFY(!shownRange->isVisible());
    }

    void loadWindowClosesOnEscape()
    {
        // Opens the load window and makes it active, so Escape goes to it.
        form->Load_Click();
        OpenFile* open = fx->program().openFileIfLoaded();
        QVERIFY(open && QTest::qWaitForWindowExposed(open));
        open->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(open));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Passes whether Escape hides the load window or removes it; the main window stays and
        // nothing is asked.
        QTRY_VERIFY(!fx->program().openFileIfLoaded() || !fx->program().openFileIfLoaded()->isVisible());
        QVERIFY(form->isVisible());
        QVERIFY(fx->boxes.boxes.isEmpty());
    }

    // Every control of the client area shows the focus in a 2-pixel blue frame.
    void focusFrameOnEveryControl_data()
    {
        QTest::addColumn<QString>("name");
        // The controls of the client area whose focus frame is checked.
        for (const char* n : { "StoredStringCombo", "SerOutText", "WaitTime", "Commands", "HexText", "HexButton",
                 "FactoryDefButton", "OptionCcAlt_1", "ShowOnPower", "UploadButton" })
            QTest::newRow(n) << QString::fromLatin1(n);
    }
    void focusFrameOnEveryControl()
    {
        QFETCH(QString, name);
        QWidget* target = form->findChild<QWidget*>(name);
        target->setFocus(Qt::TabFocusReason);
        QVERIFY(target->hasFocus());
        QWidget* area = control("ClientArea");
        // The shot covers the whole client area, and place is the control's rectangle in the
        // area's coordinates, so points outside the control can be read.
        const QImage shot = area->grab().toImage();
        const QRect place(target->mapTo(area, QPoint()), target->size());
        // Two pixels of blue just outside the control, on each side.
        for (int d = 2; d <= 3; ++d) {
            const QPoint points[]
                = { { place.center().x(), place.top() - d }, { place.center().x(), place.bottom() + d },
                      { place.left() - d, place.center().y() }, { place.right() + d, place.center().y() } };
            // Each checked pixel must be exactly pure blue; the failure message names the control,
            // the point and the colour found.
            for (const QPoint& p : points)
                QVERIFY2(shot.pixelColor(p) == QColor(0, 0, 255),
                    qPrintable(QStringLiteral("%1 at %2,%3: %4")
                                   .arg(name)
                                   .arg(p.x())
                                   .arg(p.y())
                                   .arg(shot.pixelColor(p).name())));
        }
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
