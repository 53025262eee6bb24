/*
 * Drives the real main window, built by WindowFixture, with key and mouse events to test its edit
 * history, paste and copy. edit() maps short words such as "type:A" or "command:Base Row=3" onto
 * the widget actions a user would take. A fake clock, read by the history, is advanced by
 * TypingPauseMs so that typed characters fall into separate steps. The tests compare file bytes
 * from ConfigFile::write after each edit, undo and redo. Other tests cover shortcuts from other
 * boxes, delay commits by Tab, New and Load, paste against typing, and copy.
 */
#include "ui/main/EditHistory.h"
#include "WidgetHelpers.h"
#include "WindowFixture.h"
#include "config/ConfigFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QUndoStack>
#include <memory>

// The edit history, paste and copy of the main window, driven by keys.
class TestEditing : public QObject {
    Q_OBJECT

private:
    // Made afresh in init and destroyed in cleanup, so each test starts with an empty window and
    // history.
    std::unique_ptr<WindowFixture> fx;
    Main_form* form = nullptr;
    // Read by the history through the clock set in init; only the tests move it.
    qint64 now = 0; // the history's clock

    // Looks up a child widget of the main window by object name.
    template <typename T> T* control(const char* name) { return child<T>(form, name); }
    QPlainTextEdit* serOut() { return control<QPlainTextEdit>("SerOutText"); }
    // The configuration as file bytes; used as the exact state to compare.
    QByteArray saved() const { return ConfigFile::write(form->config()); }

