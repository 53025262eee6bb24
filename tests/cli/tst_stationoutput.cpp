/*
 * Drives OutputWriter into in-memory streams to pin down what each of its three modes prints.
 * Terminal mode redraws its rows on the error stream, plain mode prints one line per state on the
 * error stream, and JSON mode writes one event object per line on the output stream. Each test
 * registers ports with addPort and passes the returned index to every later per-port call, then
 * reads the buffers back. The last test checks DeviceCommands::linkIn against real symlinks in a
 * temporary folder.
 */
#include "DeviceCommands.h"
#include "OutputWriter.h"
#include "PortResult.h"

#include <QFile>
#include <QTemporaryDir>

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "BufferStreams.h"

namespace {
// A successful upload of 67 of 67 bytes in 0.3 s; plain mode shows it as "ok: 67 bytes
// acknowledged in 0.3 s", and JSON mode shows it as result "ok" in the end event.
PortResult ok()
{
    PortResult r;
    r.total = 67;
    r.acknowledged = 67;
    r.seconds = 0.3;
    return r;
}
} // namespace

// What the production station prints through the command line's one writer, without any port.
class TestStationOutput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void terminalShowsCountsAndTotal();
    void plainOneLinePerState();
    void jsonNumbersTheEnd();
    void stateAndReasonKeptWhole_data();
    void stateAndReasonKeptWhole();
    void labelInEveryLine();
    void socketOfADevice();
};

void TestStationOutput::terminalShowsCountsAndTotal()
{
    Streams s;
    // The lambda captures now by reference and the test never advances it, so every update sees
    // the same clock time; with it the test expects exactly one back-up sequence.
    qint64 now = 0;
    OutputWriter w(OutputWriter::Mode::Terminal, false, &s.out, &s.err);
    w.setClock([&] { return now; });
    const int a = w.addPort("COM13", "/dev/pts/10");
    const int b = w.addPort("COM14", "/dev/pts/11");
    w.setCounts(a, "done        ok   1 failed   0");
    w.setCounts(b, "waiting     ok   0 failed   0");
    w.setTotal("total: 1 units, 1 ok, 0 failed");
    // The event text is appended to port b's row after its counts and two spaces, as the check
    // below expects.
    w.stationEvent(b, "unit-removed", "unit removed, ready for the next unit (last: ok)");
    const QByteArray drawn = s.err.buffer();
    // Every redraw backs up over both ports and the total line.
    QCOMPARE(drawn.count("\x1b[3A"), 1);
    // Only the text from the last back-up onward is the frame left on screen; it must be exactly
    // three newline-ended rows.
    const QByteArray last = drawn.mid(drawn.lastIndexOf("\x1b[3A"));
    QCOMPARE(last.count('\n'), 3);
    QVERIFY(last.contains("COM14 /dev/pts/11  waiting     ok   0 failed   0  unit removed, ready for the next unit (last: ok)\n"));
    QVERIFY(last.contains("total: 1 units, 1 ok, 0 failed\n"));
    // Terminal mode writes nothing to standard output.
    QVERIFY(s.out.buffer().isEmpty());
}

void TestStationOutput::plainOneLinePerState()
{
    Streams s;
    OutputWriter w(OutputWriter::Mode::Plain, false, &s.out, &s.err);
    const int a = w.addPort("COM13", "/dev/pts/10");
    w.setCounts(a, "waiting");
    w.stationEvent(a, "unit-present", "unit present, programming");
    // The upload's own lines are not states of the station.
    w.attemptStarted(a, 1, 1);
    w.progress(a, 10, 67, "string 1");
    w.progress(a, 30, 67, "string 2");
    // finished prints a single summary line built from the PortResult, with the same port prefix
    // as the state line.
    w.finished(a, ok());
    QCOMPARE(s.err.buffer(),
        QByteArray("COM13 /dev/pts/10  unit present, programming\n"
                   "COM13 /dev/pts/10  ok: 67 bytes acknowledged in 0.3 s\n"));
}

