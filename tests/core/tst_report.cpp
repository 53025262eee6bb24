/*
 * Checks the text configurationReport builds from a DeviceConfig's ten stored strings. Each slot
 * gets four lines ending in CRLF: the title, the string, the hex bytes and a blank line. A scratch
 * buffer is left holding the last hex line written.
 */
#include "model/ConfigurationReport.h"

#include <QTest>

class TestReport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyConfiguration()
    {
        DeviceConfig c;
        ResetStoredStrings(c);
        QString expected;
        for (int n = 1; n <= 10; ++n)
            expected += QStringLiteral("Stored String #  %1:\r\n   String =>  \r\n     Hex =>  \r\n\r\n").arg(n);
        QByteArray scratch = "old";
        QCOMPARE(configurationReport(c, &scratch), expected);
        QVERIFY(expected.startsWith(QStringLiteral("Stored String #  1:\r\n")));
        // Ten slots of four lines each give 40 line ends.
        QCOMPARE(expected.count(QStringLiteral("\r\n")), 40);
        // The buffer's old contents are replaced, not added to, and end up as slot 10's hex line.
        QCOMPARE(scratch, QByteArray("     Hex =>  "));
    }

    void tokensAndBytes()
    {
        DeviceConfig c;
        ResetStoredStrings(c);
        StoredString& s1 = c.string(1);
        s1.AppendToken("A", "A");
        s1.AppendToken("B", "B");
        s1.AppendToken(" '<CR>' ", "\r");
        s1.AppendToken("C", "C");
        StoredString& s10 = c.string(10);
        s10.AppendToken(" 'Cursor Position 13' ", QByteArray("\xff\x02\x0d"));
        s10.AppendToken(" '&h0' ", QByteArray(1, '\0'));
        s10.AppendToken(" '&hA' ", "\n");
        s10.AppendToken(" '&hFF' ", "\xff");
        QByteArray scratch;
        const QStringList lines = configurationReport(c, &scratch).split(QStringLiteral("\r\n"));
        // Token texts are joined as they stand. Bytes are written as &h with uppercase hex and no
        // leading zero, each followed by a space, as in &hD for the carriage return.
        QCOMPARE(lines.mid(0, 4),
            (QStringList {
                "Stored String #  1:", "   String =>  AB '<CR>' C", "     Hex =>  &h41 &h42 &hD &h43 ", "" }));
        QCOMPARE(lines.mid(36, 4),
            (QStringList { "Stored String #  10:", "   String =>   'Cursor Position 13'  '&h0'  '&hA'  '&hFF' ",
                "     Hex =>  &hFF &h2 &hD &h0 &hA &hFF ", "" }));
        QCOMPARE(scratch, QByteArray("     Hex =>  &hFF &h2 &hD &h0 &hA &hFF "));
    }
};

QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
