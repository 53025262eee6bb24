/*
 * Tests TableWorkSource handing out table rows as unit work. A given row goes to one unit, returns
 * to the free rows when that unit fails or is interrupted, and counts as done once its unit ends
 * good. The fixture builds a table of CAM n / SITE n rows and fills each one with
 * TableFill::fillAll, so every row has its own configuration. Other tests start a source with rows
 * done before, and read an earlier run's record with doneInRecord, including a missing file and a
 * named pipe.
 */
#include "editor/SerialStringRules.h"
#include "station/TableWorkSource.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

// rows[i] holds the fill of table row i+1, as f.rows[0] is used for row 1 below.
struct Fixture {
    FillTable table;
    QList<TableFill::Filled> rows;
};

Fixture fixture(int rowCount)
{
    // For rowCount 2 this builds "camera,site\nCAM 1,SITE 1\nCAM 2,SITE 2\n".
    QByteArray csv = "camera,site\n";
    for (int r = 1; r <= rowCount; ++r)
        csv += "CAM " + QByteArray::number(r) + ",SITE " + QByteArray::number(r) + "\n";
    Fixture f { *FillTable::parse(csv, false, QStringLiteral("cams.csv")).table, {} };
    DeviceConfig config;
    ResetStoredStrings(config);
    SerialStringRules::typeText(config.string(1), QStringLiteral("{camera} {site}"));
    // Only string 1 uses placeholders here, so camera and site are the columns it fills.
    f.rows = TableFill::fillAll(config, f.table).rows;
    return f;
}

int rowOf(const std::optional<UnitWork>& work)
{
    return work ? work->recordFields.value("row").toInt() : 0;
}

