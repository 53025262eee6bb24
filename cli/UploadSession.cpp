#include "UploadSession.h"

#include "device/UploadPlan.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

UploadSession::UploadSession(Options options, OutputWriter& writer, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_writer(writer)
    , m_sha256(streamSha256(m_options.config))
    , m_host(QSysInfo::machineHostName())
{
    const std::vector<UploadStep> plan = UploadPlan::plan(m_options.config);
    const QStringList labels = stepLabels(m_options.config);
    for (const Target& t : m_options.targets) {
        const int index = m_writer.addPort(t.name, t.device.isEmpty() ? QString() : QtSerialControl::resolveDevice(t.device));
        auto runner = std::make_unique<PortRunner>(index, t.name, t.device, plan, labels, m_options.settings, m_writer);
        connect(runner.get(), &PortRunner::attemptEnded, this, &UploadSession::attemptEnded);
        connect(runner.get(), &PortRunner::done, this, &UploadSession::portDone);
        m_runners.push_back(std::move(runner));
    }
}

bool UploadSession::openRecord(const QString& path, QString* error)
{
    m_record.setFileName(path);
    if (!m_record.open(QIODevice::Append | QIODevice::WriteOnly)) {
        *error = m_record.errorString();
        return false;
    }
    return true;
}

QStringList UploadSession::stepLabels(const DeviceConfig& config)
{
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

QString UploadSession::streamSha256(const DeviceConfig& config)
{
    const QByteArray stream = UploadPlan::bytes(UploadPlan::plan(config));
    return QString::fromLatin1(QCryptographicHash::hash(stream, QCryptographicHash::Sha256).toHex());
}

void UploadSession::start()
{
    m_clock.start();
    if (m_runners.empty()) {
        portDone(-1);
        return;
    }
    for (auto& runner : m_runners)
        runner->start();
}

void UploadSession::interrupt()
{
    if (m_finished)
        return;
    m_interrupted = true;
    m_stopping = true;
    for (auto& runner : m_runners)
        runner->interrupt();
}

QList<PortResult> UploadSession::results() const
{
    QList<PortResult> out;
    for (const auto& runner : m_runners)
        out << runner->result();
    return out;
}

void UploadSession::attemptEnded(int index, const PortResult& r)
{
    if (!m_record.isOpen())
        return;
    const UploadSession::Target& t = m_options.targets[index];
    const QJsonObject line {
        { QStringLiteral("v"), OutputWriter::JsonVersion },
        { QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) },
        { QStringLiteral("host"), m_host },
        { QStringLiteral("port"), t.name },
        { QStringLiteral("device"), r.device },
        { QStringLiteral("file"), m_options.configName },
        { QStringLiteral("sha256"), m_sha256 },
        { QStringLiteral("result"), PortResult::code(r.kind) },
        { QStringLiteral("attempt"), r.attempt },
        { QStringLiteral("acknowledged"), r.acknowledged },
        { QStringLiteral("total"), r.total },
        { QStringLiteral("seconds"), qRound(r.seconds * 1000.0) / 1000.0 },
    };
    m_record.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    m_record.flush();
}

void UploadSession::portDone(int index)
{
    if (index >= 0 && m_options.failFast && !m_stopping && !m_runners[size_t(index)]->result().ok()) {
        m_stopping = true;
        for (auto& runner : m_runners)
            runner->interrupt();
    }
    for (const auto& runner : m_runners)
        if (!runner->isDone())
            return;
    if (m_finished)
        return;
    m_finished = true;
    OutputWriter::Summary s;
    for (const PortResult& r : results()) {
        ++s.ports;
        s.ok += r.ok() ? 1 : 0;
        s.failed += r.isDeviceFailure() ? 1 : 0;
        s.unavailable += r.isUnavailable() ? 1 : 0;
        s.interrupted += r.kind == PortResult::Kind::Interrupted ? 1 : 0;
    }
    s.seconds = double(m_clock.nsecsElapsed()) / 1e9;
    m_exitCode = ExitCode::forResults(results(), m_interrupted);
    s.exitCode = m_exitCode;
    m_record.close();
    m_writer.summary(s);
    Q_EMIT finished(m_exitCode);
}
