/*
 * Builds the work one unit gets from a configuration: the upload plan, the SHA-256 of the bytes
 * that plan sends, labels for its steps and the progress maximum.
 */
#include "UnitWork.h"

#include <QCryptographicHash>

UnitWork UnitWork::fromConfig(const QString& file, const DeviceConfig& config)
{
    UnitWork w;
    w.file = file;
    w.plan = UploadPlan::plan(config);
    // The digest is taken over exactly the bytes the plan sends, as lowercase hex, so it matches
    // streamSha256 for the same configuration.
    w.sha256 = QString::fromLatin1(
        QCryptographicHash::hash(UploadPlan::bytes(w.plan), QCryptographicHash::Sha256).toHex());
    w.stepLabels = labelsOf(config);
    w.bytesPerUnit = UploadPlan::progressMax(config);
    return w;
}

QStringList UnitWork::labelsOf(const DeviceConfig& config)
{
    // Two labels lead, each string n adds its byte count plus three entries (a 5-byte string gives
    // 8 "string n" labels), and four "options" close the list.
    QStringList labels { QStringLiteral("start"), QStringLiteral("options") };
    for (int n = 1; n <= DeviceConfig::StringCount; ++n) {
        const QString s = QStringLiteral("string %1").arg(n);
        for (int k = 0; k < config.string(n).bytes().size() + 3; ++k)
            labels << s;
    }
    for (int k = 0; k < 4; ++k)
        labels << QStringLiteral("options");
    return labels;
}

QString UnitWork::streamSha256(const DeviceConfig& config)
{
    const QByteArray stream = UploadPlan::bytes(UploadPlan::plan(config));
    return QString::fromLatin1(QCryptographicHash::hash(stream, QCryptographicHash::Sha256).toHex());
}
