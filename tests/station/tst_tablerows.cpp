/*
 * Tests that a table-driven station recognises rows done in an earlier run by the values in the
 * columns its strings use, not by where the row stands. A helper writes a record to a temporary
 * file and reads it back through TableWorkSource::inRecord, using a RowIndex keyed by
 * TableFill::keyColumns, so each data row can check which current rows count as done and how many
 * record lines match no row. Further tests check that TableFill::check refuses rows with equal key
 * values and that its per-row lengths agree with filling each row. The last test checks that a
 * held row from an earlier run blocks its row until it is settled.
 */
#include "device/UploadPlan.h"
#include "editor/SerialStringRules.h"
#include "station/TableWorkSource.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// String 1 holds {camera} and {site}; a table may have other columns that no field uses.
DeviceConfig config()
{
    DeviceConfig c;
    // Only strings 1 and 3 get placeholders, and between them they use camera and site, so those
    // become the key columns (checkAgreesWithFillingEveryRow expects columns 0 and 1).
    ResetStoredStrings(c);
    SerialStringRules::typeText(c.string(1), QStringLiteral("{camera} {site}"));
    SerialStringRules::typeText(c.string(3), QStringLiteral("AT {site}"));
    return c;
}

FillTable table(const QByteArray& csv)
{
    // A table that fails to parse stops the whole test run through qFatal, so every CSV in the
    // data rows below must parse.
    const FillTable::Result r = FillTable::parse(csv, false, QStringLiteral("cams.csv"));
    if (!r.table)
        qFatal("%s", qPrintable(r.error));
    return *r.table;
}

QByteArray line(const QJsonObject& o)
{
    // Compact JSON plus a newline gives one record line per object.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// A good unit's end line as the station writes it, with the row as it stood then.
QByteArray doneLine(int row, const QString& camera, const QString& site, const QString& file = "cams.ovl")
{
    // The stored row number is where the row stood when written; the data rows below show that
    // matching goes by the values instead.
    return line({ { "v", 1 }, { "run", "r1" }, { "file", file }, { "result", "ok" }, { "row", row },
        { "values", QJsonObject { { "camera", camera }, { "site", site } } } });
}

std::optional<TableWorkSource::InRecord> readRecord(const QByteArray& record, const FillTable& t, QString* error)
{
    // The static directory lives for the whole run, so every call writes the same record.jsonl,
    // and Truncate drops what the previous data row left there.
    static QTemporaryDir dir;
    const QString path = dir.filePath("record.jsonl");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(record) != record.size())
        return std::nullopt;
    f.close();
    // The index is built from the current table and the key columns of config(), so a record line
    // matches a row by camera and site.
    const RowIndex index(t, TableFill::keyColumns(config(), t));
    return TableWorkSource::inRecord(path, QStringLiteral("cams.ovl"), index, error);
}

int rowOf(const std::optional<UnitWork>& work)
{
    // Rows are numbered from 1, so 0 stands for no work given.
    return work ? work->recordFields.value("row").toInt() : 0;
}

// Two good units: row 1 as CAM 1 NORTH and row 2 as CAM 2 SOUTH.
const QByteArray Record = doneLine(1, "CAM 1", "NORTH") + doneLine(2, "CAM 2", "SOUTH");

} // namespace

