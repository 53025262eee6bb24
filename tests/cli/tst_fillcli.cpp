/*
 * Runs the command-line tool and a unit simulator as child processes to check, end to end, how
 * fields in a saved configuration are filled from a CSV table. Workshop builds a temporary folder
 * holding a configuration whose string 1 is "{camera}", Enter, "{site}", and a four-row table. It
 * can also start the simulator, whose units appear as port files, and it runs the tool with its
 * environment pointed into that folder. Each test compares the tool's exit code, its output, its
 * record files or the bytes each simulated unit received against configurations built here with
 * typedConfig and UploadPlan. The refusal tests also check that no unit and no record got
 * anything.
 */
#include "TestFiles.h"
#include "config/ConfigFile.h"
#include "device/UploadPlan.h"
#include "editor/SerialStringRules.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

// Splits output on '\n' and parses each non-empty line on its own; a line that is not a JSON
// object still adds an empty QJsonObject, so the list length equals the number of non-empty lines.
QList<QJsonObject> jsonLines(const QByteArray& out)
{
    QList<QJsonObject> objects;
    for (const QByteArray& line : out.split('\n'))
        if (!line.isEmpty())
            objects << QJsonDocument::fromJson(line).object();
    return objects;
}

// String 1 as typed in the editor: a line break is Enter. String 2 holds no field.
DeviceConfig typedConfig(const QString& one)
{
    DeviceConfig c;
    // Typing follows the reset, so every string other than 1 and 2 keeps whatever
    // ResetStoredStrings leaves in it.
    ResetStoredStrings(c);
    SerialStringRules::typeText(c.string(1), one);
    c.string(1).Delay = 5;
    SerialStringRules::typeText(c.string(2), QStringLiteral("SITE {site"));
    c.string(2).Delay = 2;
    // Both the workshop's saved file and expectedFor come from this function, so these fixed
    // settings match on both sides of every comparison.
    c.ShowOnPower = 1;
    c.CcAltIndex = 2;
    return c;
}

// Uses CRLF line ends, a quoted cell holding a comma and a quoted cell with doubled quotes, so row
// 2's site reads DOCK, EAST and row 3's camera reads CAM "3". Rows count from 1 after the header,
// so row n sits on line n+1.
const QByteArray Table = "camera,site\r\n"
                         "CAM 01,NORTH GATE\r\n"
                         "CAM 02,\"DOCK, EAST\"\r\n"
                         "\"CAM \"\"3\"\"\",STUDIO B\r\n"
                         "CAM 04,ROOF\r\n";

// A workshop: the configuration with fields, the table, and simulated units in a private
// port folder as COM1 up.
class Workshop {
public:
    // m_ok is true only when ConfigFile::save returns a false value (save is negated) and
    // writeFile succeeds; each test checks ok() before going on.
    Workshop()
    {
        QDir().mkpath(portFolder());
        m_ok
            = !ConfigFile::save(config(), typedConfig(QStringLiteral("{camera}\n{site}"))) && writeFile(table(), Table);
    }
    // The body stops the simulator, waiting up to 3 s, before the members are destroyed; m_dir
    // goes last, so the temporary folder is removed only after the simulator has stopped.
    ~Workshop()
    {
        if (m_sim) {
            m_sim->terminate();
            m_sim->waitForFinished(3000);
        }
    }
    bool ok() const { return m_ok; }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString config() const { return path("cameras.ovl"); }
    QString table() const { return path("cameras.csv"); }
    QString portFolder() const { return path("tq480vnx/ports"); }
    QString received(int unit) const { return path(QStringLiteral("received.%1").arg(unit)); }

