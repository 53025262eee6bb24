#include "LineStore.h"
#include "PgServer.h"

#include <QFile>
#include <QJsonArray>
#include <QTest>

namespace {

LineStore::Job tableJob(const QString& name, int goodTarget = 0)
{
    LineStore::Job j;
    j.name = name;
    j.file = QStringLiteral("cams.ovl");
    j.config = QByteArray("2.1\r\nbytes\0\xff", 13);
    j.sha256 = QStringLiteral("ab12");
    j.columns = QStringList { QStringLiteral("camera") };
    j.goodTarget = goodTarget;
    return j;
}

QList<QJsonObject> cameras(int n)
{
    QList<QJsonObject> rows;
    for (int i = 1; i <= n; ++i)
        rows << QJsonObject { { QStringLiteral("camera"), QStringLiteral("CAM %1").arg(i) } };
    return rows;
}

QJsonObject lineOf(const LineStore::Taken& t, const QString& result, const QString& station = QStringLiteral("A"))
{
    return QJsonObject { { QStringLiteral("result"), result }, { QStringLiteral("row"), t.row },
        { QStringLiteral("unit_id"), t.unitId }, { QStringLiteral("station"), station } };
}

} // namespace

// The job store against a private PostgreSQL: each case on a database of its own.
class TestLineStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void jobKeepsItsBytesAndIsFixed();
    void rowsInOrderFailedOnesComeBack();
    void committingTwiceChangesNothing();
    void lastRowWaitsThenEnds();
    void targetCountsUnitsUnderWay();
    void serialCounter();
    void fixedJobCountsUnits_data();
    void fixedJobCountsUnits();
    void jobsMadeBeforeKeepTheirKind();
    void schema_data();
    void schema();
    void stoppedStationsRowsInDoubt();
    void resolveByHand_data();
    void resolveByHand();
    void passwordNeverShown_data();
    void passwordNeverShown();
    void stationRoleMayOnlyTakeAndWrite();

private:
    std::unique_ptr<PgServer> m_server;
    QString m_url;
    std::unique_ptr<LineStore> m_store;
    QString m_error;
};

void TestLineStore::initTestCase()
{
    m_server = std::make_unique<PgServer>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->error()));
}

void TestLineStore::init()
{
    m_url = m_server->newDatabase();
    QVERIFY2(!m_url.isEmpty(), qPrintable(m_server->error()));
    m_store = std::make_unique<LineStore>(m_url);
    QVERIFY2(m_store->connect(&m_error), qPrintable(m_error));
}

void TestLineStore::jobKeepsItsBytesAndIsFixed()
{
    QVERIFY2(m_store->prepare(true, &m_error), qPrintable(m_error));
    QVERIFY2(m_store->createJob(tableJob("j"), cameras(3), &m_error), qPrintable(m_error));
    const auto job = m_store->job("j", &m_error);
    QVERIFY(job);
    QCOMPARE(job->config, QByteArray("2.1\r\nbytes\0\xff", 13));
    QCOMPARE(job->columns, QStringList { "camera" });
    // A second job of the same name is refused; the job itself cannot be changed.
    QVERIFY(!m_store->createJob(tableJob("j"), cameras(1), &m_error));
    QVERIFY2(m_error.contains("there already"), qPrintable(m_error));
    QVERIFY(!m_server->sql("UPDATE tq_job SET good_target = 5", m_url.section("dbname=", 1)));
    QVERIFY2(m_server->error().contains("fixed once created"), qPrintable(m_server->error()));
}

