/*
 * Builds the upload stream for a configuration and answers questions about it: plan() lists each
 * byte with the answer the device must return, bytes() gives the bytes alone, progressMax() and
 * percentText() turn acknowledged bytes into a progress figure, and placeOfStep() names the part
 * of the configuration a step carries, walking the strings in the same order plan() emits them, so
 * the two must change together.
 */
#include "UploadPlan.h"

#include "config/Functions.h"
#include "editor/CommandCatalogue.h"

#include <QLocale>

namespace UploadPlan {

std::vector<UploadStep> plan(const DeviceConfig& config)
{
    std::vector<UploadStep> steps;
    steps.reserve(size_t(36 + progressMax(config)));
    const auto parameter = [&steps](quint8 b) { steps.push_back({ b, Protocol::ParameterAnswer, UploadStep::Kind::Parameter }); };
    steps.push_back({ Protocol::StartByte, Protocol::StartAnswer, UploadStep::Kind::Start });
    parameter(config.ShowOnPower);
    for (int n = 1; n <= DeviceConfig::StringCount; ++n) {
        const StoredString& s = config.string(n);
        const QByteArray bytes = s.bytes();
        parameter(quint8(bytes.size()));
        for (char b : bytes)
            steps.push_back({ quint8(b), Protocol::DataAnswer, UploadStep::Kind::Data });
        parameter(Functions::LoByte(s.Delay));
        parameter(Functions::HiByte(s.Delay));
    }
    parameter(config.ShowOnUpload);
    parameter(config.CcOnPower);
    parameter(config.CcOnUpload);
    parameter(config.CcAltIndex);
    return steps;
}

QString placeOfStep(const DeviceConfig& config, int step)
{
    if (step <= 0)
        return QStringLiteral("the start byte");
    // Example: if the first string is 5 bytes long, step 2 is its length, steps 3 to 7 are its
    // bytes 1 to 5, steps 8 and 9 are its delay, and the second string starts at step 10.
    int at = 2; // after the start byte and the power-on flag
    if (step < at)
        return QStringLiteral("the options");
    for (int n = 1; n <= DeviceConfig::StringCount; ++n) {
        const int length = int(config.string(n).bytes().size());
        if (step == at)
            return QStringLiteral("string %1, its length").arg(n);
        if (step <= at + length)
            return QStringLiteral("string %1, byte %2").arg(n).arg(step - at);
        if (step <= at + length + 2)
            return QStringLiteral("string %1, its delay").arg(n);
        at += length + 3;
    }
    return QStringLiteral("the options");
}

QByteArray bytes(const std::vector<UploadStep>& plan)
{
    QByteArray out;
    out.reserve(qsizetype(plan.size()));
    for (const UploadStep& s : plan)
        out.append(char(s.byte));
    return out;
}

int progressMax(const DeviceConfig& config)
{
    int max = 0;
    for (int n = 1; n <= DeviceConfig::StringCount; ++n)
        max += config.string(n).ByteCount;
    return max + 35;
}

QString percentText(int count, int max)
{
    // For count 18 and max 35, 51.428...% becomes 5142.857, rounds to 5143 and gives "51.43 %". A
    // zero max gives "0 %".
    const double percent = max > 0 ? double(count) / double(max) * 100.0 : 0.0;
    const double rounded = CommandCatalogue::roundHalfEven(percent * 100.0) / 100.0;
    const QLocale locale;
    QString text = locale.toString(rounded, 'f', 2);
    const QString point = locale.decimalPoint();
    // Trailing zeros are chopped only when a decimal point is present, so "50.00" becomes "50"
    // while "100" keeps its zeros.
    if (text.contains(point)) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text + QStringLiteral(" %");
}

} // namespace UploadPlan
