/*
 * Tests the fill of stored strings from a table. They cover finding brace-delimited fields in a
 * stored string, parsing comma- or tab-separated text into a FillTable, reading table files,
 * turning cell values into device bytes, and filling a copy of a DeviceConfig for each row. The
 * helpers in the anonymous namespace build strings the way the editor does, build a configuration
 * with strings 1 and 2 set, and parse table data that must succeed. Each data-driven test pairs a
 * `_data` slot with the slot of the same name, which reads its columns through QFETCH.
 */
#include "editor/ByteRules.h"
#include "editor/SerialStringRules.h"
#include "fill/FieldText.h"
#include "fill/FillTable.h"
#include "fill/TableFill.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

// A string as the editor makes it: typed characters, and where the text holds "^", a
// display command token (clear screen) that breaks a field; "#" is a "{" inserted as a hex byte.
StoredString typed(const QString& text)
{
    StoredString s;
    // Each character is handled alone. "^" adds a two-byte command token, and "#" adds a brace
    // that is a hex-byte token rather than typed text, so it must not open a field. Every other
    // character goes through the editor's typing rules.
    for (QChar c : text) {
        if (c == u'^')
            s.AppendToken(" 'Clear Screen' ", QByteArray("\xFF\x01", 2));
        else if (c == u'#')
            s.AppendToken(
                ByteRules::hexTokenText(QStringLiteral("7B")), ByteRules::hexTokenBytes(QStringLiteral("7B")));
        else
            SerialStringRules::typeText(s, QString(c));
    }
    return s;
}

// Strings 1 and 2 come from typed text and get their titles. String 1 gets Delay 7 and CcAltIndex
// is set to 2, so a whole-config comparison notices if a fill fails to carry these values over.
DeviceConfig configWith(const QString& string1, const QString& string2 = {})
{
    DeviceConfig c;
    ResetStoredStrings(c);
    c.string(1) = typed(string1);
    c.string(1).Title = storedStringTitle(1);
    c.string(1).Delay = 7;
    c.string(2) = typed(string2);
    c.string(2).Title = storedStringTitle(2);
    c.CcAltIndex = 2;
    return c;
}

// Parses with commas as separators. Helper input is fixed test data, so a parse failure stops the
// whole run through qFatal instead of failing one check.
FillTable table(const QByteArray& csv)
{
    const FillTable::Result r = FillTable::parse(csv, false, QStringLiteral("t.csv"));
    if (!r.table)
        qFatal("%s", qPrintable(r.error));
    return *r.table;
}

} // namespace

