/*
 * Tests RecordWriter, which opens a JSON-lines record file and appends one compact object per
 * line. The tests check that anything but a regular file is refused, that appends survive
 * reopening, that a torn last line is followed by a fresh line, and how two processes behave while
 * filling a small disk. For that last test, main also acts as a helper. Started with --append, it
 * runs appendLines instead of the tests. The parent starts two copies of its own executable that
 * way and reads from each one's standard output how many lines were refused.
 */
#include "config/RecordWriter.h"

#include "SmallDisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The second process of twoWritersOnAFullDisk: appends count lines tagged with tag and
// prints how many the file system refused.
int appendLines(const QString& path, const QString& tag, int count)
{
    RecordWriter record;
    QString error;
    // A failed open returns 2, which the parent sees as a nonzero exit code and rejects.
    if (!record.open(path, &error))
        return 2;
    int refused = 0;
    // The 200-character padding makes each line long: 800 lines come to more than 160,000 bytes,
    // enough to run past the small disk's space.
    const QString padding(200, u'x');
    for (int i = 0; i < count; ++i)
        if (!record.append({ { QStringLiteral("tag"), tag }, { QStringLiteral("seq"), i },
                               { QStringLiteral("pad"), padding } },
                &error))
            ++refused;
    // Only the count is printed, because the parent parses the whole output as one integer.
    std::printf("%d\n", refused);
    return 0;
}

} // namespace

class TestRecordWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void regularFilesOnly_data();
    void regularFilesOnly();
    void appendsWholeLines();
    void tornLastLineStaysApart();
    void twoWritersOnAFullDisk();
};

// A record that is no regular file is refused at once: a FIFO is never waited on, with a
// reader or without one.
void TestRecordWriter::regularFilesOnly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("FIFO without a reader") << "fifo" << "it is a FIFO, not a regular file";
    QTest::newRow("FIFO with a reader") << "fifo+reader" << "it is a FIFO, not a regular file";
    QTest::newRow("device") << "device" << "it is a device, not a regular file";
    QTest::newRow("folder") << "folder" << "it is a folder, not a regular file";
    QTest::newRow("link to a device") << "link" << "it is a device, not a regular file";
    QTest::newRow("socket") << "socket" << "it is a socket, not a regular file";
}

void TestRecordWriter::regularFilesOnly()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("record.jsonl"));
    int reader = -1;
    if (kind.startsWith(QLatin1String("fifo"))) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind.endsWith(QLatin1String("reader")))
            reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    } else if (kind == QLatin1String("device")) {
        path = QStringLiteral("/dev/null");
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("record.jsonl")));
    } else if (kind == QLatin1String("link")) {
        // The link is followed, so it is reported as the device it points at (the same text as the
        // device row), not as a link.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == QLatin1String("socket")) {
        QCOMPARE(::mknod(QFile::encodeName(path).constData(), S_IFSOCK | 0600, 0), 0);
    }
    RecordWriter record;
    QString error;
    // Each kind must be refused when opened, with exactly the text in said, and must leave the
    // writer closed.
    QVERIFY(!record.open(path, &error));
    QVERIFY(!record.isOpen());
    QCOMPARE(error, said);
    if (reader >= 0)
        ::close(reader);
}

void TestRecordWriter::appendsWholeLines()
{
    QTemporaryDir dir;
    // The path passes through the subfolder created next and comes back out of it, so the file is
    // record.jsonl at the top of the temporary folder.
    const QString path = dir.filePath(QStringLiteral("new/../record.jsonl"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("new")));
    QString error;
    // Each round opens a fresh writer on the same file; the expected contents show that the second
    // open appends rather than truncates.
    for (int round = 0; round < 2; ++round) {
        RecordWriter record;
        QVERIFY2(record.open(path, &error), qPrintable(error));
        QVERIFY(record.append({ { QStringLiteral("round"), round } }, &error));
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("{\"round\":0}\n{\"round\":1}\n"));
}

// A record whose last line was torn (a power cut before the line was synced) keeps the
// next line whole and on a line of its own, so that a reader still finds that unit.
void TestRecordWriter::tornLastLineStaysApart()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.jsonl"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"row\":1}\n{\"row\":2,\"res");
    }
    QString error;
    RecordWriter record;
    QVERIFY2(record.open(path, &error), qPrintable(error));
    // The file ends in the middle of a line with no newline, so the writer first adds a newline;
    // the torn line is kept unchanged as a line of its own.
    QVERIFY2(record.append({ { QStringLiteral("row"), 3 } }, &error), qPrintable(error));
    QVERIFY2(record.append({ { QStringLiteral("row"), 4 } }, &error), qPrintable(error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("{\"row\":1}\n{\"row\":2,\"res\n{\"row\":3}\n{\"row\":4}\n"));
}

// Two processes append to one record until the disk is full and beyond: every line in the
// file is whole, whichever process's line the disk cut short.
void TestRecordWriter::twoWritersOnAFullDisk()
{
    // Without a lock between processes the two writers could interleave their bytes, so this test
    // runs only where RecordFile::TakesTurns is set.
    if (!RecordFile::TakesTurns)
        QSKIP("this build's record file has no lock between processes: one writer per record");
    SmallDisk disk(false, "64k");
    if (!disk.isMounted())
        QSKIP("this user may not mount a small file system");
    const QString path = QDir(disk.path()).filePath(QStringLiteral("record.jsonl"));
    QProcess a;
    QProcess b;
    const QString self = QCoreApplication::applicationFilePath();
    a.start(self, { QStringLiteral("--append"), path, QStringLiteral("a"), QStringLiteral("400") });
    b.start(self, { QStringLiteral("--append"), path, QStringLiteral("b"), QStringLiteral("400") });
    QVERIFY(a.waitForFinished(120000) && b.waitForFinished(120000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);
    // Each child prints how many appends it had refused; the sum must be above zero to show that
    // the disk really filled.
    const int refused = a.readAllStandardOutput().trimmed().toInt() + b.readAllStandardOutput().trimmed().toInt();
    QVERIFY2(refused > 0, "the disk never filled up");

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    QVERIFY(!all.isEmpty());
    // A trailing newline shows that no partial line was left at the end; chopped(1) removes it so
    // that split yields no empty last element.
    QVERIFY(all.endsWith('\n'));
    int lines = 0;
    for (const QByteArray& line : all.chopped(1).split('\n')) {
        QJsonParseError parsed {};
        const QJsonObject o = QJsonDocument::fromJson(line, &parsed).object();
        QVERIFY2(parsed.error == QJsonParseError::NoError, line.left(80).constData());
        QVERIFY(o.contains(QStringLiteral("tag")) && o.contains(QStringLiteral("seq")));
        ++lines;
    }
    // Each of the 800 attempted appends, 400 per process, is either a whole line in the file or
    // counted as refused, never both and never neither.
    QCOMPARE(lines + refused, 800);
}

int main(int argc, char* argv[])
{
    // The helper's command line is the program name, --append, the path, the tag and the count,
    // five arguments in all; any other command line runs the tests.
    if (argc == 5 && std::strcmp(argv[1], "--append") == 0) {
        QCoreApplication app(argc, argv);
        return appendLines(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    }
    QCoreApplication app(argc, argv);
    TestRecordWriter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recordwriter.moc"