    // One edit as the user makes it; returns false for an edit this table does not know.
    bool edit(const QString& step)
    {
        const QString what = step.section(u':', 0, 0);
        const QString arg = step.section(u':', 1);
        if (what == QLatin1String("type")) {
            // Key clicks into the text box, as a user types.
            QTest::keyClicks(serOut(), arg);
        } else if (what == QLatin1String("enter")) {
            QTest::keyClick(serOut(), Qt::Key_Return);
        } else if (what == QLatin1String("backspace")) {
            QTest::keyClick(serOut(), Qt::Key_Backspace);
        } else if (what == QLatin1String("command")) {
            auto* commands = control<QComboBox>("Commands");
            // Picks the command named before any '='; an unknown name makes the step fail.
            if (!pickEntry(commands, arg.section(u'=', 0, 0)))
                return false;
            // A parameter is typed into its box and Return inserts the command; without one, the
            // insert is clicked directly.
            if (arg.contains(u'=')) {
                QTest::keyClicks(control<QLineEdit>("Parameter"), arg.section(u'=', 1));
                QTest::keyClick(control<QLineEdit>("Parameter"), Qt::Key_Return);
            } else {
                form->InsertCommand_Click();
            }
        } else if (what == QLatin1String("hex")) {
            auto* hex = control<QLineEdit>("HexText");
            // Cleared first so the new value does not join what the box held.
            hex->clear();
            QTest::keyClicks(hex, arg);
            QTest::keyClick(hex, Qt::Key_Return);
        } else if (what == QLatin1String("delay")) {
            auto* wait = control<QLineEdit>("WaitTime");
            // Select all so the typed digits replace the current delay instead of adding to it.
            wait->selectAll();
            QTest::keyClicks(wait, arg);
        } else if (what == QLatin1String("option")) {
            // Space toggles the check box whose object name is the argument.
            QTest::keyClick(control<QCheckBox>(qPrintable(arg)), Qt::Key_Space);
        } else if (what == QLatin1String("channel")) {
            QTest::mouseClick(control<QRadioButton>(qPrintable(QStringLiteral("OptionCcAlt_") + arg)), Qt::LeftButton);
        } else if (what == QLatin1String("string")) {
            // The combo index counts from 0, string numbers from 1.
            control<QComboBox>("StoredStringCombo")->setCurrentIndex(arg.toInt() - 1);
        } else {
            return false;
        }
        return true;
    }
    void press(QWidget* at, const QKeySequence& keys) { QTest::keySequence(at, keys); }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<WindowFixture>(50);
        form = fx->activeMainWindow();
        QVERIFY(form);
        now = 0;
        // The history reads this test's clock, so typed runs end only when a test advances it.
        form->edits().setClock([this] { return now; });
    }
    void cleanup() { fx.reset(); }

    // Every change is one step; undoing them all, one at a time, goes back through the
    // exact configurations there were, and redoing them comes forward again.
    void undoAndRedoRestoreTheExactBytes_data()
    {
        QTest::addColumn<QStringList>("edits");
        // Each edit is a separate step: the pause before each keeps the typed characters from
        // merging.
        QTest::newRow("typing and Enter") << QStringList { "type:A", "type:b", "enter", "type: " };
        QTest::newRow("commands") << QStringList { "command:Clear Page", "command:Base Row=3", "command:Wait Frames=65",
            "command:Turn on CC" };
        QTest::newRow("hex and Backspace") << QStringList { "type:X", "hex:FF", "hex:0", "backspace",
            "command:Factory Def", "backspace", "backspace" };
        QTest::newRow("delay, options, channel") << QStringList { "delay:12", "option:ShowOnPower", "option:CcOnUpload",
            "channel:2", "channel:0", "option:ShowOnPower", "delay:65535" };
        QTest::newRow("across strings") << QStringList { "type:1", "string:4", "type:4", "enter", "delay:7",
            "string:10", "hex:7F", "string:1" };
    }
    void undoAndRedoRestoreTheExactBytes()
    {
        QFETCH(QStringList, edits);
        QCOMPARE(form->history().count(), 0);
        // States start with the untouched configuration; each later entry is the bytes after one
        // edit.
        QList<QByteArray> states { saved() };
        for (const QString& step : std::as_const(edits)) {
            // A pause before each edit: typed characters are a step each, not one run.
            now += EditHistory::TypingPauseMs;
            QVERIFY2(edit(step), qPrintable(step));
            if (step.startsWith(QLatin1String("string:")))
                continue; // showing another string changes nothing
            // Every edit except showing a string must change the bytes and add exactly one step.
            QVERIFY2(saved() != states.last(), qPrintable(step));
            states << saved();
            QCOMPARE(form->history().count(), states.size() - 1);
        }
        // No message box came up during the edits.
        QVERIFY(fx->boxes.boxes.isEmpty());

        // Focus on the text box so the shortcuts go through the window.
        serOut()->setFocus();
        // Walks back from the second-last state to the first: each Ctrl+Z must land exactly on the
        // state before it.
        for (int i = states.size() - 2; i >= 0; --i) {
            press(serOut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
            QCOMPARE(saved(), states.at(i));
            // The box shows the string the step changed, exactly.
            QCOMPARE(serOut()->toPlainText().toLatin1(), form->current().RenderTokens());
        }
        // An extra undo with nothing left changes nothing.
        press(serOut(), QKeySequence(Qt::CTRL | Qt::Key_Z)); // nothing left to undo
        QCOMPARE(saved(), states.first());
        for (int i = 1; i < states.size(); ++i) {
            // Odd steps redo with Ctrl+Shift+Z and even ones with Ctrl+Y, so both redo keys are
            // tried.
            press(
                serOut(), i % 2 ? QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z) : QKeySequence(Qt::CTRL | Qt::Key_Y));
            QCOMPARE(saved(), states.at(i));
        }
        QVERIFY(fx->boxes.boxes.isEmpty());
    }

    // Undo from inside another box reaches the history, not the box's own undo.
    void undoFromTheDelayBox()
    {
        // Two steps: a typed Q and a delay of 30.
        edit(QStringLiteral("type:Q"));
        edit(QStringLiteral("delay:30"));
        auto* wait = control<QLineEdit>("WaitTime");
        wait->setFocus();
        // Ctrl+Z typed in the delay box undoes the delay step, and the box shows the restored 0.
        press(wait, QKeySequence(Qt::CTRL | Qt::Key_Z));
        QCOMPARE(form->current().Delay, 0);
        QCOMPARE(wait->text(), QStringLiteral("0"));
        // The second Ctrl+Z undoes the typed Q.
        press(wait, QKeySequence(Qt::CTRL | Qt::Key_Z));
        QCOMPARE(form->current().bytes(), QByteArray());
    }

    // The digits of one delay make one step; a delay committed with Tab and then edited
    // again is a step of its own: delay 5, Tab, 20, Tab, 30 are three.
    void delayEditsCommittedApartAreSteps()
    {
        auto* wait = control<QLineEdit>("WaitTime");
        for (const char* value : { "5", "20", "30" }) {
            wait->setFocus();
            // Waits until the box really has focus, so that the Tab below moves it away.
            QVERIFY(QTest::qWaitFor([wait] { return wait->hasFocus(); }));
            wait->selectAll();
            QTest::keyClicks(wait, QString::fromLatin1(value));
            // Tab commits the value and leaves the box; each commit ends the delay run.
            QTest::keyClick(wait, Qt::Key_Tab);
            QVERIFY(!wait->hasFocus());
        }
        QCOMPARE(form->current().Delay, 30);
        QCOMPARE(form->history().count(), 3);
        // Each undo goes back one committed value: 30 to 20, 20 to 5, 5 to 0.
        for (int before : { 20, 5, 0 }) {
            form->history().undo();
            QCOMPARE(form->current().Delay, before);
        }
    }

    // New and Load start a fresh history; a save changes nothing in it.
    void newLoadAndSaveAndTheHistory()
    {
        edit(QStringLiteral("type:A"));
        // The pause keeps A and B as two steps.
        now += EditHistory::TypingPauseMs;
        edit(QStringLiteral("type:B"));
        QCOMPARE(form->history().count(), 2);
        QVERIFY(QDir().mkpath(ConfigFile::ConfigFolder()));
        // The configuration is written straight to disk and then tied to the file state, as a save
        // would; the history must keep its two steps.
        QVERIFY(!ConfigFile::save(ConfigFile::ConfigFolder() + QStringLiteral("h.ovl"), form->config()));
        fx->files().belongsTo(ConfigFile::ConfigFolder() + QStringLiteral("h.ovl"));
        QCOMPARE(form->history().count(), 2);
        // No to New's question about saving first.
        fx->boxes.answers << MessageBox::Answer::No;
        form->New_Click();
        QCOMPARE(form->history().count(), 0);
        QVERIFY(!form->history().canUndo());
        // C is typed after New, but the load below empties the history, so Ctrl+Z cannot take
        // anything out of the loaded "AB".
        edit(QStringLiteral("type:C"));
        QVERIFY(form->load_file(ConfigFile::ConfigFolder() + QStringLiteral("h.ovl")));
        QCOMPARE(form->history().count(), 0);
        press(serOut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
        QCOMPARE(form->current().bytes(), QByteArray("AB"));
    }

    // Pasting types the text as the keyboard would, until the string is full.
    void pasteGivesTheBytesTypingWould_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("box");
        // Plain Latin-1 text pastes with no message.
        QTest::newRow("plain") << "Hello, 12 o'clock!"
                               << "";
        QTest::newRow("line breaks") << "two\nlines\r\nand\rmore\n"
                                     << "";
        // Ten characters: the euro sign (outside Latin-1), the Tab and U+0001 are refused, while
        // é, being Latin-1, is kept.
        QTest::newRow("refused characters")
            << QString::fromUtf8("5\u20ac caf\u00e9\tx\u0001")
            << QString::fromUtf8("3 of the 10 pasted characters were left out: 3 cannot be typed into "
                                 "a string (a character outside Latin-1, or a control character): "
                                 "\"\u20ac\", Tab, U+0001.");
        // 250 characters into a string that is full at 200 bytes: 50 are left out, and the box
        // quotes the first 20 of them followed by an ellipsis.
        QTest::newRow("longer than the string")
            << QString(250, u'x')
            << "50 of the 250 pasted characters were left out: 50 did not fit, as the "
               "string is full at 200 bytes: \"xxxxxxxxxxxxxxxxxxxx\"\u2026.";
        // The pair \r\n counts as one character and one Enter byte: 198 + 2 = 200 bytes fill the
        // string, and the two z's of the 202 counted characters are left out.
        QTest::newRow("line breaks past the end")
            << QString(198, u'y') + QStringLiteral("\r\n\r\nzz")
            << "2 of the 202 pasted characters were left out: 2 did not fit, as the "
               "string is full at 200 bytes: \"zz\".";
        // Three characters are refused, yet Tab is named only once in the list.
        QTest::newRow("the same refused twice")
            << QStringLiteral("a\tb\tc\u0416")
            << QString::fromUtf8("3 of the 6 pasted characters were left out: 3 "
                                 "cannot be typed into a string (a character outside "
                                 "Latin-1, or a control character): Tab, \"\u0416\".");
    }
    void pasteGivesTheBytesTypingWould()
    {
        QFETCH(QString, text);
        QFETCH(QString, box);
        // Typed into string 2 key by key: a line break is Enter, Tab moves on.
        edit(QStringLiteral("string:2"));
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            // The \r of a \r\n pair is skipped, so the pair gives one Enter.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                continue;
            // A lone \r or \n is Enter; Tab sends nothing; any other character goes as a text key
            // event, which the window may refuse.
            if (c == u'\r' || c == u'\n')
                QTest::keyClick(serOut(), Qt::Key_Return);
            else if (c != u'\t')
                QTest::sendKeyEvent(QTest::Click, serOut(), Qt::Key_unknown, QString(c), Qt::NoModifier);
            // Focus goes back to the text box after each key, so every key reaches it.
            serOut()->setFocus();
        }
        const QByteArray typedBytes = form->config().string(2).bytes();
        const QByteArray typedText = form->config().string(2).RenderTokens();
        // Drops any boxes from the typing, so only the paste's box is compared below.
        fx->boxes.clear();

        // Pasted into string 1 with Ctrl+V.
        edit(QStringLiteral("string:1"));
        // The step count before the paste, so the check below counts exactly one new step.
        const int steps = form->history().count();
        QGuiApplication::clipboard()->setText(text);
        serOut()->setFocus();
        press(serOut(), QKeySequence(Qt::CTRL | Qt::Key_V));
        QCOMPARE(form->config().string(1).bytes(), typedBytes);
        QCOMPARE(form->config().string(1).RenderTokens(), typedText);
        QCOMPARE(serOut()->toPlainText().toLatin1(), typedText);
        // At most one box: none for a row with an empty message, else exactly that message.
        QCOMPARE(fx->boxes.texts(), box.isEmpty() ? QStringList() : QStringList { box });
        // The whole paste is one step.
        QCOMPARE(form->history().count(), steps + 1);
        // One undo takes the whole paste out.
        press(serOut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
        QCOMPARE(form->config().string(1).bytes(), QByteArray());
    }

    // Shift+Insert and the context menu's Paste paste too; Ctrl+C copies the whole string.
    void otherWaysToPasteAndCopy()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("ab"));
        serOut()->setFocus();
        // Shift+Insert pastes "ab" into the current string.
        press(serOut(), QKeySequence(Qt::SHIFT | Qt::Key_Insert));
        QCOMPARE(form->current().bytes(), QByteArray("ab"));
        // The Paste action adds "ab" again, giving "abab".
        form->findChild<QAction*>(QStringLiteral("Paste"))->trigger();
        QCOMPARE(form->current().bytes(), QByteArray("abab"));
        edit(QStringLiteral("enter"));
        edit(QStringLiteral("command:Clear Page"));
        // Cleared so the check below proves Ctrl+C wrote the text.
        QGuiApplication::clipboard()->clear();
        serOut()->setFocus();
        press(serOut(), QKeySequence(Qt::CTRL | Qt::Key_C));
        // The copy is the rendered string: plain text, then the Enter and the command as their
        // token texts.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("abab '<CR>'  'Clear Page' "));
        QVERIFY(fx->boxes.boxes.isEmpty());
    }
};

QTEST_MAIN(TestEditing)
#include "tst_editing.moc"