// A row is known by the values of the columns its fields use, wherever it stands.
class TestTableRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsKnownByTheirKey_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QList<int>>("done");
        QTest::addColumn<int>("notInTable");
        const QByteArray rows = "CAM 1,NORTH\nCAM 2,SOUTH\nCAM 3,EAST\n";
        QTest::newRow("as it was") << "camera,site\n" + rows << Record << QList<int> { 1, 2 } << 0;
        // Inserting CAM 0 first moves CAM 1 and CAM 2 to rows 2 and 3; the record's row numbers 1
        // and 2 are not used to match.
        QTest::newRow("a row inserted above")
            << QByteArray("camera,site\nCAM 0,WEST\n" + rows) << Record << QList<int> { 2, 3 } << 0;
        // Reversed, CAM 2 stays at row 2 and CAM 1 goes to row 3, so the done rows are 2 and 3.
        QTest::newRow("sorted the other way")
            << QByteArray("camera,site\nCAM 3,EAST\nCAM 2,SOUTH\nCAM 1,NORTH\n") << Record << QList<int> { 2, 3 } << 0;
        // No string uses note, so it is not part of the key, and the rows still match by camera
        // and site.
        QTest::newRow("a column no field uses added")
            << QByteArray("note,camera,site\nx,CAM 1,NORTH\ny,CAM 2,SOUTH\nz,CAM 3,EAST\n") << Record
            << QList<int> { 1, 2 } << 0;
        // CAM 2 now has site WEST, so the record's CAM 2 SOUTH matches no row: only row 1 is done,
        // and one line is not in the table.
        QTest::newRow("a used value changed")
            << QByteArray("camera,site\nCAM 1,NORTH\nCAM 2,WEST\nCAM 3,EAST\n") << Record << QList<int> { 1 } << 1;
        // Only CAM 3 is left. The record has CAM 1 NORTH once and CAM 2 SOUTH twice (rows 2 and
        // 7), yet notInTable is 2, so lines with the same values count once.
        QTest::newRow("rows removed, one done twice")
            << QByteArray("camera,site\nCAM 3,EAST\n") << Record + doneLine(7, "CAM 2", "SOUTH") << QList<int> {} << 2;
        // A line for another configuration file is neither done nor counted as not in the table.
        QTest::newRow("another configuration's rows")
            << "camera,site\n" + rows << doneLine(1, "CAM 9", "NORTH", "other.ovl") << QList<int> {} << 0;
        // Lines of other kinds (a unit given its row, a removal) are no unit's end, and the
        // run id does not matter.
        QTest::newRow("a line of another kind")
            << "camera,site\n" + rows
            << line({ { "v", 1 }, { "kind", "given" }, { "file", "cams.ovl" }, { "result", "ok" },
                   { "values", QJsonObject { { "camera", "CAM 3" }, { "site", "EAST" } } } })
            << QList<int> {} << 0;
        // A failed unit's line marks nothing done and is not counted as missing from the table.
        QTest::newRow("a failed unit") << "camera,site\n" + rows
                                       << line({ { "v", 1 }, { "file", "cams.ovl" }, { "result", "no-answer" },
                                              { "row", 3 },
                                              { "values", QJsonObject { { "camera", "CAM 3" }, { "site", "EAST" } } } })
                                       << QList<int> {} << 0;
        // Whole but without its end of line: the power went before the write was done.
        QTest::newRow("a torn last line")
            << "camera,site\n" + rows << Record + doneLine(3, "CAM 3", "EAST").chopped(1) << QList<int> { 1, 2 } << 0;
        // A line that is not JSON is skipped, and the lines after it are still read.
        QTest::newRow("not JSON") << "camera,site\n" + rows << QByteArray("ok \"ok\"\n") + Record << QList<int> { 1, 2 }
                                  << 0;
    }
    void rowsKnownByTheirKey()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QByteArray, record);
        QFETCH(QList<int>, done);
        QFETCH(int, notInTable);
        const FillTable t = table(csv);
        QString error;
        const auto got = readRecord(record, t, &error);
        QVERIFY2(got, qPrintable(error));
        // The done rows are compared as a sorted list, so the order they come out in does not
        // matter.
        QList<int> rows = got->done.values();
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, done);
        QCOMPARE(got->notInTable, notInTable);
    }

    void notInTableWords()
    {
        // The count picks the plural or singular wording.
        QCOMPARE(TableWorkSource::notInTableText(3), QStringLiteral("3 rows done before are not in this table"));
        QCOMPARE(TableWorkSource::notInTableText(1), QStringLiteral("1 row done before is not in this table"));
    }

    void rowsWithTheSameKeyRefused_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("problem"); // empty: the table is fine
        // Rows 1 and 3 differ only in note, which is not a key column. Each line number is the row
        // plus one for the header.
        QTest::newRow("equal in the used columns")
            << QByteArray("camera,site,note\nCAM 1,NORTH,a\nCAM 2,NORTH,b\nCAM 1,NORTH,c\n")
            << "row 1 (line 2) and row 3 (line 4) have the same values in the columns \"camera\", \"site\"";
        // The same camera with different sites gives different keys, so the table is fine.
        QTest::newRow("differ in a used column") << QByteArray("camera,site\nCAM 1,NORTH\nCAM 1,SOUTH\n") << QString();
        // Quotes do not change a value: "CAM 1",NORTH and CAM 1,"NORTH" have the same key.
        QTest::newRow("quoted the same") << QByteArray("camera,site\n\"CAM 1\",NORTH\nCAM 1,\"NORTH\"\n")
                                         << "row 1 (line 2) and row 2 (line 3) have the same values";
    }
    void rowsWithTheSameKeyRefused()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QString, problem);
        const TableFill::Summary s = TableFill::check(config(), table(csv));
        if (problem.isEmpty()) {
            QVERIFY(s.ok());
            return;
        }
        QCOMPARE(s.problemCount, 1);
        // Only the start of the problem text is compared, so the expected strings may stop before
        // the full text.
        QVERIFY2(s.problems.first().text.startsWith(problem), qPrintable(s.problems.first().text));
    }

    // The check keeps a few bytes per row, yet tells what filling every row tells.
    void checkAgreesWithFillingEveryRow()
    {
        // The third row has the longest site, so its filled strings are the longest.
        const FillTable t = table("camera,site\nC1,NORTH GATE\nCAMERA 2,S\nC,A MUCH LONGER SITE NAME\n");
        const TableFill::Summary s = TableFill::check(config(), t);
        QVERIFY(s.ok());
        QCOMPARE(s.rows.size(), 3);
        int longest = 0;
        for (int row = 1; row <= 3; ++row) {
            // Each row is filled in full here, to compare against what the check kept for that
            // row.
            const TableFill::Filled f = TableFill::fill(config(), t, row);
            QCOMPARE(s.rows[row - 1].longestString, f.longestString);
            QCOMPARE(s.rows[row - 1].longestBytes, f.longestBytes);
            // A filled row's unit size is the upload plan's progress maximum for that row's
            // configuration.
            QCOMPARE(f.unitBytes, UploadPlan::progressMax(f.config));
            longest = std::max(longest, f.unitBytes);
        }
        // "bytes per unit" with a table: the longest unit's.
        QCOMPARE(s.unitBytes, longest);
        QCOMPARE(s.longestUnitRow, 3);
        QCOMPARE(s.keyColumns, (QList<int> { 0, 1 }));
    }

    // A row given out by an earlier run whose end is unknown is neither free nor done until
    // it is settled; the table is done only when every row is done good.
    void heldRows_data()
    {
        QTest::addColumn<bool>("good");
        QTest::newRow("settled done") << true;
        QTest::newRow("settled to do again") << false;
    }
    void heldRows()
    {
        QFETCH(bool, good);
        using End = StationWorkSource::End;
        const FillTable t = table("camera,site\nCAM 1,N\nCAM 2,S\nCAM 3,E\n");
        // Row 1 is done before this run, so only rows 2 and 3 can be given.
        TableWorkSource source(QStringLiteral("cams.ovl"), config(), t, { 1 });
        const QJsonObject row2 { { "row", 2 }, { "values", QJsonObject { { "camera", "CAM 2" }, { "site", "S" } } } };
        // Row 2 is held by its row number and values, as given out earlier with an unknown end.
        source.hold(row2);
        QVERIFY(source.mayGiveMore());
        const auto three = source.next(0);
        QCOMPARE(rowOf(three), 3);
        QCOMPARE(three->caption, QStringLiteral("row 3: CAM 3"));
        // With row 1 done, row 2 held and row 3 given, a second station gets nothing.
        QVERIFY(!source.next(1)); // row 2 is held
        source.ended(0, *three, End::Good);
        QVERIFY(!source.allDone());
        // Not all done, but the source may still give work, because the held row can come back.
        QVERIFY(source.mayGiveMore());
        source.settle(row2, good ? End::Good : End::Failed);
        if (good) {
            QVERIFY(source.allDone());
            QVERIFY(!source.mayGiveMore());
            // The done text counts row 1 as done before this run.
            QCOMPARE(source.doneText(), QStringLiteral("table done: 3 rows, 3 good (1 before this run)"));
            QVERIFY(!source.next(0));
            return;
        }
        // Settled as failed, row 2 is free again and goes to the next station that asks.
        const auto again = source.next(1);
        QCOMPARE(rowOf(again), 2);
        // The unit gets its row filled in: "CAM 2 S".
        const UnitWork expected
            = UnitWork::fromConfig(QStringLiteral("cams.ovl"), TableFill::fill(config(), t, 2).config);
        // The unit's hash and size match a unit built from row 2's filled configuration.
        QCOMPARE(again->sha256, expected.sha256);
        QCOMPARE(again->bytesPerUnit, expected.bytesPerUnit);
        source.ended(1, *again, End::Good);
        QVERIFY(source.allDone());
    }
};

// The tests run without creating a QCoreApplication.
QTEST_APPLESS_MAIN(TestTableRows)
#include "tst_tablerows.moc"
