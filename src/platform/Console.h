#pragma once

#include <QString>

// The command line's standard streams as the system has them.
namespace Console {

enum Stream { Output = 1, Error = 2 };

// Whether the stream is a terminal (the portable build cannot tell and says no: plain lines).
bool isTerminal(Stream stream);
// The terminal's width in columns; 0 when unknown.
int columns(Stream stream);
// Writes every byte, waiting as long as the reader needs; false once the stream is gone
// (a closed pipe, a hung-up terminal).
bool writeAll(Stream stream, const char* data, qsizetype size);
// A write to a closed pipe fails and says so instead of ending the program.
void ignoreBrokenPipe();

} // namespace Console
