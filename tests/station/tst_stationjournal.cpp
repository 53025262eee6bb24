#include "PtyUnit.h"
#include "RecordLines.h"
#include "SmallDisk.h"
#include "config/ConfigFile.h"
#include "device/DeviceModel.h"
#include "editor/SerialStringRules.h"
#include "station/Station.h"
#include "station/StationJournal.h"
#include "station/StationWords.h"
#include "station/TableWorkSource.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

const QString ConfigPath = QStringLiteral(TQ_DATA_DIR "/configs/special-bytes.ovl");

UnitWork work()
{
    return UnitWork::fromConfig(QStringLiteral("special-bytes.ovl"), ConfigFile::load(ConfigPath).config);
}

Station::Options options(const QString& device, const QString& label = QStringLiteral("Bay 1"))
{
    Station::Options o;
    o.cables << Station::Cable { label, device, device };
    o.pollMs = 50;
    o.answerMs = 100;
    o.timeoutMs = 2000;
    return o;
}

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// A line of the journal as a station writes it, on this computer unless told.
QByteArray line(const char* kind, const char* label, const QJsonObject& extra = {})
{
    QJsonObject o { { "v", 1 }, { "host", QSysInfo::machineHostName() }, { "port", "COM1" }, { "file", "a.ovl" },
        { "run", "0123456789abcdef0123456789abcdef" } };
    if (*label)
        o.insert("label", label);
    if (QByteArray(kind) == "end") {
        o.insert("seq", 1);
        o.insert("result", "ok");
    } else if (QByteArray(kind) == "upload") {
        o.insert("attempt", 1);
        o.insert("result", "ok");
    } else {
        o.insert("kind", kind);
    }
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return compact(o) + '\n';
}

// The subset of JSON Schema that docs/record.schema.json uses.
bool conforms(const QJsonValue& v, const QJsonObject& schema, QString* why, const QString& at = QStringLiteral("line"))
{
    const auto fail = [&](const QString& what) {
        *why = at + QStringLiteral(": ") + what;
        return false;
    };
    if (schema.contains("type")) {
        const QJsonArray types
            = schema["type"].isArray() ? schema["type"].toArray() : QJsonArray { schema["type"].toString() };
        bool any = false;
        for (const QJsonValue& t : types) {
            const QString type = t.toString();
            any = any || (type == "object" && v.isObject()) || (type == "string" && v.isString())
                || (type == "null" && v.isNull()) || (type == "number" && v.isDouble())
                || (type == "integer" && v.isDouble() && v.toDouble() == std::floor(v.toDouble()));
        }
        if (!any)
            return fail(QStringLiteral("not of type %1").arg(QString::fromUtf8(QJsonDocument(types).toJson())));
    }
    if (schema.contains("enum") && !schema["enum"].toArray().contains(v))
        return fail(QStringLiteral("not one of the values allowed"));
    if (v.isString()) {
        const QString s = v.toString();
        if (schema.contains("pattern") && !QRegularExpression(schema["pattern"].toString()).match(s).hasMatch())
            return fail(QStringLiteral("\"%1\" does not match %2").arg(s, schema["pattern"].toString()));
        if (schema.contains("maxLength") && s.size() > schema["maxLength"].toInt())
            return fail(QStringLiteral("too long"));
        if (schema.contains("minLength") && s.size() < schema["minLength"].toInt())
            return fail(QStringLiteral("too short"));
    }
    if (v.isDouble()) {
        if (schema.contains("minimum") && v.toDouble() < schema["minimum"].toDouble())
            return fail(QStringLiteral("below the minimum"));
        if (schema.contains("maximum") && v.toDouble() > schema["maximum"].toDouble())
            return fail(QStringLiteral("above the maximum"));
    }
    if (!v.isObject())
        return true;
    const QJsonObject o = v.toObject();
    for (const QJsonValue& r : schema["required"].toArray())
        if (!o.contains(r.toString()))
            return fail(QStringLiteral("lacks \"%1\"").arg(r.toString()));
    const QJsonObject properties = schema["properties"].toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (properties.contains(it.key())) {
            if (!conforms(it.value(), properties[it.key()].toObject(), why, at + u'.' + it.key()))
                return false;
        } else if (schema.contains("additionalProperties")
            && !conforms(it.value(), schema["additionalProperties"].toObject(), why, at + u'.' + it.key())) {
            return false;
        } else if (!schema.contains("additionalProperties") && !properties.isEmpty()) {
            return fail(QStringLiteral("\"%1\" is not a field of the record").arg(it.key()));
        }
    }
    if (schema.contains("not")) {
        QString ignored;
        if (conforms(v, schema["not"].toObject(), &ignored, at))
            return fail(QStringLiteral("matches what it must not"));
    }
    if (schema.contains("if")) {
        QString ignored;
        const QString branch = conforms(v, schema["if"].toObject(), &ignored, at) ? "then" : "else";
        if (schema.contains(branch) && !conforms(v, schema[branch].toObject(), why, at))
            return false;
    }
    return true;
}