    // Starts the simulator with one unit per port from port 1, per-unit received files under the
    // prefix "received" and a log in uploads.txt, with any extra arguments appended. It then reads
    // stdout in 100 ms slices for up to 10 s until "device: " has appeared once per unit.
    bool startUnits(int units, const QStringList& args = {})
    {
        m_sim = std::make_unique<QProcess>();
        m_sim->start(QStringLiteral(TQ_SIM_PATH),
            QStringList { "--units", QString::number(units), "--port-folder", portFolder(), "--port", "1", "--received",
                path("received"), "--out", path("uploads.txt") }
                + args);
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && out.count("device: ") < units) {
            m_sim->waitForReadyRead(100);
            out += m_sim->readAllStandardOutput();
        }
        // Only an exact count passes, so more announced devices than asked for fails as well.
        return out.count("device: ") == units;
    }

    // exitCode stays -1 when the tool times out or does not exit normally; out and err then stay
    // empty.
    struct Run {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    // Points XDG_RUNTIME_DIR and XDG_CONFIG_HOME into the temporary folder, so the tool's runtime
    // and settings paths stay inside it, and removes TERM from the environment. Waits up to 60 s,
    // then reads both output channels only after the exit.
    Run cli(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_dir.path());
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.remove("TERM");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TQ_CLI_PATH), args);
        Run r;
        if (!p.waitForFinished(60000))
            return r;
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_sim;
    bool m_ok = false;
};

// The configuration a unit of row n must get, typed by hand as the editor would.
DeviceConfig expectedFor(const QString& camera, const QString& site)
{
    // The '\n' is typed as Enter, the same way the workshop's "{camera}\n{site}" is typed, so the
    // result is string 1 with the row's values in place of the fields.
    return typedConfig(camera + QLatin1Char('\n') + site);
}

} // namespace

// Fields filled from a table, as a user runs the command line: check, upload to simulated
// units, files per row and the preview.
class TestFillCli : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void uploadRowsInOrder();
    // QtTest runs refusedBeforeSending once for each row added here; filesRefused_data feeds
    // filesRefused the same way.
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void checkTellsEachRow();
    void filesPerRow();
    void filesRefused_data();
    void filesRefused();
    void previewOfARow();
    void oneParserForEveryCommand();
    void stationRowsOnceEach();
};

void TestFillCli::uploadRowsInOrder()
{
    // Starting at row 2 with three ports gives COM1 row 2, COM2 row 3 and COM3 row 4, so all the
    // remaining rows are used.
    Workshop w;
    QVERIFY(w.ok());
    QVERIFY(w.startUnits(3));
    const QString record = w.path("record.jsonl");
    const Workshop::Run run = w.cli({ "upload", w.config(), "--fill", w.table(), "--row", "2", "--port", "COM1",
        "--port", "COM2", "--port", "COM3", "--record", record, "--json" });
    QVERIFY2(run.exitCode == 0, run.err.constData());

    // Each unit got its own row, byte for byte, after the firmware query.
    const QList<std::pair<QString, QString>> rows { { "CAM 02", "DOCK, EAST" }, { "CAM \"3\"", "STUDIO B" },
        { "CAM 04", "ROOF" } };
    // Unit n received row n+1, so rows[unit - 1] pairs unit 1 with CAM 02. QTRY_COMPARE retries
    // because the simulator writes its files asynchronously, and the hex form with spaces makes a
    // mismatch readable.
    for (int unit = 1; unit <= 3; ++unit) {
        const QByteArray stream
            = UploadPlan::bytes(UploadPlan::plan(expectedFor(rows[unit - 1].first, rows[unit - 1].second)));
        QTRY_COMPARE(readAll(w.received(unit)).toHex(' '), (QByteArray(1, char(251)) + stream).toHex(' '));
    }

    // The record and the end events name each unit's row and its values.
    const QList<QJsonObject> lines = jsonLines(readAll(record));
    QCOMPARE(lines.size(), 3);
    QMap<QString, QJsonObject> byPort;
    for (const QJsonObject& l : lines)
        byPort[l.value("port").toString()] = l;
    // The row is the start row plus the port's position: COM1 gets 2 + 0 = 2, and COM3 gets 2 + 2
    // = 4.
    QCOMPARE(byPort.value("COM1").value("row").toInt(), 2);
    QCOMPARE(byPort.value("COM3").value("row").toInt(), 4);
    QCOMPARE(byPort.value("COM2").value("values").toObject(),
        (QJsonObject { { "camera", "CAM \"3\"" }, { "site", "STUDIO B" } }));
    QCOMPARE(byPort.value("COM2").value("result").toString(), QStringLiteral("ok"));
    // The SHA-256 of the stream that unit got.
    const QByteArray row3 = UploadPlan::bytes(UploadPlan::plan(expectedFor("CAM \"3\"", "STUDIO B")));
    // The hash covers only the upload stream, without the leading byte the unit received before
    // it.
    QCOMPARE(byPort.value("COM2").value("sha256").toString(),
        QString::fromLatin1(QCryptographicHash::hash(row3, QCryptographicHash::Sha256).toHex()));
    // Every unit's end event on stdout must carry its row and a values object, and there must be
    // exactly three of them.
    int ends = 0;
    for (const QJsonObject& o : jsonLines(run.out))
        if (o.value("event").toString() == QLatin1String("end")) {
            ++ends;
            QVERIFY(o.contains("row") && o.value("values").isObject());
        }
    QCOMPARE(ends, 3);
}

