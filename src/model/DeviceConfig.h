#pragma once

#include "StoredString.h"

#include <array>

// Everything an upload sends and a configuration file holds: the ten stored strings,
// the four option check boxes (0 clear, 1 ticked, 2 greyed) and the alternate caption
// channel (0 = CC2, 1 = CC3, 2 = CC4).
struct DeviceConfig {
    static constexpr int StringCount = 10;

    std::array<StoredString, StringCount> strings;
    quint8 ShowOnPower = 0;
    quint8 ShowOnUpload = 0;
    quint8 CcOnPower = 0;
    quint8 CcOnUpload = 0;
    quint8 CcAltIndex = 0;

    // 1-based, as the titles and the file count the strings.
    StoredString& string(int n) { return strings[size_t(n - 1)]; }
    const StoredString& string(int n) const { return strings[size_t(n - 1)]; }

    bool operator==(const DeviceConfig&) const = default;
};

// "Stored String # " and the number with a leading space where a sign would stand.
QString storedStringTitle(int n);

// Puts all ten strings into the empty default state, with their titles; the flags
// and channel are left alone (the main window resets those itself).
void ResetStoredStrings(DeviceConfig& config);
