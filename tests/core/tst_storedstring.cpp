/*
 * Tests StoredString, a list of tokens that each pair display text with the bytes it stands for.
 * NextToken (starting at 1), ByteCount and TextLength must stay in step with that list.
 * ResetStoredStrings clears all ten slots of a DeviceConfig. Every append and removal must leave
 * isConsistent true, and the tests check the limits of 200 tokens and 255 bytes.
 */
#include "model/DeviceConfig.h"

#include <QTest>

class TestStoredString : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resetState();
    void titles_data();
    void titles();
    void operations_data();
    void operations();
    void fullRecordRendersAllSlots();
    void limits();
};

void TestStoredString::resetState()
{
    DeviceConfig c;
    c.string(4).AppendToken("A", "A");
    c.string(4).Delay = 9;
    // The token and delay set on slot 4 just above must not survive the reset.
    ResetStoredStrings(c);
    for (int n = 1; n <= 10; ++n) {
        const StoredString& s = c.string(n);
        QCOMPARE(s.NextToken, 1);
        QCOMPARE(s.ByteCount, 0);
        QCOMPARE(s.TextLength, 0);
        QCOMPARE(s.Delay, 0);
        QVERIFY(s.isConsistent()); // every slot empty
        QCOMPARE(s.RenderTokens(), QByteArray());
        QCOMPARE(s.LengthCaption(), QStringLiteral(" 0 bytes"));
    }
}

void TestStoredString::titles_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("title");
    QTest::newRow("1") << 1 << "Stored String #  1";
    // Titles put two spaces after the # for both 1 and 10, so the width does not change with the
    // number of digits.
    QTest::newRow("10") << 10 << "Stored String #  10";
}

void TestStoredString::titles()
{
    QFETCH(int, n);
    QFETCH(QString, title);
    DeviceConfig c;
    ResetStoredStrings(c);
    QCOMPARE(c.string(n).Title, title);
}

// Each row: a list of operations ("+text|bytes" appends, "-" removes) and the expected state.
void TestStoredString::operations_data()
{
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<int>("nextToken");
    QTest::addColumn<int>("byteCount");
    QTest::addColumn<QByteArray>("render");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("carriage return on empty")
        << QStringList { "+ '<CR>' |\r" } << 2 << 1 << QByteArray(" '<CR>' ") << QByteArray("\r");
    QTest::newRow("A B CR C") << QStringList { "+A|A", "+B|B", "+ '<CR>' |\r", "+C|C" } << 5 << 4
                              << QByteArray("AB '<CR>' C") << QByteArray("AB\rC");
    // A three-byte token is removed in one step, which brings NextToken back to 1 and ByteCount
    // back to 0.
    QTest::newRow("remove command token whole")
        << QStringList { "+ 'Base Row: 3' |\xff\x15\x03", "-" } << 1 << 0 << QByteArray() << QByteArray();
    QTest::newRow("remove on empty stays empty") << QStringList { "-", "-" } << 1 << 0 << QByteArray() << QByteArray();
    QTest::newRow("remove last of three") << QStringList { "+A|A", "+ '&h1B' |\x1b", "+x|x", "-" } << 3 << 2
                                          << QByteArray("A '&h1B' ") << QByteArray("A\x1b");
}

void TestStoredString::operations()
{
    QFETCH(QStringList, ops);
    QFETCH(int, nextToken);
    QFETCH(int, byteCount);
    QFETCH(QByteArray, render);
    QFETCH(QByteArray, bytes);
    StoredString s;
    for (const QString& op : ops) {
        if (op == QLatin1String("-")) {
            s.RemoveLastToken();
        } else {
            // The text after the leading + is split at the first bar into display text and bytes;
            // toLatin1 turns each character below 256 into one byte.
            const QByteArray raw = op.mid(1).toLatin1();
            const qsizetype bar = raw.indexOf('|');
            s.AppendToken(raw.left(bar), raw.mid(bar + 1));
        }
        QVERIFY2(s.isConsistent(), qPrintable(op));
    }
    QCOMPARE(int(s.NextToken), nextToken);
    QCOMPARE(int(s.ByteCount), byteCount);
    // TextLength must match the length of the rendered text.
    QCOMPARE(int(s.TextLength), int(render.size()));
    QCOMPARE(s.RenderTokens(), render);
    QCOMPARE(s.bytes(), bytes);
    QCOMPARE(s.LengthCaption(), QLatin1Char(' ') + QString::number(byteCount) + QLatin1String(" bytes"));
}

void TestStoredString::fullRecordRendersAllSlots()
{
    StoredString s;
    for (int i = 0; i < 200; ++i)
        s.AppendToken(QByteArray(1, char('a' + i % 26)), QByteArray(1, char(i)));
    // 200 one-byte tokens use up every token slot but only 200 bytes, so canAppend fails on the
    // token count, not the byte count.
    QCOMPARE(int(s.NextToken), 201);
    QCOMPARE(s.RenderTokens().size(), 200);
    QCOMPARE(s.RenderTokens().right(1), QByteArray("r")); // slot 200: 199 % 26 = 17
    QVERIFY(s.isConsistent());
    QVERIFY(!s.canAppend(1, 1));
    s.RemoveLastToken();
    QCOMPARE(int(s.NextToken), 200);
    QVERIFY(s.isConsistent());
}

void TestStoredString::limits()
{
    StoredString s;
    for (int i = 0; i < 84; ++i)
        s.AppendToken(" 'Clear Page' ", QByteArray("\xff\x1d\x00", 3)); // 252 bytes
    // 252 plus 3 is exactly 255, which is allowed; 252 plus 4 is 256, which is refused whatever
    // the text length.
    QVERIFY(s.canAppend(14, 3));
    QVERIFY(!s.canAppend(14, 4));
    s.AppendToken(" 'Clear Page' ", QByteArray("\xff\x1d\x00", 3));
    QCOMPARE(int(s.ByteCount), 255);
    QVERIFY(!s.canAppend(1, 1));
}

QTEST_APPLESS_MAIN(TestStoredString)
#include "tst_storedstring.moc"