void TestLineStore::rowsInOrderFailedOnesComeBack()
{
    QVERIFY(m_store->prepare(true, &m_error));
    const auto job = m_store->createJob(tableJob("j"), cameras(4), &m_error);
    QVERIFY(job);
    LineStore other(m_url);
    QVERIFY(other.connect(&m_error));
    const auto a = m_store->take(*job, "A", 0, {}, &m_error);
    const auto b = other.take(*job, "B", 0, {}, &m_error);
    QVERIFY(a && b);
    QCOMPARE(a->row, 1);
    QCOMPARE(b->row, 2);
    QCOMPARE(a->values.value("camera").toString(), QStringLiteral("CAM 1"));
    QVERIFY(a->unitId != b->unitId);
    // The failed unit's row is the next given out; the good one's never again.
    QVERIFY(m_store->commit(job->id, a->row, a->unitId, true, lineOf(*a, "ok"), &m_error));
    QVERIFY(other.commit(job->id, b->row, b->unitId, false, lineOf(*b, "no-answer", "B"), &m_error));
    QCOMPARE(m_store->take(*job, "A", 1, {}, &m_error)->row, 2);
    QCOMPARE(other.take(*job, "B", 1, {}, &m_error)->row, 3);
    const auto status = m_store->status(*job, &m_error);
    QVERIFY(status);
    QCOMPARE(status->value("good").toInt(), 1);
    QCOMPARE(status->value("failed").toInt(), 1);
    QCOMPARE(status->value("rows").toObject().value("left").toInt(), 3);
}

void TestLineStore::committingTwiceChangesNothing()
{
    QVERIFY(m_store->prepare(true, &m_error));
    const auto job = m_store->createJob(tableJob("j"), cameras(2), &m_error);
    const auto t = m_store->take(*job, "A", 0, {}, &m_error);
    QVERIFY(t);
    for (int i = 0; i < 2; ++i)
        QVERIFY2(m_store->commit(job->id, t->row, t->unitId, true, lineOf(*t, "ok"), &m_error), qPrintable(m_error));
    QCOMPARE(m_store->lines(job->id, &m_error)->size(), 1);
    // A failed unit committed again after its row went to another unit leaves that unit alone.
    const auto f = m_store->take(*job, "A", 0, {}, &m_error);
    QVERIFY(m_store->commit(job->id, f->row, f->unitId, false, lineOf(*f, "no-answer"), &m_error));
    const auto again = m_store->take(*job, "B", 0, {}, &m_error);
    QCOMPARE(again->row, f->row);
    QVERIFY(m_store->commit(job->id, f->row, f->unitId, false, lineOf(*f, "no-answer"), &m_error));
    QCOMPARE(m_store->heldBy(job->id, "B", &m_error)->size(), 1);
    QCOMPARE(m_store->lines(job->id, &m_error)->size(), 2);
}

void TestLineStore::lastRowWaitsThenEnds()
{
    QVERIFY(m_store->prepare(true, &m_error));
    const auto job = m_store->createJob(tableJob("j"), cameras(1), &m_error);
    LineStore other(m_url);
    QVERIFY(other.connect(&m_error));
    const auto a = m_store->take(*job, "A", 0, {}, &m_error);
    QCOMPARE(a->kind, LineStore::Taken::Kind::Row);
    // The other station waits: the row under way may fail and come back.
    QCOMPARE(other.take(*job, "B", 0, {}, &m_error)->kind, LineStore::Taken::Kind::Wait);
    QCOMPARE(*m_store->isDone(*job, &m_error), false);
    QVERIFY(m_store->commit(job->id, a->row, a->unitId, true, lineOf(*a, "ok"), &m_error));
    QCOMPARE(other.take(*job, "B", 0, {}, &m_error)->kind, LineStore::Taken::Kind::None);
    QCOMPARE(*m_store->isDone(*job, &m_error), true);
}

