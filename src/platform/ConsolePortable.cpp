#include "Console.h"

#include <QByteArray>
#include <csignal>
#include <cstdio>

namespace Console {

namespace {
std::FILE* file(Stream stream)
{
    return stream == Output ? stdout : stderr;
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
    std::FILE* f = file(stream);
    return std::fwrite(data, 1, size_t(size), f) == size_t(size) && std::fflush(f) == 0;
}

void ignoreBrokenPipe()
{
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

} // namespace Console
