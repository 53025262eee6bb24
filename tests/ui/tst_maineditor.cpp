/*
 * Drives the editing half of the main window with key clicks, mouse clicks and pastes, then checks
 * both the text shown in SerOutText and the bytes, counts and token index of the current stored
 * string behind it. Each test gets a fresh main window from a WindowFixture, with focus in
 * SerOutText, and scripted message boxes record every refusal with its title, text and buttons.
 * w() finds a named child; fill() appends one-byte tokens straight to the current string and
 * refreshes the display, so tests of the limits can start close to full. Data-driven tests pair a
 * _data method with their test.
 */
#include "WidgetHelpers.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <memory>

// The editing half of the main window, driven with real key and mouse events.
class TestMainEditor : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fx;
    Main_form* form = nullptr;
    // Points into fx, so it is set again in init after each new fixture.
    ScriptedMessageBoxes* boxes = nullptr;

    // Q_ASSERT stops a debug build when no child has the name, before a null pointer is used.
    template <typename T> T* w(const char* name) const
    {
        T* found = form->findChild<T*>(QLatin1String(name));
        Q_ASSERT(found);
        return found;
    }
    QPlainTextEdit* ser() const { return w<QPlainTextEdit>("SerOutText"); }
    // The raw text: toPlainText() would show a no-break space as a space.
    QString serText() const { return ser()->document()->toRawText(); }
    QString lengthLabel() const { return w<QLabel>("StringLengthText")->text(); }
    void type(QWidget* target, const QString& text) { QTest::keyClicks(target, text); }
    // Picks by the entry's text in the list, which can differ from the token text shown in the
    // string, as "Turn on CC" and 'Turn On CC' do.
    void pickCommand(const QString& listText)
    {
        QComboBox* c = w<QComboBox>("Commands");
        c->setCurrentIndex(c->findText(listText));
    }
    // Appends "a" tokens without key events, then RefreshSerialString brings the shown text and
    // length label up to date; each token adds one byte, so fill(199) plus one typed key makes
    // 200.
    void fill(int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            form->current().AppendToken("a", "a");
        form->RefreshSerialString();
    }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<WindowFixture>();
        boxes = &fx->boxes;
        form = fx->mainWindow();
        QVERIFY(form);
        // Focus starts in the serial string, so type() and key clicks aimed at ser() act as a user
        // typing there.
        ser()->setFocus();
    }
    void cleanup() { fx.reset(); }

    // Each private slot declared here runs as one test, and one ending in _data supplies the rows
    // of the test with the same name.
    void loadState();
    void typingEnterBackspace();
    void refusedKeysAndClickInMiddle();
    void paste_data();
    void paste();
    void byteLimit();
    void insertCommands();
    void parameterRefusalAndFrameTime();
    void erasedParameterInsertsZero();
    void insertCommandIntoFullString();
    void parameterWithLineBreak_data();
    void parameterWithLineBreak();
    void samePickAgainStartsAfresh();
    void tabLeavesFullString();
    void keyboardFlow_data();
    void keyboardFlow();
    void hexInsertion();
    void hexRefusals();
    void hexLimit();
    void delayBox();
    void switchingStrings();
};

void TestMainEditor::loadState()
{
    // Stored strings are counted from 1 in both the combo text and CurrentString, and no command
    // is picked at start (index -1).
    QCOMPARE(shownTitle(form), QStringLiteral("New  -  TQ-480-VNX"));
    QCOMPARE(w<QComboBox>("StoredStringCombo")->currentText(), QStringLiteral("Stored String #  1"));
    QCOMPARE(w<QComboBox>("StoredStringCombo")->count(), 10);
    QCOMPARE(w<QComboBox>("Commands")->count(), 23);
    QCOMPARE(w<QComboBox>("Commands")->currentIndex(), -1);
    QCOMPARE(serText(), QString());
    QCOMPARE(lengthLabel(), QStringLiteral(" 0 bytes"));
    QCOMPARE(w<QLineEdit>("WaitTime")->text(), QStringLiteral("0"));
    // "XX" stands in the hex box until it is clicked.
    QCOMPARE(w<QLineEdit>("HexText")->text(), QStringLiteral("XX"));
    for (const char* hidden : { "Parameter", "ParameterLabel", "InsertCommand", "FrameWaitTime" })
        QVERIFY2(!w<QWidget>(hidden)->isVisible(), hidden);
    for (const char* box : { "ShowOnPower", "ShowOnUpload", "CcOnPower", "CcOnUpload" })
        QCOMPARE(w<QCheckBox>(box)->checkState(), Qt::Unchecked);
    QCOMPARE(form->editor().CurrentString, 1);
    QVERIFY(boxes->boxes.isEmpty());
}

