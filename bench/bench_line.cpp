// The line database's cost, on a private PostgreSQL started here: the take-a-row round trip
// a unit waits before its first byte (median and 99th percentile, one station alone), and
// the rows per second the server takes and commits for many stations at once.
// Run by hand: build/bench/bench_line [--rows 10000] [--stations 1,8,32,48] [--takes 2000]
#include "LineStore.h"
#include "PgServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

QList<QJsonObject> rows(int n)
{
    QList<QJsonObject> out;
    for (int i = 1; i <= n; ++i)
        out << QJsonObject { { QStringLiteral("camera"), QStringLiteral("CAM %1").arg(i, 5, 10, QLatin1Char('0')) } };
    return out;
}

// Creates a job named `name` with n rows of one column, camera. When the creation fails, the error
// is printed and the job comes back as it was built here, so the caller gets a Job either way.
LineStore::Job makeJob(LineStore& store, const QString& name, int n)
{
    LineStore::Job j;
    j.name = name;
    j.file = QStringLiteral("bench.ovl");
    j.config = QByteArray(600, 'x');
    j.sha256 = QStringLiteral("0");
    j.columns = QStringList { QStringLiteral("camera") };
    QString error;
    const auto made = store.createJob(j, rows(n), &error);
    if (!made)
        std::fprintf(stderr, "job create: %s\n", qPrintable(error));
    return made.value_or(j);
}

QJsonObject line(const LineStore::Taken& t)
{
    // About the size of a station's record line.
    return QJsonObject { { QStringLiteral("v"), 1 }, { QStringLiteral("result"), QStringLiteral("ok") },
        { QStringLiteral("row"), t.row }, { QStringLiteral("values"), t.values },
        { QStringLiteral("unit_id"), t.unitId }, { QStringLiteral("station"), QStringLiteral("bench") },
        { QStringLiteral("time"), QStringLiteral("2026-12-14T03:00:00.000Z") },
        { QStringLiteral("sha256"), QString(64, u'a') }, { QStringLiteral("port"), QStringLiteral("COM1") } };
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addOptions({ { "rows", "Rows of the job.", "N", "10000" }, { "stations", "Station counts.", "LIST", "1,8,32,48" },
        { "takes", "Round trips measured.", "N", "2000" } });
    p.process(app);
    const int nRows = p.value("rows").toInt();
    PgServer server(true);
    if (!server.isRunning()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    const QString url = server.newDatabase();
    LineStore store(url);
    QString error;
    if (!store.connect(&error) || !store.prepare(true, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    // One station: take a row (the unit waits for this), then commit it.
    {
        const int takes = p.value("takes").toInt();
        // The job has exactly as many rows as there are takes, so each pass of the loop below has
        // a row to take.
        const LineStore::Job job = makeJob(store, QStringLiteral("alone"), takes);
        std::vector<double> ms;
        QElapsedTimer t;
        for (int i = 0; i < takes; ++i) {
            // Restarted on each pass, so each time covers only the take, the wait a unit sees
            // before its first byte, and not the commit after it.
            t.start();
            const auto taken = store.take(job, QStringLiteral("bench"), 0, {}, &error);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            // A failed take or a failed commit ends the benchmark with the error, so every time
            // printed comes from a completed take and commit.
            if (!taken || !store.commit(job.id, taken->row, taken->unitId, true, line(*taken), &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
        }
        std::sort(ms.begin(), ms.end());
        std::printf("take a row, one station, %d takes of a %d-row job: median %.2f ms, 99th percentile %.2f ms, "
                    "largest %.2f ms\n",
            takes, takes, ms[ms.size() / 2], ms[size_t(double(ms.size()) * 0.99)], ms.back());
    }

    // Many stations at once, each taking and committing as fast as it can until the job is done.
    for (const QString& count : p.value("stations").split(',')) {
        const int stations = count.toInt();
        const LineStore::Job job = makeJob(store, QStringLiteral("many-%1").arg(stations), nRows);
        // Every station thread adds to these counters, so they are atomic.
        std::atomic<int> done { 0 };
        std::atomic<int> failures { 0 };
        std::vector<std::thread> threads;
        QElapsedTimer t;
        t.start();
        for (int s = 0; s < stations; ++s)
            threads.emplace_back([&, s] {
                LineStore mine(url);
                QString e;
                if (!mine.connect(&e)) {
                    ++failures;
                    return;
                }
                const QString name = QStringLiteral("bench-%1").arg(s);
                for (;;) {
                    const auto taken = mine.take(job, name, 0, {}, &e);
                    if (!taken) {
                        ++failures;
                        return;
                    }
                    // None means the job has no row left for this station, which ends its thread;
                    // Wait makes it ask again at once.
                    if (taken->kind == LineStore::Taken::Kind::None)
                        return;
                    if (taken->kind == LineStore::Taken::Kind::Wait)
                        continue;
                    // A failed commit is counted and the thread goes on to take another row.
                    if (!mine.commit(job.id, taken->row, taken->unitId, true, line(*taken), &e))
                        ++failures;
                    else
                        ++done;
                }
            });
        for (std::thread& th : threads)
            th.join();
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        // Rows per second are the committed rows over the wall time of all threads: 10,000 rows in
        // 5 s print 2000.
        std::printf("%d stations, %d rows: %.0f rows per second (take and commit), %d failures\n", stations,
            done.load(), done.load() / seconds, failures.load());
    }
    return 0;
}
