/*
 * Runs the built command-line program as a separate process for its preview and check commands, as
 * a user would. Before each test a new temporary directory is made, holding show.ovl and, through
 * XDG_CONFIG_HOME, a configuration folder of its own. String 1 sets a base row, turns on double
 * width, then prints "STUDIO 4", a carriage return and "ON AIR", with delay 5. String 2 places the
 * cursor at 30, then gives "ABC", byte 7 and a wait of three frames, with delay 2. The tests read
 * back the text grid, the JSON lines, sequence mode, warnings, screen profiles, PNG files and
 * refused arguments with their exit codes.
 */
#include "config/ConfigFile.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Makes a token's bytes: 0xFF, then the code, then the value when one is given; a value of -1
// leaves it out.
QByteArray command(quint8 code, int value = -1)
{
    QByteArray b { "\xff" };
    b += char(code);
    if (value >= 0)
        b += char(value);
    return b;
}

struct Run {
    // Stays -1 when the program ran out of time or did not exit normally.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

// The preview command as a user runs it: a configuration file written by the program's
// writer, the user's configuration folder in a temporary place.
class TestPreviewCommand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void textGrid();
    void jsonLines();
    void sequence();
    void checkTellsTheWarnings();
    void profiles();
    void pictures();
    void refused_data();
    void refused();

private:
    Run cli(const QStringList& args);
    QString configPath() const { return m_dir->filePath("show.ovl"); }

    // Made again in init before every test, so no test sees files from another.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPreviewCommand::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    DeviceConfig config;
    ResetStoredStrings(config);
    StoredString& one = config.string(1);
    // String 1 comes to 3 + 2 + 8 + 1 + 6 = 20 bytes, the count that the preview reports.
    one.AppendToken(" 'Base Row: 3' ", command(21, 3));
    one.AppendToken(" 'Dbl wide Char' ", command(24));
    for (char c : QByteArray("STUDIO 4"))
        one.AppendToken(QByteArray(1, c), QByteArray(1, c));
    one.AppendToken(" '<CR>' ", "\r");
    for (char c : QByteArray("ON AIR"))
        one.AppendToken(QByteArray(1, c), QByteArray(1, c));
    one.Delay = 5;
    StoredString& two = config.string(2);
    two.AppendToken(" 'Cursor Pos: 30' ", command(22, 30));
    for (char c : QByteArray("ABC"))
        two.AppendToken(QByteArray(1, c), QByteArray(1, c));
    two.AppendToken(" '&h07' ", "\x07");
    two.AppendToken(" 'Wait Frames: 3' ", command(30, 3));
    two.Delay = 2;
    // The test treats a false result from save as success.
    QVERIFY(!ConfigFile::save(configPath(), config));
}