void TestMainEditor::typingEnterBackspace()
{
    type(ser(), "A");
    QCOMPARE(serText(), QStringLiteral("A"));
    QCOMPARE(lengthLabel(), QStringLiteral(" 1 bytes"));
    QTest::keyClick(ser(), Qt::Key_Return);
    // Return inserts a carriage return shown as the token '<CR>'. That is one byte, so ByteCount
    // is 2, and NextToken is 3 after the two tokens, counting tokens from 1.
    QCOMPARE(serText(), QStringLiteral("A '<CR>' "));
    QCOMPARE(int(form->current().ByteCount), 2);
    QCOMPARE(int(form->current().NextToken), 3);
    type(ser(), " b");
    // The carriage return is stored as the byte \r between "A" and the typed " b".
    QCOMPARE(form->current().bytes(), QByteArray("A\r b"));
    // The two presses remove "b" and the space, one token each.
    QTest::keyClick(ser(), Qt::Key_Backspace);
    QTest::keyClick(ser(), Qt::Key_Backspace);
    QCOMPARE(serText(), QStringLiteral("A '<CR>' "));
    QTest::keyClick(ser(), Qt::Key_Backspace); // the whole carriage return goes at once
    QCOMPARE(serText(), QStringLiteral("A"));
    QCOMPARE(lengthLabel(), QStringLiteral(" 1 bytes"));
    QTest::keyClick(ser(), Qt::Key_Backspace);
    QTest::keyClick(ser(), Qt::Key_Backspace); // on an empty string
    QCOMPARE(serText(), QString());
    QCOMPARE(int(form->current().ByteCount), 0);
    // The string's consistency check must still hold after Backspace on an empty string.
    QVERIFY(form->current().isConsistent());
}

