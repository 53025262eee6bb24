/*
 * Data-driven Qt Test cases for the editor's rules: the command catalogue, parameter checks,
 * number parsing and half-to-even rounding, and frame-time text. They also cover how
 * SerialStringRules turns key presses and box text changes into tokens of a StoredString, hex and
 * delay parsing in ByteRules, and the verdicts of InsertRules. Each _data slot fills a table whose
 * rows the paired slot runs one by one. Commands are picked by catalogue index, so indices used in
 * one test, such as 9 for Clear Page or 19 for Brightness, follow the catalogue's order.
 */
#include "editor/ByteRules.h"
#include "editor/CommandCatalogue.h"
#include "editor/InsertRules.h"
#include "editor/SerialStringRules.h"

#include <QTest>

using namespace CommandCatalogue;

class TestEditorRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void catalogue_data();
    void catalogue();
    void parameterChecks_data();
    void parameterChecks();
    void numericValueAndRounding_data();
    void numericValueAndRounding();
    void frameTime_data();
    void frameTime();
    void changeRule();
    void byteLimit();
    void hexText_data();
    void hexText();
    void delay_data();
    void delay();
    void inserts_data();
    void inserts();
    void onlyWaitFramesShowsFrameTime();
};

// One row per catalogue entry in index order, since the loop below pairs rows[i] with index i up
// to Count. A command's bytes are 0xFF, then its code, then the rounded parameter if it takes one.
// Cursor Pos 32 gives FF 16 20, as 0x20 is 32.
void TestEditorRules::catalogue_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("listText");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QByteArray>("tokenText");
    QTest::addColumn<QByteArray>("bytes");
    struct Row {
        const char* list;
        const char* param;
        const char* token;
        QByteArray bytes;
    };
    // Sizes are spelled out so that a parameter byte of zero, as in Wait Frames 0, is kept rather
    // than ending the string. List text and token text can differ, as in Turn on CC and Turn On
    // CC, and Factory Def and Factory Defaults.
    const Row rows[] = {
        { "# of Rows", "5", " '# of Rows: 5' ", QByteArray("\xff\x14\x05", 3) },
        { "Base Row", "3", " 'Base Row: 3' ", QByteArray("\xff\x15\x03", 3) },
        { "Cursor Pos", "32", " 'Cursor Pos: 32' ", QByteArray("\xff\x16\x20", 3) },
        { "Std wide Char", "", " 'Std wide Char' ", QByteArray("\xff\x17", 2) },
        { "Dbl wide Char", "", " 'Dbl wide Char' ", QByteArray("\xff\x18", 2) },
        { "Drop Shadow", "", " 'Drop Shadow' ", QByteArray("\xff\x19", 2) },
        { "Black Box", "", " 'Black Box' ", QByteArray("\xff\x1a", 2) },
        { "Horz Pos", "20", " 'Horz Pos: 20' ", QByteArray("\xff\x1b\x14", 3) },
        { "Clear Row", "", " 'Clear Row' ", QByteArray("\xff\x1c", 2) },
        { "Clear Page", "", " 'Clear Page' ", QByteArray("\xff\x1d", 2) },
        { "Wait Frames", "0", " 'Wait Frames: 0' ", QByteArray("\xff\x1e\x00", 3) },
        { "Flash On", "", " 'Flash On' ", QByteArray("\xff\x1f", 2) },
        { "Flash Off", "", " 'Flash Off' ", QByteArray("\xff\x20", 2) },
        { "No Bkgnd", "", " 'No Bkgnd' ", QByteArray("\xff\x21", 2) },
        { "No Bkgnd spc", "", " 'No Bkgnd spc' ", QByteArray("\xff\x22", 2) },
        { "Black Char", "", " 'Black Char' ", QByteArray("\xff\x23", 2) },
        { "Black Uline Char", "", " 'Black Uline Char' ", QByteArray("\xff\x24", 2) },
        { "White Char", "", " 'White Char' ", QByteArray("\xff\x25", 2) },
        { "White Uline Char", "", " 'White Uline Char' ", QByteArray("\xff\x26", 2) },
        { "Brightness", "255", " 'Brightness: 255' ", QByteArray("\xff\x27\xff", 3) },
        { "Contrast", "10", " 'Contrast: 10' ", QByteArray("\xff\x28\x0a", 3) },
        { "Turn on CC", "", " 'Turn On CC' ", QByteArray("\xff\x2c", 2) },
        { "Factory Def", "", " 'Factory Defaults' ", QByteArray("\xff\xfa", 2) },
    };
    for (int i = 0; i < Count; ++i)
        QTest::newRow(rows[i].list) << i << rows[i].list << rows[i].param << QByteArray(rows[i].token) << rows[i].bytes;
}