void TestLineStore::targetCountsUnitsUnderWay()
{
    QVERIFY(m_store->prepare(true, &m_error));
    const auto job = m_store->createJob(tableJob("j", 2), cameras(5), &m_error);
    const auto a = m_store->take(*job, "A", 0, {}, &m_error);
    const auto b = m_store->take(*job, "A", 1, {}, &m_error);
    // Two under way may make the target: a third waits.
    QCOMPARE(m_store->take(*job, "A", 2, {}, &m_error)->kind, LineStore::Taken::Kind::Wait);
    QVERIFY(m_store->commit(job->id, b->row, b->unitId, false, lineOf(*b, "no-answer"), &m_error));
    const auto c = m_store->take(*job, "A", 2, {}, &m_error);
    QCOMPARE(c->row, 2);
    QVERIFY(m_store->commit(job->id, a->row, a->unitId, true, lineOf(*a, "ok"), &m_error));
    QVERIFY(m_store->commit(job->id, c->row, c->unitId, true, lineOf(*c, "ok"), &m_error));
    QCOMPARE(m_store->take(*job, "A", 0, {}, &m_error)->kind, LineStore::Taken::Kind::None);
    QCOMPARE(*m_store->isDone(*job, &m_error), true);
    QCOMPARE(m_store->status(*job, &m_error)->value("rows").toObject().value("left").toInt(), 3);
}

void TestLineStore::serialCounter()
{
    QVERIFY(m_store->prepare(true, &m_error));
    LineStore::Job j = tableJob("s", 3);
    j.columns.clear();
    j.serialField = "serial";
    j.serialStart = 1000;
    j.serialWidth = 6;
    const auto job = m_store->createJob(j, {}, &m_error);
    QVERIFY2(job, qPrintable(m_error));
    QStringList given;
    const auto a = m_store->take(*job, "A", 0, {}, &m_error);
    const auto b = m_store->take(*job, "A", 1, {}, &m_error);
    given << a->values.value("serial").toString() << b->values.value("serial").toString();
    // A failed unit's value is the next one given, never skipped nor given twice.
    QVERIFY(m_store->commit(job->id, a->row, a->unitId, false, lineOf(*a, "no-answer"), &m_error));
    const auto c = m_store->take(*job, "A", 0, {}, &m_error);
    const auto d = m_store->take(*job, "A", 2, {}, &m_error);
    given << c->values.value("serial").toString() << d->values.value("serial").toString();
    QCOMPARE(given, QStringList({ "001000", "001001", "001000", "001002" }));
    QCOMPARE(m_store->take(*job, "A", 3, {}, &m_error)->kind, LineStore::Taken::Kind::Wait);
}

void TestLineStore::fixedJobCountsUnits_data()
{
    QTest::addColumn<int>("target");
    QTest::newRow("a target of 2") << 2;
    QTest::newRow("no target") << 0;
}

// Every unit the same bytes: rows are a counter, a failed unit's row is the next given, and
// only a target ends the job.
void TestLineStore::fixedJobCountsUnits()
{
    QFETCH(int, target);
    QVERIFY(m_store->prepare(true, &m_error));
    LineStore::Job j = tableJob("f", target);
    j.columns.clear();
    j.fixed = true;
    const auto job = m_store->createJob(j, {}, &m_error);
    QVERIFY2(job, qPrintable(m_error));
    const auto made = m_store->job("f", &m_error);
    QVERIFY(made && made->fixed && !made->isSerial());
    QCOMPARE(made->kind(), QStringLiteral("fixed"));
    const auto a = m_store->take(*made, "A", 0, {}, &m_error);
    const auto b = m_store->take(*made, "A", 1, {}, &m_error);
    QVERIFY(a && b);
    QCOMPARE(QList<int>({ a->row, b->row }), QList<int>({ 1, 2 }));
    QCOMPARE(a->values, QJsonObject());
    QVERIFY(m_store->commit(job->id, a->row, a->unitId, false, lineOf(*a, "no-answer"), &m_error));
    const auto c = m_store->take(*made, "A", 0, {}, &m_error);
    QCOMPARE(c->row, 1);
    QVERIFY(m_store->commit(job->id, b->row, b->unitId, true, lineOf(*b, "ok"), &m_error));
    QVERIFY(m_store->commit(job->id, c->row, c->unitId, true, lineOf(*c, "ok"), &m_error));
    QCOMPARE(*m_store->isDone(*made, &m_error), target > 0);
    const auto next = m_store->take(*made, "A", 0, {}, &m_error);
    QCOMPARE(next->kind, target > 0 ? LineStore::Taken::Kind::None : LineStore::Taken::Kind::Row);
    if (target == 0)
        QCOMPARE(next->row, 3);
    const auto status = m_store->status(*made, &m_error);
    QCOMPARE(status->value("kind").toString(), QStringLiteral("fixed"));
    QCOMPARE(status->value("good").toInt(), 2);
    QCOMPARE(status->value("failed").toInt(), 1);
    QCOMPARE(status->value("rows").toObject().value("left").toInt(), 0);
    QCOMPARE(m_store->lines(job->id, &m_error)->size(), 3);
}

