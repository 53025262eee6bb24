/*
 * Exercises SerialWorkSource, which gives each started unit the lowest free serial number as a
 * zero padded value in its work's record fields and takes that value back unless the unit ends
 * good. Lines of an earlier JSON Lines record are read with inRecord and passed to setDone before
 * next is called, so values already used are skipped. hold and settle cover a value whose unit's
 * end is unknown, and fitProblem and doneText report a value too long for its stored string.
 */
#include "editor/SerialStringRules.h"
#include "station/SerialWorkSource.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {

// String 1 holds {serial} after some text: long enough that a value of many digits
// overflows the string.
DeviceConfig config(int before = 4)
{
    DeviceConfig c;
    // Reset first so that the only text is string 1's; before sets how many S characters precede
    // the field, 190 in the overflow test.
    ResetStoredStrings(c);
    SerialStringRules::typeText(c.string(1), QString(before, u'S') + QStringLiteral("{serial}"));
    return c;
}

SerialWorkSource source(qint64 start = 1000, int width = 6, const DeviceConfig& c = config())
{
    // Field serial, counting from start, padded to width digits: 1000 at width 6 is 001000.
    return SerialWorkSource(QStringLiteral("sn.ovl"), c, { QStringLiteral("serial"), start, width });
}

QString valueOf(const std::optional<UnitWork>& work)
{
    // Empty when no work was given, so a refused unit shows as an empty string in the lists
    // compared.
    return work ? work->recordFields.value("values").toObject().value("serial").toString() : QString();
}

QJsonObject startLine(const QString& value)
{
    // A record line of a unit that started, in the form hold and settle take.
    return QJsonObject { { "kind", "start" }, { "file", "sn.ovl" }, { "values", QJsonObject { { "serial", value } } } };
}

QByteArray line(const QJsonObject& o)
{
    // Compact JSON, one object per line, ending in a newline.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray endLine(const QString& value, const QString& result = "ok", const QString& file = "sn.ovl")
{
    // An end line whose result is ok unless given; the tests vary the result, the file and the
    // value.
    return line({ { "v", 1 }, { "run", "r1" }, { "file", file }, { "result", result }, { "seq", 1 },
        { "values", QJsonObject { { "serial", value } } } });
}

} // namespace