// takesParameter must agree with whether the row has parameter text. The token's text shows the
// parameter as typed, and its bytes carry the rounded value.
void TestEditorRules::catalogue()
{
    QFETCH(int, index);
    QFETCH(QString, listText);
    QFETCH(QString, parameter);
    QFETCH(QByteArray, tokenText);
    QFETCH(QByteArray, bytes);
    QCOMPARE(QString::fromLatin1(command(index).listText), listText);
    QCOMPARE(takesParameter(index), !parameter.isEmpty());
    const auto token = makeToken(index, parameter);
    QVERIFY(token);
    QCOMPARE(token->text, tokenText);
    QCOMPARE(token->bytes, bytes);
}

// Text that starts with no number reads as 0. So x is refused for rows (1 to 13) but accepted for
// cursor (0 to 32). Values are rounded before the range check, so 255.4 passes brightness while
// 255.5 and 255.9 fail.
void TestEditorRules::parameterChecks_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("refusal");
    const QString rows = "You may only have 1 to 13 rows";
    const QString base = "Your base row can only be rows 1 - 13";
    const QString cursor = "Your cursor position must be between 0 and 32";
    const QString horz = "The horizontal position can only adjust between 0 and 20";
    const QString frames = "You may only wait between 0 and 65 frames";
    const QString bright = "The brightness may be between 0 and 255";
    const QString contrast = "The contrast may be between 0 and 255";
    QTest::newRow("rows 1") << 0 << "1" << true << rows;
    QTest::newRow("rows 13") << 0 << "13" << true << rows;
    QTest::newRow("rows 14") << 0 << "14" << false << rows;
    QTest::newRow("rows 0") << 0 << "0" << false << rows;
    QTest::newRow("rows x") << 0 << "x" << false << rows;
    QTest::newRow("base 5.5") << 1 << "5.5" << true << base;
    QTest::newRow("base x") << 1 << "x" << false << base;
    // A pasted line break or other control character never reaches a token's text.
    QTest::newRow("base 5 CR LF") << 1 << "5\r\n" << false << base;
    QTest::newRow("base 5 LF") << 1 << "5\n" << false << base;
    QTest::newRow("base LF 5") << 1 << "\n5" << false << base;
    QTest::newRow("cursor 5 tab") << 2 << "5\t" << false << cursor;
    QTest::newRow("bright 9 CR") << 19 << "9\r" << false << bright;
    // A character without an 8-bit code could not stand in the token's text byte for byte.
    QTest::newRow("base 5 euro") << 1 << QStringLiteral("5\u20ac") << false << base;
    QTest::newRow("bright euro 9") << 19 << QStringLiteral("\u20ac9") << false << bright;
    QTest::newRow("cursor 5 e-acute") << 2 << QStringLiteral("5\u00e9") << true << cursor;
    QTest::newRow("cursor 0") << 2 << "0" << true << cursor;
    QTest::newRow("cursor 32") << 2 << "32" << true << cursor;
    QTest::newRow("cursor 33") << 2 << "33" << false << cursor;
    QTest::newRow("cursor -1") << 2 << "-1" << false << cursor;
    QTest::newRow("cursor x") << 2 << "x" << true << cursor;
    QTest::newRow("horz 0") << 7 << "0" << true << horz;
    QTest::newRow("horz 21") << 7 << "21" << false << horz;
    QTest::newRow("frames 65") << 10 << "65" << true << frames;
    QTest::newRow("frames 66") << 10 << "66" << false << frames;
    QTest::newRow("bright 0") << 19 << "0" << true << bright;
    QTest::newRow("bright 255") << 19 << "255" << true << bright;
    QTest::newRow("bright 256") << 19 << "256" << false << bright;
    QTest::newRow("bright 300") << 19 << "300" << false << bright;
    QTest::newRow("bright 255.5 rounds to 256") << 19 << "255.5" << false << bright;
    QTest::newRow("bright 255.4") << 19 << "255.4" << true << bright;
    QTest::newRow("contrast 256") << 20 << "256" << false << contrast;
    QTest::newRow("contrast 300") << 20 << "300" << false << contrast;
    QTest::newRow("contrast 255.9") << 20 << "255.9" << false << contrast;
}

