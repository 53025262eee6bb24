// How long a station's start takes to read its record as a journal: a record of N lines as
// a year of stations writes them (a start and an end line per unit, a removal now and then,
// 16 cables), then one read, timed, with the process's peak memory.
//   build/bench/bench_journal [--lines 1000000]
#include "station/StationJournal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--lines"));
    // The number after --lines is the count of lines to write, with a million when the option is
    // absent; the value is read as given, with no lower bound.
    const int lines = at >= 0 ? args.value(at + 1).toInt() : 1000000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.jsonl"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        // The fields every line shares; each line copies this object and adds its own.
        QJsonObject base { { "v", 1 }, { "host", QSysInfo::machineHostName() }, { "file", "cameras.ovl" },
            { "run", "00112233445566778899aabbccddeeff" }, { "time", "2026-12-14T03:12:45.123Z" },
            { "sha256", QString(64, u'a') }, { "version", "2.1" }, { "device", "/dev/ttyUSB3" } };
        QByteArray chunk;
        // Even i writes a start line and odd i the end line of the same unit, since both use row i
        // / 2 + 1: i = 0 and i = 1 make row 1, i = 2 and 3 make row 2. Labels and ports cycle
        // through 16 cables (Bay 0 to Bay 15, COM1 to COM16).
        for (int i = 0; i < lines; ++i) {
            QJsonObject o = base;
            o.insert("label", QStringLiteral("Bay %1").arg(i % 16));
            o.insert("port", QStringLiteral("COM%1").arg(i % 16 + 1));
            o.insert("row", i / 2 + 1);
            o.insert("values", QJsonObject { { "camera", QStringLiteral("CAM %1").arg(i / 2 + 1) } });
            if (i % 2 == 0) {
                o.insert("kind", "start");
            } else {
                o.insert("seq", i / 2 + 1);
                o.insert("result", "ok");
                o.insert("acknowledged", 67);
                o.insert("total", 67);
                o.insert("message", "");
            }
            chunk += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
            // Writes out each time more than 1 MiB has gathered, so the buffer stays near that
            // size instead of holding the whole record.
            if (chunk.size() > (1 << 20)) {
                f.write(chunk);
                chunk.clear();
            }
        }
        f.write(chunk);
        std::printf("record: %d lines, %.1f MiB\n", lines, double(f.size()) / (1 << 20));
    }
    // ru_maxrss is the peak of the whole process so far, counted in kilobytes on Linux (hence the
    // divisions by 1024); taking it before the read shows how much of the peak the writing had
    // already reached.
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer t;
    t.start();
    QString error;
    const auto journal = StationJournal::read(path, &error);
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    // A failed read gives no journal and leaves its reason in error.
    if (!journal) {
        std::printf("%s\n", qPrintable(error));
        return 1;
    }
    std::printf("read in %.2f s; peak memory %.0f MB (%.0f MB before the read); %d lines, %lld in doubt\n", seconds,
        double(after.ru_maxrss) / 1024, double(before.ru_maxrss) / 1024, journal->lines(),
        qlonglong(journal->inDoubt().size()));
    return 0;
}