struct Table {
    FillTable table;
    QList<TableFill::Filled> rows;
};

Table table(int rowCount)
{
    QByteArray csv = "camera\n";
    for (int r = 1; r <= rowCount; ++r)
        csv += "CAM " + QByteArray::number(r) + "\n";
    Table t { *FillTable::parse(csv, false, QStringLiteral("cams.csv")).table, {} };
    DeviceConfig config;
    ResetStoredStrings(config);
    SerialStringRules::typeText(config.string(1), QStringLiteral("{camera}"));
    t.rows = TableFill::fillAll(config, t.table).rows;
    return t;
}

} // namespace

// The record as the station's journal: what a start learns from it, lines that wait for
// room, the record held by one station, and the abort that waits for the answer under way.
class TestStationJournal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void journal_data();
    void journal();
    void restart_data();
    void restart();
    void heldRows();
    void heldCableKeepsItsWords();
    void fullRecord_data();
    void fullRecord();
    void oneStationPerRecord();
    void abortWaitsForTheAnswer_data();
    void abortWaitsForTheAnswer();
    void linesMatchTheSchema();
};

// What a cable's last lines say, read from a file as a start reads it.
void TestStationJournal::journal_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("cable"); // StationJournal::Cable of "Bay 1"
    QTest::addColumn<int>("doubts");
    using C = StationJournal::Cable;
    const QByteArray start = line("start", "Bay 1", { { "unit", 1 }, { "row", 7 } });
    QTest::newRow("nothing") << QByteArray() << int(C::Empty) << 0;
    QTest::newRow("a unit ended, not seen leaving") << start + line("end", "Bay 1") << int(C::UnitOn) << 0;
    QTest::newRow("a unit ended and was taken off")
        << start + line("end", "Bay 1") + line("removal", "Bay 1") << int(C::Empty) << 0;
    QTest::newRow("started, no end (a power cut)") << start << int(C::InDoubt) << 1;
    QTest::newRow("started, its end torn") << start + line("end", "Bay 1").left(40) << int(C::InDoubt) << 1;
    QTest::newRow("a torn line between whole ones")
        << start + line("end", "Bay 1").left(40) + "\n" + line("end", "Bay 1") << int(C::UnitOn) << 0;
    QTest::newRow("started, then given back") << start + line("given-back", "Bay 1") << int(C::Empty) << 0;
    QTest::newRow("needs a power cycle") << line("needs-power-cycle", "Bay 1") << int(C::UnitOn) << 0;
    QTest::newRow("another cable's unit") << line("end", "Bay 2") + line("start", "Bay 3") << int(C::Empty) << 1;
    QTest::newRow("the same label on another computer")
        << line("end", "Bay 1", { { "host", "bench-9" } }) << int(C::Empty) << 0;
    QTest::newRow("an upload's line") << line("upload", "") << int(C::Empty) << 0;
    QTest::newRow("spaces between the fields")
        << QByteArray(line("end", "Bay 1")).replace(",", " ,  ").replace(":", " : ").replace("{", " { ")
        << int(C::UnitOn) << 0;
    QTest::newRow("an escape in the label")
        << QByteArray(line("end", "Bay 1")).replace("Bay 1", "Bay \\u0031") << int(C::UnitOn) << 0;
    QTest::newRow("a quote in a row's value")
        << start + line("end", "Bay 1", { { "values", QJsonObject { { "camera", "CAM \"1\", {x}" } } } })
        << int(C::UnitOn) << 0;
    QTest::newRow("a line that stops short")
        << start + QByteArray(line("end", "Bay 1")).replace("}\n", "\n") << int(C::InDoubt) << 1;
    QTest::newRow("settled by a person") << start
            + line("end", "Bay 1", { { "settled", "done" } }).replace("\"seq\":1,", "")
                                         << int(C::UnitOn) << 0;
}