void TestMainEditor::refusedKeysAndClickInMiddle()
{
    type(ser(), "abc");
    // Home, arrows, Delete, PageUp and End are all ignored, and Delete after a Shift+Left
    // selection removes nothing; the text and the caret at its end stay as they were.
    for (auto key : { Qt::Key_Home, Qt::Key_Left, Qt::Key_Up, Qt::Key_Delete, Qt::Key_PageUp, Qt::Key_End })
        QTest::keyClick(ser(), key);
    QTest::keyClick(ser(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(ser(), Qt::Key_Delete);
    QCOMPARE(serText(), QStringLiteral("abc"));
    QCOMPARE(ser()->textCursor().position(), 3);
    // A click in the middle leaves the caret at the end; typing appends.
    const QRect r = ser()->cursorRect(QTextCursor(ser()->document()->findBlockByNumber(0)));
    QTest::mouseClick(ser()->viewport(), Qt::LeftButton, {}, r.center() + QPoint(4, 0));
    QCOMPARE(ser()->textCursor().position(), 3);
    QVERIFY(!ser()->textCursor().hasSelection());
    type(ser(), "X");
    QCOMPARE(serText(), QStringLiteral("abcX"));
}

void TestMainEditor::paste_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("typed"); // typed as one key instead of pasted
    // Only a single character with a Latin-1 code goes in; two characters, a euro sign or a lone
    // line feed are refused, leaving "ab". Typed rows send the character as the text of one key
    // event.
    QTest::newRow("one character") << "Z"
                                   << "abZ" << false;
    QTest::newRow("two characters") << "YZ"
                                    << "ab" << false;
    QTest::newRow("no 8-bit code") << QStringLiteral("\u20ac") << "ab" << false;
    QTest::newRow("latin-1") << QStringLiteral("\u00e9") << QStringLiteral("ab\u00e9") << false;
    QTest::newRow("no-break space") << QStringLiteral("\u00a0") << QStringLiteral("ab\u00a0") << false;
    QTest::newRow("typed no-break space") << QStringLiteral("\u00a0") << QStringLiteral("ab\u00a0") << true;
    QTest::newRow("typed e acute") << QStringLiteral("\u00e9") << QStringLiteral("ab\u00e9") << true;
    QTest::newRow("line feed alone") << QStringLiteral("\n") << QStringLiteral("ab") << false;
}

void TestMainEditor::paste()
{
    QFETCH(QString, clip);
    QFETCH(QString, expected);
    QFETCH(bool, typed);
    type(ser(), "ab");
    if (typed) {
        // Key_unknown with text makes the editor see a typed character and not a known key.
        QTest::sendKeyEvent(QTest::KeyAction::Click, ser(), Qt::Key_unknown, clip, Qt::NoModifier);
    } else {
        QApplication::clipboard()->setText(clip);
        ser()->paste();
    }
    QCOMPARE(serText(), expected);
    // One shown character is one byte: TextLength equals the shown length, and the bytes read as
    // Latin-1 equal the shown text.
    QCOMPARE(int(form->current().TextLength), int(expected.size()));
    QCOMPARE(QString::fromLatin1(form->current().bytes()), expected);
}

void TestMainEditor::byteLimit()
{
    // 199 one-byte tokens plus "b" make 200 entries, the entry limit stated in
    // insertCommandIntoFullString's message, so "c" and Return are both refused.
    fill(199);
    type(ser(), "b");
    QCOMPARE(int(form->current().ByteCount), 200);
    type(ser(), "c");
    QTest::keyClick(ser(), Qt::Key_Return);
    QCOMPARE(int(form->current().ByteCount), 200);
    // The last two characters are fill's "a" and the typed "b", so neither refused key added
    // anything.
    QCOMPARE(serText().right(2), QStringLiteral("ab"));
    QTest::keyClick(ser(), Qt::Key_Backspace);
    QCOMPARE(int(form->current().ByteCount), 199);
    QCOMPARE(lengthLabel(), QStringLiteral(" 199 bytes"));
}

void TestMainEditor::insertCommands()
{
    pickCommand("Clear Page");
    // A command without a parameter shows Insert at once and hides the Parameter box.
    QVERIFY(w<QPushButton>("InsertCommand")->isVisible());
    QVERIFY(!w<QLineEdit>("Parameter")->isVisible());
    QTest::mouseClick(w<QPushButton>("InsertCommand"), Qt::LeftButton);
    QCOMPARE(serText(), QStringLiteral(" 'Clear Page' "));
    QCOMPARE(form->current().bytes(), QByteArray("\xff\x1d"));
    QCOMPARE(lengthLabel(), QStringLiteral(" 2 bytes"));
    QVERIFY(ser()->hasFocus());

    // A command with a parameter shows its prompt and hides Insert until an accepted value is
    // typed.
    pickCommand("Base Row");
    QCOMPARE(w<QLabel>("ParameterLabel")->text(), QStringLiteral("Start row #?"));
    QVERIFY(w<QLineEdit>("Parameter")->isVisible());
    QVERIFY(!w<QPushButton>("InsertCommand")->isVisible());
    type(w<QLineEdit>("Parameter"), "5.5");
    QVERIFY(w<QPushButton>("InsertCommand")->isVisible());
    QTest::mouseClick(w<QPushButton>("InsertCommand"), Qt::LeftButton);
    // The parameter stays after an insert, so a second click inserts the same command again
    // without retyping.
    QTest::mouseClick(w<QPushButton>("InsertCommand"), Qt::LeftButton); // again at once
    QCOMPARE(serText(), QStringLiteral(" 'Clear Page'  'Base Row: 5.5'  'Base Row: 5.5' "));
    QCOMPARE(form->current().bytes(), QByteArray("\xff\x1d\xff\x15\x06\xff\x15\x06"));
    // Backspace takes the whole command token with its three bytes.
    QTest::keyClick(ser(), Qt::Key_Backspace);
    // Three bytes come off: 8 - 3 = 5.
    QCOMPARE(int(form->current().ByteCount), 5);

    pickCommand("Turn on CC");
    QTest::mouseClick(w<QPushButton>("InsertCommand"), Qt::LeftButton);
    QVERIFY(serText().endsWith(QStringLiteral(" 'Turn On CC' ")));
    QVERIFY(boxes->boxes.isEmpty());
}

void TestMainEditor::parameterRefusalAndFrameTime()
{
    // "1" is accepted, but the following "4" makes 14, beyond 1 to 13, so the box is cleared and
    // Insert hidden again.
    pickCommand("# of Rows");
    QLineEdit* p = w<QLineEdit>("Parameter");
    type(p, "1");
    QVERIFY(w<QPushButton>("InsertCommand")->isVisible());
    type(p, "4");
    QCOMPARE(boxes->texts(), QStringList { "You may only have 1 to 13 rows" });
    // Refusal boxes carry the program's name as their title.
    QCOMPARE(boxes->boxes[0].title, QStringLiteral("TQ-480-VNX"));
    QVERIFY(p->text().isEmpty());
    QVERIFY(!w<QPushButton>("InsertCommand")->isVisible());

    boxes->clear();
    // Boxes are cleared first so only this command's refusal is counted.
    pickCommand("Wait Frames");
    type(p, "3");
    QLabel* frame = w<QLabel>("FrameWaitTime");
    QVERIFY(frame->isVisible());
    // For Wait Frames the FrameWaitTime label shows the time for the accepted frame count.
    QCOMPARE(frame->text(), QStringLiteral(" 99.9 ms"));
    p->setText("300"); // refused: the label keeps the last accepted time
    QCOMPARE(boxes->texts(), QStringList { "You may only wait between 0 and 65 frames" });
    QCOMPARE(frame->text(), QStringLiteral(" 99.9 ms"));
    QVERIFY(frame->isVisible());

    // Picking another string clears the command choice.
    w<QComboBox>("StoredStringCombo")->setCurrentIndex(2);
    QCOMPARE(w<QComboBox>("Commands")->currentIndex(), -1);
    QVERIFY(!frame->isVisible());
    QVERIFY(!p->isVisible());
}

void TestMainEditor::erasedParameterInsertsZero()
{
    pickCommand("Brightness");
    QLineEdit* p = w<QLineEdit>("Parameter");
    type(p, "7");
    QTest::keyClick(p, Qt::Key_Backspace);
    QVERIFY(w<QPushButton>("InsertCommand")->isVisible());
    QTest::mouseClick(w<QPushButton>("InsertCommand"), Qt::LeftButton);
    // Typing "7" then erasing it leaves Insert visible; the empty parameter is shown as nothing
    // after the colon and stored as a zero byte.
    QCOMPARE(serText(), QStringLiteral(" 'Brightness: ' "));
    QCOMPARE(form->current().bytes(), QByteArray("\xff\x27\x00", 3));
}

void TestMainEditor::insertCommandIntoFullString()
{
    const QString full = QStringLiteral("The string is full: it holds at most 200 entries and 255 bytes.");
    // 200 one-byte tokens use up every entry, so each of the 40 presses is refused with its own Ok
    // box.
    fill(200);
    pickCommand("Clear Page");
    for (int i = 0; i < 40; ++i)
        QTest::mouseClick(w<QPushButton>("InsertCommand"), Qt::LeftButton);
    // 200 one-byte tokens fill every slot: nothing more goes in, and every press says why.
    QCOMPARE(int(form->current().ByteCount), 200);
    QVERIFY(form->current().isConsistent());
    QCOMPARE(boxes->boxes.size(), 40);
    for (const auto& box : std::as_const(boxes->boxes)) {
        QCOMPARE(box.text, full);
        QCOMPARE(box.title, QStringLiteral("TQ-480-VNX"));
        QCOMPARE(box.buttons, MessageBox::Buttons::Ok);
    }

    // The string is emptied in place before fill(100), so this half tests the 255-byte limit and
    // not the entry count.
    boxes->clear();
    form->current().clear();
    fill(100);
    for (int i = 0; i < 80; ++i)
        QTest::mouseClick(w<QPushButton>("InsertCommand"), Qt::LeftButton);
    QCOMPARE(int(form->current().ByteCount), 254); // 100 + 77 x 2; a 78th would make 256
    QVERIFY(form->current().isConsistent());
    // Of the 80 presses, 77 fit, and the 78th, 79th and 80th are each refused with the same box,
    // giving three.
    QCOMPARE(boxes->texts(), QStringList(3, full));
}

void TestMainEditor::parameterWithLineBreak_data()
{
    // Two rows paste a line break after "5"; the euro rows add a character with no 8-bit code,
    // once typed key by key and once pasted.
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<bool>("typed"); // key by key rather than pasted
    QTest::newRow("CR LF") << "5\r\n" << false;
    QTest::newRow("LF") << "5\n" << false;
    QTest::newRow("euro typed") << QStringLiteral("5\u20ac") << true;
    QTest::newRow("euro pasted") << QStringLiteral("5\u20ac") << false;
}

// A pasted line break, or a character without an 8-bit code, in a parameter is
// refused like any refused value.
void TestMainEditor::parameterWithLineBreak()
{
    QFETCH(QString, pasted);
    QFETCH(bool, typed);
    pickCommand("Base Row");
    QLineEdit* p = w<QLineEdit>("Parameter");
    if (typed) {
        // Each character arrives as its own key event, so "5" is taken before the euro sign is
        // refused.
        for (QChar c : pasted)
            QTest::sendKeyEvent(QTest::KeyAction::Click, p, Qt::Key_unknown, QString(c), Qt::NoModifier);
    } else {
        // insert() puts the whole text in at once, as a paste does.
        p->insert(pasted);
    }
    QCOMPARE(boxes->texts(), QStringList { QStringLiteral("Your base row can only be rows 1 - 13") });
    QCOMPARE(p->text(), QString());
    QVERIFY(!w<QPushButton>("InsertCommand")->isVisible());
    // NextToken still 1 means nothing was inserted.
    QCOMPARE(int(form->current().NextToken), 1);
}

// Every pick of a display command, the one already selected included, starts afresh.
void TestMainEditor::samePickAgainStartsAfresh()
{
    pickCommand("Base Row");
    type(w<QLineEdit>("Parameter"), "5.5");
    QVERIFY(w<QPushButton>("InsertCommand")->isVisible());
    QComboBox* c = w<QComboBox>("Commands");
    // setCurrentIndex on the entry already current emits no change signal in Qt, so the same pick
    // is made through pickEntry; it must clear the typed "5.5" and hide Insert while leaving the
    // Parameter box shown.
    QVERIFY(pickEntry(c, QStringLiteral("Base Row")));
    QCOMPARE(w<QLineEdit>("Parameter")->text(), QString());
    QVERIFY(!w<QPushButton>("InsertCommand")->isVisible());
    QVERIFY(w<QLineEdit>("Parameter")->isVisible());
}

void TestMainEditor::tabLeavesFullString()
{
    // With all 200 entries used, Tab must still move focus on and not be refused or added.
    fill(200);
    ser()->setFocus();
    QVERIFY(ser()->hasFocus());
    QTest::keyClick(ser(), Qt::Key_Tab);
    QVERIFY(w<QLineEdit>("WaitTime")->hasFocus());
    QCOMPARE(int(form->current().ByteCount), 200);
}

// The keyboard carries the editing: each row is a start, one key and where it leads.
void TestMainEditor::keyboardFlow_data()
{
    QTest::addColumn<QString>("start"); // what is done before the key
    QTest::addColumn<QString>("focus"); // the control that gets the key
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focusAfter");
    QTest::addColumn<QByteArray>("bytesAfter");
    QTest::newRow("pick with parameter, focus to Parameter")
        << "" << "Commands" << int(Qt::Key_Return) << "Parameter" << QByteArray();
    QTest::newRow("Down on the closed command list steps, the focus stays")
        << "" << "Commands" << int(Qt::Key_Down) << "Commands" << QByteArray();
    // Enter in an accepted Parameter inserts the command and returns focus to the serial string.
    QTest::newRow("Enter in Parameter inserts")
        << "base row 3" << "Parameter" << int(Qt::Key_Return) << "SerOutText" << QByteArray("\xff\x15\x03");
    // A freshly picked Base Row has no accepted value yet, unlike erasedParameterInsertsZero where
    // one was typed and erased, so Enter leaves focus in Parameter and inserts nothing.
    QTest::newRow("Enter in refused Parameter does nothing")
        << "base row" << "Parameter" << int(Qt::Key_Return) << "Parameter" << QByteArray();
    QTest::newRow("Enter in the hex box inserts")
        << "hex 1B" << "HexText" << int(Qt::Key_Return) << "SerOutText" << QByteArray("\x1b");
    // The check box has no text of its own, yet Space must tick it, setting CcOnUpload in the
    // configuration to 1.
    QTest::newRow("Space on a label-less check box ticks it")
        << "" << "CcOnUpload" << int(Qt::Key_Space) << "CcOnUpload" << QByteArray();
    QTest::newRow("Tab from the hex box reaches Restore Factory Defaults")
        << "" << "HexText" << int(Qt::Key_Tab) << "FactoryDefButton" << QByteArray();
}

void TestMainEditor::keyboardFlow()
{
    QFETCH(QString, start);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, focusAfter);
    QFETCH(QByteArray, bytesAfter);
    QComboBox* c = w<QComboBox>("Commands");
    // start is read as a small script: "base row" picks Base Row, "base row 3" also types 3, and
    // "hex …" fills the hex box.
    if (start.startsWith(QLatin1String("base row"))) {
        c->setCurrentIndex(c->findText(QStringLiteral("Base Row")));
        if (start.endsWith(QLatin1String("3")))
            type(w<QLineEdit>("Parameter"), "3");
    } else if (start.startsWith(QLatin1String("hex"))) {
        // mid(4) drops "hex ", so "hex 1B" puts "1B" in the box.
        w<QLineEdit>("HexText")->setText(start.mid(4));
    } else if (focus == QLatin1String("Commands")) {
        // Moving onto the entry, then Enter in the open list picks it.
        c->setCurrentIndex(c->findText(QStringLiteral("Base Row")));
    }
    QWidget* target = form->findChild<QWidget*>(focus);
    QVERIFY(target);
    target->setFocus();
    QVERIFY(target->hasFocus());
    if (focus == QLatin1String("Commands") && key == Qt::Key_Return)
        Q_EMIT c->activated(c->currentIndex()); // what Enter in the open list does
    else
        QTest::keyClick(target, Qt::Key(key));
    QWidget* now = QApplication::focusWidget();
    QVERIFY(now);
    QCOMPARE(now->objectName(), focusAfter);
    QCOMPARE(form->current().bytes(), bytesAfter);
    if (focus == QLatin1String("CcOnUpload"))
        QCOMPARE(int(form->config().CcOnUpload), 1);
    QVERIFY(boxes->boxes.isEmpty());
}