// Jobs made under schema 2 are tables and serials as they were, and cannot be changed.
void TestLineStore::jobsMadeBeforeKeepTheirKind()
{
    QVERIFY2(m_store->migrate(2, &m_error), qPrintable(m_error));
    const QString db = m_url.section("dbname=", 1);
    QVERIFY(m_server->sql("INSERT INTO tq_job (name, file, config, sha256, columns, serial_field, serial_start, "
                          "serial_width) VALUES ('s', 'a.ovl', '\\x00', 'x', '[\"serial\"]', 'serial', 7, 3)",
        db));
    QVERIFY(m_server->sql(
        "INSERT INTO tq_job (name, file, config, sha256, columns) VALUES ('t', 'a.ovl', '\\x00', 'x', '[\"camera\"]')",
        db));
    QVERIFY2(m_store->prepare(true, &m_error), qPrintable(m_error));
    QCOMPARE(m_store->job("s", &m_error)->kind(), QStringLiteral("serial"));
    QCOMPARE(m_store->job("s", &m_error)->serialValue(1), QStringLiteral("007"));
    QCOMPARE(m_store->job("t", &m_error)->kind(), QStringLiteral("table"));
    QVERIFY(!m_server->sql("UPDATE tq_job SET fixed = true", db));
}

void TestLineStore::schema_data()
{
    QTest::addColumn<int>("before"); // -1: a version newer than the program's
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("words");
    QTest::newRow("none, used") << 0 << false << false << "holds no jobs yet";
    QTest::newRow("none, created") << 0 << true << true << "";
    QTest::newRow("older, used") << 1 << false << false << "older than this program's";
    QTest::newRow("older, migrated") << 1 << true << true << "";
    QTest::newRow("one before, used") << 2 << false << false << "older than this program's";
    QTest::newRow("one before, migrated") << 2 << true << true << "";
    QTest::newRow("newer, refused")
        << -1 << true << false
        << QStringLiteral("schema version 99, newer than this program's %1").arg(LineStore::SchemaVersion);
}

void TestLineStore::schema()
{
    QFETCH(int, before);
    QFETCH(bool, create);
    QFETCH(bool, ok);
    QFETCH(QString, words);
    if (before != 0)
        QVERIFY(m_store->migrate(before < 0 ? 1 : before, &m_error));
    if (before < 0)
        QVERIFY(m_server->sql("UPDATE tq_schema SET version = 99", m_url.section("dbname=", 1)));
    m_error.clear();
    QCOMPARE(m_store->prepare(create, &m_error), ok);
    QVERIFY2(m_error.contains(words), qPrintable(m_error));
    if (ok) {
        QCOMPARE(*m_store->schemaVersion(&m_error), LineStore::SchemaVersion);
        QVERIFY(m_store->heartbeat(m_store->createJob(tableJob("j"), cameras(1), &m_error)->id, "A", &m_error));
    }
}