// Besides the row's verdict, every command ignores empty text. Clear Page ignores any text at all,
// and each command's refusal message is checked.
void TestEditorRules::parameterChecks()
{
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, refusal);
    QCOMPARE(checkParameter(index, text), accepted ? ParameterVerdict::Accept : ParameterVerdict::Refuse);
    QCOMPARE(QString::fromLatin1(command(index).refusal), refusal);
    QCOMPARE(checkParameter(index, QString()), ParameterVerdict::Ignore);
    QCOMPARE(checkParameter(9, text), ParameterVerdict::Ignore); // Clear Page takes none
    // makeToken must refuse the same texts the check refuses for their characters, so no such text
    // reaches a token.
    if (hasControlCharacter(text) || !isLatin1(text))
        QVERIFY(!makeToken(index, text)); // nor does Insert Command build a token of it
}

void TestEditorRules::numericValueAndRounding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("byte");
    QTest::newRow("2.5 to even") << "2.5" << 2.5 << 2;
    QTest::newRow("3.5 to even") << "3.5" << 3.5 << 4;
    QTest::newRow("5.5") << "5.5" << 5.5 << 6;
    // Rounding alone does not clamp: 13.5 becomes 14, one past the rows range.
    QTest::newRow("13.5 rounds past the range") << "13.5" << 13.5 << 14;
    QTest::newRow("leading blanks") << "  12abc" << 12.0 << 12;
    QTest::newRow("sign") << "+7" << 7.0 << 7;
    QTest::newRow("second point stops") << "1.2.3" << 1.2 << 1;
    QTest::newRow("no number") << "x5" << 0.0 << 0;
    QTest::newRow("point only") << "." << 0.0 << 0;
    QTest::newRow("leading point") << ".5" << 0.5 << 0;
}

void TestEditorRules::numericValueAndRounding()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QFETCH(int, byte);
    QCOMPARE(numericValue(text), value);
    QCOMPARE(int(roundHalfEven(numericValue(text))), byte);
}

// The text is a leading blank, frames times 33.3 and " ms". Trailing zeros are dropped, so 10
// frames shows 333 and 65 frames shows 2164.5.
void TestEditorRules::frameTime_data()
{
    QTest::addColumn<double>("frames");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1.0 << " 33.3 ms";
    QTest::newRow("3") << 3.0 << " 99.9 ms";
    QTest::newRow("10") << 10.0 << " 333 ms";
    QTest::newRow("65") << 65.0 << " 2164.5 ms";
    QTest::newRow("0") << 0.0 << " 0 ms";
}

void TestEditorRules::frameTime()
{
    QFETCH(double, frames);
    QFETCH(QString, text);
    QCOMPARE(frameTimeText(frames), text);
}

// textChanged gets the box's whole new text and compares it with the tokens. One added character
// appends one token. A jump of two or more added characters is refused and leaves NextToken as it
// was; with one token, NextToken reads 2.
void TestEditorRules::changeRule()
{
    StoredString s;
    QVERIFY(SerialStringRules::textChanged(s, "A"));
    QCOMPARE(s.RenderTokens(), QByteArray("A"));
    QVERIFY(!SerialStringRules::textChanged(s, "Abc")); // a paste of two characters adds nothing
    QCOMPARE(int(s.NextToken), 2);
    QVERIFY(!SerialStringRules::textChanged(s, QStringLiteral("A\u20ac"))); // no 8-bit code
    QCOMPARE(int(s.NextToken), 2);
    // é is stored as its single Latin-1 byte E9, while the euro sign has no such byte.
    QVERIFY(SerialStringRules::textChanged(s, QStringLiteral("A\u00e9")));
    QCOMPARE(s.bytes(), QByteArray("A\xe9"));
    // Return is handled by keyDown itself, which appends a CR token with multi-character text.
    QCOMPARE(SerialStringRules::keyDown(s, Qt::Key_Return), SerialStringRules::KeyVerdict::CarriageReturn);
    QCOMPARE(s.RenderTokens(), QByteArray("A\xe9 '<CR>' "));
    // Any shrink drops exactly one token, the last one, however many characters vanished; here
    // that is the CR token.
    QVERIFY(SerialStringRules::textChanged(s, "A")); // several characters gone: the last token only
    QCOMPARE(s.RenderTokens(), QByteArray("A\xe9"));
    for (int key : { Qt::Key_Home, Qt::Key_End, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Delete,
             Qt::Key_Insert, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Help })
        QCOMPARE(SerialStringRules::keyDown(s, key), SerialStringRules::KeyVerdict::Refuse);
    QCOMPARE(SerialStringRules::keyDown(s, Qt::Key_A), SerialStringRules::KeyVerdict::Pass);
    QCOMPARE(SerialStringRules::keyDown(s, Qt::Key_Backspace), SerialStringRules::KeyVerdict::Pass);
    // A line break that arrives alone (a pasted one) is refused like a paste.
    const int before = s.NextToken;
    QVERIFY(!SerialStringRules::textChanged(s, QStringLiteral("A\u00e9\n")));
    QVERIFY(!SerialStringRules::textChanged(s, QStringLiteral("A\u00e9\r")));
    QCOMPARE(int(s.NextToken), before);
    QVERIFY(s.isConsistent());
}

