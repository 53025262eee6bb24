/*
 * Checks the configuration file format and the save path from the outside. DeviceConfig values are
 * written with ConfigFile::write and compared byte for byte with files built here line by line,
 * then parsed back with ConfigFile::parse. They are also loaded and saved through real files in
 * temporary folders. The helpers in the anonymous namespace build the expected files: lines joins
 * values with CR LF, emptyString gives the four lines of a string with no tokens, and sameStrings
 * compares every field the format stores. Later tests cover damaged input and the line at fault,
 * save failures injected per step through setSaveFault, file modes, links, folder listing and name
 * handling.
 */
#include "config/ConfigFile.h"
#include "config/Functions.h"
#include "model/ConfigurationReport.h"

#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Returns an empty array when the file cannot be opened, so a missing file compares unequal to any
// expected content that is not empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Every value ends with CR LF, the last one included, so a file of n values holds exactly n line
// ends; the counts of 47 and 51 below rest on this.
QByteArray lines(const QList<QByteArray>& values)
{
    QByteArray out;
    for (const QByteArray& v : values)
        out += v + "\r\n";
    return out;
}
// The four lines of a string with no tokens: next token 1, no bytes, text length 0, delay 0. The
// next-token line is one more than the token count, as the 3 for two tokens in crAndHexFile shows.
QList<QByteArray> emptyString()
{
    return { "1", "0", "0", "0" };
}

// A small configuration: power-on display ticked, channel CC4, and string 1
// holds a carriage return and the byte 65, delay 5.
DeviceConfig crAndHexConfig()
{
    DeviceConfig c;
    ResetStoredStrings(c);
    c.ShowOnPower = 1;
    c.CcAltIndex = 2;
    // AppendToken takes the token's shown text first and its bytes second; both texts here are 8
    // characters long, spaces included, which gives the text length 16 that the file records.
    c.string(1).AppendToken(" '<CR>' ", "\r");
    c.string(1).AppendToken(" '&h41' ", "A");
    c.string(1).Delay = 5;
    return c;
}
QByteArray crAndHexFile()
{
    // Line order: product, version, the two show check boxes (1, 0), then string 1 as next token
    // 3, byte count 2, text length 16, then each token as its bytes line followed by its text
    // line, then the delay 5. These 12 lines, 36 for strings 2 to 10 and 3 closing lines make 51.
    QList<QByteArray> v { "TQ-480-VNX", "2.1", "1", "0", "3", "2", "16", "\r", " '<CR>' ", "A", " '&h41' ", "5" };
    for (int n = 2; n <= 10; ++n)
        v += emptyString();
    v += { "0", "0", "2" };
    return lines(v);
}
// Four header lines, ten empty strings of four lines each and three closing lines give 47. The
// version line can be swapped so that versionLine can test how it is compared.
QByteArray emptyFile(const QByteArray& version = "2.1")
{
    QList<QByteArray> v { "TQ-480-VNX", version, "0", "0" };
    for (int n = 1; n <= 10; ++n)
        v += emptyString();
    v += { "0", "0", "0" };
    return lines(v);
}

// Compares the three counters, the delay and both token lists of each stored string, plus the five
// check-box and channel fields; the product and version lines play no part.
bool sameStrings(const DeviceConfig& a, const DeviceConfig& b)
{
    for (int n = 1; n <= DeviceConfig::StringCount; ++n) {
        const StoredString& x = a.string(n);
        const StoredString& y = b.string(n);
        if (x.NextToken != y.NextToken || x.ByteCount != y.ByteCount || x.TextLength != y.TextLength
            || x.Delay != y.Delay || x.TextTokens != y.TextTokens || x.ByteTokens != y.ByteTokens)
            return false;
    }
    return a.ShowOnPower == b.ShowOnPower && a.ShowOnUpload == b.ShowOnUpload && a.CcOnPower == b.CcOnPower
        && a.CcOnUpload == b.CcOnUpload && a.CcAltIndex == b.CcAltIndex;
}
} // namespace

class TestConfigFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyConfigurationIs47Lines()
    {
        DeviceConfig c;
        ResetStoredStrings(c);
        const QByteArray file = ConfigFile::write(c);
        QCOMPARE(file, emptyFile());
        // The line count checks the layout apart from the content: 4 + 10 × 4 + 3 = 47.
        QCOMPARE(file.count("\r\n"), 47);
    }

    void carriageReturnAndHexByteForByte()
    {
        const QByteArray file = ConfigFile::write(crAndHexConfig());
        QCOMPARE(file, crAndHexFile());
        // Two tokens add four lines to string 1, so 47 + 4 = 51.
        QCOMPARE(file.count("\r\n"), 51);
        // The carriage-return token is a line holding the single byte 13.
        QVERIFY(file.contains("\r\n16\r\n\r\r\n '<CR>' \r\n"));

        const ConfigFile::ParseResult r = ConfigFile::parse(file);
        QCOMPARE(r.status, ConfigFile::ParseResult::Status::Ok);
        QVERIFY(sameStrings(r.config, crAndHexConfig()));
        // The text length is checked against the tokens when the file is read, so 16 means both
        // 8-character texts were taken whole, with their leading and trailing spaces.
        QCOMPARE(r.config.string(1).TextLength, 16);
        QVERIFY(!r.laterVersion);
    }

    // Each row gives the texts and bytes of the tokens for one string, plus a delay; roundTrip
    // puts them into strings 1 and 10.
    void roundTrip_data()
    {
        QTest::addColumn<QList<QByteArray>>("texts");
        QTest::addColumn<QList<QByteArray>>("bytes");
        QTest::addColumn<int>("delay");
        QTest::newRow("typed text") << QList<QByteArray> { "H", "i" } << QList<QByteArray> { "H", "i" } << 0;
        // Bytes 10 and 13 are the line-end bytes. A bytes line that holds them must still read
        // back as one token, and byte 0 must not cut the value short.
        QTest::newRow("hex 0, 10, 13, 255") << QList<QByteArray> { " '&h0' ", " '&hA' ", " '&hD' ", " '&hFF' " }
                                            << QList<QByteArray> { QByteArray(1, '\0'), "\n", "\r", "\xff" } << 1;
        QTest::newRow("command with parameter 13") << QList<QByteArray> { " 'Cursor Position 13' " }
                                                   << QList<QByteArray> { QByteArray("\xff\x02\r") } << 65535;
        QTest::newRow("command with parameter 10")
            << QList<QByteArray> { " 'Base Row 10' " } << QList<QByteArray> { QByteArray("\xff\x01\n") } << 300;
        QTest::newRow("command without parameter")
            << QList<QByteArray> { " 'Clear Screen' " } << QList<QByteArray> { QByteArray("\xff\x08") } << 7;
        // Here the file holds a bytes line that is a lone LF before its CR LF, followed by a bytes
        // line that is a lone CR before its CR LF.
        QTest::newRow("LF then CR across tokens")
            << QList<QByteArray> { "a", " '&hA' ", " '<CR>' " } << QList<QByteArray> { "a", "\n", "\r" } << 2;
        // 127 two-byte commands and one letter make 127 × 2 + 1 = 255 bytes, the highest byte
        // count the parser accepts; damagedFiles shows 256 refused.
        QList<QByteArray> longTexts;
        QList<QByteArray> longBytes;
        for (int i = 0; i < 127; ++i) {
            longTexts << " 'Flash On' ";
            longBytes << QByteArray("\xff\x0d");
        }
        longTexts << "z";
        longBytes << "z";
        QTest::newRow("255-byte string") << longTexts << longBytes << 9;
    }
    void roundTrip()
    {
        QFETCH(QList<QByteArray>, texts);
        QFETCH(QList<QByteArray>, bytes);
        QFETCH(int, delay);
        DeviceConfig c;
        ResetStoredStrings(c);
        // Strings 1 and 10 get the same tokens, so the first string and the one just before the
        // three closing lines are both exercised.
        for (int n : { 1, 10 }) {
            for (int i = 0; i < texts.size(); ++i)
                c.string(n).AppendToken(texts[i], bytes[i]);
            c.string(n).Delay = delay;
        }
        // Values other than 0 for four of the five fields that sameStrings compares, so a lost or
        // swapped field shows up.
        c.ShowOnUpload = 1;
        c.CcOnPower = 2;
        c.CcOnUpload = 1;
        c.CcAltIndex = 1;

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trip.ovl"));
        // save returns an empty optional on success, so the negation asserts that the file was
        // written; on failure it carries reason, file and folder, as later tests read.
        QVERIFY(!ConfigFile::save(path, c));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const ConfigFile::ParseResult r = ConfigFile::parse(f.readAll());
        QCOMPARE(r.status, ConfigFile::ParseResult::Status::Ok);
        QVERIFY(sameStrings(r.config, c));
        // The parsed string must also pass its own consistency check, not only equal the original.
        QVERIFY(r.config.string(1).isConsistent());
    }

    // The sample files (also the fuzzer's seeds) read and write back byte for byte.
    void sampleFiles_data()
    {
        QTest::addColumn<QString>("path");
        // TQ_DATA_DIR is a string-literal macro that is joined to the subfolder at compile time.
        const QDir samples(QStringLiteral(TQ_DATA_DIR "/configs"));
        for (const QString& name : samples.entryList({ QStringLiteral("*.ovl") }, QDir::Files))
            QTest::newRow(qPrintable(name)) << samples.filePath(name);
        // Guards against an empty or misplaced sample folder, which would give a data table with
        // no rows and so a test that passes; it counts all files, not only .ovl ones.
        QVERIFY(samples.entryList(QDir::Files).size() >= 6);
    }
    void sampleFiles()
    {
        QFETCH(QString, path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        const ConfigFile::ParseResult r = ConfigFile::parse(data);
        QCOMPARE(r.status, ConfigFile::ParseResult::Status::Ok);
        // Files that end after the strings or carry a later version are only parsed: write puts
        // the closing lines and its own version line back, so those bytes would differ.
        if (!r.endedAfterStrings && !r.laterVersion)
            QCOMPARE(ConfigFile::write(r.config), data);
    }

    void versionLine_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("later");
        // laterVersion compares the version line as text against 2.1: 2.2 and 2.10 sort after it,
        // 10.0 sorts before it because '1' < '2', and 2 sorts before it because it is a prefix.
        QTest::newRow("2.1") << QByteArray("2.1") << false;
        QTest::newRow("2.0") << QByteArray("2.0") << false;
        QTest::newRow("1.5") << QByteArray("1.5") << false;
        QTest::newRow("2.2") << QByteArray("2.2") << true;
        QTest::newRow("2.10, text order") << QByteArray("2.10") << true;
        QTest::newRow("10.0, text order") << QByteArray("10.0") << false;
        QTest::newRow("2") << QByteArray("2") << false;
    }
    void versionLine()
    {
        QFETCH(QByteArray, version);
        QFETCH(bool, later);
        const ConfigFile::ParseResult r = ConfigFile::parse(emptyFile(version));
        // Any version line here still parses as Ok; the version only sets laterVersion.
        QCOMPARE(r.status, ConfigFile::ParseResult::Status::Ok);
        QCOMPARE(r.laterVersion, later);
    }

    void productLine_data()
    {
        QTest::addColumn<QByteArray>("file");
        QByteArray lower = emptyFile();
        // The product name is the first ten bytes, so replace(0, 10, …) swaps it without touching
        // its CR LF.
        lower.replace(0, 10, "tq-480-vnx");
        QTest::newRow("lower case") << lower;
        // mid(12) drops the ten-byte product name and its CR LF, so an empty first line comes
        // before the rest.
        QTest::newRow("empty first line") << QByteArray("\r\n") + emptyFile().mid(12);
        QTest::newRow("empty file") << QByteArray();
        // The product line must match exactly: a different case, a trailing space, a bare LF line
        // end and no data at all are each refused.
        QTest::newRow("LF line ends") << QByteArray(emptyFile()).replace("\r\n", "\n");
        QTest::newRow("trailing space") << QByteArray(emptyFile()).replace(0, 10, "TQ-480-VNX ");
    }
    void productLine()
    {
        QFETCH(QByteArray, file);
        // NotConfiguration rather than Damaged: the first line decides whether the data is a
        // configuration at all.
        QCOMPARE(ConfigFile::parse(file).status, ConfigFile::ParseResult::Status::NotConfiguration);
    }

    void fileEndingAfterStrings()
    {
        QByteArray file = crAndHexFile();
        // Removing the last three lines, 9 bytes, leaves a file that ends right after string 10's
        // delay.
        file.chop(QByteArray("0\r\n0\r\n2\r\n").size());
        const ConfigFile::ParseResult r = ConfigFile::parse(file);
        QCOMPARE(r.status, ConfigFile::ParseResult::Status::Ok);
        QVERIFY(r.endedAfterStrings);
        // With the closing lines absent, the caption fields take 0, 0 and 1 and the parse still
        // succeeds; everything read before them is kept.
        QCOMPARE(r.config.CcOnPower, 0);
        QCOMPARE(r.config.CcOnUpload, 0);
        QCOMPARE(r.config.CcAltIndex, 1);
        QCOMPARE(r.config.ShowOnPower, 1);
        QCOMPARE(r.config.string(1).Delay, 5);
    }

    // Each damaged file names the line at fault; nothing of it is taken.
    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("what");
        const QByteArray good = crAndHexFile();
        // Splitting on LF leaves each line with its CR, so the new value gets a CR back and join
        // restores the CR LF ends; lineNo counts from 1.
        auto replaceLine = [&](int lineNo, const QByteArray& value) {
            QList<QByteArray> v = good.split('\n');
            v[lineNo - 1] = value + "\r";
            return v.join('\n');
        };
        // Each row gives the data, the 1-based line the parser must name, and a phrase its message
        // must contain.
        QTest::newRow("ends after the version") << lines({ "TQ-480-VNX", "2.1" }) << 3 << "ends where the state";
        QTest::newRow("ends inside string 1's tokens")
            << good.left(good.indexOf("A\r\n")) << 10 << "ends where the bytes of token 2";
        QTest::newRow("ends before string 10's delay")
            << good.left(good.size() - 12) << 48 << "ends where the delay of string 10";
        QTest::newRow("one of the last three") << good.left(good.size() - 6) << 50 << "CC streaming on upload";
        QTest::newRow("two of the last three") << good.left(good.size() - 3) << 51 << "caption channel";
        QTest::newRow("empty number") << replaceLine(3, "") << 3 << "must be a whole number";
        QTest::newRow("not a number") << replaceLine(4, "yes") << 4 << "must be a whole number";
        QTest::newRow("number with a sign") << replaceLine(5, "+3") << 5 << "the token count of string 1";
        QTest::newRow("check box state 3") << replaceLine(3, "3") << 3 << "Show strings on power-on";
        QTest::newRow("NextToken 0") << replaceLine(5, "0") << 5 << "from 1 to 201";
        QTest::newRow("NextToken 202") << replaceLine(5, "202") << 5 << "from 1 to 201";
        QTest::newRow("ByteCount 256") << replaceLine(6, "256") << 6 << "from 0 to 255";
        QTest::newRow("ByteCount disagrees") << replaceLine(6, "3") << 6 << "its tokens hold 2 bytes";
        // 15 disagrees with the 16 characters of the two texts; 40000 lies outside the signed
        // 16-bit range that the field allows.
        QTest::newRow("TextLength disagrees") << replaceLine(7, "15") << 7 << "its tokens hold 16 characters";
        QTest::newRow("TextLength beyond 16 bits") << replaceLine(7, "40000") << 7 << "from -32768 to 32767";
        QTest::newRow("NextToken one too high") << replaceLine(5, "4") << 6 << "its tokens hold 3 bytes";
        // An empty bytes line is refused: a token must hold at least one byte.
        QTest::newRow("empty token bytes") << replaceLine(10, "") << 10 << "the bytes of token 2 of string 1 is empty";
        QTest::newRow("line break in a token's text")
            << replaceLine(11, " '&h\r1' ") << 11 << "the text of token 2 of string 1 holds a line break";
        QTest::newRow("line feed in a token's text")
            << replaceLine(11, " '&h\n1' ") << 11 << "the text of token 2 of string 1 holds a line break";
        QTest::newRow("negative delay") << replaceLine(12, "-1") << 12 << "the delay of string 1";
        QTest::newRow("delay 65536") << replaceLine(12, "65536") << 12 << "from 0 to 65535";
        QTest::newRow("channel 3") << replaceLine(51, "3") << 51 << "caption channel";
        QTest::newRow("channel 256") << replaceLine(51, "256") << 51 << "caption channel";
        QList<QByteArray> tooLong { "TQ-480-VNX", "2.1", "0", "0", "129", "255", "128" };
        for (int k = 0; k < 128; ++k)
            tooLong << "ab"
                    << "x";
        QTest::newRow("tokens hold more than 255 bytes") << lines(tooLong) << 263 << "longer than a string can be";
    }
    void damagedFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QString, what);
        const ConfigFile::ParseResult r = ConfigFile::parse(file);
        QCOMPARE(r.status, ConfigFile::ParseResult::Status::Damaged);
        QCOMPARE(r.damage.line, line);
        QVERIFY2(r.damage.what.contains(what), qPrintable(r.damage.what));
    }

    // Loading reads the file and tells each way it can fail apart.
    void loading_data()
    {
        QTest::addColumn<QByteArray>("file"); // written to the path unless null
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("what");
        using S = ConfigFile::LoadResult::Status;
        QByteArray damaged = crAndHexFile();
        damaged.replace("\r\n5\r\n", "\r\n-1\r\n");
        QTest::newRow("a configuration") << crAndHexFile() << "good.ovl" << int(S::Ok) << 0 << QString();
        QTest::newRow("no such file") << QByteArray() << "gone.ovl" << int(S::Missing) << 0 << QString();
        // For this row, loading finds a folder under the name instead of a file.
        QTest::newRow("a folder") << QByteArray() << "folder.ovl" << int(S::Unreadable) << 0 << QString();
        QTest::newRow("not a configuration")
            << QByteArray("hello\r\n") << "text.ovl" << int(S::NotConfiguration) << 0 << QString();
        QTest::newRow("damaged") << damaged << "bad.ovl" << int(S::Damaged) << 12 << "the delay of string 1";
    }
    void loading()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        QFETCH(int, status);
        QFETCH(int, line);
        QFETCH(QString, what);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (name == QLatin1String("folder.ovl"))
            QVERIFY(QDir(dir.path()).mkdir(name));
        else if (!file.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        const ConfigFile::LoadResult r = ConfigFile::load(path);
        QCOMPARE(int(r.status), status);
        QCOMPARE(r.damage.line, line);
        QVERIFY2(r.damage.what.contains(what), qPrintable(r.damage.what));
        // Only Unreadable carries a system reason; every other status must leave it empty.
        if (r.status == ConfigFile::LoadResult::Status::Unreadable)
            QVERIFY(!r.reason.isEmpty());
        else
            QVERIFY(r.reason.isEmpty());
        if (r.status == ConfigFile::LoadResult::Status::Ok)
            QVERIFY(sameStrings(r.config, crAndHexConfig()));
    }
    void loadingALaterVersion()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("later.ovl"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(emptyFile("2.2"));
        f.close();
        const ConfigFile::LoadResult r = ConfigFile::load(path);
        QCOMPARE(r.status, ConfigFile::LoadResult::Status::Ok);
        // LoadResult passes laterVersion on from the parse while still reporting Ok.
        QVERIFY(r.laterVersion);
    }

    void savingReplacesOnlyWhenComplete()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("keep.ovl"));
        QVERIFY(!ConfigFile::save(path, crAndHexConfig()));
        // With read and execute rights only, entries in the folder can't be created or renamed, so
        // the second save must fail without touching keep.ovl.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        DeviceConfig other;
        ResetStoredStrings(other);
        const auto reason = ConfigFile::save(path, other);
        // Write rights come back before any check, so QTemporaryDir can remove the folder even if
        // a check below fails.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A process that ignores folder permissions saves successfully, so the test can show
        // nothing and is skipped.
        if (!reason)
            QSKIP("running with rights that ignore a read-only folder");
        QVERIFY(!reason->reason.isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), crAndHexFile());
        // Only keep.ovl remains: the failed save left no other file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("keep.ovl") });
    }

    void saveFailures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a folder of that name") << "folder.ovl";
        QTest::newRow("missing folder") << "missing/x.ovl";
        // A name of 304 characters.
        QTest::newRow("name too long") << QString(300, u'n') + QStringLiteral(".ovl");
    }
    void saveFailures()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        // The folder named folder.ovl is made for every row, so that row tries to save over a
        // directory.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.ovl")));
        const auto reason = ConfigFile::save(dir.filePath(name), crAndHexConfig());
        QVERIFY(reason);
        QVERIFY(!reason->reason.isEmpty());
        // Hidden files are listed too, so a leftover temporary file would show even if its name
        // starts with a dot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A step of the save that fails: the error names the file, its folder and the
    // system's reason; the old file is as it was and no temporary file is left.
    void failingStepKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("error");
        QTest::newRow("create") << int(ConfigFile::SaveStep::Create) << EACCES;
        QTest::newRow("write") << int(ConfigFile::SaveStep::Write) << ENOSPC;
        QTest::newRow("flush") << int(ConfigFile::SaveStep::Flush) << EIO;
        QTest::newRow("rename") << int(ConfigFile::SaveStep::Rename) << EXDEV;
    }
    void failingStepKeepsTheOldFile()
    {
        QFETCH(int, step);
        QFETCH(int, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("keep.ovl"));
        QVERIFY(!ConfigFile::save(path, crAndHexConfig()));
        DeviceConfig other;
        ResetStoredStrings(other);
        // The hook receives each save step and returns the errno to simulate there, or 0 to let
        // the step run.
        ConfigFile::setSaveFault([&](ConfigFile::SaveStep at) { return int(at) == step ? error : 0; });
        const auto failure = ConfigFile::save(path, other);
        // The hook is cleared right after the save, before any check that could return early, so
        // it cannot fail saves in later tests.
        ConfigFile::setSaveFault(nullptr);
        QVERIFY(failure);
        // file is the bare name and folder is the absolute directory, compared after converting
        // separators.
        QCOMPARE(failure->file, QStringLiteral("keep.ovl"));
        QCOMPARE(QDir::fromNativeSeparators(failure->folder), QDir(dir.path()).absolutePath());
        // The reason is strerror of the injected error, read through the local 8-bit codec.
        QCOMPARE(failure->reason, QString::fromLocal8Bit(std::strerror(error)));
        QCOMPARE(readAll(path), crAndHexFile());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("keep.ovl") });
    }

    // A full disk, as the system reports it: no empty file under the new name, the old
    // file whole under its own.
    void fullDisk()
    {
        SmallDisk disk;
        if (!disk.isMounted())
            QSKIP("this user may not mount a small file system");
        const QString old = QDir(disk.path()).filePath(QStringLiteral("old.ovl"));
        // The old file is written before the disk is filled, so it sits whole on the full disk.
        QVERIFY(!ConfigFile::save(old, crAndHexConfig()));
        QVERIFY(disk.fill());
        DeviceConfig big;
        ResetStoredStrings(big);
        // 100 one-byte tokens in each of the ten strings make the new content far larger than the
        // old 51-line file.
        for (int n = 1; n <= 10; ++n)
            for (int k = 0; k < 100; ++k)
                big.string(n).AppendToken("x", "x");
        // Saving under a new name and over the old one must both fail with ENOSPC and name the
        // file that was tried.
        for (const QString& name : { QStringLiteral("new.ovl"), QStringLiteral("old.ovl") }) {
            const auto failure = ConfigFile::save(QDir(disk.path()).filePath(name), big);
            QVERIFY2(failure, qPrintable(name));
            QCOMPARE(failure->reason, QString::fromLocal8Bit(std::strerror(ENOSPC)));
            QCOMPARE(failure->file, name);
        }
        QCOMPARE(readAll(old), crAndHexFile());
        // Only the filler and the old file remain, so neither failed save left a file, empty or
        // partial.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList { QStringLiteral("filler"), QStringLiteral("old.ovl") }));
    }

    // A saved file keeps the mode of the file it replaced.
    void saveKeepsTheFileMode()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mode.ovl"));
        QVERIFY(!ConfigFile::save(path, crAndHexConfig()));
        const QByteArray native = QFile::encodeName(path);
        // A mode is set on the existing file, then a second save goes over it.
        QCOMPARE(::chmod(native.constData(), 0640), 0);
        QVERIFY(!ConfigFile::save(path, crAndHexConfig()));
        struct stat st;
        QCOMPARE(::stat(native.constData(), &st), 0);
        // Only the permission, set-id and sticky bits are compared; the file-type bits are masked
        // out.
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
    }

    // A new file takes the mode the user's mask gives it, and the save leaves the mask
    // of the process as it was.
    void newFileModeFollowsTheMask()
    {
        QTemporaryDir dir;
        // umask returns the previous mask, which is kept for restoring; 0666 & ~027 = 0640, the
        // mode checked below.
        const mode_t before = ::umask(027);
        const QString path = dir.filePath(QStringLiteral("masked.ovl"));
        QVERIFY(!ConfigFile::save(path, crAndHexConfig()));
        // Putting the old mask back returns the mask in force, which must still be 027 after the
        // save.
        const mode_t during = ::umask(before);
        QCOMPARE(during, mode_t(027));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
    }

    // Files a save must not simply replace: a link, a file the user cannot or should not
    // write, a name at the length limit.
    void carefulFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("reason");
        // Each row gives the kind of entry at c.ovl, whether saving over it succeeds, and a phrase
        // the failure reason must contain.
        QTest::newRow("link: written through") << "link" << true << QString();
        QTest::newRow("dangling link: refused") << "dangling link" << false << "gone.ovl, which does not exist";
        QTest::newRow("read-only: refused, even for root") << "read-only" << false << "read-only";
        QTest::newRow("another user's: the owner kept") << "another owner" << true << QString();
        QTest::newRow("name at the length limit") << "long name" << true << QString();
    }
    void carefulFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, saved);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("c.ovl"));
        QString target = path; // the file that holds the content
        const QString shared = dir.filePath(QStringLiteral("shared"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("shared")));
        if (kind == QLatin1String("link")) {
            target = QDir(shared).filePath(QStringLiteral("real.ovl"));
            QVERIFY(!ConfigFile::save(target, crAndHexConfig()));
            // The link holds a relative target, which is resolved from the link's own folder.
            QVERIFY(QFile::link(QStringLiteral("shared/real.ovl"), path));
        } else if (kind == QLatin1String("dangling link")) {
            // No file holds any content in this row, so the content check below is skipped.
            target.clear();
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.ovl")), path));
        } else if (kind == QLatin1String("read-only")) {
            QVERIFY(!ConfigFile::save(path, crAndHexConfig()));
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        } else if (kind == QLatin1String("another owner")) {
#ifdef TQ_PORTABLE
            QSKIP("the portable build saves through QSaveFile, which gives the file to the user who saves it");
#endif
            if (::geteuid() != 0)
                QSKIP("only root can make a file of another user's here");
            QVERIFY(!ConfigFile::save(path, crAndHexConfig()));
            // Possible only as root, checked just above; the file goes to uid and gid 65534, and
            // the save must keep that owner.
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        } else if (kind == QLatin1String("long name")) {
#ifdef TQ_PORTABLE
            QSKIP("QSaveFile's temporary name is the file's name and six more characters");
#endif
            // 251 characters plus .ovl make 255.
            path = target = dir.filePath(QString(251, u'n') + QStringLiteral(".ovl"));
        }
        DeviceConfig other;
        ResetStoredStrings(other);
        const auto failure = ConfigFile::save(path, other);
        // failure is empty on success, so !failure must equal saved.
        QCOMPARE(!failure, saved);
        if (failure)
            QVERIFY2(failure->reason.contains(reason), qPrintable(failure->reason));
        // The link itself must survive the save and not be replaced by a plain file.
        if (kind.contains(QLatin1String("link")))
            QVERIFY(QFileInfo(path).isSymLink());
        if (!target.isEmpty())
            QCOMPARE(readAll(target), saved ? ConfigFile::write(other) : crAndHexFile());
        if (kind == QLatin1String("another owner")) {
            struct stat st;
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
            QCOMPARE(st.st_uid, uid_t(65534));
        }
        // No temporary file is left, beside the link or beside its target.
        for (const QString& folder : { dir.path(), shared })
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
                QVERIFY2(!name.contains(QLatin1String(".tq480vnx-")) && !name.contains(QLatin1String(".ovl.")),
                    qPrintable(name));
    }

    void folderListing()
    {
        QTemporaryDir dir;
        for (const char* name :
            { "b.ovl", "A.ovl", "a.ovl", "a-b.ovl", ".ovl", "c.ovl.ovl", "x.OVL", "notes.txt", "abc" }) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.ovl")));
        // Only regular files: reading a FIFO would block the program.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.ovl"))).constData(), 0600), 0);
        // Only regular files ending in lower-case .ovl count, listed without the extension; .ovl
        // alone gives the empty name and c.ovl.ovl is left out. The order follows the full file
        // names, where '-' (0x2D) sorts before '.' (0x2E), so a-b comes before a.
        QCOMPARE(ConfigFile::configNames(dir.path()),
            (QStringList {
                QString(), QStringLiteral("A"), QStringLiteral("a-b"), QStringLiteral("a"), QStringLiteral("b") }));
        // A folder that does not exist gives an empty list.
        QCOMPARE(ConfigFile::configNames(dir.filePath(QStringLiteral("missing"))), QStringList());
    }

    void configFolderIsBelowWorkingDirectory()
    {
        // With no arguments, ConfigFolder is built on the working directory, and the trailing
        // slash is part of the result.
        const QString folder = ConfigFile::ConfigFolder();
        QCOMPARE(QDir::fromNativeSeparators(folder), QDir::currentPath() + QStringLiteral("/storedStrings/"));
    }

    // A working folder that may not be written (started from a desktop menu at the root)
    // sends the configurations to the home folder; one whose storedStrings may be
    // written keeps them.
    void configFolderWhereTheWorkingFolderIsReadOnly()
    {
        QTemporaryDir home;
        SmallDisk readOnly(true);
        if (!readOnly.isMounted())
            QSKIP("this user may not mount a small file system");
        // The two-argument form takes the working folder first and the home folder second.
        QCOMPARE(QDir::fromNativeSeparators(ConfigFile::ConfigFolder(readOnly.path(), home.path())),
            home.path() + QStringLiteral("/storedStrings/"));
        SmallDisk writable;
        QVERIFY(writable.isMounted());
        QCOMPARE(QDir::fromNativeSeparators(ConfigFile::ConfigFolder(writable.path(), home.path())),
            writable.path() + QStringLiteral("/storedStrings/"));
    }

    void sortCollection_data()
    {
        QTest::addColumn<QStringList>("in");
        QTest::addColumn<QStringList>("out");
        QTest::newRow("empty") << QStringList() << QStringList();
        QTest::newRow("one") << QStringList { "x" } << QStringList { "x" };
        // Duplicates are kept.
        QTest::newRow("b a c a") << QStringList { "b", "a", "c", "a" } << QStringList { "a", "a", "b", "c" };
        // Order is by character code: the empty string first, upper case before lower case, and a
        // string before any longer one that begins with it.
        QTest::newRow("case and prefix") << QStringList { "b", "a", "B", "ab", "", "A" }
                                         << QStringList { "", "A", "B", "a", "ab", "b" };
        // é is U+00E9, above every ASCII letter, so it sorts last.
        QTest::newRow("Latin-1 after ASCII")
            << QStringList { QStringLiteral("\u00e9"), "z", "Z" } << QStringList { "Z", "z", QStringLiteral("\u00e9") };
        QStringList many;
        for (int i = 99; i >= 0; --i)
            many << QString::number(i).rightJustified(3, u'0');
        QStringList sorted = many;
        std::sort(sorted.begin(), sorted.end());
        QTest::newRow("100 descending") << many << sorted;
    }
    void sortCollection()
    {
        QFETCH(QStringList, in);
        QFETCH(QStringList, out);
        QCOMPARE(Functions::SortCollection(in), out);
    }

    void refusedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refused");
        // nameProblem returns a non-empty message for a refused name: a separator, a dot-only
        // name, a drive prefix or a control character each lead to refusal.
        QTest::newRow("plain") << "demo" << false;
        QTest::newRow("with extension") << "demo.ovl" << false;
        QTest::newRow("spaces and dots") << "my show. v2" << false;
        QTest::newRow("Latin-1") << QStringLiteral("d\u00e9mo") << false;
        QTest::newRow("slash") << "sub/demo" << true;
        QTest::newRow("backslash") << "sub\\demo" << true;
        QTest::newRow("parent") << ".." << true;
        QTest::newRow("dot") << "." << true;
        QTest::newRow("absolute") << "/etc/passwd" << true;
        QTest::newRow("drive") << "C:demo" << true;
        QTest::newRow("tab") << "a\tb" << true;
        QTest::newRow("newline") << "a\nb" << true;
    }
    void typedNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "demo"
                               << "demo";
        QTest::newRow("extension") << "demo.ovl"
                                   << "demo";
        QTest::newRow("upper case") << "demo.OVL"
                                    << "demo";
        // Only one trailing .ovl is removed, matched without regard to case.
        QTest::newRow("once only") << "demo.ovl.Ovl"
                                   << "demo.ovl";
        QTest::newRow("not at the end") << "demo.ovlx"
                                        << "demo.ovlx";
        // A name that is only the extension becomes empty, like the entry configNames gives for a
        // file named .ovl.
        QTest::newRow("extension only") << ".ovl" << QString();
    }
    void typedNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QCOMPARE(ConfigFile::typedName(typed), name);
    }

    void refusedNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, refused);
        QCOMPARE(!ConfigFile::nameProblem(name).isEmpty(), refused);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, whose event loop the timers and file
// checks need.
QTEST_GUILESS_MAIN(TestConfigFile)
#include "tst_configfile.moc"
