#pragma once

#include <QBuffer>

// Standard output and error, kept in memory for the test to read.
struct Streams {
    QBuffer out;
    QBuffer err;
    Streams()
    {
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
    }
};