// 199 one-byte tokens leave room for one more, which brings ByteCount to 200. At 200, letters,
// Return and any longer text are refused.
void TestEditorRules::byteLimit()
{
    StoredString s;
    for (int i = 0; i < 199; ++i)
        s.AppendToken("a", "a");
    QCOMPARE(SerialStringRules::keyDown(s, Qt::Key_B), SerialStringRules::KeyVerdict::Pass);
    QVERIFY(SerialStringRules::textChanged(s, QString(200, u'a')));
    QCOMPARE(int(s.ByteCount), 200);
    QCOMPARE(SerialStringRules::keyDown(s, Qt::Key_B), SerialStringRules::KeyVerdict::Refuse);
    QCOMPARE(SerialStringRules::keyDown(s, Qt::Key_Return), SerialStringRules::KeyVerdict::Refuse);
    QVERIFY(!SerialStringRules::textChanged(s, QString(201, u'a')));
    // Tab and Shift+Tab still leave the box; they add nothing to it.
    QCOMPARE(SerialStringRules::keyDown(s, Qt::Key_Tab), SerialStringRules::KeyVerdict::Pass);
    QCOMPARE(SerialStringRules::keyDown(s, Qt::Key_Backtab), SerialStringRules::KeyVerdict::Pass);
    QCOMPARE(SerialStringRules::keyDown(s, Qt::Key_Backspace), SerialStringRules::KeyVerdict::Pass);
}

// One or two hex digits are accepted. Token text keeps the digits as typed, so 7 and 07 give
// different text but the same byte. Three digits, non-hex letters, a blank, empty text and the XX
// placeholder are refused.
void TestEditorRules::hexText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("tokenText");
    QTest::addColumn<int>("byte");
    QTest::newRow("1B") << "1B" << true << QByteArray(" '&h1B' ") << 27;
    QTest::newRow("7") << "7" << true << QByteArray(" '&h7' ") << 7;
    QTest::newRow("07") << "07" << true << QByteArray(" '&h07' ") << 7;
    QTest::newRow("0A") << "0A" << true << QByteArray(" '&h0A' ") << 10;
    QTest::newRow("00") << "00" << true << QByteArray(" '&h00' ") << 0;
    QTest::newRow("FF") << "FF" << true << QByteArray(" '&hFF' ") << 255;
    QTest::newRow("three digits") << "1B3" << false << QByteArray() << 0;
    QTest::newRow("G") << "G" << false << QByteArray() << 0;
    QTest::newRow("space") << " " << false << QByteArray() << 0;
    QTest::newRow("XX") << "XX" << false << QByteArray() << 0;
    QTest::newRow("empty") << "" << false << QByteArray() << 0;
}

void TestEditorRules::hexText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, tokenText);
    QFETCH(int, byte);
    QCOMPARE(ByteRules::isValidHexText(text), valid);
    // Token text and byte are checked only for valid rows.
    if (valid) {
        QCOMPARE(ByteRules::hexTokenText(text), tokenText);
        QCOMPARE(ByteRules::hexTokenBytes(text), QByteArray(1, char(byte)));
    }
}

// Only plain decimal digits from 0 to 65535 are accepted. A sign, blank, point, exponent or a
// digit string too long for any int are all refused.
void TestEditorRules::delay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value"); // -1: refused
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("65535") << "65535" << 65535;
    QTest::newRow("65536") << "65536" << -1;
    QTest::newRow("-1") << "-1" << -1;
    QTest::newRow("1.5") << "1.5" << -1;
    QTest::newRow("abc") << "abc" << -1;
    QTest::newRow("+5") << "+5" << -1;
    QTest::newRow(" 5") << " 5" << -1;
    QTest::newRow("1e3") << "1e3" << -1;
    QTest::newRow("many digits") << "99999999999999999999" << -1;
}

