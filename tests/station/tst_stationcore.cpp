#include "PtyUnit.h"
#include "RecordLines.h"
#include "config/ConfigFile.h"
#include "device/DeviceModel.h"
#include "device/Protocol.h"
#include "station/Station.h"
#include "station/StationWords.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <map>

namespace {

const QString ConfigPath = QStringLiteral(TQ_DATA_DIR "/configs/special-bytes.ovl");

// How many presence checks a test waits through where it wants "many checks later".
constexpr int ChecksAfterward = 4;

// The presence checks (firmware queries) among the bytes a simulated unit received.
qsizetype checksIn(const QString& receivedFile)
{
    QFile f(receivedFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count(char(Protocol::FirmwareQuery)) : 0;
}

UnitWork work()
{
    const ConfigFile::LoadResult loaded = ConfigFile::load(ConfigPath);
    return UnitWork::fromConfig(QStringLiteral("special-bytes.ovl"), loaded.config);
}

// tq480vnx-sim serving units on pseudo-terminals; the station opens their devices.
class Sim {
public:
    explicit Sim(int units, const QStringList& args)
    {
        m_process.start(QStringLiteral(TQ_SIM_PATH),
            QStringList { "--units", QString::number(units), "--no-register", "--out", m_dir.filePath("uploads.txt") }
                + args);
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000 && out.count("device: ") < units) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
        }
        for (const QByteArray& line : out.split('\n'))
            if (const int at = line.indexOf("device: "); at >= 0)
                m_devices << QString::fromLocal8Bit(line.mid(at + 8).trimmed());
    }
    ~Sim()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    QStringList devices() const { return m_devices; }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Completed uploads per unit (1 up) and presence on its cable (1 up; 1 without swaps).
    std::map<std::pair<int, int>, int> uploads() const
    {
        QFile f(m_dir.filePath("uploads.txt"));
        std::map<std::pair<int, int>, int> count;
        if (!f.open(QIODevice::ReadOnly))
            return count;
        int unit = 0;
        bool pending = false;
        const auto flush = [&](int presence) {
            if (pending)
                ++count[{ unit, presence }];
            pending = false;
        };
        for (QByteArray line : f.readAll().split('\n')) {
            int k = 1;
            if (line.startsWith("unit ")) {
                k = line.mid(5).split(':').first().toInt();
                line = line.mid(line.indexOf(": ") + 2);
            }
            if (line.startsWith("upload ")) {
                if (pending && unit != k)
                    flush(1);
                flush(1);
                unit = k;
                pending = true;
            } else if (line.startsWith("presence ") && unit == k) {
                flush(line.mid(9).toInt());
            }
        }
        flush(1);
        return count;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QStringList m_devices;
};

Station::Options options(const QStringList& devices)
{
    Station::Options o;
    for (const QString& d : devices)
        o.cables << Station::Cable { QString(), d, d };
    return o;
}

} // namespace

// The station object itself, without any front end, against simulated units.
class TestStationCore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(ConfigFile::load(ConfigPath).status, ConfigFile::LoadResult::Status::Ok); }
    void presence_data();
    void presence();
    void failedStaysFailedUntilTheNextUnit();
    void leftoverAnswerNeedsPowerCycle();
    void twoStepStop_data();
    void twoStepStop();
    void goodTargetWithAFailingCable();
    void labelsLotAndOperatorInTheRecord();
    void eventsNameTheDeviceOpened();
};

