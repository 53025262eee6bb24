/*
 * Plays each table row of user actions into the main window's serial-output box through act(),
 * then checks how the edit history grouped them. After the actions it presses Ctrl+Z once per
 * expected text and compares the box after each press, then presses Ctrl+Shift+Z as many times and
 * expects the text from before the undos. init() builds a fresh fixture for every row, puts the
 * test clock back to zero and hands it to the edit history, so a pause is an addition to a counter
 * rather than a real wait.
 */
#include "ui/main/EditHistory.h"
#include "WidgetHelpers.h"
#include "WindowFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>
#include <memory>

// Undo takes back what was typed as a text editor does: a run of characters at a time,
// not one character per press. The history's clock is the test's, so that a pause is a
// step of the table, not a wait.
class TestTypingUndo : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fx;
    Main_form* form = nullptr;
    // The clock the edit history reads. act() moves it 200 per typed key and
    // EditHistory::TypingPauseMs per pause, and nothing else moves it.
    qint64 now = 0;

    QPlainTextEdit* serOut() const { return child<QPlainTextEdit>(form, "SerOutText"); }
    // The string as the box shows it, with a carriage return written as |.
    QString shown() const { return serOut()->toPlainText().replace(QStringLiteral(" '<CR>' "), QStringLiteral("|")); }
    // One thing the user does; false for one this table does not know.
    bool act(const QString& step)
    {
        // "type:HELLO WORLD" splits into "type" and "HELLO WORLD". Section 1 onward keeps any
        // later colons in the argument, and a bare "pause" gets an empty argument.
        const QString what = step.section(u':', 0, 0);
        const QString arg = step.section(u':', 1);
        if (what == QLatin1String("type")) {
            // Quick typing: a fifth of a second between keys.
            for (QChar c : arg) {
                // The clock moves before each key, so every keystroke is stamped 200 after the one
                // before it.
                now += 200;
                // toLatin1 is enough here because the table's text is plain ASCII.
                QTest::keyClick(serOut(), c.toLatin1());
            }
        } else if (what == QLatin1String("pause")) {
            // Sends no key. It only puts the next typed key a full TypingPauseMs after the last
            // one.
            now += EditHistory::TypingPauseMs;
        } else if (what == QLatin1String("enter")) {
            QTest::keyClick(serOut(), Qt::Key_Return);
        } else if (what == QLatin1String("backspace")) {
            QTest::keyClick(serOut(), Qt::Key_Backspace);
        } else if (what == QLatin1String("left")) {
            QTest::keyClick(serOut(), Qt::Key_Left);
        } else if (what == QLatin1String("click")) {
            // The click lands inside the viewport at (5,5) and moves the caret, which the "click"
            // row expects to close the running step.
            QTest::mouseClick(serOut()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        } else if (what == QLatin1String("hex")) {
            auto* hex = child<QLineEdit>(form, "HexText");
            // Focus leaves the serial box for the hex field before typing. HexButton then inserts
            // the byte, which one undo shows as "AB '&h41' ".
            QTest::mouseClick(hex, Qt::LeftButton);
            QTest::keyClicks(hex, arg);
            QTest::mouseClick(child<QPushButton>(form, "HexButton"), Qt::LeftButton);
        } else if (what == QLatin1String("command")) {
            // An unknown command name makes act() return false, so QVERIFY2 fails the row and
            // prints the step.
            if (!pickEntry(child<QComboBox>(form, "Commands"), arg))
                return false;
            QTest::mouseClick(child<QPushButton>(form, "InsertCommand"), Qt::LeftButton);
        } else if (what == QLatin1String("delay")) {
            auto* wait = child<QLineEdit>(form, "WaitTime");
            wait->setFocus(Qt::TabFocusReason);
            // The field's content is selected so that the typed digits replace it rather than
            // append to it.
            wait->selectAll();
            QTest::keyClicks(wait, arg);
            // Focus goes back to the serial box so the next "type" step's keys land there.
            serOut()->setFocus(Qt::TabFocusReason);
        } else if (what == QLatin1String("string")) {
            auto* strings = child<QComboBox>(form, "StoredStringCombo");
            // The table counts strings from 1 and the combo box from 0, so "string:2" selects
            // index 1.
            strings->setCurrentIndex(arg.toInt() - 1);
            serOut()->setFocus(Qt::TabFocusReason);
        } else if (what == QLatin1String("undo")) {
            QTest::keySequence(serOut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
        } else {
            return false;
        }
        return true;
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<WindowFixture>(50);
        form = fx->activeMainWindow();
        QVERIFY(form);
        now = 0;
        // From here on the history gets its time from `now` and not from the system clock.
        form->edits().setClock([this] { return now; });
        // keyClick sends to the widget it is given, but the box still needs focus for the Ctrl+Z
        // sequences and caret keys to act on it.
        serOut()->setFocus(Qt::OtherFocusReason);
    }
    void cleanup() { fx.reset(); }

    // What the string shows after each Ctrl+Z, back to the empty string; redo then comes
    // forward through the same texts.
    void stepsOfTyping_data()
    {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("afterEachUndo");
        QTest::newRow("a line typed at once is one step") << QStringList { "type:HELLO WORLD" } << QStringList { "" };
        QTest::newRow("a pause of a second ends a step")
            << QStringList { "type:HELLO", "pause", "type: WORLD" } << QStringList { "HELLO", "" };
        QTest::newRow("a shorter pause does not") << QStringList { "type:AB", "type:CD" } << QStringList { "" };
        QTest::newRow("Enter ends a step")
            << QStringList { "type:AB", "enter", "type:CD" } << QStringList { "AB|", "AB", "" };
        QTest::newRow("a hex byte ends a step")
            << QStringList { "type:AB", "hex:41", "type:CD" } << QStringList { "AB '&h41' ", "AB", "" };
        QTest::newRow("a command ends a step") << QStringList { "type:AB", "command:Clear Page", "type:CD" }
                                               << QStringList { "AB 'Clear Page' ", "AB", "" };
        QTest::newRow("a delay ends a step")
            << QStringList { "type:AB", "delay:7", "type:CD" } << QStringList { "AB", "AB", "" };
        QTest::newRow("Backspace is a step of its own")
            << QStringList { "type:ABC", "backspace", "type:DE" } << QStringList { "AB", "ABC", "" };
        QTest::newRow("a caret key ends a step")
            << QStringList { "type:AB", "left", "type:CD" } << QStringList { "AB", "" };
        QTest::newRow("a click in the box ends a step")
            << QStringList { "type:AB", "click", "type:CD" } << QStringList { "AB", "" };
        // The X typed into string 2 is a step of its own between the two runs in string 1, so
        // three undos are needed to empty the history.
        QTest::newRow("another string ends a step")
            << QStringList { "type:AB", "string:2", "type:X", "string:1", "type:CD" } << QStringList { "AB", "", "" };
        // The act "undo" removes CD, and typing EF then drops it from redo, so only two undos
        // remain: EF, then AB.
        QTest::newRow("typing after an undo starts a step")
            << QStringList { "type:AB", "pause", "type:CD", "undo", "type:EF" } << QStringList { "AB", "" };
    }
    void stepsOfTyping()
    {
        QFETCH(QStringList, actions);
        QFETCH(QStringList, afterEachUndo);
        for (const QString& step : std::as_const(actions))
            QVERIFY2(act(step), qPrintable(step));
        // No action in the table may bring up a message box.
        QVERIFY(fx->boxes.boxes.isEmpty());
        // The text before any undo, which the redos must bring back exactly.
        const QString end = shown();
        for (const QString& expected : std::as_const(afterEachUndo)) {
            QVERIFY(form->history().canUndo());
            QTest::keySequence(serOut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
            QCOMPARE(shown(), expected);
        }
        // Together with the canUndo check before each press, this proves the history held exactly
        // as many steps as the row lists.
        QVERIFY(!form->history().canUndo());
        // The undone steps come back whole, as many as went.
        for (int i = 0; i < afterEachUndo.size(); ++i)
            QTest::keySequence(serOut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        QCOMPARE(shown(), end);
        QVERIFY(!form->history().canRedo());
    }
};

QTEST_MAIN(TestTypingUndo)
#include "tst_typingundo.moc"