Run TestPreviewCommand::cli(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Profiles are looked up under the test's own folder, where the profiles test writes
    // tq480vnx/screen-profile.json.
    env.insert("XDG_CONFIG_HOME", m_dir->filePath("config"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TQ_CLI_PATH), args);
    Run r;
    // After 60 s the run is given up with exitCode -1 and no output.
    if (!p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// With base row 3 and double width, "STUDIO 4" takes 8 × 2 = 16 of the 32 cells on row 3. The
// carriage return moves to row 4, where "ON AIR" takes 12. The 13-row window from row 3 reaches
// row 15, which raises window-off-screen. The cycle is 5 s plus string 2's 2.1 s.
void TestPreviewCommand::textGrid()
{
    const Run r = cli({ "preview", configPath(), "--string", "1" });
    QCOMPARE(r.exitCode, 0);
    const QList<QByteArray> lines = r.out.split('\n');
    QVERIFY(r.out.startsWith("Screen profile: assumed defaults (approximate)\n"));
    QVERIFY(r.out.contains("Stored String #  1: 20 bytes, delay 5 s, shown for 5 s\n"));
    // 32 cells between bars; a double-width character is followed by its blank half.
    QVERIFY(lines.contains(" 1 |" + QByteArray(32, ' ') + "|"));
    QVERIFY(lines.contains(" 3 |S T U D I O   4 " + QByteArray(16, ' ') + "|"));
    QVERIFY(lines.contains(" 4 |O N   A I R " + QByteArray(20, ' ') + "|"));
    QVERIFY(lines.contains("13 |" + QByteArray(32, ' ') + "|"));
    // --string 1 limits the output to that string.
    QVERIFY(!r.out.contains("Stored String #  2"));
    QVERIFY(lines.contains("    0         1         2         3"));
    QVERIFY(lines.contains("    01234567890123456789012345678901"));
    QVERIFY(r.out.contains("  window-off-screen: The window of 13 rows from row 3 reaches row 15"));
    QVERIFY(r.out.contains("Cycle of the ten strings: 7.1 s\n"));
}

void TestPreviewCommand::jsonLines()
{
    const Run r = cli({ "preview", configPath(), "--json" });
    QCOMPARE(r.exitCode, 0);
    QList<QJsonObject> objects;
    for (const QByteArray& line : r.out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error {};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(), line.constData());
        QCOMPARE(doc.object().value("v").toInt(), 1);
        objects << doc.object();
    }
    // Ten string objects and a summary.
    QCOMPARE(objects.size(), 11);
    const QJsonObject one = objects[0];
    QCOMPARE(one.value("string").toInt(), 1);
    QCOMPARE(one.value("bytes").toInt(), 20);
    QCOMPARE(one.value("delay_s").toInt(), 5);
    QCOMPARE(one.value("base").toInt(), 3);
    QCOMPARE(one.value("rows").toInt(), 13);
    QCOMPARE(one.value("duration_ms").toDouble(), 5000.0);
    QCOMPARE(one.value("clipped").toInt(), 0);
    const QJsonArray cells = one.value("cells").toArray();
    // The 14 characters of "STUDIO 4" and "ON AIR", spaces included. The last one, R, is on row 4
    // at column 10, because double width puts the letters at 0, 2, 4, 6, 8 and 10.
    QCOMPARE(cells.size(), 14);
    QCOMPARE(cells[0].toObject(),
        (QJsonObject { { "row", 3 }, { "col", 0 }, { "char", "S" }, { "width", 2 }, { "colour", "white" },
            { "underline", false }, { "flash", false }, { "background", "none" } }));
    QCOMPARE(cells[13].toObject().value("col").toInt(), 10);

    const QJsonObject two = objects[1];
    // A delay of 2 s plus three wait frames of 33.3 ms under the assumed defaults: 2000 + 99.9.
    QCOMPARE(two.value("duration_ms").toDouble(), 2099.9);
    // From column 30, A and B fill the last two columns; C and byte 7 are cut off.
    QCOMPARE(two.value("clipped").toInt(), 2);
    const QJsonArray twoCells = two.value("cells").toArray();
    QCOMPARE(twoCells.size(), 2);
    QCOMPARE(twoCells[1].toObject().value("char").toString(), QStringLiteral("B"));
    QStringList codes;
    for (const QJsonValue& w : two.value("warnings").toArray()) {
        QVERIFY(!w.toObject().value("text").toString().isEmpty());
        codes << w.toObject().value("code").toString();
    }
    QCOMPARE(codes, (QStringList { "past-last-column", "unknown-glyph" }));
    QCOMPARE(objects[2].value("cells").toArray().size(), 0);

    const QJsonObject summary = objects.last();
    QCOMPARE(summary.value("event").toString(), QStringLiteral("summary"));
    // 5000 ms for string 1 plus 2099.9 ms for string 2; the empty strings add nothing.
    QCOMPARE(summary.value("cycle_ms").toDouble(), 7099.9);
    QCOMPARE(summary.value("profile").toString(), QStringLiteral("assumed defaults"));
}

void TestPreviewCommand::sequence()
{
    // String 2 goes on where string 1 left off: its window from row 3, its second row,
    // double width.
    Run r = cli({ "preview", configPath(), "--sequence", "--string", "2", "--json" });
    QCOMPARE(r.exitCode, 0);
    // With --string 2, the first line is string 2's object.
    const QJsonObject two = QJsonDocument::fromJson(r.out.split('\n').first()).object();
    QCOMPARE(two.value("string").toInt(), 2);
    const QJsonArray cells = two.value("cells").toArray();
    QCOMPARE(cells.last().toObject().value("row").toInt(), 4);
    // Double width starting at column 30 leaves room only for A, which takes columns 30 and 31.
    QCOMPARE(cells.last().toObject().value("col").toInt(), 30);
    QCOMPARE(cells.last().toObject().value("width").toInt(), 2);
    QCOMPARE(cells.last().toObject().value("char").toString(), QStringLiteral("A"));
    // The unknown glyph byte 7 would have fitted at column 30 alone, but not now.
    r = cli({ "preview", configPath(), "--string", "2", "--json" });
    const QJsonArray alone = QJsonDocument::fromJson(r.out.split('\n').first()).object().value("cells").toArray();
    QCOMPARE(alone[0].toObject().value("row").toInt(), 1);
}

void TestPreviewCommand::checkTellsTheWarnings()
{
    // Warnings are reported but do not change the exit code.
    Run r = cli({ "check", configPath() });
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains("string 2 will not show as meant: past-last-column: 2 characters past the last column"));
    QVERIFY(r.out.contains("string 1 will not show as meant: window-off-screen: "));
    r = cli({ "check", configPath(), "--json" });
    QCOMPARE(r.exitCode, 0);
    const QJsonArray strings = QJsonDocument::fromJson(r.out).object().value("strings").toArray();
    // strings[1] is string 2; strings[2] is the empty string 3, which has no warnings.
    QCOMPARE(strings[1].toObject().value("warnings").toArray()[0].toObject().value("code").toString(),
        QStringLiteral("past-last-column"));
    QVERIFY(strings[2].toObject().value("warnings").toArray().isEmpty());
}