void TestMainEditor::hexInsertion()
{
    QLineEdit* hex = w<QLineEdit>("HexText");
    // Clicking the hex box clears its "XX" placeholder.
    QTest::mouseClick(hex, Qt::LeftButton);
    QCOMPARE(hex->text(), QString());
    type(hex, "1b");
    // Hex digits typed in lower case are shown in upper case.
    QCOMPARE(hex->text(), QStringLiteral("1B"));
    // The button inserts one byte shown as '&h1B', sends focus to the serial string and keeps the
    // digits in the box.
    QTest::mouseClick(w<QPushButton>("HexButton"), Qt::LeftButton);
    QCOMPARE(serText(), QStringLiteral(" '&h1B' "));
    QCOMPARE(form->current().bytes(), QByteArray("\x1b"));
    QCOMPARE(lengthLabel(), QStringLiteral(" 1 bytes"));
    QVERIFY(ser()->hasFocus());
    QCOMPARE(hex->text(), QStringLiteral("1B"));
    QTest::mouseClick(hex, Qt::LeftButton);
    // Clicking the box again selects its text, so new digits replace it.
    QCOMPARE(hex->selectedText(), QStringLiteral("1B"));
    // A single digit is accepted and shown as '&h7'.
    hex->setText("7");
    QTest::mouseClick(w<QPushButton>("HexButton"), Qt::LeftButton);
    QCOMPARE(serText(), QStringLiteral(" '&h1B'  '&h7' "));
    // Backspace removes the whole hex token at once.
    QTest::keyClick(ser(), Qt::Key_Backspace);
    QCOMPARE(serText(), QStringLiteral(" '&h1B' "));
    QVERIFY(boxes->boxes.isEmpty());
}