// Whether a unit is on the cable must not depend on how often we look: each unit on the
// cable gets exactly one upload, however late it answers within the answer wait, however
// often it is checked, and however short its swap.
void TestStationCore::presence_data()
{
    QTest::addColumn<int>("checkLateMs");
    QTest::addColumn<int>("pollMs");
    QTest::addColumn<double>("offSeconds"); // 0: the unit stays on its cable
    QTest::newRow("answers 50 ms late, checked every 50 ms, stays") << 50 << 50 << 0.0;
    QTest::newRow("answers 250 ms late, checked every 500 ms, stays") << 250 << 500 << 0.0;
    QTest::newRow("answers 250 ms late, checked every 50 ms, stays") << 250 << 50 << 0.0;
    QTest::newRow("off 1 s, checked every 500 ms") << 0 << 500 << 1.0;
    QTest::newRow("off 0.5 s, checked every 500 ms") << 0 << 500 << 0.5;
    QTest::newRow("off 0.5 s, answers 250 ms late") << 250 << 500 << 0.5;
    QTest::newRow("off 0.5 s, answers 50 ms late, checked every 50 ms") << 50 << 50 << 0.5;
    QTest::newRow("off 0.5 s, checked every 2 s") << 0 << 2000 << 0.5;
}

void TestStationCore::presence()
{
    QFETCH(int, checkLateMs);
    QFETCH(int, pollMs);
    QFETCH(double, offSeconds);
    QTemporaryDir dir;
    const QString received = dir.filePath(QStringLiteral("received.bin"));
    QStringList args { "--check-late", QString::number(checkLateMs), "--received", received };
    if (offSeconds > 0)
        args << "--swap-after" << QString::number(offSeconds);
    Sim sim(1, args);
    QCOMPARE(sim.devices().size(), 1);
    Station::Options o = options(sim.devices());
    o.pollMs = pollMs;
    const int presences = offSeconds > 0 ? 3 : 1;
    if (offSeconds > 0)
        o.maxUnits = presences;
    Station station(o, work());
    QSignalSpy finished(&station, &Station::finished);
    station.start();
    if (offSeconds > 0) {
        // Every unit put on the cable is programmed: the station reaches its number.
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().first().toInt(), 0);
    } else {
        // Many checks after its upload, a unit left on its cable has had that one.
        QTRY_COMPARE_WITH_TIMEOUT(station.totals().good, 1, 20000);
        const qsizetype uploaded = checksIn(received);
        QTRY_VERIFY_WITH_TIMEOUT(checksIn(received) >= uploaded + ChecksAfterward, 20000);
        station.stop();
        QTRY_VERIFY_WITH_TIMEOUT(station.isFinished(), 10000);
    }
    std::map<std::pair<int, int>, int> expected;
    for (int p = 1; p <= presences; ++p)
        expected[{ 1, p }] = 1;
    QCOMPARE(sim.uploads(), expected);
    QCOMPARE(station.totals().good, presences);
}

// A failed unit that stops answering is not taken off by anyone: the failure stays shown,
// with its reason and what to do, until the next unit starts on that cable.
void TestStationCore::failedStaysFailedUntilTheNextUnit()
{
    PtyUnit unit;
    DeviceModel::Faults silent;
    silent.silentFrom = 40;
    unit.replace(silent);
    Station::Options o = options({ unit.path() });
    o.timeoutMs = 300;
    o.pollMs = 100;
    Station station(o, work());
    QSignalSpy changes(&station, &Station::cableChanged);
    QSignalSpy ends(&station, &Station::unitEnded);
    station.start();
    QVERIFY(ends.wait(20000));
    QCOMPARE(station.cable(0).state, Station::State::Failed);
    QVERIFY2(station.cable(0).text.startsWith("no answer at "), qPrintable(station.cable(0).text));
    QVERIFY2(station.cable(0).text.endsWith(StationWords::TakeItOff), qPrintable(station.cable(0).text));

    // It answers nothing now: the cable is ready for the next unit, and still shows the
    // failure however often it is checked.
    const auto gone = [&changes] {
        for (const QList<QVariant>& c : changes)
            if (c.at(1).value<Station::Event>() == Station::Event::UnitGone)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(gone(), 20000);
    const int checked = unit.received;
    QTRY_VERIFY_WITH_TIMEOUT(unit.received >= checked + ChecksAfterward, 20000);
    QCOMPARE(station.cable(0).state, Station::State::Failed);

    unit.replace();
    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 2, 20000);
    QCOMPARE(ends.last().first().value<Station::UnitEnd>().result.kind, PortResult::Kind::Ok);
    QCOMPARE(station.cable(0).state, Station::State::Done);
    const Station::Totals t = station.totals();
    QCOMPARE(t.good, 1);
    QCOMPARE(t.failed, 1);
    station.stop();
    QTRY_VERIFY_WITH_TIMEOUT(station.isFinished(), 10000);
}