void TestFillCli::refusedBeforeSending_data()
{
    // Exit code 3 is for refused table contents, and 2 is for a bad option such as --row 0.
    QTest::addColumn<QByteArray>("table"); // empty: the workshop's
    QTest::addColumn<QString>("string1"); // empty: the workshop's
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("a refused character") << QByteArray("camera,site\nCAM 1,A\nCAM \xE2\x82\xAC,B\nCAM 3,C\n")
                                         << QString() << QStringList {} << 3
                                         << QStringList { "row 2 (line 3), column \"camera\": '\u20AC' (U+20AC)",
                                                "nothing was sent" };
    // Three ports from row 3 need rows 3, 4 and 5, but the table has 4 rows, so the tool refuses
    // before sending anything.
    QTest::newRow("too few rows") << QByteArray() << QString() << QStringList { "--row", "3" } << 3
                                  << QStringList {
                                         "has 4 rows: 3 ports from row 3 need rows up to 5; nothing was sent"
                                     };
    QTest::newRow("a field without a column") << QByteArray() << QStringLiteral("{camera} {sitee}") << QStringList {}
                                              << 3 << QStringList { "string 1: the field {sitee} names no column" };
    // The camera is 199 bytes and the site 1 byte, with the Enter between them: 199 + 1 + 1 = 201
    // bytes, 1 over the limit of 200.
    QTest::newRow("a row over the limit")
        << QByteArray("camera,site\nA,B\n" + QByteArray(199, 'x') + ",B\nC,D\n") << QString() << QStringList {} << 3
        << QStringList { "row 2 (line 3), column \"camera, site\": string 1 with {camera}, {site} filled in is 201 "
                         "bytes, 1 over the 200 a string may hold" };
    QTest::newRow("two faults, both told")
        << QByteArray("camera,site\nA,\"B\nC\"\nA\tB,C\nD,E\n") << QString() << QStringList {} << 3
        << QStringList { "row 1 (line 2), column \"site\": a value cannot hold a line break",
               "row 2 (line 4), column \"camera\": a tab (U+0009)", "2 faults in the table; nothing was sent" };
    QTest::newRow("a row with too few cells") << QByteArray("camera,site\nA,B\nC\n") << QString() << QStringList {} << 3
                                              << QStringList { "line 3: row 2 has 1 cells" };
    // The accepted range of 1 to 4 follows from the workshop's four rows.
    QTest::newRow("row 0") << QByteArray() << QString() << QStringList { "--row", "0" } << 2
                           << QStringList { "--row takes a whole number from 1 to 4" };
}

void TestFillCli::refusedBeforeSending()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, string1);
    QFETCH(QStringList, extra);
    QFETCH(int, exitCode);
    QFETCH(QStringList, messages);
    Workshop w;
    QVERIFY(w.ok());
    // An empty table or string1 keeps the workshop's own file, so each row changes only what it
    // names.
    if (!table.isEmpty())
        QVERIFY(writeFile(w.table(), table));
    if (!string1.isEmpty())
        QVERIFY(!ConfigFile::save(w.config(), typedConfig(string1)));
    // The units are running, so a silent refusal can be seen as empty received files rather than
    // as a missing simulator.
    QVERIFY(w.startUnits(3));
    const QString record = w.path("record.jsonl");
    const Workshop::Run run = w.cli(QStringList { "upload", w.config(), "--fill", w.table(), "-p", "COM1", "-p", "COM2",
                                        "-p", "COM3", "--record", record }
        + extra);
    QCOMPARE(run.exitCode, exitCode);
    for (const QString& m : messages)
        QVERIFY2(run.err.contains(m.toUtf8()), run.err.constData());
    // The short wait gives any bytes the tool might have sent time to reach the simulator's files
    // before they are compared with empty.
    QTest::qWait(200);
    for (int unit = 1; unit <= 3; ++unit)
        QCOMPARE(readAll(w.received(unit)), QByteArray());
    QCOMPARE(readAll(record), QByteArray());
}

