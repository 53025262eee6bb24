#include "PtyUnit.h"
#include "config/ConfigFile.h"
#include "device/DeviceModel.h"
#include "editor/SerialStringRules.h"
#include "station/PortBinding.h"
#include "station/Station.h"
#include "station/TableWorkSource.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

PortMap systemWith(const QString& folder, const QStringList& devices)
{
    QList<PortMap::SystemPort> ports;
    for (const QString& d : devices)
        ports.append({ d, QString() });
    return PortMap::build(folder, ports, PortMap::System::Linux);
}

} // namespace

// A cable's unit is there while it answers; a port that goes away says nothing about it.
class TestCablePresence : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
        QVERIFY(QDir().mkpath(folder()));
        QFile::remove(QDir(folder()).filePath("COM1"));
    }

    // COMn is what it first was: its link, or the system port numbered n then; never
    // another device when that one goes.
    void bindingNeverFallsBack_data()
    {
        QTest::addColumn<bool>("linkBefore");
        QTest::addColumn<QStringList>("systemBefore");
        QTest::addColumn<bool>("linkAfter");
        QTest::addColumn<QStringList>("systemAfter");
        QTest::addColumn<QString>("before"); // "link": the link's path
        QTest::addColumn<QString>("after");
        const QStringList both { "/dev/ttyS0", "/dev/ttyUSB0" };
        QTest::newRow("the link goes: missing, not the system's port") << true << both << false << both << "link"
                                                                       << "";
        QTest::newRow("the link comes back") << true << both << true << both << "link"
                                             << "link";
        QTest::newRow("a system port keeps its device when the first goes")
            << false << both << false << QStringList { "/dev/ttyUSB0" } << "/dev/ttyS0"
            << "/dev/ttyS0";
        QTest::newRow("a link that appears later claims the number") << false << both << true << both << "/dev/ttyS0"
                                                                     << "link";
        QTest::newRow("nothing numbered at first, then a port") << false << QStringList {} << false << both << ""
                                                                << "/dev/ttyS0";
    }
    void bindingNeverFallsBack()
    {
        QFETCH(bool, linkBefore);
        QFETCH(QStringList, systemBefore);
        QFETCH(bool, linkAfter);
        QFETCH(QStringList, systemAfter);
        QFETCH(QString, before);
        QFETCH(QString, after);
        const QString link = QDir(folder()).filePath("COM1");
        const auto place = [&](bool on) {
            QFile::remove(link);
            if (on)
                QVERIFY(QFile::link("/dev/null", link));
        };
        const auto expected = [&](const QString& e) { return e == QLatin1String("link") ? link : e; };
        PortBinding binding(QStringLiteral("COM1"), QString());
        place(linkBefore);
        QCOMPARE(binding.locate(folder(), [&] { return systemWith(folder(), systemBefore); }), expected(before));
        place(linkAfter);
        QCOMPARE(binding.locate(folder(), [&] { return systemWith(folder(), systemAfter); }), expected(after));
        // A device path is itself, always.
        PortBinding device(QStringLiteral("/dev/ttyUSB3"), QStringLiteral("/dev/ttyUSB3"));
        QCOMPARE(
            device.locate(folder(), [&] { return systemWith(folder(), systemAfter); }), QStringLiteral("/dev/ttyUSB3"));
    }

    // A programmed unit whose port vanishes for a while is still the same unit: the cable
    // stays done with the reason shown, and once the port is back nothing is programmed
    // until the unit has gone silent.
    void portThatVanishesKeepsTheUnit_data()
    {
        QTest::addColumn<bool>("dangling"); // the link stays, but leads nowhere
        QTest::newRow("the link removed") << false;
        QTest::newRow("the link leads to a device that is gone") << true;
    }
    void portThatVanishesKeepsTheUnit()
    {
        QFETCH(bool, dangling);
        PtyUnit unit;
        const QString link = QDir(folder()).filePath("COM1");
        QVERIFY(QFile::link(unit.path(), link));
        Station::Options o;
        o.cables << Station::Cable { QStringLiteral("Bay 1"), QStringLiteral("COM1"), QString() };
        o.pollMs = 50;
        o.answerMs = 100;
        o.timeoutMs = 300;
        Station station(o, work());
        QSignalSpy ends(&station, &Station::unitEnded);
        station.start();
        QVERIFY(ends.wait(20000));
        QCOMPARE(station.cable(0).state, Station::State::Done);

        QVERIFY(QFile::remove(link));
        if (dangling)
            QVERIFY(QFile::link(m_dir.filePath("no-such-device"), link));
        QTRY_VERIFY_WITH_TIMEOUT(station.cable(0).text.contains(QLatin1String("port missing")), 5000);
        QCOMPARE(station.cable(0).state, Station::State::Done);
        QVERIFY2(station.cable(0).text.startsWith(QLatin1String("ok; ")), qPrintable(station.cable(0).text));

        QFile::remove(link);
        QVERIFY(QFile::link(unit.path(), link));
        // The unit answers again: the words are the state's alone, and it is not programmed.
        QTRY_COMPARE_WITH_TIMEOUT(station.cable(0).text, QStringLiteral("ok"), 5000);
        QCOMPARE(station.cable(0).state, Station::State::Done);
        QCOMPARE(ends.size(), 1);

        // Silence on the open port: now it has gone, and the next unit is programmed.
        unit.onCable = false;
        QTRY_COMPARE_WITH_TIMEOUT(station.cable(0).state, Station::State::Waiting, 5000);
        QCOMPARE(ends.size(), 1);
        unit.model = DeviceModel {};
        unit.onCable = true;
        QVERIFY(ends.wait(20000));
        QCOMPARE(station.totals().good, 2);
        station.stop();
        QTRY_VERIFY_WITH_TIMEOUT(station.isFinished(), 10000);
    }

    // With a table, the station ends as soon as every row is done good and no unit is under
    // way: the unit left on its cable does not keep it waiting.
    void finishedTableEndsTheStation()
    {
        PtyUnit first;
        PtyUnit second;
        Station::Options o;
        o.cables << Station::Cable { QString(), first.path(), first.path() }
                 << Station::Cable { QString(), second.path(), second.path() };
        o.pollMs = 50;
        o.answerMs = 100;
        o.timeoutMs = 3000;
        DeviceConfig c;
        ResetStoredStrings(c);
        SerialStringRules::typeText(c.string(1), QStringLiteral("{camera}"));
        const FillTable t = *FillTable::parse("camera\nCAM 1\nCAM 2\n", false).table;
        TableWorkSource rows(QStringLiteral("cams.ovl"), c, t);
        Station station(o, UnitWork::fromConfig(QStringLiteral("cams.ovl"), c));
        station.setWorkSource(&rows);
        QSignalSpy done(&station, &Station::workDone);
        QSignalSpy ends(&station, &Station::unitEnded);
        QSignalSpy finished(&station, &Station::finished);
        station.start();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().first().toInt(), 0);
        QCOMPARE(ends.size(), 2);
        // Said once, after both units ended, never while one was under way.
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().first().toString(), QStringLiteral("table done: 2 rows, 2 good"));
    }

private:
    QString folder() const { return m_dir.filePath("tq480vnx/ports"); }
    static UnitWork work()
    {
        DeviceConfig c;
        ResetStoredStrings(c);
        SerialStringRules::typeText(c.string(1), QStringLiteral("BAY"));
        return UnitWork::fromConfig(QStringLiteral("bay.ovl"), c);
    }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestCablePresence)
#include "tst_cablepresence.moc"