// A unit that answers the check with a leftover byte may still be inside an upload: it is
// shown and counted apart, never programmed while it answers so, and makes the exit code 1.
void TestStationCore::leftoverAnswerNeedsPowerCycle()
{
    // The first unit's upload takes a second or two: the second cable is checked meanwhile.
    Sim sim(2, { "--unit", "1:--late", "10", "--unit", "2:--leftover-answer" });
    QCOMPARE(sim.devices().size(), 2);
    Station::Options o = options(sim.devices());
    o.pollMs = 100;
    o.maxUnits = 1;
    Station station(o, work());
    QSignalSpy changes(&station, &Station::cableChanged);
    QSignalSpy finished(&station, &Station::finished);
    station.start();
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toInt(), 1);
    QCOMPARE(station.cable(1).state, Station::State::NeedsPowerCycle);
    QVERIFY2(station.cable(1).text.contains("0x06"), qPrintable(station.cable(1).text));
    QCOMPARE(station.cable(1).powerCycle, 1);
    const Station::Totals t = station.totals();
    QCOMPARE(t.good, 1);
    QCOMPARE(t.powerCycle, 1);
    int told = 0;
    for (const QList<QVariant>& c : changes)
        told += c.at(0).toInt() == 1 && c.at(1).value<Station::Event>() == Station::Event::NeedsPowerCycle ? 1 : 0;
    QCOMPARE(told, 1);
    QCOMPARE(sim.uploads().count({ 2, 1 }), size_t(0));
}

// The first stop lets the units under way finish; a second aborts them.
void TestStationCore::twoStepStop_data()
{
    QTest::addColumn<int>("stops");
    QTest::addColumn<QString>("result");
    QTest::newRow("once: the units finish") << 1 << "ok";
    QTest::newRow("twice: the units are aborted") << 2 << "interrupted";
}

void TestStationCore::twoStepStop()
{
    QFETCH(int, stops);
    QFETCH(QString, result);
    // 20 ms an answer: the upload takes seconds.
    Sim sim(2, { "--late", "20" });
    QTemporaryDir dir;
    Station station(options(sim.devices()), work());
    QString error;
    QVERIFY(station.openRecord(dir.filePath("record.jsonl"), &error));
    QSignalSpy stopping(&station, &Station::stopping);
    QSignalSpy aborting(&station, &Station::aborting);
    QSignalSpy finished(&station, &Station::finished);
    station.start();
    QTRY_COMPARE_WITH_TIMEOUT(station.totals().underWay, 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(station.cable(0).acknowledged > 0 && station.cable(1).acknowledged > 0, 20000);
    station.stop();
    QCOMPARE(stopping.size(), 1);
    QCOMPARE(stopping.first().first().toInt(), 2);
    QVERIFY(!station.isFinished());
    if (stops == 2) {
        station.stop();
        QCOMPARE(aborting.size(), 1);
    }
    // The abort may end the run within the second stop: the spy holds it already then.
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 30000);
    QCOMPARE(finished.first().first().toInt(), ExitCode::Interrupted);
    const QList<QJsonObject> record = recordLines(dir.filePath("record.jsonl"));
    QCOMPARE(record.size(), 2);
    for (const QJsonObject& line : record)
        QCOMPARE(line.value("result").toString(), result);
    const Station::Totals t = station.totals();
    QCOMPARE(t.good, stops == 1 ? 2 : 0);
    QCOMPARE(t.interrupted, stops == 1 ? 0 : 2);
}