void TestStationJournal::journal()
{
    QFETCH(QByteArray, record);
    QFETCH(int, cable);
    QFETCH(int, doubts);
    QTemporaryDir dir;
    writeFile(dir.filePath("r.jsonl"), record);
    QString error;
    const auto journal = StationJournal::read(dir.filePath("r.jsonl"), &error);
    QVERIFY2(journal, qPrintable(error));
    QCOMPARE(int(journal->cable(QStringLiteral("Bay 1"), QStringLiteral("COM1"))), cable);
    QCOMPARE(journal->inDoubt().size(), doubts);
}

// A unit left on its cable by the last run is not programmed again by the next, however
// the last run ended; a unit seen leaving is not waited for.
void TestStationJournal::restart_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("waitsForSilence");
    QTest::addColumn<int>("doubts");
    QTest::newRow("stopped") << "stop" << true << 0;
    QTest::newRow("crashed (nothing written at the end)") << "crash" << true << 0;
    QTest::newRow("power cut after the start line") << "power cut" << true << 1;
    QTest::newRow("the unit taken off before the end") << "taken off" << false << 0;
}

void TestStationJournal::restart()
{
    QFETCH(QString, ending);
    QFETCH(bool, waitsForSilence);
    QFETCH(int, doubts);
    QTemporaryDir dir;
    const QString record = dir.filePath("record.jsonl");
    PtyUnit unit;
    QString error;
    {
        auto first = std::make_unique<Station>(options(unit.path()), work());
        QVERIFY(first->openRecord(record, &error));
        first->start();
        QTRY_COMPARE_WITH_TIMEOUT(first->totals().good, 1, 20000);
        if (ending == "taken off") {
            unit.onCable = false;
            QTRY_COMPARE_WITH_TIMEOUT(recordLinesOfKind(record, "removal").size(), 1, 10000);
        }
        if (ending == "stop") {
            first->stop();
            QTRY_VERIFY_WITH_TIMEOUT(first->isFinished(), 10000);
        }
    }
    if (ending == "taken off")
        unit.replace(); // the next unit, put on while no station runs
    if (ending == "power cut") {
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        f.close();
        writeFile(record, lines[0] + '\n' + lines[1].left(30)); // the start line, then a torn end
    }
    const int unitsBefore = recordLines(record).size();

    Station second(options(unit.path()), work());
    QVERIFY(second.openRecord(record, &error));
    QCOMPARE(second.inDoubt().size(), doubts);
    QCOMPARE(second.cable(0).state, waitsForSilence ? Station::State::Done : Station::State::Waiting);
    if (waitsForSilence)
        QCOMPARE(second.cable(0).text, StationWords::DoneFromBefore);
    second.start();
    if (waitsForSilence) {
        // Checked again and again while it stays on: never programmed.
        const int before = unit.received;
        QTRY_VERIFY_WITH_TIMEOUT(unit.received >= before + 5, 10000);
        QCOMPARE(second.totals().units + second.totals().underWay, 0);
        QCOMPARE(second.cable(0).state, Station::State::Done);
        unit.onCable = false;
        QTRY_COMPARE_WITH_TIMEOUT(second.cable(0).state, Station::State::Waiting, 10000);
        unit.replace();
    }
    QTRY_COMPARE_WITH_TIMEOUT(second.totals().good, 1, 20000);
    QCOMPARE(recordLines(record).size(), unitsBefore + 1);
    for (const QJsonObject& l : recordEntries(record))
        QVERIFY(!l.isEmpty() || ending == "power cut");
    second.stop();
    QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 10000);
}

// A row given out whose end the record lacks is held by the table until a person settles it.
// A cable held for a unit whose end no one knows (the line settles it so) keeps saying so
// check after check while the unit stays on, not the words of the record's own reading.
void TestStationJournal::heldCableKeepsItsWords()
{
    QTemporaryDir dir;
    const QString record = dir.filePath("record.jsonl");
    writeFile(record, line("start", "Bay 1", QJsonObject { { "unit", 1 } }));
    PtyUnit unit;
    Station station(options(unit.path()), work());
    QString error;
    QVERIFY(station.openRecord(record, &error));
    const QString words = QStringLiteral("a unit of the last run may still be on this cable");
    station.holdCable(0, words);
    station.start();
    const int before = unit.received;
    QTRY_VERIFY_WITH_TIMEOUT(unit.received >= before + 5, 10000);
    QCOMPARE(station.cable(0).state, Station::State::NeedsPowerCycle);
    QCOMPARE(station.cable(0).text, words);
    QCOMPARE(station.totals().units + station.totals().underWay, 0);
    station.stop();
    station.stop();
    QTRY_VERIFY_WITH_TIMEOUT(station.isFinished(), 10000);
}

