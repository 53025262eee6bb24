#pragma once

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <QThread>
#include <cstdio>

// A test program started again as "prog --hold DEVICE" holds that port from another
// process for a minute, as another program would, and says "holding" once it does.
// Returns the process's exit code when it was asked to hold, -1 otherwise.
inline int holdPortIfAsked(int argc, char* argv[])
{
    if (argc != 3 || QByteArray(argv[1]) != "--hold")
        return -1;
    QSerialPort held(QString::fromLocal8Bit(argv[2]));
    if (!held.open(QIODevice::ReadWrite))
        return 1;
    std::fputs("holding\n", stdout);
    std::fflush(stdout);
    QThread::sleep(60);
    return 0;
}
