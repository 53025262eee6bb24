// Large tables and long records: what a station start and a table check cost.
//   build/bench/bench_table [--record-lines N]
// (a) check --fill of the largest table the reader takes (1 MiB of short rows): wall time
//     and peak memory of the command; (b) the station's first line with that table; (c) a
//     record of N lines (1,000,000 by default) read for the rows it shows done.
#include "BenchSupport.h"
#include "config/ConfigFile.h"
#include "editor/SerialStringRules.h"
#include "station/TableWorkSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Peak resident memory of the children waited for so far, in MiB.
double childrenPeakMiB()
{
    rusage u {};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_maxrss) / 1024.0;
}

QByteArray largestTable(int* rows)
{
    QByteArray csv = "camera\n";
    *rows = 0;
    for (int n = 1;; ++n) {
        const QByteArray line = "C" + QByteArray::number(n, 36) + "\n";
        if (csv.size() + line.size() > FillTable::ReadLimit)
            break;
        csv += line;
        ++*rows;
    }
    return csv;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int recordLines = BenchSupport::intOption(args, QStringLiteral("--record-lines"), 1000000);
    QTemporaryDir dir;
    const QString table = dir.filePath("cameras.csv");
    const QString config = dir.filePath("cameras.ovl");
    int rows = 0;
    {
        QFile f(table);
        if (!f.open(QIODevice::WriteOnly) || f.write(largestTable(&rows)) < 0)
            return 1;
    }
    DeviceConfig c;
    ResetStoredStrings(c);
    SerialStringRules::typeText(c.string(1), QStringLiteral("CAMERA {camera}"));
    if (ConfigFile::save(config, c))
        return 1;
    std::printf("table: %d rows, %lld bytes\n", rows, qlonglong(QFileInfo(table).size()));

    // (a) the check's parts, in this process, then the check as a user runs it.
    {
        QElapsedTimer t;
        t.start();
        const FillTable::Result read = FillTable::read(table);
        const double readS = t.nsecsElapsed() / 1e9;
        t.restart();
        const TableFill::Summary summary = TableFill::check(c, *read.table);
        const double checkS = t.nsecsElapsed() / 1e9;
        t.restart();
        const RowIndex index(*read.table, summary.keyColumns);
        std::printf("(a) in this process: read %.3f s, every row checked %.3f s, rows indexed %.3f s (%s)\n", readS,
            checkS, t.nsecsElapsed() / 1e9, summary.ok() ? "fits" : "does not fit");
    }
    {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral(TQ_CLI_PATH), { "check", config, "--fill", table });
        p.waitForFinished(600000);
        std::printf("(a) check --fill: exit %d, %.3f s wall, peak %.1f MiB\n", p.exitCode(), t.nsecsElapsed() / 1e9,
            childrenPeakMiB());
    }

    // (b) the station's first line with that table, on a pseudo-terminal with no unit.
    {
        int master = -1;
        int slave = -1;
        char name[256] = {};
        termios raw {};
        cfmakeraw(&raw);
        ::openpty(&master, &slave, name, &raw, nullptr);
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral(TQ_CLI_PATH),
            { "station", config, "--fill", table, "--port", QString::fromLocal8Bit(name), "--record",
                dir.filePath("station.jsonl") });
        QByteArray err;
        while (!err.contains('\n') && p.state() != QProcess::NotRunning && t.elapsed() < 60000) {
            p.setReadChannel(QProcess::StandardError);
            p.waitForReadyRead(50);
            err += p.readAllStandardError();
        }
        const double first = t.nsecsElapsed() / 1e9;
        p.terminate();
        p.waitForFinished(10000);
        std::printf("(b) station: first line after %.3f s: %s", first, err.left(err.indexOf('\n') + 1).constData());
        ::close(slave);
        ::close(master);
    }

    // (c) a long record read at a start: every line a good unit of another row.
    {
        const QString path = dir.filePath("record.jsonl");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk;
        for (int n = 1; n <= recordLines; ++n) {
            const QJsonObject o { { "v", 1 }, { "run", "r1" }, { "seq", n }, { "unit", n }, { "port", "COM1" },
                { "label", "Bay 1" }, { "file", "cameras.ovl" }, { "sha256", QString(64, u'a') }, { "result", "ok" },
                { "row", n % rows + 1 },
                { "values", QJsonObject { { "camera", "C" + QString::number(n % rows + 1, 36) } } } };
            chunk += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
            if (chunk.size() > (1 << 20)) {
                f.write(chunk);
                chunk.clear();
            }
        }
        f.write(chunk);
        f.close();
        const FillTable t = *FillTable::read(table).table;
        const RowIndex index(t, TableFill::keyColumns(c, t));
        rusage before {};
        getrusage(RUSAGE_SELF, &before);
        QElapsedTimer clock;
        clock.start();
        const double cpu = BenchSupport::cpuSeconds();
        QString error;
        const auto found = TableWorkSource::inRecord(path, QStringLiteral("cameras.ovl"), index, &error);
        const double seconds = clock.nsecsElapsed() / 1e9;
        const double cpuUsed = BenchSupport::cpuSeconds() - cpu;
        rusage after {};
        getrusage(RUSAGE_SELF, &after);
        std::printf("(c) record: %d lines, %.1f MiB, read in %.3f s wall (%.3f s CPU): %lld rows done; peak of this "
                    "process %.1f MiB\n",
            recordLines, QFileInfo(path).size() / 1048576.0, seconds, cpuUsed,
            found ? qlonglong(found->done.size()) : -1LL, after.ru_maxrss / 1024.0);
    }
    return 0;
}