// These lines carry no run id.
QByteArray recordLine(const QString& file, int row, const QString& result, const QString& camera, const QString& site)
{
    QJsonObject line { { "v", 1 }, { "file", file }, { "result", result }, { "row", row },
        { "values", QJsonObject { { "camera", camera }, { "site", site } } } };
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

// A station's rows from a table: each given out once to a good unit, a failed unit's row
// given again, and an earlier run's record read back.
class TestTableWorkSource : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsGivenOnceEach()
    {
        const Fixture f = fixture(4);
        TableWorkSource source(QStringLiteral("cams.ovl"), f.table, f.rows);
        using End = StationWorkSource::End;
        // Stations 0 and 1 get rows 1 and 2 in table order.
        const auto a = source.next(0);
        const auto b = source.next(1);
        QCOMPARE(rowOf(a), 1);
        QCOMPARE(rowOf(b), 2);
        QCOMPARE(a->caption, QStringLiteral("row 1: CAM 1"));
        QCOMPARE(a->recordFields.value("values").toObject().value("site").toString(), QStringLiteral("SITE 1"));
        // The unit of row 2 fails: the next unit that starts gets row 2 again.
        source.ended(1, *b, End::Failed);
        const auto c = source.next(2);
        // The failed row 2 goes to station 2 before row 3 is given to anyone.
        QCOMPARE(rowOf(c), 2);
        source.ended(0, *a, End::Good);
        const auto d = source.next(0);
        QCOMPARE(rowOf(d), 3);
        // An interrupted unit's row, too, goes back; a row told twice counts once.
        source.ended(0, *d, End::Interrupted);
        // After Interrupted, a second end reported for the same unit does not mark row 3 done:
        // left() below still lists 3.
        source.ended(0, *d, End::Good);
        source.ended(2, *c, End::Good);
        QCOMPARE(source.left(), (QList<int> { 3, 4 }));
        const auto e = source.next(1);
        const auto g = source.next(2);
        QCOMPARE(rowOf(e), 3);
        QCOMPARE(rowOf(g), 4);
        QVERIFY(!source.next(0)); // every row is given out
        // Rows 1 and 2 are good and rows 3 and 4 are out with units, so the table is not yet done.
        QCOMPARE(source.doneText(), QStringLiteral("table done: 4 rows, 2 good, 2 under way"));
        source.ended(1, *e, End::Good);
        source.ended(2, *g, End::Good);
        QCOMPARE(source.doneText(), QStringLiteral("table done: 4 rows, 4 good"));
        QVERIFY(source.left().isEmpty());
        // The work is the row's configuration.
        QCOMPARE(a->plan.size(), UnitWork::fromConfig(QStringLiteral("cams.ovl"), f.rows[0].config).plan.size());
        QCOMPARE(a->sha256, UnitWork::fromConfig(QStringLiteral("cams.ovl"), f.rows[0].config).sha256);
        // Different rows fill different strings, so their hashes differ.
        QVERIFY(a->sha256 != b->sha256);
    }

    void restartGoesOnAfterTheRowsDone()
    {
        const Fixture f = fixture(5);
        // With rows 1, 2 and 4 done before, only rows 3 and 5 remain, given in that order.
        TableWorkSource source(QStringLiteral("cams.ovl"), f.table, f.rows, { 1, 2, 4 });
        QCOMPARE(source.goodBefore(), 3);
        QCOMPARE(rowOf(source.next(0)), 3);
        QCOMPARE(rowOf(source.next(0)), 5);
        QVERIFY(!source.next(0));
    }

    void doneInRecord_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QList<int>>("done");
        const QString f = QStringLiteral("cams.ovl");
        QTest::newRow("rows done good") << recordLine(f, 1, "ok", "CAM 1", "SITE 1")
                + recordLine(f, 3, "ok", "CAM 3", "SITE 3")
                                        << QList<int> { 1, 3 };
        QTest::newRow("a failed unit") << recordLine(f, 2, "no-answer", "CAM 2", "SITE 2") << QList<int> {};
        // A later good line for the same row makes it done, despite the failure before.
        QTest::newRow("failed, then good")
            << recordLine(f, 2, "no-answer", "CAM 2", "SITE 2") + recordLine(f, 2, "ok", "CAM 2", "SITE 2")
            << QList<int> { 2 };
        QTest::newRow("another configuration") << recordLine("other.ovl", 1, "ok", "CAM 1", "SITE 1") << QList<int> {};
        // Row 1 is not counted because its values do not match the table's CAM 1 SITE 1, even
        // though the row number fits.
        QTest::newRow("another table's values") << recordLine(f, 1, "ok", "CAM 9", "SITE 1") << QList<int> {};
        // Row 9 lies past the four-row table, so it is ignored.
        QTest::newRow("a row past the table") << recordLine(f, 9, "ok", "CAM 9", "SITE 9") << QList<int> {};
        // A line without a row or values marks nothing done.
        QTest::newRow("a line without a row")
            << QByteArray("{\"v\":1,\"file\":\"cams.ovl\",\"result\":\"ok\"}\n") << QList<int> {};
        // left(40) cuts the second line inside its JSON and drops its newline, so only row 1
        // counts.
        QTest::newRow("a torn last line")
            << recordLine(f, 1, "ok", "CAM 1", "SITE 1") + recordLine(f, 2, "ok", "CAM 2", "SITE 2").left(40)
            << QList<int> { 1 };
    }
    void doneInRecord()
    {
        QFETCH(QByteArray, record);
        QFETCH(QList<int>, done);
        const Fixture f = fixture(4);
        // Each data row gets its own directory, removed when the test returns.
        QTemporaryDir dir;
        const QString path = dir.filePath("record.jsonl");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(record);
        file.close();
        QString error;
        const auto got = TableWorkSource::doneInRecord(path, QStringLiteral("cams.ovl"), f.table, &error);
        QVERIFY2(got, qPrintable(error));
        QList<int> rows = got->values();
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, done);
    }

    void recordThatCannotBeRead()
    {
        const Fixture f = fixture(2);
        QTemporaryDir dir;
        QString error;
        // None yet: nothing done.
        auto got
            = TableWorkSource::doneInRecord(dir.filePath("new.jsonl"), QStringLiteral("cams.ovl"), f.table, &error);
        // A record that does not exist yet reads as nothing done, not as an error.
        QVERIFY(got && got->isEmpty());
        const QString fifo = dir.filePath("pipe.jsonl");
        // mkfifo makes a named pipe at the record's path.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        got = TableWorkSource::doneInRecord(fifo, QStringLiteral("cams.ovl"), f.table, &error);
        // doneInRecord refuses the pipe, returning no value and an error that names it.
        QVERIFY(!got);
        QVERIFY2(error.contains(QLatin1String("this is a pipe, not a production record")), qPrintable(error));
    }
};

QTEST_APPLESS_MAIN(TestTableWorkSource)
#include "tst_tableworksource.moc"