void TestStationJournal::heldRows()
{
    const Table t = table(3);
    QTemporaryDir dir;
    const QString record = dir.filePath("record.jsonl");
    const QJsonObject fields { { "unit", 1 }, { "file", "cams.ovl" }, { "row", 2 },
        { "values", QJsonObject { { "camera", "CAM 2" } } } };
    writeFile(
        record, line("start", "Bay 7", fields) + line("start", "Bay 8", fields).replace("\"row\":2", "\"row\":3"));
    for (const bool done : { true, false }) {
        TableWorkSource rows(QStringLiteral("cams.ovl"), t.table, t.rows);
        Station station(options(QStringLiteral("/nonexistent"), QStringLiteral("Bay 7")), work());
        QString error;
        QVERIFY(station.openRecord(record, &error));
        station.setWorkSource(&rows);
        // Row 3's values are not row 3's any more: not this table's row, given out as any other.
        QCOMPARE(rows.held(), QList<int> { 2 });
        QCOMPARE(station.inDoubt().size(), 2);
        QCOMPARE(rows.next(0)->recordFields["row"].toInt(), 1);
        QCOMPARE(rows.next(0)->recordFields["row"].toInt(), 3);
        QVERIFY(!rows.next(0)); // row 2 is neither free nor done
        QVERIFY(station.settle(0, done, &error));
        QCOMPARE(rows.held(), QList<int>());
        QCOMPARE(rows.next(0).has_value(), !done);
        const QJsonObject settled = recordLines(record).last();
        QCOMPARE(settled["settled"].toString(), done ? "done" : "redo");
        QCOMPARE(settled["result"].toString(), done ? "ok" : "interrupted");
        QCOMPARE(settled["row"].toInt(), 2);
        QCOMPARE(settled["settles"].toString(), QStringLiteral("0123456789abcdef0123456789abcdef"));
        QCOMPARE(settled["run"].toString(), station.run());
        // Settled is settled: the next start holds nothing.
        QString e;
        QCOMPARE(StationJournal::read(record, &e)->inDoubt().size(), 1);
        writeFile(
            record, line("start", "Bay 7", fields) + line("start", "Bay 8", fields).replace("\"row\":2", "\"row\":3"));
    }
    // A row done by the settlement is done for the table's own reading of the record too.
    Station station(options(QStringLiteral("/nonexistent"), QStringLiteral("Bay 7")), work());
    QString error;
    QVERIFY(station.openRecord(record, &error));
    QVERIFY(station.settle(0, true, &error));
    QCOMPARE(
        TableWorkSource::doneInRecord(record, QStringLiteral("cams.ovl"), t.table, &error)->values(), QList<int> { 2 });
}

// A record that refuses a line stops new units, keeps the line and writes it once there
// is room; told twice to stop, the station ends with the line unwritten, exit 5.
void TestStationJournal::fullRecord_data()
{
    QTest::addColumn<bool>("freed");
    QTest::newRow("room made: it goes on by itself") << true;
    QTest::newRow("stopped twice while the line waits") << false;
}