// Serial numbers handed out by one station: in order, one per good unit, none twice.
class TestSerialWorkSource : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A failed or interrupted unit's value goes back and the lowest free one is given next.
    void lowestFreeValueFirst()
    {
        SerialWorkSource s = source();
        // Three slots take three units at once, each getting the next number in order.
        const auto a = s.next(0);
        const auto b = s.next(1);
        const auto c = s.next(2);
        QCOMPARE(QStringList({ valueOf(a), valueOf(b), valueOf(c) }), QStringList({ "001000", "001001", "001002" }));
        QCOMPARE(a->caption, QStringLiteral("serial 001000"));
        // Failed and Interrupted both give their values back, while Good keeps 001002 taken.
        s.ended(1, *b, StationWorkSource::End::Failed);
        s.ended(0, *a, StationWorkSource::End::Interrupted);
        s.ended(2, *c, StationWorkSource::End::Good);
        // The same unit told twice changes nothing.
        s.ended(2, *c, StationWorkSource::End::Failed);
        // The second end told for slot 2 leaves its value taken, so after the freed 001000 and
        // 001001 the next is 001003.
        QStringList next;
        for (int i = 0; i < 3; ++i)
            next << valueOf(s.next(i));
        QCOMPARE(next, QStringList({ "001000", "001001", "001003" }));
        QCOMPARE(s.good(), 1);
        QVERIFY(s.mayGiveMore());
    }

    void restartFromTheRecord_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QStringList>("next");
        const QByteArray three = endLine("001000") + endLine("001001") + endLine("001002");
        // No record file is written: inRecord must still succeed, with nothing taken.
        QTest::newRow("none") << QByteArray() << QStringList { "001000", "001001", "001002" };
        QTest::newRow("three done") << three << QStringList { "001003", "001004", "001005" };
        // Only the values in the record are taken, so 001001 below the highest is given out first.
        QTest::newRow("a gap below the highest")
            << endLine("001000") + endLine("001002") << QStringList { "001001", "001003", "001004" };
        QTest::newRow("failed units are no use") << endLine("001000", "no-answer") + endLine("001001", "interrupted")
                                                 << QStringList { "001000", "001001", "001002" };
        // A serial belongs to one unit, whatever else it got.
        QTest::newRow("another configuration")
            << endLine("001000", "ok", "other.ovl") << QStringList { "001001", "001002", "001003" };
        // The number read is 1001 whatever its padding, so 001001 is the value skipped.
        QTest::newRow("another width, the same number")
            << endLine("1001") << QStringList { "001000", "001002", "001003" };
        QTest::newRow("below the start") << endLine("000999") << QStringList { "001000", "001001", "001002" };
        // A line with a kind and a value that is not all digits are both passed over, so nothing
        // is taken.
        QTest::newRow("lines of a kind, not digits")
            << line({ { "kind", "start" }, { "result", "ok" }, { "values", QJsonObject { { "serial", "001000" } } } })
                + endLine("A1000")
            << QStringList { "001000", "001001", "001002" };
        // Without its final newline the third line counts as torn and is dropped, so only 001000
        // and 001001 are taken.
        QTest::newRow("a torn last line") << three.chopped(1) << QStringList { "001002", "001003", "001004" };
    }
    void restartFromTheRecord()
    {
        QFETCH(QByteArray, record);
        QFETCH(QStringList, next);
        QTemporaryDir dir;
        const QString path = dir.filePath("record.jsonl");
        if (!record.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(record) == record.size());
        }
        QString error;
        const auto done = SerialWorkSource::inRecord(path, QStringLiteral("serial"), &error);
        QVERIFY2(done, qPrintable(error));
        SerialWorkSource s = source();
        s.setDone(*done);
        // The widest value three good units reach, told before any starts.
        QCOMPARE(s.numberAhead(3), next.last().toLongLong());
        QStringList got;
        for (int i = 0; i < next.size(); ++i)
            got << valueOf(s.next(i));
        QCOMPARE(got, next);
    }

    void inDoubt_data()
    {
        QTest::addColumn<int>("settled"); // -1: not settled; else End
        QTest::addColumn<QStringList>("next");
        QTest::newRow("held") << -1 << QStringList { "001000", "001002", "001003" };
        QTest::newRow("settled done") << int(StationWorkSource::End::Good)
                                      << QStringList { "001000", "001002", "001003" };
        QTest::newRow("settled redo") << int(StationWorkSource::End::Interrupted)
                                      << QStringList { "001000", "001001", "001002" };
    }
    // A value given out by an earlier run whose end is unknown is never given out by itself.
    void inDoubt()
    {
        QFETCH(int, settled);
        QFETCH(QStringList, next);
        SerialWorkSource s = source();
        // Holding a start line marks its number taken with no unit under way.
        s.hold(startLine("001001"));
        QCOMPARE(s.held(), QList<qint64> { 1001 });
        if (settled >= 0)
            s.settle(startLine("001001"), StationWorkSource::End(settled));
        QStringList got;
        for (int i = 0; i < next.size(); ++i)
            got << valueOf(s.next(i));
        QCOMPARE(got, next);
        QCOMPARE(s.good(), settled == int(StationWorkSource::End::Good) ? 1 : 0);
    }

    // A value that does not fit its string is refused when its unit would start, named.
    void valueThatDoesNotFit()
    {
        SerialWorkSource s = source(99, 2, config(190));
        // With 190 characters before the field, 99 still fits while a 12 digit value does not.
        QVERIFY(s.fitProblem(99).isEmpty());
        QVERIFY(!s.fitProblem(999999999999LL).isEmpty());
        SerialWorkSource wide = source(999999999999LL, 12, config(190));
        // The first unit is refused outright: next gives nothing, doneText names the value and the
        // source offers no more.
        QVERIFY(!wide.next(0));
        QVERIFY2(wide.doneText().startsWith("serial 999999999999 does not fit: "), qPrintable(wide.doneText()));
        QVERIFY(!wide.mayGiveMore());
    }
};

QTEST_MAIN(TestSerialWorkSource)
#include "tst_serialworksource.moc"
