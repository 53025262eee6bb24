#include "TestFiles.h"
#include "config/ConfigFile.h"
#include "device/UploadPlan.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// The firmware check followed by a whole upload, as one lock-step stream.
struct Stream {
    QByteArray bytes;
    QByteArray answers;
};
Stream checkAndUpload()
{
    const auto plan = UploadPlan::plan(ConfigFile::parse(readAll(TQ_DATA_DIR "/configs/special-bytes.ovl")).config);
    Stream s { QByteArray(1, char(Protocol::FirmwareQuery)), QByteArray(1, char(Protocol::FirmwareAnswer)) };
    for (const UploadStep& step : plan) {
        s.bytes.append(char(step.byte));
        s.answers.append(char(step.answer));
    }
    return s;
}

// One simulator process serving several units in a private port folder, COM1 up.
class Sim {
public:
    explicit Sim(int units, const QStringList& args)
    {
        m_process.start(QStringLiteral(TQ_SIM_PATH),
            QStringList { "--units", QString::number(units), "--port-folder", m_dir.filePath("ports"), "--port", "1",
                "--out", m_dir.filePath("uploads.txt"), "--received", m_dir.filePath("received") }
                + args);
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000 && out.count("device: ") < units) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
        }
        m_startup = out;
    }
    ~Sim()
    {
        for (int fd : m_fds)
            ::close(fd);
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    QByteArray startup() const { return m_startup; }
    QByteArray received(int unit, int units) const
    {
        return readAll(units > 1 ? m_dir.filePath(QStringLiteral("received.%1").arg(unit)) : m_dir.filePath("received"));
    }
    QString uploads() const { return QString::fromLatin1(readAll(m_dir.filePath("uploads.txt"))); }

    // Opens unit k's port through its COM link.
    int open(int unit)
    {
        const int fd = ::open(QFile::encodeName(m_dir.filePath(QStringLiteral("ports/COM%1").arg(unit))).constData(),
            O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            m_fds << fd;
        return fd;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_startup;
    QList<int> m_fds;
};

// The answer to one byte within waitMs, or -1.
int answer(int fd, int waitMs)
{
    pollfd p { fd, POLLIN, 0 };
    if (::poll(&p, 1, waitMs) != 1)
        return -1;
    unsigned char b = 0;
    return ::read(fd, &b, 1) == 1 ? b : -1;
}

// Sends the stream to every unit at once in lock step, one byte to each unit in turn;
// a unit that stops answering stops getting bytes. Returns each unit's answers.
QList<QByteArray> runStreams(const QList<int>& fds, const QByteArray& stream)
{
    QList<QByteArray> answers(fds.size());
    QList<bool> live(fds.size(), true);
    for (int i = 0; i < stream.size(); ++i) {
        for (int u = 0; u < fds.size(); ++u)
            if (live[u] && ::write(fds[u], stream.constData() + i, 1) != 1)
                live[u] = false;
        for (int u = 0; u < fds.size(); ++u) {
            if (!live[u])
                continue;
            const int a = answer(fds[u], 300);
            if (a < 0)
                live[u] = false;
            else
                answers[u].append(char(a));
        }
    }
    return answers;
}

} // namespace

// The simulator serving several units from one process: each unit on its own port,
// answering on its own, with its own faults.
class TestSimUnits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unitsAnswerIndependently_data();
    void unitsAnswerIndependently();
    void swappedUnit();
    void badUnitOption_data();
    void badUnitOption();
};

void TestSimUnits::unitsAnswerIndependently_data()
{
    QTest::addColumn<int>("units");
    QTest::addColumn<QStringList>("args");
    // Per unit: how many bytes of the stream (firmware check first) are answered, and the
    // 1-based place in the stream answered 0x15 instead (0: none).
    QTest::addColumn<QList<int>>("answered");
    QTest::addColumn<QList<int>>("wrongAt");

    const int full = int(checkAndUpload().bytes.size());
    QTest::newRow("one unit, the default") << 1 << QStringList {} << QList<int> { full } << QList<int> { 0 };
    QTest::newRow("one unit silent, the others go on")
        << 3 << QStringList { "--unit", "2:--silent-from", "5" } << QList<int> { full, 5, full } << QList<int> { 0, 0, 0 };
    QTest::newRow("every unit silent, one overridden")
        << 2 << QStringList { "--silent-from", "3", "--unit", "2:--silent-from", "0" } << QList<int> { 3, full }
        << QList<int> { 0, 0 };
    QTest::newRow("a wrong answer at one unit, the value after =")
        << 3 << QStringList { "--unit=3:--wrong-at=2" } << QList<int> { full, full, full } << QList<int> { 0, 0, 3 };
    QTest::newRow("no firmware answer at the first unit")
        << 2 << QStringList { "--unit", "1:--no-firmware-answer" } << QList<int> { 0, full } << QList<int> { 0, 0 };
    QTest::newRow("two options for one unit, late answers for all")
        << 4 << QStringList { "--late", "1", "--unit", "4:--wrong-at", "1", "--unit", "4:--silent-from", "10" }
        << QList<int> { full, full, full, 10 } << QList<int> { 0, 0, 0, 2 };
}

