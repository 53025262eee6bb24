#pragma once

#include "model/DeviceConfig.h"

#include <QStringList>
#include <sys/resource.h>

// What the benchmarks share: the configuration they upload, the process's CPU time and
// their options.
namespace BenchSupport {

// Ten strings of 255 bytes with the longest delay: the most a configuration can send.
inline DeviceConfig largestConfiguration()
{
    DeviceConfig c;
    ResetStoredStrings(c);
    for (int n = 1; n <= DeviceConfig::StringCount; ++n) {
        for (int k = 0; k < 85; ++k)
            c.string(n).AppendToken(" 'Cursor Position 7' ", QByteArray("\xff\x02\x07"));
        c.string(n).Delay = 65535;
    }
    return c;
}

// User and system time of this process so far, in seconds.
inline double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The whole number after `name`, at least 1; fallback when it is not given.
inline int intOption(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? qMax(1, args[i + 1].toInt()) : fallback;
}

} // namespace BenchSupport