void TestFillCli::checkTellsEachRow()
{
    Workshop w;
    QVERIFY(w.ok());
    Workshop::Run run = w.cli({ "check", w.config(), "--fill", w.table() });
    QCOMPARE(run.exitCode, 0);
    // "CAM 01", the Enter and "NORTH GATE" are also 6 + 1 + 10 = 17 bytes, so rows 1 and 2 tie and
    // row 1 is the one reported as tightest.
    QVERIFY2(
        run.out.contains("table " + w.table().toUtf8() + ": 4 rows, fields {camera}, {site}\n"), run.out.constData());
    // "CAM 02", a carriage return, "DOCK, EAST": 17 bytes.
    QVERIFY2(run.out.contains("row    2  CAM 02   longest string  1:  17 bytes, 183 to spare\n"), run.out.constData());
    QVERIFY(run.out.contains("every row fits; the tightest is row 1 (CAM 01), 183 bytes to spare in string 1\n"));

    run = w.cli({ "check", w.config(), "--fill", w.table(), "--json" });
    QCOMPARE(run.exitCode, 0);
    const QList<QJsonObject> objects = jsonLines(run.out);
    // One "check" event first, then one object per row: 1 + 4 = 5.
    QCOMPARE(objects.size(), 5);
    QCOMPARE(objects[0].value("event").toString(), QStringLiteral("check"));
    QCOMPARE(objects[4].value("row").toInt(), 4);
    // Row 4 is "CAM 04", the Enter and "ROOF": 6 + 1 + 4 = 11 bytes, leaving 189.
    QCOMPARE(objects[4].value("margin").toInt(), 200 - 11);
    QCOMPARE(objects[4].value("values").toObject().value("site").toString(), QStringLiteral("ROOF"));

    // A table that does not fit is told as for upload.
    QVERIFY(writeFile(w.table(), "camera\nCAM 1\n"));
    run = w.cli({ "check", w.config(), "--fill", w.table() });
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(
        run.err.contains("the field {site} names no column of the table (its columns: camera)"), run.err.constData());
    // A refused table writes only to stderr.
    QVERIFY(run.out.isEmpty());

    // A pipe is refused at once, not waited on.
    const QString fifo = w.path("pipe.csv");
    // Opening a FIFO for reading blocks until a writer appears, so a tool that tried to read it
    // would hang until cli's 60 s limit and return -1.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    run = w.cli({ "check", w.config(), "--fill", fifo });
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains("pipe.csv: this is a pipe, not a table"), run.err.constData());
}

void TestFillCli::filesPerRow()
{
    Workshop w;
    QVERIFY(w.ok());
    const QString out = w.path("out");
    Workshop::Run run = w.cli({ "fill", w.config(), w.table(), "--out", out });
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Without --name, each file is named after the configuration file's base name and the row
    // number.
    QCOMPARE(QDir(out).entryList(QDir::Files),
        (QStringList { "cameras-1.ovl", "cameras-2.ovl", "cameras-3.ovl", "cameras-4.ovl" }));
    QVERIFY(run.out.contains("row 3: " + QDir(out).filePath("cameras-3.ovl").toUtf8()));
    // Each file loads back as the configuration typed by hand for its row.
    const ConfigFile::LoadResult three = ConfigFile::load(QDir(out).filePath("cameras-3.ovl"));
    QCOMPARE(three.status, ConfigFile::LoadResult::Status::Ok);
    DeviceConfig expected = expectedFor("CAM \"3\"", "STUDIO B");
    // Titles are cleared on the expected side because only the written file is compared, and it is
    // compared without titles.
    for (StoredString& s : expected.strings)
        s.Title.clear();
    QCOMPARE(three.config, expected);

    // Named after a column; the files that are there stay unless --force.
    run = w.cli({ "fill", w.config(), w.table(), "--out", out, "--name", "camera" });
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(QFile::exists(QDir(out).filePath("CAM 04.ovl")));
    // Overwriting one file with "kept" shows that the refused run below leaves existing files
    // untouched.
    QVERIFY(writeFile(QDir(out).filePath("CAM 01.ovl"), "kept"));
    run = w.cli({ "fill", w.config(), w.table(), "--out", out, "--name", "camera" });
    QCOMPARE(run.exitCode, 1);
    // All 4 target names already exist after the previous run, so nothing is written and the exit
    // code is 1.
    QVERIFY2(run.err.contains("holds 4 of the files; add --force to replace them; nothing was written"),
        run.err.constData());
    QCOMPARE(readAll(QDir(out).filePath("CAM 01.ovl")), QByteArray("kept"));
    run = w.cli({ "fill", w.config(), w.table(), "--out", out, "--name", "camera", "--force" });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(ConfigFile::load(QDir(out).filePath("CAM 01.ovl")).status, ConfigFile::LoadResult::Status::Ok);
}