void TestStationJournal::fullRecord()
{
    QFETCH(bool, freed);
    SmallDisk disk(false, "256k");
    if (!disk.isMounted())
        QSKIP("mounting a tmpfs is not allowed here");
    const QString record = disk.path() + QStringLiteral("/record.jsonl");
    PtyUnit unit;
    // The unit's start line ends a few bytes short of the file's first page: once the rest
    // of the disk is taken, its end line does not fit.
    const ProductionRecord probe;
    const ProductionRecord::Line start { unit.path(), "Bay 1", work().file, work().sha256, {}, {}, { { "unit", 1 } } };
    const qsizetype startSize = compact(probe.eventLine("start", start)).size() + 1;
    const qsizetype padSize = compact(QJsonObject { { "kind", "padding" }, { "x", "" } }).size() + 1;
    writeFile(record,
        compact(QJsonObject { { "kind", "padding" }, { "x", QString(4096 - 16 - startSize - padSize, u'x') } }) + '\n');
    Station station(options(unit.path()), work());
    QString error;
    QVERIFY(station.openRecord(record, &error));
    QSignalSpy held(&station, &Station::recordHeld);
    QSignalSpy resumed(&station, &Station::recordResumed);
    QSignalSpy finished(&station, &Station::finished);
    // The disk fills while the unit is programmed: its end line is refused.
    bool filled = false;
    unit.beforeAnswer = [&](int answered) {
        if (answered == 6 && !filled) // the answer that makes 5 acknowledged bytes
            filled = disk.fill();
    };
    station.start();
    QVERIFY(held.wait(20000));
    QVERIFY(filled);
    QCOMPARE(held.first().at(0).toInt(), 1);
    QCOMPARE(held.first().at(1).toString(), disk.path());
    QCOMPARE(station.waitingLines().size(), 1);
    QCOMPARE(station.waitingLines().first()["result"].toString(), "ok");
    QCOMPARE(recordLines(record).size(), 0);
    // A new unit on the cable is not started while the line waits.
    unit.onCable = false;
    QTRY_COMPARE_WITH_TIMEOUT(station.cable(0).state, Station::State::Waiting, 10000);
    unit.replace();
    const int checks = unit.received;
    QTRY_VERIFY_WITH_TIMEOUT(unit.received >= checks + 5, 10000);
    QCOMPARE(station.totals().underWay, 0);
    station.stop();
    QVERIFY(!station.isFinished()); // a line waits
    if (freed) {
        QVERIFY(QFile::remove(disk.path() + QStringLiteral("/filler")));
        QVERIFY(finished.wait(5000));
        QCOMPARE(resumed.size(), 1);
        QCOMPARE(finished.first().first().toInt(), ExitCode::Interrupted);
        QCOMPARE(recordLines(record).size(), 1);
        QCOMPARE(recordLinesOfKind(record, "removal").size(), 1);
        QVERIFY(station.unrecorded().isEmpty());
    } else {
        station.stop();
        QVERIFY(station.isFinished());
        QCOMPARE(finished.first().first().toInt(), ExitCode::RecordIncomplete);
        const QStringList missing { QStringLiteral("Bay 1 unit 1 (seq 1)"), QStringLiteral("Bay 1 removal") };
        QCOMPARE(station.unrecorded(), missing);
        QCOMPARE(station.waitingLines().size(), 2);
    }
}

// A station with a table holds its record: a second one is refused, naming the first.
void TestStationJournal::oneStationPerRecord()
{
    QTemporaryDir dir;
    const QString record = dir.filePath("record.jsonl");
    QString error;
    auto first = std::make_unique<Station>(options(QStringLiteral("/nonexistent")), work());
    QVERIFY(first->openRecord(record, &error));
    QVERIFY(first->holdRecord(&error));
    Station second(options(QStringLiteral("/nonexistent")), work());
    QVERIFY(second.openRecord(record, &error)); // sharing as before, without a table
    bool held = false;
    QVERIFY(!second.holdRecord(&error, &held));
    QVERIFY(held);
    QCOMPARE(error, QStringLiteral("process %1 on this computer").arg(QCoreApplication::applicationPid()));
    first.reset(); // gone, as after a crash: the lock goes with it
    QVERIFY2(second.holdRecord(&error, &held), qPrintable(error));
}

// The second stop waits for the answer to the byte under way: a unit that took its last
// byte is good, one stopped in the middle is interrupted there.
void TestStationJournal::abortWaitsForTheAnswer_data()
{
    QTest::addColumn<int>("fromEnd"); // the held byte: 1 = the last
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QString>("result");
    QTest::newRow("the last byte, answered") << 1 << true << "ok";
    QTest::newRow("a middle byte, answered") << 20 << true << "interrupted";
    QTest::newRow("the last byte, never answered") << 1 << false << "no-answer";
}

void TestStationJournal::abortWaitsForTheAnswer()
{
    QFETCH(int, fromEnd);
    QFETCH(bool, answers);
    QFETCH(QString, result);
    QTemporaryDir dir;
    PtyUnit unit;
    Station::Options o = options(unit.path());
    o.timeoutMs = 1000;
    Station station(o, work());
    QString error;
    QVERIFY(station.openRecord(dir.filePath("record.jsonl"), &error));
    // Held: the answer that would make total - fromEnd + 1 acknowledged bytes (the start
    // byte is answered but not acknowledged).
    const int total = work().bytesPerUnit;
    unit.beforeAnswer = [&](int answered) {
        if (answered == total - fromEnd + 2)
            unit.holdNext = true;
    };
    QSignalSpy finished(&station, &Station::finished);
    station.start();
    QTRY_VERIFY_WITH_TIMEOUT(!unit.held.isEmpty(), 20000);
    station.stop();
    station.stop();
    QVERIFY(!station.isFinished());
    if (answers)
        unit.release();
    QVERIFY(finished.wait(5000));
    const QJsonObject end = recordLines(dir.filePath("record.jsonl")).first();
    QCOMPARE(end["result"].toString(), result);
    QCOMPARE(end["acknowledged"].toInt(), end["total"].toInt() - fromEnd + (answers ? 1 : 0));
}

