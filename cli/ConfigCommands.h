#pragma once

#include "model/DeviceConfig.h"

#include <QIODevice>
#include <QString>

// The commands that only read configuration files: check, show and diff.
namespace ConfigCommands {

struct Loaded {
    bool ok = false;
    DeviceConfig config; // with the titles the program gives the strings
    QString error; // "demo.ovl: line 12: ..." when not ok
    bool laterVersion = false;
};

// The largest file a valid configuration can be: every number line as long as the
// reader takes it, every string at its most tokens, bytes and text, a long version line.
qint64 largestConfiguration();
// Files above this are refused unread: the largest configuration with a wide margin.
inline constexpr qint64 ReadLimit = 512 * 1024;

// Reads the file with the program's reader; nothing is written. Only a regular file of at
// most ReadLimit bytes is read: a device (/dev/zero), a pipe without a writer or a huge
// file is refused without waiting for it.
Loaded load(const QString& path);

// Each string's byte count and delay, the options and the channel.
void check(const QString& path, const Loaded& loaded, bool json, QIODevice& out);
// The report window's text.
void show(const Loaded& loaded, QIODevice& out);
// What differs, string by string, then the options and the channel. Returns whether
// the two would upload the same bytes.
bool diff(const Loaded& a, const Loaded& b, bool json, QIODevice& out);

QString channelName(int ccAltIndex);

} // namespace ConfigCommands
