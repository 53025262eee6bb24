#include "Console.h"

#include <QFile>
#include <csignal>

namespace Console {

namespace {
// The stream's descriptor through QFile, not stdio: a writer thread stuck on a reader
// that never reads then holds no lock that the end of the program needs.
QFile& file(Stream stream)
{
    // Never destroyed: the thread may still be inside a write when the program ends.
    static QFile* const out = new QFile;
    static QFile* const err = new QFile;
    QFile& f = stream == Output ? *out : *err;
    if (!f.isOpen())
        f.open(int(stream), QIODevice::WriteOnly | QIODevice::Unbuffered);
    return f;
}
} // namespace

bool isTerminal(Stream)
{
    // Neither Qt nor the standard library can tell; a port adds the system's own call
    // (_isatty on Windows). Plain lines are right on a terminal too, only less compact.
    return false;
}

int columns(Stream)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && n > 0 ? n : 0;
}

bool writeAll(Stream stream, const char* data, qsizetype size)
{
    QFile& f = file(stream);
    for (qsizetype done = 0; done < size;) {
        const qint64 n = f.write(data + done, size - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void ignoreBrokenPipe()
{
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

} // namespace Console