class TestFill : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Slots are 1-based positions of the opening and closing brace, both included. In "CAM
    // {camera}!" the "{" is the 5th character and the "}" the 12th, giving 5, 12. A name must
    // start with an ASCII letter or underscore, may hold digits and underscores after that, and
    // may be up to 32 characters long, so 33 is refused. A command token inside the braces breaks
    // the field, and a stray brace does not stop a later field.
    void fieldParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("slots"); // first and last slot of each field
        const QString name32 = QStringLiteral("a").repeated(32);
        QTest::newRow("a field") << "CAM {camera}!" << QStringList { "camera" } << QList<int> { 5, 12 };
        QTest::newRow("two fields") << "{a}{b_2}" << QStringList { "a", "b_2" } << QList<int> { 1, 3, 4, 8 };
        QTest::newRow("underscore first") << "{_x}" << QStringList { "_x" } << QList<int> { 1, 4 };
        QTest::newRow("brace alone") << "{ camera" << QStringList {} << QList<int> {};
        QTest::newRow("closing brace alone") << "camera}" << QStringList {} << QList<int> {};
        QTest::newRow("empty braces") << "{}" << QStringList {} << QList<int> {};
        QTest::newRow("digit first") << "{7up}" << QStringList {} << QList<int> {};
        QTest::newRow("space in name") << "{cam era}" << QStringList {} << QList<int> {};
        QTest::newRow("non-ASCII letter") << QStringLiteral("{caméra}") << QStringList {} << QList<int> {};
        QTest::newRow("doubled braces") << "{{site}}" << QStringList { "site" } << QList<int> { 2, 7 };
        QTest::newRow("name of 32") << "{" + name32 + "}" << QStringList { name32 } << QList<int> { 1, 34 };
        QTest::newRow("name too long") << "{" + name32 + "b}" << QStringList {} << QList<int> {};
        QTest::newRow("broken by a command") << "{cam^era}" << QStringList {} << QList<int> {};
        QTest::newRow("brace as hex byte") << "#camera}" << QStringList {} << QList<int> {};
        QTest::newRow("field after a stray brace") << "{ {site}" << QStringList { "site" } << QList<int> { 3, 8 };
    }
    // The first/last pairs are flattened into one list, so names and positions are each checked
    // with a single comparison.
    void fieldParsing()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, slots);
        const QList<FieldText::Field> fields = FieldText::fields(typed(text));
        QStringList got;
        QList<int> gotSlots;
        for (const FieldText::Field& f : fields) {
            got << f.name;
            gotSlots << f.first << f.last;
        }
        QCOMPARE(got, names);
        QCOMPARE(gotSlots, slots);
    }

    void unknownField()
    {
        // The table has "site" but the strings ask for "sitee". That name appears once in string 1
        // and twice in string 2, which tests that problems are reported once per string, not once
        // per occurrence.
        const DeviceConfig c = configWith(QStringLiteral("{camera} {sitee}"), QStringLiteral("{sitee}{sitee}"));
        const FillTable t = table("camera,site\nCAM 1,North\n");
        const QList<TableFill::Problem> problems = TableFill::unknownFields(c, t);
        QCOMPARE(problems.size(), 2); // once per string
        QCOMPARE(problems[0].string, 1);
        QCOMPARE(problems[0].column, QStringLiteral("sitee"));
        // The problem text quotes the field with its braces.
        QVERIFY2(problems[0].text.contains(QLatin1String("{sitee}")), qPrintable(problems[0].text));
        const TableFill::Checked checked = TableFill::fillAll(c, t);
        QVERIFY(!checked.ok());
        QVERIFY(checked.rows.isEmpty());
        // Filling one row alone refuses it just the same, and fills nothing.
        const TableFill::Filled one = TableFill::fill(c, t, 1);
        QVERIFY(!one.ok());
        QCOMPARE(one.problems.first().column, QStringLiteral("sitee"));
        QCOMPARE(one.config, c);
        // Without a field nothing is asked of the table.
        QVERIFY(TableFill::unknownFields(configWith(QStringLiteral("{ plain }")), t).isEmpty());
    }

    void csv_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("tab");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<QString>("error"); // a part of the message, or empty

        using Rows = QList<QStringList>;
        QTest::newRow("plain") << QByteArray("camera,site\nCAM 01,North\nCAM 02,South\n") << false
                               << QStringList { "camera", "site" }
                               << Rows { { "CAM 01", "North" }, { "CAM 02", "South" } } << QList<int> { 2, 3 } << "";
        QTest::newRow("CRLF, no last line end") << QByteArray("a,b\r\n1,2\r\n3,4") << false << QStringList { "a", "b" }
                                                << Rows { { "1", "2" }, { "3", "4" } } << QList<int> { 2, 3 } << "";
        QTest::newRow("quotes, comma and quote inside")
            << QByteArray("name,note\n\"Gate, north\",\"12\"\" screen\"\n") << false << QStringList { "name", "note" }
            << Rows { { "Gate, north", "12\" screen" } } << QList<int> { 2 } << "";
        QTest::newRow("quote inside an unquoted field")
            << QByteArray("a\n12\" screen\n") << false << QStringList { "a" } << Rows { { "12\" screen" } }
            << QList<int> { 2 } << "";
        QTest::newRow("line break inside quotes")
            << QByteArray("a,b\n\"x\ny\",2\n3,4\n") << false << QStringList { "a", "b" }
            << Rows { { "x\ny", "2" }, { "3", "4" } } << QList<int> { 2, 4 } << "";
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                       "camera\nCAM\n")
                                         << false << QStringList { "camera" } << Rows { { "CAM" } } << QList<int> { 2 }
                                         << "";
        QTest::newRow("UTF-8 value") << QByteArray("site\nM\xC3\xBCnchen\n") << false << QStringList { "site" }
                                     << Rows { { QStringLiteral("M\u00FCnchen") } } << QList<int> { 2 } << "";
        // With two columns, blank lines are skipped, while the line "," becomes a row of two empty
        // cells.
        QTest::newRow("empty cells and blank lines") << QByteArray("a,b\n\n,\n\n") << false << QStringList { "a", "b" }
                                                     << Rows { { "", "" } } << QList<int> { 3 } << "";
        // With one column, the blank line between the header and "x" becomes a row with an empty
        // value, but the blank line at the end adds no row.
        QTest::newRow("one column, empty value") << QByteArray("a\n\nx\n\n") << false << QStringList { "a" }
                                                 << Rows { { "" }, { "x" } } << QList<int> { 2, 3 } << "";
        QTest::newRow("heading trimmed") << QByteArray(" camera ,site\nx,y\n") << false
                                         << QStringList { "camera", "site" } << Rows { { "x", "y" } }
                                         << QList<int> { 2 } << "";
        // In tab mode a comma is an ordinary character inside a value.
        QTest::newRow("tab-separated") << QByteArray("camera\tsite\nCAM, 1\tNorth\n") << true
                                       << QStringList { "camera", "site" } << Rows { { "CAM, 1", "North" } }
                                       << QList<int> { 2 } << "";
        QTest::newRow("empty table") << QByteArray("") << false << QStringList {} << Rows {} << QList<int> {}
                                     << "the table is empty";
        QTest::newRow("header only") << QByteArray("camera,site\n") << false << QStringList {} << Rows {}
                                     << QList<int> {} << "no rows";
        QTest::newRow("too few cells") << QByteArray("a,b,c\n1,2,3\n4,5\n") << false << QStringList {} << Rows {}
                                       << QList<int> {} << "line 3: row 2 has 2 cells, but the header names 3 columns";
        QTest::newRow("too many cells") << QByteArray("a\n1,2\n") << false << QStringList {} << Rows {} << QList<int> {}
                                        << "row 1 has 2 cells";
        QTest::newRow("unclosed quote") << QByteArray("a\n1\n\"open\n") << false << QStringList {} << Rows {}
                                        << QList<int> {} << "line 3: a quoted field is not closed";
        QTest::newRow("text after closing quote") << QByteArray("a\n\"x\"y\n") << false << QStringList {} << Rows {}
                                                  << QList<int> {} << "line 2: after a quoted field";
        QTest::newRow("not UTF-8") << QByteArray("a\nok\nM\xFCnchen\n") << false << QStringList {} << Rows {}
                                   << QList<int> {} << "line 3: the table is not UTF-8";
        QTest::newRow("nameless column") << QByteArray("a,,c\n1,2,3\n") << false << QStringList {} << Rows {}
                                         << QList<int> {} << "column 2 of the header row has no name";
        QTest::newRow("same name twice") << QByteArray("a,a\n1,2\n") << false << QStringList {} << Rows {}
                                         << QList<int> {} << "two columns are named \"a\"";
    }
    void csv()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, tab);
        QFETCH(QStringList, columns);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QList<int>, lines);
        QFETCH(QString, error);
        const FillTable::Result r = FillTable::parse(data, tab, QStringLiteral("cams.csv"));
        // For an error row, only the prefix and the expected fragment are checked, and no table
        // may come back.
        if (!error.isEmpty()) {
            QVERIFY(!r.table);
            QVERIFY2(r.error.startsWith(QLatin1String("cams.csv: ")), qPrintable(r.error));
            QVERIFY2(r.error.contains(error), qPrintable(r.error));
            return;
        }
        QVERIFY2(r.table, qPrintable(r.error));
        QCOMPARE(r.table->columns, columns);
        QCOMPARE(r.table->rows, rows);
        QCOMPARE(r.table->rowLines, lines);
    }

    // read() checks what the path names before it returns a table: a pipe, a device, a folder, a
    // missing file, an oversized file, and a file ending in an uppercase ".TSV".
    void readOnlyRegularFiles()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("pipe.csv"));
        // mkfifo creates a POSIX named pipe. Opening it for reading in the usual blocking way
        // would wait for a writer, so this check would hang if read() did that.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Returns at once, though no one will ever write into the pipe.
        FillTable::Result r = FillTable::read(fifo);
        QVERIFY(!r.table);
        QVERIFY2(r.error.contains(QLatin1String("pipe")), qPrintable(r.error));

        r = FillTable::read(QStringLiteral("/dev/zero"));
        QVERIFY2(r.error.contains(QLatin1String("device")), qPrintable(r.error));
        r = FillTable::read(dir.path());
        QVERIFY2(r.error.contains(QLatin1String("folder")), qPrintable(r.error));
        r = FillTable::read(dir.filePath(QStringLiteral("missing.csv")));
        QVERIFY2(r.error.contains(QLatin1String("does not exist")), qPrintable(r.error));

        const QString big = dir.filePath(QStringLiteral("big.csv"));
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("a\n");
        // "a\n" followed by ReadLimit bytes makes the file two bytes over the limit.
        f.write(QByteArray(FillTable::ReadLimit, 'x'));
        f.close();
        r = FillTable::read(big);
        QVERIFY2(r.error.contains(QLatin1String("more than a table can be")), qPrintable(r.error));

        // The uppercase ".TSV" extension must still select tab separators. "CAM, 1" surviving as
        // one cell shows the comma was not taken as a separator.
        const QString tsv = dir.filePath(QStringLiteral("cams.TSV"));
        QFile t(tsv);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("camera\tsite\nCAM, 1\tNorth\n");
        t.close();
        r = FillTable::read(tsv);
        QVERIFY2(r.table, qPrintable(r.error));
        QCOMPARE(r.table->rows.first(), (QStringList { "CAM, 1", "North" }));
        QCOMPARE(r.table->path, tsv);
    }

    // An accepted value maps to one byte per character in Latin-1, so "ü" (U+00FC) becomes byte
    // 0xFC. A refused value names the first bad character. Code points above U+00FF appear quoted
    // with their code point, and a surrogate pair is reported as one code point. Both "\n" and
    // "\r" are reported as a line break. U+0085 is refused although it lies in the Latin-1 range.
    void deviceText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refused");
        QTest::newRow("plain") << "CAM 07 NORTH" << QByteArray("CAM 07 NORTH") << "";
        QTest::newRow("Latin-1 letter") << QStringLiteral("M\u00FCnchen") << QByteArray("M\xFCnchen") << "";
        QTest::newRow("empty") << "" << QByteArray("") << "";
        QTest::newRow("euro sign") << QStringLiteral("5 \u20AC") << QByteArray() << QStringLiteral("'\u20AC' (U+20AC)");
        QTest::newRow("outside the BMP") << QString::fromUcs4(U"cam \U0001F4F7") << QByteArray()
                                         << QString::fromUcs4(U"'\U0001F4F7' (U+1F4F7)");
        QTest::newRow("line break") << "a\nb" << QByteArray() << "a line break";
        QTest::newRow("carriage return") << "a\rb" << QByteArray() << "a line break";
        QTest::newRow("tab") << "a\tb" << QByteArray() << "a tab (U+0009)";
        QTest::newRow("C1 control") << QStringLiteral("a\u0085") << QByteArray() << "the control character U+0085";
    }
    void deviceText()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refused);
        // The character out-parameter is only compared when the value is refused.
        QString character;
        const auto got = TableFill::deviceText(value, &character);
        if (refused.isEmpty()) {
            QVERIFY(got);
            QCOMPARE(*got, bytes);
        } else {
            QVERIFY(!got);
            QCOMPARE(character, refused);
        }
    }

    // The second data row uses doubled quotes for CAM "8" and leaves site empty. That tests that
    // an empty value fills the field with nothing and that quotes become ordinary typed
    // characters.
    void fillsACopy()
    {
        const DeviceConfig c = configWith(QStringLiteral("{camera}^ at {site}"), QStringLiteral("no field"));
        // Two rows give two filled configurations.
        const FillTable t = table("camera,site\nCAM 07,NORTH GATE\n\"CAM \"\"8\"\"\",\n");
        const TableFill::Checked checked = TableFill::fillAll(c, t);
        QVERIFY(checked.ok());
        QCOMPARE(checked.rows.size(), 2);

        // As if the operator had typed the values where the fields stand.
        DeviceConfig expected = c;
        // The expected string is rebuilt by typing, so the clear-screen token stays between the
        // values. Title and Delay must match what configWith set.
        expected.string(1) = typed(QStringLiteral("CAM 07^ at NORTH GATE"));
        expected.string(1).Title = c.string(1).Title;
        expected.string(1).Delay = 7;
        QCOMPARE(checked.rows[0].config, expected);
        QVERIFY(checked.rows[0].config.string(1).isConsistent());
        // longestString is the number of the string with the most bytes; string 2 has no field and
        // stays short.
        QCOMPARE(checked.rows[0].longestString, 1);
        // "CAM 07" is 6 bytes, the clear-screen token 2, " at " 4 and "NORTH GATE" 10, which makes
        // 22.
        QCOMPARE(checked.rows[0].longestBytes, 6 + 2 + 4 + 10);

        expected.string(1) = typed(QStringLiteral("CAM \"8\"^ at "));
        expected.string(1).Title = c.string(1).Title;
        expected.string(1).Delay = 7;
        QCOMPARE(checked.rows[1].config, expected);
        // The configuration given keeps its fields.
        QCOMPARE(TableFill::fieldNames(c), (QStringList { "camera", "site" }));
    }

    // Data row 2 holds the UTF-8 bytes of U+20AC, and data row 3 holds a quoted line break. Only
    // the column a field uses is checked.
    void refusedCharacter()
    {
        const DeviceConfig c = configWith(QStringLiteral("{camera}"));
        const FillTable t = table("camera,site\nok,x\n\"bad \xE2\x82\xAC\",y\n\"two\nlines\",z\n");
        const TableFill::Checked checked = TableFill::fillAll(c, t);
        QCOMPARE(checked.problems.size(), 2);
        QCOMPARE(checked.problems[0].row, 2);
        QCOMPARE(checked.problems[0].column, QStringLiteral("camera"));
        QCOMPARE(checked.problems[0].text,
            QStringLiteral("row 2 (line 3), column \"camera\": '\u20AC' (U+20AC) cannot be typed into a string"));
        QCOMPARE(checked.problems[1].row, 3);
        QVERIFY2(checked.problems[1].text.contains(QLatin1String("line break")), qPrintable(checked.problems[1].text));
        // A clean row still fills even when other rows have problems.
        QVERIFY(checked.rows[0].ok());
        // A bad value in a column no field uses is no fault.
        const TableFill::Checked other = TableFill::fillAll(configWith(QStringLiteral("{site}")), t);
        QVERIFY(other.ok());
    }

    // The byte limit is 200, as the expected message shows. Filled bytes are prefix + 2 × commands
    // + value length; the "{v}" itself counts for nothing once filled. So 190 + 10 = 200 fits and
    // 190 + 11 = 201 is 1 over. With commands, 100 + 80 + 20 = 200 fits and 100 + 80 + 25 = 205 is
    // 5 over.
    void limits_data()
    {
        QTest::addColumn<int>("prefix"); // typed characters before the field
        QTest::addColumn<int>("commands"); // two-byte command tokens after it
        QTest::addColumn<int>("valueLength");
        QTest::addColumn<int>("over");
        QTest::newRow("just fits") << 190 << 0 << 10 << 0;
        QTest::newRow("one over") << 190 << 0 << 11 << 1;
        QTest::newRow("with commands, just fits") << 100 << 40 << 20 << 0;
        QTest::newRow("with commands, five over") << 100 << 40 << 25 << 5;
        QTest::newRow("empty value") << 0 << 0 << 0 << 0;
    }
    void limits()
    {
        QFETCH(int, prefix);
        QFETCH(int, commands);
        QFETCH(int, valueLength);
        QFETCH(int, over);
        DeviceConfig c;
        ResetStoredStrings(c);
        // String 3 is the only string with content after the reset, so it must be the longest one.
        StoredString& s = c.string(3);
        SerialStringRules::typeText(s, QString(prefix, u'x') + QStringLiteral("{v}"));
        for (int i = 0; i < commands; ++i)
            s.AppendToken(" 'Clear Screen' ", QByteArray("\xFF\x01", 2));
        // A second, empty column keeps the row even when the value is empty. With a single column,
        // a trailing blank line would be dropped.
        const FillTable t = table("v,w\n" + QByteArray(valueLength, 'y') + ",\n");
        const TableFill::Filled f = TableFill::fill(c, t, 1);
        const int bytes = prefix + 2 * commands + valueLength;
        if (over == 0) {
            QVERIFY(f.ok());
            QCOMPARE(f.longestString, 3);
            QCOMPARE(f.longestBytes, bytes);
            // margin() is the room left under ByteLimit, which is 0 when the string exactly fits.
            QCOMPARE(f.margin(), TableFill::ByteLimit - bytes);
            QCOMPARE(int(f.config.string(3).ByteCount), bytes);
            QVERIFY(f.config.string(3).isConsistent());
        } else {
            QCOMPARE(f.problems.size(), 1);
            const TableFill::Problem& p = f.problems.first();
            QCOMPARE(p.row, 1);
            QCOMPARE(p.string, 3);
            QCOMPARE(p.column, QStringLiteral("v"));
            QCOMPARE(p.over, over);
            QCOMPARE(p.text,
                QStringLiteral("row 1 (line 2), column \"v\": string 3 with {v} filled in is %1 bytes, %2 over the "
                               "200 a string may hold")
                    .arg(bytes)
                    .arg(over));
            // On failure the returned config equals the input, so nothing is left half filled.
            QCOMPARE(f.config, c); // nothing half filled
        }
    }

    void rowValues()
    {
        const FillTable t = table("camera,site\nCAM 07,NORTH\n");
        // Row 1 is the first data row. Values come as (column name, value) pairs in header order,
        // so index 1 is "site".
        const auto values = TableFill::rowValues(t, 1);
        QCOMPARE(values.size(), 2);
        QCOMPARE(values[1].first, QStringLiteral("site"));
        QCOMPARE(values[1].second, QStringLiteral("NORTH"));
    }
};

// Runs the tests without creating an application object. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_APPLESS_MAIN(TestFill)
#include "tst_fill.moc"