void TestFillCli::filesRefused_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("a name with a slash") << QByteArray("camera,site\nA/B,x\n") << QStringList { "--name", "camera" }
                                         << 1
                                         << "row 1 (line 2), column \"camera\": \"A/B\" cannot name a configuration";
    // Row 2's "A.ovl" is reported as "A", so the two rows collide on one file name.
    QTest::newRow("the same name twice") << QByteArray("camera,site\nA,x\nA.ovl,y\n")
                                         << QStringList { "--name", "camera" } << 1
                                         << "row 2 (line 3), column \"camera\": \"A\" cannot name a configuration: "
                                            "another row has the same name";
    QTest::newRow("an empty name") << QByteArray("camera,site\n,x\n") << QStringList { "--name", "camera" } << 1
                                   << "the name is empty";
    QTest::newRow("no such column") << QByteArray() << QStringList { "--name", "serial" } << 1
                                    << "--name: the table has no column \"serial\"";
    // "--out=" is a marker, not an argument: filesRefused leaves out its own --out pair and drops
    // the marker, so the tool gets no --out at all.
    QTest::newRow("no --out") << QByteArray() << QStringList { "--out=" } << 2 << "fill needs --out FOLDER";
    // 199 + 1 + 1 = 201 bytes, as in the upload case; fill refuses with 3 and writes no file.
    QTest::newRow("a row that does not fit")
        << QByteArray("camera,site\n" + QByteArray(199, 'x') + ",x\n") << QStringList {} << 3 << "nothing was written";
}

void TestFillCli::filesRefused()
{
    QFETCH(QByteArray, table);
    QFETCH(QStringList, extra);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    Workshop w;
    QVERIFY(w.ok());
    if (!table.isEmpty())
        QVERIFY(writeFile(w.table(), table));
    const QString out = w.path("out");
    QStringList args { "fill", w.config(), w.table() };
    // Adds --out FOLDER unless the row asks for it to be left out.
    if (extra.value(0) != QLatin1String("--out="))
        args += { "--out", out };
    // The negative lookahead keeps every extra argument except an exact "--out=" prefix, so the
    // marker never reaches the tool.
    const Workshop::Run run = w.cli(args + extra.filter(QRegularExpression("^(?!--out=)")));
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
    // A folder that does not exist also lists no files, so this holds whether the tool created it
    // or not.
    QVERIFY(QDir(out).entryList(QDir::Files).isEmpty());
}

