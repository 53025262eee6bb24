/*
 * Gives the stored strings their default titles and empties them.
 */
#include "DeviceConfig.h"

QString storedStringTitle(int n)
{
    // The added space makes "Stored String #  3", with two spaces before the number.
    return QStringLiteral("Stored String # ") + QLatin1Char(' ') + QString::number(n);
}

void ResetStoredStrings(DeviceConfig& config)
{
    for (int n = 1; n <= DeviceConfig::StringCount; ++n) {
        StoredString& s = config.string(n);
        s.Title = storedStringTitle(n);
        s.clear();
    }
}