void TestMainEditor::hexRefusals()
{
    const QString msg = "Invalid Hex number. Hex numbers must be between 00 and FF";
    QLineEdit* hex = w<QLineEdit>("HexText");
    // Pressing on the placeholder is refused; the box is then emptied and given focus.
    QTest::mouseClick(w<QPushButton>("HexButton"), Qt::LeftButton); // on the placeholder
    QCOMPARE(boxes->texts(), QStringList { msg });
    QCOMPARE(hex->text(), QString());
    QVERIFY(hex->hasFocus());
    QTest::mouseClick(w<QPushButton>("HexButton"), Qt::LeftButton); // on an empty box
    QCOMPARE(boxes->boxes.size(), 2);
    // "1" and "b" are taken, but a third digit is refused and empties the box, making the third
    // box.
    type(hex, "1b3");
    QCOMPARE(boxes->boxes.size(), 3);
    QCOMPARE(hex->text(), QString());
    // A non-hex letter is refused too, making the fourth box.
    type(hex, "g");
    QCOMPARE(boxes->boxes.size(), 4);
    QCOMPARE(boxes->boxes.last().text, msg);
    QCOMPARE(int(form->current().NextToken), 1);
}

void TestMainEditor::hexLimit()
{
    // 198 tokens plus one hex byte make 199.
    fill(198);
    w<QLineEdit>("HexText")->setText("FF");
    QTest::mouseClick(w<QPushButton>("HexButton"), Qt::LeftButton);
    QCOMPARE(int(form->current().ByteCount), 199);
    // A second hex byte at 199 is not added, and no box is shown.
    QTest::mouseClick(w<QPushButton>("HexButton"), Qt::LeftButton);
    QCOMPARE(int(form->current().ByteCount), 199);
    QVERIFY(boxes->boxes.isEmpty());
}