void TestLineStore::stoppedStationsRowsInDoubt()
{
    QVERIFY(m_store->prepare(true, &m_error));
    const auto job = m_store->createJob(tableJob("j"), cameras(3), &m_error);
    auto station = std::make_unique<LineStore>(m_url);
    QVERIFY(station->connect(&m_error));
    bool got = false;
    QVERIFY(station->lockStation(job->id, "Bench 2", &got, &m_error) && got);
    QVERIFY(station->heartbeat(job->id, "Bench 2", &m_error));
    // A second station under the same name is refused while the first works.
    LineStore twin(m_url);
    QVERIFY(twin.connect(&m_error));
    QVERIFY(twin.lockStation(job->id, "Bench 2", &got, &m_error) && !got);
    const auto t = station->take(*job, "Bench 2", 1, "Bay 2", &m_error);
    QCOMPARE(m_store->status(*job, &m_error)->value("under_way").toArray().size(), 1);
    QCOMPARE(m_store->status(*job, &m_error)->value("in_doubt").toArray().size(), 0);

    // Not heard for longer than the line allows (cut off, its session not yet dropped): in doubt.
    QVERIFY(m_server->sql("UPDATE tq_station SET seen = now() - interval '11 seconds'", m_url.section("dbname=", 1)));
    QCOMPARE(m_store->status(*job, &m_error)->value("in_doubt").toArray().size(), 1);
    QVERIFY(station->heartbeat(job->id, "Bench 2", &m_error));
    QCOMPARE(m_store->status(*job, &m_error)->value("in_doubt").toArray().size(), 0);

    // Its session gone (killed, cut off): the row is in doubt at once and never given out.
    station.reset();
    // The server lets the session's lock go as its process ends, a moment after the close.
    QTRY_COMPARE_WITH_TIMEOUT(m_store->status(*job, &m_error)->value("in_doubt").toArray().size(), 1, 5000);
    const QJsonObject status = *m_store->status(*job, &m_error);
    const QJsonArray doubt = status.value("in_doubt").toArray();
    QCOMPARE(doubt.size(), 1);
    QCOMPARE(doubt[0].toObject().value("row").toInt(), 1);
    QCOMPARE(doubt[0].toObject().value("station").toString(), QStringLiteral("Bench 2"));
    QCOMPARE(doubt[0].toObject().value("cable").toString(), QStringLiteral("Bay 2"));
    QVERIFY(!doubt[0].toObject().value("since").toString().isEmpty());
    QCOMPARE(m_store->take(*job, "A", 0, {}, &m_error)->row, 2);
    const auto held = m_store->heldBy(job->id, "Bench 2", &m_error);
    QCOMPARE(held->size(), 1);
    QCOMPARE(held->at(0).unitId, t->unitId);
    QCOMPARE(held->at(0).cable, 1);
}

void TestLineStore::resolveByHand_data()
{
    QTest::addColumn<bool>("done");
    QTest::addColumn<int>("next");
    QTest::newRow("done") << true << 2;
    QTest::newRow("free") << false << 1;
}

void TestLineStore::resolveByHand()
{
    QFETCH(bool, done);
    QFETCH(int, next);
    QVERIFY(m_store->prepare(true, &m_error));
    const auto job = m_store->createJob(tableJob("j"), cameras(3), &m_error);
    QVERIFY(m_store->take(*job, "gone", 0, {}, &m_error));
    QVERIFY2(m_store->resolve(job->id, 1, done, &m_error), qPrintable(m_error));
    QCOMPARE(m_store->take(*job, "A", 0, {}, &m_error)->row, next);
    // Only a row under way or in doubt is resolved.
    QVERIFY(!m_store->resolve(job->id, 3, done, &m_error));
    QVERIFY2(m_error.contains("row 3 is free"), qPrintable(m_error));
    QVERIFY(!m_store->resolve(job->id, 9, done, &m_error));
    QVERIFY2(m_error.contains("no row 9"), qPrintable(m_error));
}

void TestLineStore::passwordNeverShown_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("uri") << "postgresql://line:s3cret@db.plant/tq?sslmode=require"
                         << "user=line dbname=tq host=db.plant sslmode=require";
    QTest::newRow("uri parameter") << "postgresql://db.plant/tq?password=s3cret"
                                   << "dbname=tq host=db.plant";
    QTest::newRow("key value") << "host=db.plant password='s3cret' user=line"
                               << "user=line host=db.plant";
}