// --good counts good units only: a cable that fails every unit does not end the batch early.
void TestStationCore::goodTargetWithAFailingCable()
{
    Sim sim(2, { "--swap-after", "0.5", "--unit", "2:--silent-from", "40" });
    Station::Options o = options(sim.devices());
    o.goodTarget = 3;
    o.timeoutMs = 300;
    o.pollMs = 100;
    Station station(o, work());
    QSignalSpy complete(&station, &Station::batchComplete);
    QSignalSpy finished(&station, &Station::finished);
    station.start();
    QVERIFY(finished.wait(60000));
    QCOMPARE(complete.size(), 1);
    QCOMPARE(complete.first().first().toInt(), 3);
    const Station::Totals t = station.totals();
    QCOMPARE(t.good, 3);
    QCOMPARE(t.failed, 1); // the failed unit stays on its cable, silent, and nothing follows it
    QCOMPARE(station.cable(0).good, 3);
    QCOMPARE(finished.first().first().toInt(), ExitCode::DeviceFailed);
}

void TestStationCore::labelsLotAndOperatorInTheRecord()
{
    Sim sim(2, {});
    QTemporaryDir dir;
    Station::Options o = options(sim.devices());
    o.cables[0].label = QStringLiteral("Bay 1");
    o.cables[1].label = QStringLiteral("Bay 2");
    o.lot = QStringLiteral("L-2026-12");
    o.operatorName = QStringLiteral("Ann Ö");
    o.maxUnits = 2;
    Station station(o, work());
    QString error;
    QVERIFY(station.openRecord(dir.filePath("record.jsonl"), &error));
    QSignalSpy finished(&station, &Station::finished);
    station.start();
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toInt(), 0);
    const QList<QJsonObject> record = recordLines(dir.filePath("record.jsonl"));
    QCOMPARE(record.size(), 2);
    QStringList labels;
    for (const QJsonObject& line : record) {
        labels << line.value("label").toString();
        QCOMPARE(line.value("lot").toString(), o.lot);
        QCOMPARE(line.value("operator").toString(), o.operatorName);
        QCOMPARE(line.value("unit").toInt(), 1);
        QCOMPARE(line.value("port").toString(), o.cables[labels.last() == "Bay 1" ? 0 : 1].port);
    }
    labels.sort();
    QCOMPARE(labels, QStringList({ "Bay 1", "Bay 2" }));
}

// A cable named by a link follows it at every open: after the adapter comes back under
// another device, the next unit's events name the device really opened.
void TestStationCore::eventsNameTheDeviceOpened()
{
    QTemporaryDir dir;
    PtyUnit first;
    PtyUnit second;
    second.onCable = false;
    const QString link = dir.filePath("bay1");
    QVERIFY(QFile::link(first.path(), link));
    Station::Options o;
    o.cables << Station::Cable { QStringLiteral("Bay 1"), link, link };
    o.pollMs = 100;
    Station station(o, work());
    QStringList presentOn;
    connect(&station, &Station::cableChanged, this, [&](int cable, Station::Event event) {
        if (event == Station::Event::UnitPresent)
            presentOn << station.cable(cable).device;
    });
    QSignalSpy ends(&station, &Station::unitEnded);
    station.start();
    QVERIFY(ends.wait(20000));
    // The adapter is pulled out and comes back as another device, with a new unit.
    first.onCable = false;
    QTRY_COMPARE_WITH_TIMEOUT(station.cable(0).state, Station::State::Waiting, 10000);
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(second.path(), link));
    second.replace();
    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 2, 20000);
    QCOMPARE(presentOn, QStringList({ first.path(), second.path() }));
    QCOMPARE(ends.last().first().value<Station::UnitEnd>().result.device, second.path());
    QCOMPARE(station.cable(0).device, second.path());
    station.stop();
    QTRY_VERIFY_WITH_TIMEOUT(station.isFinished(), 10000);
}

QTEST_GUILESS_MAIN(TestStationCore)
#include "tst_stationcore.moc"