void TestMainEditor::delayBox()
{
    const QString msg = "Time must be between 0 and 65,536 seconds";
    QLineEdit* wait = w<QLineEdit>("WaitTime");
    wait->clear();
    // Typed key by key, "7000" is accepted and the fifth key, making 70000, is refused, so the
    // delay stays 7000.
    type(wait, "70000");
    QCOMPARE(form->current().Delay, 7000);
    QCOMPARE(boxes->texts(), QStringList { msg });
    // After the refusal the box shows the delay that is kept, not an empty box.
    QCOMPARE(wait->text(), QStringLiteral("7000"));
    // Each of a fraction, letters, a negative number and 65536 is refused with the same box, and
    // the box then shows the kept delay again.
    for (const char* bad : { "1.5", "abc", "-1", "65536" }) {
        boxes->clear();
        wait->setText(QString::fromLatin1(bad));
        QCOMPARE(boxes->texts(), QStringList { msg });
        QCOMPARE(wait->text(), QStringLiteral("7000"));
        QCOMPARE(form->current().Delay, 7000);
    }
    boxes->clear();
    wait->clear();
    type(wait, "65535");
    QCOMPARE(form->current().Delay, 65535);
    QTest::keyClick(wait, Qt::Key_Backspace);
    // Backspace on "65535" leaves "6553", which is accepted at once.
    QCOMPARE(form->current().Delay, 6553);
    wait->clear();
    // Clearing the box leaves the delay as it was, and asks nothing.
    QCOMPARE(form->current().Delay, 6553);
    QVERIFY(boxes->boxes.isEmpty());
}

void TestMainEditor::switchingStrings()
{
    type(ser(), "one");
    w<QLineEdit>("WaitTime")->setText("12");
    QComboBox* combo = w<QComboBox>("StoredStringCombo");
    // Combo index 2 is stored string 3, since CurrentString counts from 1; the new string shows
    // empty with a delay of 0.
    combo->setCurrentIndex(2);
    QCOMPARE(form->editor().CurrentString, 3);
    QCOMPARE(serText(), QString());
    QCOMPARE(lengthLabel(), QStringLiteral(" 0 bytes"));
    QCOMPARE(w<QLineEdit>("WaitTime")->text(), QStringLiteral("0"));
    type(ser(), "three");
    // Going back to index 0 brings back string 1's text and delay, and string 3 keeps "three" in
    // the configuration.
    combo->setCurrentIndex(0);
    QCOMPARE(serText(), QStringLiteral("one"));
    QCOMPARE(lengthLabel(), QStringLiteral(" 3 bytes"));
    QCOMPARE(w<QLineEdit>("WaitTime")->text(), QStringLiteral("12"));
    QCOMPARE(form->config().string(3).bytes(), QByteArray("three"));
}

QTEST_MAIN(TestMainEditor)
#include "tst_maineditor.moc"
