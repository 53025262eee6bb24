#include "Console.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Console {

bool isTerminal(Stream stream)
{
    return ::isatty(int(stream)) == 1;
}

int columns(Stream stream)
{
    winsize size {};
    if (::ioctl(int(stream), TIOCGWINSZ, &size) == 0)
        return size.ws_col;
    return 0;
}

bool writeAll(Stream stream, const char* data, qsizetype size)
{
    const int fd = int(stream);
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) {
            // Someone made the descriptor non-blocking: the caller's thread may wait, nothing else does.
            pollfd p { fd, POLLOUT, 0 };
            ::poll(&p, 1, -1);
        } else if (!(n < 0 && errno == EINTR)) {
            return false; // EPIPE, EIO of a hung-up terminal, ...
        }
    }
    return true;
}

void ignoreBrokenPipe()
{
    ::signal(SIGPIPE, SIG_IGN);
}

} // namespace Console
