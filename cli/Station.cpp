/*
 * Programs one configuration into units on every target port and keeps the run's counts. The
 * constructor builds a StationPort per target, all sharing one upload plan and one set of step
 * labels, and wires each port's unitEnding, unitEnded and stopped signals back here. unitEnding
 * numbers the unit and writes its record line, and unitEnded refreshes the total and stops the run
 * at maxUnits. Once every port has stopped, portStopped writes the summary and emits finished;
 * guards make stop and the summary run their work once.
 */
#include "Station.h"

#include "device/UploadPlan.h"

#include <QJsonArray>
#include <QJsonObject>

Station::Station(Options options, OutputWriter& writer, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_writer(writer)
    , m_sha256(UploadSession::streamSha256(m_options.config))
{
    // The plan and labels are computed once and handed to every port, so all ports send the same
    // steps.
    const std::vector<UploadStep> plan = UploadPlan::plan(m_options.config);
    const QStringList labels = UploadSession::stepLabels(m_options.config);
    for (const UploadSession::Target& t : m_options.targets) {
        // The writer's index is later used to index m_units and m_options.targets, so it has to
        // match the port's position in m_ports.
        const int index = m_writer.addPort(t.name, QtSerialControl::resolveDevice(t.device));
        auto port = std::make_unique<StationPort>(index, t.name, t.device, plan, labels, m_options.settings, m_writer);
        // No new unit starts once the units under way make up the number asked for.
        port->mayProgram = [this] {
            if (m_stopping)
                return false;
            if (m_options.maxUnits <= 0)
                return true;
            // Ports still programming count against the limit: with maxUnits 10, m_seq 8 and two
            // ports programming, 8 + 2 < 10 fails and no third port starts.
            int underWay = 0;
            for (const auto& p : m_ports)
                underWay += p->state() == StationPort::State::Programming ? 1 : 0;
            return m_seq + underWay < m_options.maxUnits;
        };
        connect(port.get(), &StationPort::unitEnding, this, &Station::unitEnding);
        connect(port.get(), &StationPort::unitEnded, this, &Station::unitEnded);
        connect(port.get(), &StationPort::stopped, this, &Station::portStopped);
        m_ports.push_back(std::move(port));
        m_units.push_back(0);
    }
}

bool Station::openRecord(const QString& path, QString* error)
{
    return m_record.open(path, error);
}

void Station::start()
{
    m_clock.start();
    m_writer.begin(m_options.configName, m_sha256, UploadPlan::progressMax(m_options.config));
    updateTotal();
    for (auto& p : m_ports)
        p->start();
}

void Station::unitEnding(int index, const PortResult& r)
{
    // A port that could not be had reached no unit: nothing to number.
    if (r.isUnavailable())
        return;
    // Numbering happens here, before the unit's end is told, so that setEndFields can put unit and
    // seq into it; a port's third unit may be the run's seventh.
    const int unit = ++m_units[size_t(index)];
    const int seq = ++m_seq;
    m_writer.setEndFields(index, { { QStringLiteral("unit"), unit }, { QStringLiteral("seq"), seq } });
    record(index, r, unit, seq);
}

void Station::record(int index, const PortResult& r, int unit, int seq)
{
    // Without an open record nothing is written and nothing is counted as unrecorded.
    if (!m_record.isOpen())
        return;
    const QString port = m_options.targets[index].name;
    QJsonObject line = r.recordLine(port, m_options.configName, m_sha256);
    line.insert(QStringLiteral("seq"), seq);
    line.insert(QStringLiteral("unit"), unit);
    QString error;
    if (m_record.append(line, &error))
        return;
    // The same text goes into m_unrecorded, which later makes the exit code RecordIncomplete and
    // is listed in the summary.
    const QString which = QStringLiteral("%1 unit %2 (seq %3)").arg(port).arg(unit).arg(seq);
    m_unrecorded << which;
    m_writer.note(QStringLiteral("the production record %1 did not take the line of %2: %3")
                      .arg(m_record.path(), which, error));
}

void Station::unitEnded(int, const PortResult&)
{
    updateTotal();
    // m_seq counts every numbered unit, good or not, so maxUnits limits units tried, not units
    // good.
    if (m_options.maxUnits > 0 && m_seq >= m_options.maxUnits)
        stop();
}

void Station::updateTotal()
{
    int ok = 0;
    int failed = 0;
    for (const auto& p : m_ports) {
        ok += p->okCount();
        // Interrupted units are counted as failed in this line; only the summary separates them.
        // Example: 5 units, 4 ok, 1 interrupted, maxUnits 10 gives "total: 5 units, 4 ok, 1 failed
        // (of 10)".
        failed += p->failedCount() + p->interruptedCount();
    }
    m_writer.setTotal(QStringLiteral("total: %1 units, %2 ok, %3 failed").arg(m_seq).arg(ok).arg(failed)
        + (m_options.maxUnits > 0 ? QStringLiteral(" (of %1)").arg(m_options.maxUnits) : QString()));
}

void Station::interrupt()
{
    stop();
}

void Station::stop()
{
    // Later calls do nothing, so repeated signals stop each port only once.
    if (m_stopping)
        return;
    m_stopping = true;
    for (auto& p : m_ports)
        p->stop();
}

void Station::portStopped(int)
{
    // The summary waits for the last port to stop; m_finished keeps a later stopped signal from
    // writing it twice.
    for (const auto& p : m_ports)
        if (!p->isStopped())
            return;
    if (m_finished)
        return;
    m_finished = true;
    int ok = 0;
    int failed = 0;
    int interrupted = 0;
    QJsonObject perPort;
    QStringList lines;
    for (const auto& p : m_ports) {
        ok += p->okCount();
        failed += p->failedCount();
        interrupted += p->interruptedCount();
        perPort.insert(p->name(),
            QJsonObject { { QStringLiteral("ok"), p->okCount() }, { QStringLiteral("failed"), p->failedCount() },
                { QStringLiteral("interrupted"), p->interruptedCount() } });
        lines << QStringLiteral("%1: %2 ok, %3 failed, %4 interrupted")
                     .arg(p->name())
                     .arg(p->okCount())
                     .arg(p->failedCount())
                     .arg(p->interruptedCount());
    }
    // A missing record line outranks device failures: one unrecorded unit gives RecordIncomplete
    // whether the units failed or all were ok.
    m_exitCode = !m_unrecorded.isEmpty() ? ExitCode::RecordIncomplete
        : failed + interrupted > 0       ? ExitCode::DeviceFailed
                                         : ExitCode::Ok;
    const double seconds = double(m_clock.nsecsElapsed()) / 1e9;
    QString text = QStringLiteral("%1 units in %2 s: %3 ok, %4 failed, %5 interrupted (exit %6)")
                       .arg(m_seq)
                       .arg(seconds, 0, 'f', 1)
                       .arg(ok)
                       .arg(failed)
                       .arg(interrupted)
                       .arg(m_exitCode);
    if (failed + interrupted > 0)
        text += QStringLiteral(". Cycle power on the failed and interrupted units before trying again.");
    // seconds is rounded to milliseconds here, 12.34567 becoming 12.346, while the text above
    // shows one decimal, 12.3.
    QJsonObject fields { { QStringLiteral("units"), m_seq }, { QStringLiteral("ok"), ok },
        { QStringLiteral("failed"), failed }, { QStringLiteral("interrupted"), interrupted },
        { QStringLiteral("ports"), perPort }, { QStringLiteral("seconds"), qRound(seconds * 1000.0) / 1000.0 },
        { QStringLiteral("exit"), m_exitCode } };
    if (!m_unrecorded.isEmpty()) {
        text += QStringLiteral("\nthe production record %1 lacks the lines of %2")
                    .arg(m_record.path(), m_unrecorded.join(QStringLiteral(", ")));
        fields.insert(QStringLiteral("record_missing"), QJsonArray::fromStringList(m_unrecorded));
    }
    m_record.close();
    m_writer.stationEvent(-1, "summary", lines.join(u'\n') + u'\n' + text, fields);
    Q_EMIT finished(m_exitCode);
}