// parseDelay gives an empty result for refused text and the value otherwise.
void TestEditorRules::delay()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    const auto parsed = ByteRules::parseDelay(text);
    QCOMPARE(parsed.has_value(), value >= 0);
    if (parsed)
        QCOMPARE(*parsed, value);
}

// Insert Command and Insert Hex Byte on a string filled with `fill` one-byte entries.
void TestEditorRules::inserts_data()
{
    // fill counts one-byte entries, so it is both the entry count and the byte count. The command
    // limit counts entries: a 3-byte command is accepted onto 199 entries but refused as Full on
    // 200. A hex byte is accepted on 198 bytes but ignored on 199.
    QTest::addColumn<int>("fill");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QByteArray>("tokenText");
    QTest::addColumn<QByteArray>("tokenBytes");
    using V = InsertRules::Verdict;
    QTest::newRow("command without parameter")
        << 0 << false << 3 << QString() << int(V::Inserted) << QByteArray(" 'Std wide Char' ") << QByteArray("\xff\x17");
    // The token text keeps 4.5 as typed, while the parameter byte is 4 from half-to-even rounding.
    QTest::newRow("command with parameter, rounded half to even")
        << 0 << false << 10 << QStringLiteral("4.5") << int(V::Inserted) << QByteArray(" 'Wait Frames: 4.5' ")
        << QByteArray("\xff\x1e\x04");
    QTest::newRow("parameter with a line break") << 0 << false << 1 << QStringLiteral("5\r\n") << int(V::Ignored)
                                                 << QByteArray() << QByteArray();
    QTest::newRow("command into 200 entries") << 200 << false << 3 << QString() << int(V::Full) << QByteArray()
                                              << QByteArray();
    QTest::newRow("command as the 200th entry") << 199 << false << 1 << QStringLiteral("5") << int(V::Inserted)
                                            << QByteArray(" 'Base Row: 5' ") << QByteArray("\xff\x15\x05");
    QTest::newRow("hex byte") << 0 << true << 0 << QStringLiteral("1B") << int(V::Inserted) << QByteArray(" '&h1B' ")
                              << QByteArray("\x1b");
    QTest::newRow("hex on 198 bytes") << 198 << true << 0 << QStringLiteral("FF") << int(V::Inserted)
                                      << QByteArray(" '&hFF' ") << QByteArray("\xff");
    QTest::newRow("hex on 199 bytes") << 199 << true << 0 << QStringLiteral("FF") << int(V::Ignored) << QByteArray()
                                      << QByteArray();
    QTest::newRow("hex box empty") << 0 << true << 0 << QString() << int(V::InvalidHex) << QByteArray() << QByteArray();
    QTest::newRow("hex placeholder") << 0 << true << 0 << QStringLiteral("XX") << int(V::InvalidHex) << QByteArray()
                                     << QByteArray();
}

// A refused insert must leave the bytes and NextToken unchanged. An accepted one must append
// exactly one token, with its text and bytes, at the end.
void TestEditorRules::inserts()
{
    QFETCH(int, fill);
    QFETCH(bool, hex);
    QFETCH(int, command);
    QFETCH(QString, text);
    QFETCH(int, verdict);
    QFETCH(QByteArray, tokenText);
    QFETCH(QByteArray, tokenBytes);
    StoredString s;
    s.clear();
    for (int i = 0; i < fill; ++i)
        s.AppendToken("a", "a");
    // Taken before the insert so the result can be compared against the earlier state.
    const StoredString before = s;
    const auto got = hex ? InsertRules::insertHex(s, text) : InsertRules::insertCommand(s, command, text);
    QCOMPARE(int(got), verdict);
    if (verdict != int(InsertRules::Verdict::Inserted)) {
        QCOMPARE(s.bytes(), before.bytes());
        QCOMPARE(s.NextToken, before.NextToken);
        return;
    }
    QCOMPARE(s.NextToken, before.NextToken + 1);
    QCOMPARE(s.RenderTokens(), before.RenderTokens() + tokenText);
    QCOMPARE(s.bytes(), before.bytes() + tokenBytes);
}

// Exactly one catalogue entry, Wait Frames, shows the frame time, checked across all Count
// entries.
void TestEditorRules::onlyWaitFramesShowsFrameTime()
{
    for (int i = 0; i < Count; ++i)
        QCOMPARE(command(i).showsFrameTime, QByteArray(command(i).listText) == "Wait Frames");
}

// These checks need no event loop or timers, so no application object is created.
QTEST_APPLESS_MAIN(TestEditorRules)
#include "tst_editorrules.moc"
