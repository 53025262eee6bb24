/*
 * Builds the report string by string into a Latin-1 byte array and converts it once at the end;
 * buffer holds each line before it joins the report, so after the loop it holds the tenth string's
 * hex line.
 */
#include "ConfigurationReport.h"

QString configurationReport(const DeviceConfig& config, QByteArray* scratch)
{
    QByteArray report;
    QByteArray buffer;
    for (int n = 1; n <= DeviceConfig::StringCount; ++n) {
        const StoredString& s = config.string(n);
        report += s.Title.toLatin1() + ":\r\n";
        buffer = "   String =>  " + s.RenderTokens();
        report += buffer + "\r\n";
        buffer = "     Hex =>  ";
        // Each byte is written as &h and unpadded uppercase hex: 10 gives &hA and 255 gives &hFF.
        for (int k = 1; k <= s.NextToken && k <= StoredString::SlotCount; ++k)
            for (char b : s.ByteTokens[k])
                buffer += "&h" + QByteArray::number(quint8(b), 16).toUpper() + " ";
        report += buffer + "\r\n\r\n";
    }
    if (scratch)
        *scratch = buffer;
    return QString::fromLatin1(report);
}