// Every kind of line the project writes conforms to the schema it documents.
void TestStationJournal::linesMatchTheSchema()
{
    QFile file(QStringLiteral(TQ_DATA_DIR "/../../docs/record.schema.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject schema = QJsonDocument::fromJson(file.readAll()).object();
    QVERIFY(!schema.isEmpty());

    QTemporaryDir dir;
    const QString record = dir.filePath("record.jsonl");
    const Table t = table(2);
    TableWorkSource rows(QStringLiteral("special-bytes.ovl"), t.table, t.rows);
    PtyUnit unit;
    Station::Options o = options(unit.path());
    o.lot = QStringLiteral("L-7");
    o.operatorName = QStringLiteral("Ann");
    {
        // A unit with a row: start, end; taken off: removal; one answering wrongly: needs power cycle.
        Station station(o, work());
        QString error;
        QVERIFY(station.openRecord(record, &error));
        station.setWorkSource(&rows);
        station.start();
        QTRY_COMPARE_WITH_TIMEOUT(station.totals().good, 1, 20000);
        unit.onCable = false;
        QTRY_COMPARE_WITH_TIMEOUT(recordLinesOfKind(record, "removal").size(), 1, 10000);
        unit.replace();
        DeviceModel::Faults wrong;
        wrong.wrongFirmwareAnswer = true;
        unit.model.faults = wrong;
        QTRY_COMPARE_WITH_TIMEOUT(recordLinesOfKind(record, "needs-power-cycle").size(), 1, 10000);
        station.stop();
        QTRY_VERIFY_WITH_TIMEOUT(station.isFinished(), 10000);
    }
    // A start left without its end, settled; a port gone between the check and the upload;
    // an upload's attempt.
    writeFile(dir.filePath("cut.jsonl"), compact(recordLinesOfKind(record, "start").first()) + '\n');
    Station settling(o, work());
    QString error;
    QVERIFY(settling.openRecord(dir.filePath("cut.jsonl"), &error));
    QVERIFY(settling.settle(0, true, &error));
    ProductionRecord upload;
    PortResult r;
    r.kind = PortResult::Kind::PortMissing;
    r.attempt = 1;
    r.message = QStringLiteral("no device");
    QList<QJsonObject> lines = recordEntries(record) + recordEntries(dir.filePath("cut.jsonl"));
    lines << upload.line(r, ProductionRecord::Line { "COM5", {}, "a.ovl", work().sha256, {}, {}, {} })
          << upload.eventLine(
                 "given-back", ProductionRecord::Line { "COM5", "Bay 5", "a.ovl", work().sha256, {}, {}, {} });
    QStringList kinds;
    for (const QJsonObject& l : lines) {
        QString why;
        QVERIFY2(conforms(l, schema, &why), qPrintable(why + QStringLiteral(" in ") + QString::fromUtf8(compact(l))));
        kinds << (l.contains("kind")    ? l["kind"].toString()
                : l.contains("settled") ? "settled"
                : l.contains("seq")     ? "end"
                                        : "upload");
    }
    kinds.removeDuplicates();
    kinds.sort();
    QCOMPARE(kinds, QStringList({ "end", "given-back", "needs-power-cycle", "removal", "settled", "start", "upload" }));
    // One run, one id; the next run another.
    QCOMPARE(recordEntries(record).first()["run"], recordEntries(record).last()["run"]);
    QVERIFY(settling.run() != recordEntries(record).first()["run"].toString());
    // A line that breaks the schema is caught: the validator is no stub.
    QJsonObject bad = recordLines(record).first();
    bad.insert("result", "great");
    QString why;
    QVERIFY(!conforms(bad, schema, &why));
    bad = recordLinesOfKind(record, "start").first();
    bad.insert("result", "ok");
    QVERIFY(!conforms(bad, schema, &why));
}

QTEST_MAIN(TestStationJournal)
#include "tst_stationjournal.moc"