void TestLineStore::passwordNeverShown()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QCOMPARE(LineStore::redacted(url), shown);
    // Nor in the words of a failed connection.
    LineStore store(url + (url.contains("://") ? "&connect_timeout=1" : " connect_timeout=1"));
    QString error;
    QVERIFY(!store.connect(&error));
    QVERIFY2(!error.contains("s3cret"), qPrintable(error));
}

void TestLineStore::stationRoleMayOnlyTakeAndWrite()
{
    // The roles as the documentation makes them, the admin's tables, then its grants.
    for (const char* sql : { "DROP ROLE IF EXISTS line_admin", "DROP ROLE IF EXISTS line_station",
             "CREATE ROLE line_admin LOGIN", "CREATE ROLE line_station LOGIN" })
        m_server->sql(sql);
    const QString database = m_url.section("dbname=", 1);
    QVERIFY(m_server->sql("GRANT CREATE ON SCHEMA public TO line_admin", database));
    LineStore admin(m_url + " user=line_admin");
    QVERIFY2(admin.connect(&m_error), qPrintable(m_error));
    QVERIFY2(admin.prepare(true, &m_error), qPrintable(m_error));
    LineStore::Job serial = tableJob("s");
    serial.serialField = "serial";
    serial.serialWidth = 4;
    QVERIFY(admin.createJob(serial, {}, &m_error));
    const auto job = admin.createJob(tableJob("j"), cameras(2), &m_error);
    QVERIFY(job);
    QFile grants(QStringLiteral(TQ_DATA_DIR "/../../docs/line-roles.sql"));
    QVERIFY(grants.open(QIODevice::ReadOnly));
    for (const QByteArray& line : grants.readAll().split('\n'))
        if (line.startsWith("GRANT"))
            QVERIFY2(m_server->sql("SET ROLE line_admin; " + QString::fromUtf8(line), database),
                qPrintable(m_server->error()));

    // Everything a station does is allowed...
    LineStore station(m_url + " user=line_station");
    QVERIFY(station.connect(&m_error));
    QVERIFY2(station.prepare(false, &m_error), qPrintable(m_error));
    bool got = false;
    QVERIFY2(station.lockStation(job->id, "A", &got, &m_error) && got, qPrintable(m_error));
    QVERIFY2(station.heartbeat(job->id, "A", &m_error), qPrintable(m_error));
    const auto a = station.take(*job, "A", 0, {}, &m_error);
    QVERIFY2(a, qPrintable(m_error));
    const auto b = station.take(*job, "A", 1, {}, &m_error);
    QVERIFY2(station.commit(job->id, a->row, a->unitId, true, lineOf(*a, "ok"), &m_error), qPrintable(m_error));
    QVERIFY2(station.commit(job->id, a->row, a->unitId, true, lineOf(*a, "ok"), &m_error), qPrintable(m_error));
    QVERIFY2(station.release(job->id, b->row, b->unitId, &m_error), qPrintable(m_error));
    QVERIFY2(station.heldBy(job->id, "A", &m_error), qPrintable(m_error));
    QVERIFY2(station.isDone(*job, &m_error), qPrintable(m_error));
    const auto s = station.job("s", &m_error);
    QVERIFY2(s && station.take(*s, "A", 0, {}, &m_error), qPrintable(m_error));
    // ...and making or changing a job is not.
    QVERIFY(!station.createJob(tableJob("k"), cameras(1), &m_error));
    QVERIFY2(m_error.contains("permission denied"), qPrintable(m_error));
    QVERIFY(!m_server->sql("SET ROLE line_station; DELETE FROM tq_row", database));
    QVERIFY2(m_server->error().contains("permission denied"), qPrintable(m_server->error()));
    QVERIFY(!m_server->sql("SET ROLE line_station; UPDATE tq_row SET \"values\" = '{}'", database));
    QVERIFY2(m_server->error().contains("permission denied"), qPrintable(m_server->error()));
}

QTEST_GUILESS_MAIN(TestLineStore)
#include "tst_linestore.moc"