void TestFillCli::previewOfARow()
{
    Workshop w;
    QVERIFY(w.ok());
    Workshop::Run run = w.cli({ "preview", w.config(), "--fill", w.table(), "--row", "3", "--string", "1" });
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(run.out.contains(
        "Filled in with row 3 (line 4) of " + w.table().toUtf8() + ": camera \"CAM \"3\"\", site \"STUDIO B\"\n"));
    // The grid is 32 columns wide: CAM "3" is 7 characters plus 25 spaces.
    QVERIFY(run.out.contains(" 1 |CAM \"3\"" + QByteArray(25, ' ') + "|\n 2 |STUDIO B"));
    // Without a table the braces are only characters.
    run = w.cli({ "preview", w.config(), "--string", "1" });
    // {camera} is 8 characters plus 24 spaces, the same 32 columns, shown as typed.
    QVERIFY(run.out.contains(" 1 |{camera}" + QByteArray(24, ' ') + "|"));
    run = w.cli({ "preview", w.config(), "--fill", w.table(), "--row", "5" });
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("--row takes a whole number from 1 to 4"), run.err.constData());
    // --row without --fill is an option error (2), even though the row number itself would be in
    // range.
    run = w.cli({ "preview", w.config(), "--row", "2" });
    QCOMPARE(run.exitCode, 2);

    // The picture says it is approximate and under which profile.
    const QString png = w.path("row.png");
    run = w.cli({ "preview", w.config(), "--fill", w.table(), "--row", "1", "--string", "1", "--png", png });
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QImage image(png);
    QCOMPARE(image.size(), QSize(960, 720));
    // The image's Description text entry carries the approximation note.
    QCOMPARE(image.text("Description"), QStringLiteral("approximate: profile assumed defaults"));
    // Drawn in the bottom right corner: its dark plate holds light letters.
    int light = 0;
    // Counts pixels with a gray level above 200 in the bottom 30 rows and the rightmost 300
    // columns; more than 20 shows that text was drawn there.
    for (int y = image.height() - 30; y < image.height(); ++y)
        for (int x = image.width() - 300; x < image.width(); ++x)
            light += qGray(image.pixel(x, y)) > 200;
    QVERIFY(light > 20);
}

void TestFillCli::oneParserForEveryCommand()
{
    Workshop w;
    QVERIFY(w.ok());
    // Options before the command's name.
    Workshop::Run run = w.cli({ "--timeout-ms", "100", "--string", "1", "preview", w.config() });
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(run.out.contains("Stored String #  1: "));
    QVERIFY(!run.out.contains("Stored String #  2: "));
    run = w.cli({ "--fill", w.table(), "check", w.config() });
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains("4 rows"));

    run = w.cli({ "preview", "--help" });
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith("Usage: tq480vnx-cli preview [options] FILE.ovl\n"), run.out.constData());
    QVERIFY(run.out.contains("--png <FILE.png>"));
    // A command's help lists only its own options, so the upload-only --port is absent.
    QVERIFY(!run.out.contains("--port"));
    run = w.cli({ "--help" });
    QVERIFY(run.out.contains("fill FILE.ovl TABLE --out FOLDER"));

    // An option of another command is told, not ignored.
    run = w.cli({ "check", w.config(), "--png", "x.png" });
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("--png is for preview, not check"), run.err.constData());
    run = w.cli({ "show", w.config(), "--fill", w.table() });
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("--fill is for check, upload, station, preview, not show"), run.err.constData());

    // The text grid's marks and their legend: a flashing, double-width character.
    DeviceConfig c;
    ResetStoredStrings(c);
    // The token comes first, so it applies to both typed letters.
    c.string(1).AppendToken(" 'Dbl wide Char' ", QByteArray("\xFF\x18", 2));
    SerialStringRules::typeText(c.string(1), QStringLiteral("AB"));
    QVERIFY(!ConfigFile::save(w.path("wide.ovl"), c));
    run = w.cli({ "preview", w.path("wide.ovl"), "--string", "1" });
    QCOMPARE(run.exitCode, 0);
    // Each letter takes two columns, "A B " is 4 columns plus 28 spaces, again 32, and the line
    // below puts one 'w' under each of those four columns.
    QVERIFY2(run.out.contains(" 1 |A B " + QByteArray(28, ' ') + "|\n    wwww\n"), run.out.constData());
    QVERIFY(run.out.contains("under a row: w double width"));
}

// The cameras every complete upload the simulator saw carried in string 1, in order.
QStringList uploadedCameras(const QString& uploads)
{
    QStringList cameras;
    QByteArray text = readAll(uploads);
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype at = line.indexOf(": string 1: ");
        if (at < 0)
            continue;
        const QByteArray bytes = QByteArray::fromHex(line.mid(at + 12).replace(' ', ""));
        cameras << QString::fromLatin1(bytes.left(bytes.indexOf('\r')));
    }
    return cameras;
}

