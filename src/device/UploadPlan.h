#pragma once

#include "Protocol.h"
#include "model/DeviceConfig.h"

#include <vector>

// One byte of the upload stream with the answer the device must give to it.
struct UploadStep {
    enum class Kind { Start, Parameter, Data };
    quint8 byte;
    quint8 answer;
    Kind kind;

    bool operator==(const UploadStep&) const = default;
};

namespace UploadPlan {

// The whole stream for a snapshot of the configuration: start, the power-on flag, the
// ten strings (count, bytes, delay low and high), the other three flags and the channel.
std::vector<UploadStep> plan(const DeviceConfig& config);
// The bytes the plan sends, in order.
QByteArray bytes(const std::vector<UploadStep>& plan);
// Bytes a complete upload has acknowledged, the start byte not counted.
int progressMax(const DeviceConfig& config);
// Where step i of the plan for config falls, in the user's terms: "the start byte",
// "the options", "string 3, byte 12", "string 3, its length", "string 3, its delay".
QString placeOfStep(const DeviceConfig& config, int step);
// "51.43 %": count / max x 100, two decimals with halves to even, in shortest form.
QString percentText(int count, int max);

} // namespace UploadPlan