void TestStationOutput::jsonNumbersTheEnd()
{
    Streams s;
    OutputWriter w(OutputWriter::Mode::Json, false, &s.out, &s.err);
    const int a = w.addPort("COM13", "/dev/pts/10");
    w.stationEvent(a, "unit-present", "unit present, programming");
    // A state without an event of its own prints nothing in JSON.
    w.stationEvent(a, nullptr, "waiting: port busy");
    // The end fields become top-level integer keys in the same object as event and result.
    w.setEndFields(a, { { "unit", 2 }, { "seq", 7 } });
    w.finished(a, ok());
    // Two lines are expected, unit-present and end; the event with a null name adds none.
    const QList<QByteArray> lines = s.out.buffer().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QJsonObject present = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(present.value("event").toString(), QStringLiteral("unit-present"));
    QCOMPARE(present.value("port").toString(), QStringLiteral("COM13"));
    const QJsonObject end = QJsonDocument::fromJson(lines[1]).object();
    QCOMPARE(end.value("event").toString(), QStringLiteral("end"));
    QCOMPARE(end.value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(end.value("unit").toInt(), 2);
    QCOMPARE(end.value("seq").toInt(), 7);
    QVERIFY(s.err.buffer().isEmpty());
}

void TestStationOutput::stateAndReasonKeptWhole_data()
{
    // At 250 columns even the long by-path device fits; at 100 columns and below it is dropped.
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("deviceShown");
    QTest::newRow("250 columns") << 250 << true;
    QTest::newRow("100 columns") << 100 << false;
    QTest::newRow("60 columns") << 60 << false;
    QTest::newRow("30 columns") << 30 << false;
}

// The operator reads the state and the reason: at any width they stay whole, and the
// device path, the counts and the bar give way.
void TestStationOutput::stateAndReasonKeptWhole()
{
    QFETCH(int, columns);
    QFETCH(bool, deviceShown);
    Streams s;
    OutputWriter w(OutputWriter::Mode::Terminal, false, &s.out, &s.err);
    // The width is set here rather than taken from a terminal, so each data row gets a fixed
    // width.
    w.setColumns(columns);
    const int a = w.addPort("COM13", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");
    w.setLabel(a, "Bay 1");
    w.setState(a, "failed");
    w.setCounts(a, "ok  12 failed   1");
    const QString reason = "no answer at string 3, byte 12 (sent 0x41, expected 0x06); take it off; cycle its power "
                           "before trying it again";
    w.stationEvent(a, nullptr, reason);
    const QByteArray drawn = s.err.buffer();
    // Rows are taken from the last redraw of the labelled port, and each row's carriage-return and
    // erase-line prefix is removed, so only the visible text is measured.
    const QList<QByteArray> rows = drawn.mid(drawn.lastIndexOf("\r\x1b[2KBay 1")).split('\n');
    QStringList text;
    for (const QByteArray& row : rows) {
        const QString line = QString::fromLocal8Bit(row).remove("\r\x1b[2K");
        if (line.isEmpty())
            continue;
        // Each visible row must be strictly shorter than the column count.
        QVERIFY2(line.size() < columns, qPrintable(line));
        text << line.trimmed();
    }
    // Joining the trimmed rows with spaces lets the reason be found whole even when it runs over
    // several rows.
    const QString all = text.join(' ');
    QVERIFY2(all.startsWith("Bay 1 COM13"), qPrintable(all));
    QVERIFY2(all.contains(" failed "), qPrintable(all));
    QVERIFY2(all.contains(reason), qPrintable(all));
    QCOMPARE(all.contains("/dev/serial/by-path/"), deviceShown);
}

void TestStationOutput::labelInEveryLine()
{
    Streams s;
    OutputWriter w(OutputWriter::Mode::Json, false, &s.out, &s.err);
    const int a = w.addPort("COM13", "/dev/pts/10");
    w.setLabel(a, "Bay 1");
    // The run fields come out as top-level keys of the begin line, which is the first of the two
    // JSON lines.
    w.setRunFields({ { "lot", "L-7" }, { "operator", "Ann" } });
    w.begin("demo.ovl", "ab", 67);
    w.stationEvent(a, "unit-present", "unit present, programming");
    const QList<QByteArray> lines = s.out.buffer().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QJsonObject begin = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(begin.value("lot").toString(), QStringLiteral("L-7"));
    QCOMPARE(begin.value("operator").toString(), QStringLiteral("Ann"));
    const QJsonObject present = QJsonDocument::fromJson(lines[1]).object();
    QCOMPARE(present.value("label").toString(), QStringLiteral("Bay 1"));
    QCOMPARE(present.value("port").toString(), QStringLiteral("COM13"));

    Streams plain;
    // In plain mode the label goes in front of the port name, separated by one space.
    OutputWriter p(OutputWriter::Mode::Plain, false, &plain.out, &plain.err);
    const int b = p.addPort("COM13", "/dev/pts/10");
    p.setLabel(b, "Bay 1");
    p.stationEvent(b, "unit-present", "unit present, programming");
    QCOMPARE(plain.err.buffer(), QByteArray("Bay 1 COM13 /dev/pts/10  unit present, programming\n"));
}

// "ports" names each port's socket by the by-path link that leads to its device.
void TestStationOutput::socketOfADevice()
{
    QTemporaryDir dir;
    // A by-path folder under the temporary directory holds one link, to ttyUSB3; ttyUSB4 gets
    // none.
    QVERIFY(QDir().mkpath(dir.filePath("by-path")));
    QFile device(dir.filePath("ttyUSB3"));
    QVERIFY(device.open(QIODevice::WriteOnly));
    QFile other(dir.filePath("ttyUSB4"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    const QString socket = dir.filePath("by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");
    QVERIFY(QFile::link(device.fileName(), socket));
    // linkIn returns the link's full path for a device it points at, and an empty string when no
    // link points at it or the folder does not exist.
    QCOMPARE(DeviceCommands::linkIn(dir.filePath("by-path"), device.fileName()), socket);
    QCOMPARE(DeviceCommands::linkIn(dir.filePath("by-path"), other.fileName()), QString());
    QCOMPARE(DeviceCommands::linkIn(dir.filePath("nowhere"), device.fileName()), QString());
}

QTEST_GUILESS_MAIN(TestStationOutput)
#include "tst_stationoutput.moc"
