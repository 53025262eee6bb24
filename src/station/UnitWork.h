#pragma once

#include "device/UploadPlan.h"
#include "model/DeviceConfig.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

// What one unit gets: the bytes of its upload and what its record line says of them.
struct UnitWork {
    QString file; // the configuration's file name, as the record names it
    QString sha256; // of the stream a complete upload sends
    std::vector<UploadStep> plan;
    QStringList stepLabels; // per step of the plan: "start", "options", "string 3"
    int bytesPerUnit = 0;
    // Added to the unit's record line and end event as they are, e.g. "row" and its values.
    QJsonObject recordFields;
    // A short text shown beside the cable while its unit is under way (a row's first column).
    QString caption;

    static UnitWork fromConfig(const QString& file, const DeviceConfig& config);
    // What the upload is sending at each step of the plan: "start", "options", "string 3".
    static QStringList labelsOf(const DeviceConfig& config);
    // The hex SHA-256 of the byte stream a complete upload sends.
    static QString streamSha256(const DeviceConfig& config);
};
