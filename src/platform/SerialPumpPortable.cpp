#include "SerialPump.h"

// No poll set of our own here: every exchange goes byte by byte through the event loop.
namespace SerialPump {

const bool Available = false;

quint64 start(int, std::vector<Step>, int, std::vector<int>, int, Sink)
{
    return 0;
}

Report stop(quint64)
{
    return {};
}

void stopAfterAnswer(quint64) { }

} // namespace SerialPump