void TestFillCli::stationRowsOnceEach()
{
    Workshop w;
    QVERIFY(w.ok());
    // Six rows, CAM 1 to CAM 6, so each camera name identifies exactly one row.
    QByteArray table = "camera,site\n";
    for (int r = 1; r <= 6; ++r)
        table += "CAM " + QByteArray::number(r) + ",SITE\n";
    QVERIFY(writeFile(w.table(), table));
    // Units are swapped half a second after each upload; the second cable's unit fails
    // (silent from its 40th byte) every time.
    QVERIFY(w.startUnits(3, { "--swap-after", "0.5", "--unit", "2:--silent-from", "40" }));
    const QString record = w.path("record.jsonl");
    Workshop::Run run = w.cli({ "station", w.config(), "--fill", w.table(), "-p", "COM1", "-p", "COM2", "-p", "COM3",
        "--poll-ms", "100", "--timeout-ms", "300", "--record", record, "--json" });
    // The run reports the failed unit with exit 1 even though every row ends up good.
    QCOMPARE(run.exitCode, 1); // a unit failed
    QVERIFY2(run.out.contains("table done: 6 rows, 6 good"), run.out.constData());

    // Each row done good exactly once; the failed units' rows went to other units.
    QMap<int, int> good;
    int failed = 0;
    for (const QJsonObject& l : jsonLines(readAll(record))) {
        // Lines with "kind" are skipped, so only unit results are counted.
        if (l.contains("kind"))
            continue; // the station's journal, not a unit
        const int row = l.value("row").toInt();
        // Each result, good or failed, must carry its own row's camera, so a row never goes to a
        // unit with another row's values.
        QCOMPARE(l.value("values").toObject().value("camera").toString(), QStringLiteral("CAM %1").arg(row));
        if (l.value("result").toString() == QLatin1String("ok"))
            ++good[row];
        else
            ++failed;
    }
    // Keys 1 to 6, each counted once, means no row was skipped and none was programmed twice, even
    // after the failures.
    QCOMPARE(good.keys(), (QList<int> { 1, 2, 3, 4, 5, 6 }));
    QCOMPARE(good.values(), QList<int>(6, 1));
    QVERIFY(failed >= 1);
    // And the units got those rows' strings: every complete upload a different camera.
    QStringList cameras = uploadedCameras(w.path("uploads.txt"));
    // Sorting removes the order in which the three ports finished, which this test does not fix.
    cameras.sort();
    QCOMPARE(cameras, (QStringList { "CAM 1", "CAM 2", "CAM 3", "CAM 4", "CAM 5", "CAM 6" }));

    // Two rows more: a restart with the same record programs only those.
    QVERIFY(writeFile(w.table(), table + "CAM 7,SITE\nCAM 8,SITE\n"));
    // Only COM1 and COM3 are given, so the unit that always fails is not used in this run.
    run = w.cli({ "station", w.config(), "--fill", w.table(), "-p", "COM1", "-p", "COM3", "--poll-ms", "100",
        "--record", record });
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(
        run.err.contains("8 rows, 6 done good before (by the record); the next unit takes row 7"), run.err.constData());
    QVERIFY2(run.err.contains("table done: 8 rows, 8 good (6 before this run)"), run.err.constData());
    QVERIFY2(run.err.contains("unit present, programming: row 7: CAM 7"), run.err.constData());
    cameras = uploadedCameras(w.path("uploads.txt"));
    QCOMPARE(cameras.size(), 8);
    // The log grows across runs, so the entries from index 6 on are this run's two uploads, and
    // together they must be CAM 7 and CAM 8.
    QCOMPARE(cameras.mid(6).count(QStringLiteral("CAM 7")) + cameras.mid(6).count(QStringLiteral("CAM 8")), 2);
    // Every row done: nothing to do, nothing sent.
    run = w.cli({ "station", w.config(), "--fill", w.table(), "-p", "COM1", "--record", record });
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains("table done: 8 rows, 8 good (8 before this run) by the record"), run.err.constData());
    // The log still holds 8 uploads, so the third run sent nothing.
    QCOMPARE(uploadedCameras(w.path("uploads.txt")).size(), 8);
}

// Runs every private slot of TestFillCli in declaration order without a GUI application; the moc
// include supplies the meta-object code that Q_OBJECT needs.
QTEST_GUILESS_MAIN(TestFillCli)
#include "tst_fillcli.moc"