void TestPreviewCommand::profiles()
{
    // The user's profile, from the configuration folder.
    QVERIFY(QDir().mkpath(m_dir->filePath("config/tq480vnx")));
    QFile user(m_dir->filePath("config/tq480vnx/screen-profile.json"));
    QVERIFY(user.open(QIODevice::WriteOnly));
    // With 40 columns nothing in string 2 is cut off, and with 40 ms frames its duration is 2000 +
    // 3 × 40 = 2120 ms.
    user.write(R"({"name":"unit 7","columns":40,"frame_ms":40})");
    user.close();
    Run r = cli({ "preview", configPath(), "--string", "2", "--json" });
    QCOMPARE(r.exitCode, 0);
    QList<QByteArray> lines = r.out.split('\n');
    QCOMPARE(QJsonDocument::fromJson(lines[0]).object().value("clipped").toInt(), 0);
    QCOMPARE(QJsonDocument::fromJson(lines[0]).object().value("duration_ms").toDouble(), 2120.0);
    // lines[1] is the summary, since only string 2 is previewed.
    QCOMPARE(QJsonDocument::fromJson(lines[1]).object().value("profile").toString(), QStringLiteral("unit 7"));

    // A profile named on the command line; a damaged one is refused.
    QFile other(m_dir->filePath("other.json"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    // A profile that gives only a name is accepted, and the assumed values are used for everything
    // else.
    other.write(R"({"name":"bench"})");
    other.close();
    r = cli({ "preview", configPath(), "--profile", other.fileName() });
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.startsWith("Screen profile: bench (approximate)"));
    QVERIFY(r.out.contains("Stored String #  3: 0 bytes, delay 0 s, shown for 0 ms\n  nothing on the screen\n"));

    // A damaged user profile is told and the defaults are drawn.
    QVERIFY(user.open(QIODevice::WriteOnly | QIODevice::Truncate));
    user.write(R"({"colums":40})");
    user.close();
    r = cli({ "preview", configPath(), "--string", "1" });
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.startsWith("Screen profile: assumed defaults"));
    // The damaged profile is reported on standard error, and the run still succeeds with the
    // defaults.
    QVERIFY2(r.err.contains("screen-profile.json: unknown key \"colums\"; the assumed defaults are used instead"),
        r.err.constData());
}

void TestPreviewCommand::pictures()
{
    // Drawn without a display, whatever the environment names.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("DISPLAY");
    const QString one = m_dir->filePath("one.png");
    Run r = cli({ "preview", configPath(), "--string", "1", "--png", one });
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains("wrote " + one.toLocal8Bit()), r.err.constData());
    QImage image(one);
    QCOMPARE(image.size(), QSize(960, 720));
    // White characters on the dark test picture, in the double-width S of row 3.
    int white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            white += image.pixel(x, y) == qRgb(255, 255, 255);
    // A dark picture with some white text in it, checked by counting pure white pixels.
    QVERIFY(white > 500);

    const QString sheet = m_dir->filePath("sheet.png");
    r = cli({ "preview", configPath(), "--png", sheet });
    QCOMPARE(r.exitCode, 0);
    // Without --string, the sheet holds all ten strings.
    QCOMPARE(QImage(sheet).size(), QSize(996, 2002));
    QVERIFY(r.out.contains("Stored String #  10: 0 bytes"));

    // A folder that does not exist makes the write fail, with exit 1 and the path in the message.
    r = cli({ "preview", configPath(), "--png", m_dir->filePath("no/such/folder/x.png") });
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("x.png: cannot be written: "), r.err.constData());
    // Removed so that processes started by later tests do not inherit it.
    qunsetenv("QT_QPA_PLATFORM");
}

// Usage errors exit with 2, and a missing file or an unusable one exits with 3. "@" stands for the
// test's configuration path, so the damaged-profile row passes the .ovl file as a profile.
void TestPreviewCommand::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("no file") << QStringList { "preview" } << 2 << "preview takes one configuration file";
    QTest::newRow("string 11") << QStringList { "preview", "@", "--string", "11" } << 2 << "--string takes";
    QTest::newRow("string not a number") << QStringList { "preview", "@", "--string", "x" } << 2 << "--string takes";
    QTest::newRow("unknown option") << QStringList { "preview", "@", "--port", "COM1" } << 2 << "Unknown option";
    QTest::newRow("missing file") << QStringList { "preview", "missing.ovl" } << 3
                                  << "missing.ovl: file does not exists";
    QTest::newRow("missing profile") << QStringList { "preview", "@", "--profile", "none.json" } << 3
                                     << "none.json: the screen profile does not exist";
    QTest::newRow("damaged profile") << QStringList { "preview", "@", "--profile", "@" } << 3 << "not JSON";
}

void TestPreviewCommand::refused()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    args.replaceInStrings(QStringLiteral("@"), configPath());
    const Run r = cli(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(message.toLocal8Bit()), r.err.constData());
    // A refusal writes only to standard error.
    QVERIFY(r.out.isEmpty());
}

// Needs a core application object for the QProcess runs, but no windows.
QTEST_GUILESS_MAIN(TestPreviewCommand)
#include "tst_preview.moc"