void TestSimUnits::unitsAnswerIndependently()
{
    QFETCH(int, units);
    QFETCH(QStringList, args);
    QFETCH(QList<int>, answered);
    QFETCH(QList<int>, wrongAt);

    Sim sim(units, args);
    for (int k = 1; k <= units; ++k)
        QVERIFY2(sim.startup().contains(
                     (units > 1 ? QStringLiteral("unit %1: port: COM%1\n").arg(k) : QStringLiteral("port: COM1\n")).toLatin1()),
            sim.startup().constData());
    QList<int> fds;
    for (int k = 1; k <= units; ++k) {
        fds << sim.open(k);
        QVERIFY(fds.last() >= 0);
    }
    const Stream stream = checkAndUpload();
    const QList<QByteArray> got = runStreams(fds, stream.bytes);
    for (int u = 0; u < units; ++u) {
        QByteArray expected = stream.answers.left(answered[u]);
        if (wrongAt[u] > 0)
            expected[wrongAt[u] - 1] = char(0x15);
        QCOMPARE(got[u].toHex(' '), expected.toHex(' '));
        // A unit gets every byte up to its first unanswered one, and nothing after it.
        const QByteArray sent = stream.bytes.left(qMin(answered[u] + 1, int(stream.bytes.size())));
        QTRY_COMPARE(sim.received(u + 1, units).toHex(' '), sent.toHex(' '));
    }
}

void TestSimUnits::swappedUnit()
{
    Sim sim(2, { "--unit", "1:--swap-after", "0.6" });
    const int one = sim.open(1);
    const int two = sim.open(2);
    QVERIFY(one >= 0 && two >= 0);
    const Stream stream = checkAndUpload();
    QCOMPARE(runStreams({ one, two }, stream.bytes), QList<QByteArray>(2, stream.answers));
    // Both units print their upload once its last answer is out; neither waits for the other.
    QTRY_VERIFY(sim.uploads().contains("unit 1: upload 1\n"));
    QTRY_VERIFY(sim.uploads().contains("unit 2: upload 1\nunit 2: string 1: "));

    // Off the cable: not even the firmware check is answered, while the other unit answers.
    const char query = char(Protocol::FirmwareQuery);
    QCOMPARE(::write(one, &query, 1), 1);
    QCOMPARE(::write(two, &query, 1), 1);
    QCOMPARE(answer(two, 300), int(Protocol::FirmwareAnswer));
    QCOMPARE(answer(one, 200), -1);

    // Then a new unit answers, and takes a whole upload again.
    QTest::qWait(500);
    QCOMPARE(runStreams({ one }, stream.bytes), QList<QByteArray> { stream.answers });
    QTRY_VERIFY(sim.uploads().contains("unit 1: upload 2\n"));
}

void TestSimUnits::badUnitOption_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no unit number") << QStringList { "--unit", "--silent-from", "4" };
    QTest::newRow("a unit past the last") << QStringList { "--units", "2", "--unit", "3:--late", "1" };
    QTest::newRow("not an option of one unit") << QStringList { "--unit", "1:--port", "3" };
    QTest::newRow("the value missing") << QStringList { "--unit", "1:--wrong-at" };
    QTest::newRow("no units") << QStringList { "--units", "0" };
}

void TestSimUnits::badUnitOption()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QProcess p;
    p.start(QStringLiteral(TQ_SIM_PATH), QStringList { "--port-folder", dir.filePath("ports") } + args);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(!QDir(dir.filePath("ports")).exists("COM16"));
}

QTEST_GUILESS_MAIN(TestSimUnits)
#include "tst_simunits.moc"
