/*
 * Uploads one configuration to many ports at once. The constructor builds one PortRunner per
 * target, using either the shared plan or a unit's own plan, and connects the runner's signals to
 * the OutputWriter and to this session. start() announces the run to the writer and starts every
 * runner. attemptEnded() appends one production-record line per attempt, and portDone() runs after
 * each runner's done signal. Once every runner is done, portDone() builds the summary, closes the
 * record and emits finished, and it does this only once.
 */
#include "UploadSession.h"

#include "device/UploadPlan.h"

UploadSession::UploadSession(Options options, OutputWriter& writer, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_writer(writer)
    , m_sha256(streamSha256(m_options.config))
{
    // The shared plan and labels are built once and reused by every runner whose unit does not
    // bring its own configuration.
    const std::vector<UploadStep> plan = UploadPlan::plan(m_options.config);
    const QStringList labels = stepLabels(m_options.config);
    // When units are given, they pair with targets index by index; m_unitSha256 and
    // m_options.units are later read with the same port index.
    Q_ASSERT(m_options.units.isEmpty() || m_options.units.size() == m_options.targets.size());
    for (qsizetype i = 0; i < m_options.targets.size(); ++i) {
        const Target& t = m_options.targets[i];
        // The runner is given the writer's index and reports it back; attemptEnded and portDone
        // use it to index targets, units, m_unitSha256 and m_runners, so these line up only while
        // addPort numbers the ports 0, 1, 2 in order. A target without a device is shown with an
        // empty device.
        const int index = m_writer.addPort(t.name, t.device.isEmpty() ? QString() : QtSerialControl::resolveDevice(t.device));
        const bool own = !m_options.units.isEmpty();
        if (own) {
            const Unit& unit = m_options.units[i];
            // m_unitSha256 grows in target order, one hash per unit.
            m_unitSha256 << streamSha256(unit.config);
            m_writer.setEndFields(index, unit.recordFields);
        }
        auto runner = std::make_unique<PortRunner>(index, t.name, t.device,
            own ? UploadPlan::plan(m_options.units[i].config) : plan,
            own ? stepLabels(m_options.units[i].config) : labels, m_options.settings);
        connect(runner.get(), &PortRunner::attemptStarted, this,
            [this](int port, int attempt, int attempts, const QString& device) {
                // The shown device changes only when the runner reports one for this attempt.
                if (!device.isEmpty())
                    m_writer.setDevice(port, device);
                m_writer.attemptStarted(port, attempt, attempts);
            });
        connect(runner.get(), &PortRunner::progress, this,
            [this](int port, int acknowledged, int total, const QString& label) {
                m_writer.progress(port, acknowledged, total, label);
            });
        connect(runner.get(), &PortRunner::retrying, this,
            [this](int port, const PortResult& failed, int next, int attempts) {
                m_writer.retrying(port, failed, next, attempts);
            });
        connect(runner.get(), &PortRunner::finished, this,
            [this](int port, const PortResult& r) { m_writer.finished(port, r); });
        connect(runner.get(), &PortRunner::attemptEnded, this, &UploadSession::attemptEnded);
        // Every runner's done goes to portDone, which decides whether the whole run has ended.
        connect(runner.get(), &PortRunner::done, this, &UploadSession::portDone);
        m_runners.push_back(std::move(runner));
    }
}

bool UploadSession::openRecord(const QString& path, QString* error)
{
    return m_record.open(path, error);
}

void UploadSession::start()
{
    m_clock.start();
    // Units filled from a table differ in length: the first line tells the longest.
    int bytesPerUnit = UploadPlan::progressMax(m_options.config);
    if (!m_options.units.isEmpty()) {
        bytesPerUnit = 0;
        for (const Unit& unit : m_options.units)
            bytesPerUnit = std::max(bytesPerUnit, UploadPlan::progressMax(unit.config));
    }
    // With a table, every path says the longest unit's of the whole table.
    if (m_options.bytesPerUnit > 0)
        bytesPerUnit = m_options.bytesPerUnit;
    m_writer.begin(m_options.configName, m_sha256, bytesPerUnit);
    // With no targets, portDone(-1) ends the run at once: -1 skips the fail-fast check, and the
    // all-done loop passes over an empty list.
    if (m_runners.empty()) {
        portDone(-1);
        return;
    }
    for (auto& runner : m_runners)
        runner->start();
}

void UploadSession::interrupt()
{
    // After the summary, an interrupt changes nothing, so the reported exit code stays.
    if (m_finished)
        return;
    // m_interrupted feeds the exit code; m_stopping keeps fail-fast from interrupting every runner
    // a second time.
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
    ProductionRecord::Line line;
    line.port = m_options.targets[index].name;
    line.file = m_options.configName;
    line.sha256 = m_sha256;
    // For example, "COM14 (attempt 2)"; the same label goes into the record and into the note when
    // the append fails.
    const QString unit = QStringLiteral("%1 (attempt %2)").arg(line.port).arg(r.attempt);
    QString error;
    // Differing units put their own stream hash and table fields into the line instead of the
    // shared hash.
    if (!m_options.units.isEmpty()) {
        line.sha256 = m_unitSha256[index];
        line.extra = m_options.units[index].recordFields;
    }
    // A failed append only adds a note and the run goes on; the exit code turns to
    // RecordIncomplete at the end if missing() lists anything.
    if (m_record.append(r, line, unit, &error))
        return;
    m_writer.note(QStringLiteral("the production record %1 did not take the line of %2: %3")
                      .arg(m_record.path(), unit, error));
}

void UploadSession::portDone(int index)
{
    // The first port to end without success stops all the others, and only once, even when
    // interrupt() came first.
    if (index >= 0 && m_options.failFast && !m_stopping && !m_runners[size_t(index)]->result().ok()) {
        m_stopping = true;
        for (auto& runner : m_runners)
            runner->interrupt();
    }
    // While any runner is still busy, the summary waits for that runner's own done.
    for (const auto& runner : m_runners)
        if (!runner->isDone())
            return;
    // A done arriving after the summary was written is ignored.
    if (m_finished)
        return;
    m_finished = true;
    OutputWriter::Summary s;
    for (const PortResult& r : results()) {
        ++s.ports;
        s.ok += r.ok() ? 1 : 0;
        // Each kind is counted on its own, so a result can count only under ports.
        s.failed += r.isDeviceFailure() ? 1 : 0;
        s.unavailable += r.isUnavailable() ? 1 : 0;
        s.interrupted += r.kind == PortResult::Kind::Interrupted ? 1 : 0;
        s.notStarted += r.kind == PortResult::Kind::NotStarted ? 1 : 0;
    }
    s.seconds = double(m_clock.nsecsElapsed()) / 1e9;
    const QStringList unrecorded = m_record.missing();
    // Any unrecorded attempt overrides the exit code derived from the results, even after an
    // interrupt.
    m_exitCode = unrecorded.isEmpty() ? ExitCode::forResults(results(), m_interrupted) : ExitCode::RecordIncomplete;
    s.exitCode = m_exitCode;
    s.recordPath = m_record.path();
    s.unrecorded = unrecorded;
    // The record is closed before the summary is written and finished is emitted.
    m_record.close();
    m_writer.summary(s);
    Q_EMIT finished(m_exitCode);
}
