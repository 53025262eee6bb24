/*
 * Reports uploads in one of three modes. Json writes one compact event object per line to out.
 * Plain writes lines to err. Terminal keeps a block of lines per port on err and redraws it in
 * place with ANSI cursor moves. Callers register ports with addPort and pass its returned index to
 * every later per-port call: begin, attemptStarted, progress, retrying and finished, then summary
 * at the end. Each Port keeps its latest text, bar figures and counts, which the Terminal redraw
 * reads. setState, setCounts, setTotal and stationEvent switch the writer to station wording.
 */
#include "OutputWriter.h"

#include "device/UploadPlan.h"
#include "platform/Console.h"
#include "station/StationWords.h"

#include <QFileDevice>
#include <QJsonArray>
#include <QJsonDocument>

OutputWriter::OutputWriter(Mode mode, bool quiet, QIODevice* out, QIODevice* err)
    : m_mode(mode)
    , m_quiet(quiet)
    , m_out(out)
    , m_err(err)
{
    // Event times and the redraw throttle are measured from construction.
    m_started.start();
}

qint64 OutputWriter::now() const
{
    // A clock set in m_clock replaces the elapsed timer.
    return m_clock ? m_clock() : m_started.elapsed();
}

// The column widths only grow, so lines drawn earlier and later stay aligned. The index returned
// is the port's place in m_ports.
int OutputWriter::addPort(const QString& port, const QString& device)
{
    Port p;
    p.name = port;
    p.device = device;
    m_ports.push_back(p);
    m_nameWidth = qMax(m_nameWidth, int(port.size()));
    m_deviceWidth = qMax(m_deviceWidth, int(device.size()));
    return int(m_ports.size()) - 1;
}

void OutputWriter::setDevice(int port, const QString& device)
{
    // As in addPort, the device column only widens.
    m_ports[size_t(port)].device = device;
    m_deviceWidth = qMax(m_deviceWidth, int(device.size()));
}

QString OutputWriter::shownName(const Port& p) const
{
    // A port with a cable label shows the label, a space, then the port name.
    return p.cableLabel.isEmpty() ? p.name : p.cableLabel + QLatin1Char(' ') + p.name;
}

QString OutputWriter::head(const Port& p) const
{
    // Both parts are padded to the widest seen so far, so every port's text starts in the same
    // column.
    return shownName(p).leftJustified(m_nameWidth) + QLatin1Char(' ') + p.device.leftJustified(m_deviceWidth);
}

void OutputWriter::setLabel(int port, const QString& label)
{
    Port& p = m_ports[size_t(port)];
    p.cableLabel = label;
    // The width counts the label and the name together, as shownName prints them.
    m_nameWidth = qMax(m_nameWidth, int(shownName(p).size()));
}

void OutputWriter::setState(int port, const QString& state)
{
    m_station = true;
    m_ports[size_t(port)].state = state;
}

// port -1 leaves out the port, label and device. t is rounded to three decimals of seconds, so
// 1.23456 becomes 1.235.
QJsonObject OutputWriter::event(const char* name, int port) const
{
    QJsonObject o { { QStringLiteral("v"), JsonVersion }, { QStringLiteral("event"), QLatin1String(name) } };
    if (port >= 0) {
        o.insert(QStringLiteral("port"), m_ports[size_t(port)].name);
        if (!m_ports[size_t(port)].cableLabel.isEmpty())
            o.insert(QStringLiteral("label"), m_ports[size_t(port)].cableLabel);
        o.insert(QStringLiteral("device"), m_ports[size_t(port)].device);
    }
    o.insert(QStringLiteral("t"), qRound(seconds() * 1000.0) / 1000.0);
    return o;
}

void OutputWriter::json(const QJsonObject& object)
{
    // Each event is flushed at once, so a reader of a pipe sees it as it happens.
    m_out->write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
    if (auto* file = qobject_cast<QFileDevice*>(m_out))
        file->flush();
}

void OutputWriter::human(const QString& line)
{
    m_err->write(line.toLocal8Bit() + '\n');
    if (auto* file = qobject_cast<QFileDevice*>(m_err))
        file->flush();
}

// The fill is the floor of acknowledged × width / total, computed in 64 bits. 7 of 20 at width 30
// gives 10 '#' and 20 '-'. A total of 0 gives an empty bar.
QString OutputWriter::bar(int acknowledged, int total, int width)
{
    const int filled = total > 0 ? int(qint64(acknowledged) * width / total) : 0;
    return QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('-'))
        + QLatin1Char(']');
}

int OutputWriter::terminalColumns()
{
    return Console::columns(Console::Error);
}

void OutputWriter::redraw(bool force)
{
    // Only Terminal mode draws, and not when quiet.
    if (m_mode != Mode::Terminal || m_quiet)
        return;
    const qint64 t = now();
    // Unforced redraws come at most every TerminalRedrawMs and are skipped while err is behind. A
    // forced one always draws.
    if (!force && ((m_lastDrawMs >= 0 && t - m_lastDrawMs < TerminalRedrawMs) || isBehind(m_err)))
        return;
    m_lastDrawMs = t;
    QByteArray text;
    // The cursor moves up by the number of rows drawn last time, so the new block overwrites the
    // old one.
    if (m_drawnLines > 0)
        text += "\x1b[" + QByteArray::number(m_drawnLines) + "A";
    // The cursor goes back one row per port: a line the terminal wrapped would leave its
    // second row behind on every redraw, so each is fitted to the terminal's width.
    const int columns = m_columns > 0 ? m_columns : terminalColumns();
    const int before = m_drawnLines;
    m_drawnLines = 0;
    for (const Port& p : m_ports) {
        for (const QString& row : fitted(p, columns)) {
            // Each row returns to column 0 and clears the line before writing, so a shorter line
            // leaves nothing of the longer one behind.
            text += "\r\x1b[2K" + row.toLocal8Bit() + '\n';
            ++m_drawnLines;
        }
    }
    if (!m_total.isEmpty()) {
        // Kept whole as well: its counts wrap between words.
        QStringList rows { m_total };
        // The total is wrapped only when it reaches the full width; each row is then cut to
        // columns - 1 characters.
        if (columns > 1 && m_total.size() >= columns)
            rows = wrapped(QString(), m_total, columns);
        for (const QString& row : rows) {
            text += "\r\x1b[2K" + row.left(columns > 1 ? columns - 1 : row.size()).toLocal8Bit() + '\n';
            ++m_drawnLines;
        }
    }
    // A reason that wrapped onto rows of its own may have gone: what it left below is cleared.
    if (m_drawnLines < before)
        text += "\r\x1b[J";
    m_err->write(text);
    if (auto* file = qobject_cast<QFileDevice*>(m_err))
        file->flush();
}

// Tries lines from the fullest to the barest and returns the first that fits. A line fits when it
// is shorter than columns. columns of 1 or less means the width is unknown, and then the first try
// always fits.
QStringList OutputWriter::fitted(const Port& p, int columns) const
{
    const QString percent = UploadPlan::percentText(p.acknowledged, p.total);
    const QString barText = bar(p.acknowledged, p.total, 30) + QLatin1Char(' ') + percent.rightJustified(8);
    const auto fits = [columns](const QString& line) { return columns <= 1 || line.size() < columns; };
    if (p.state.isEmpty()) {
        // A station's counts come before the bar, so that a narrow terminal cuts the rest first.
        const QString start
            = head(p) + QStringLiteral("  ") + (p.counts.isEmpty() ? QString() : p.counts + QStringLiteral("  "));
        QStringList tries { start + p.text };
        if (p.showBar)
            tries = QStringList { start + barText + QStringLiteral("  ") + p.text,
                start + percent + QStringLiteral("  ") + p.text, start + p.text };
        for (const QString& line : tries)
            if (fits(line))
                return { line };
        // When nothing fits, the barest try is cut to columns - 2 characters and ended with an
        // ellipsis, for columns - 1 in all.
        return { tries.last().left(columns - 2) + QChar(0x2026) };
    }
    // What the operator must read comes first and stays whole: the name, the state and the
    // words after it. The bar, the device and the counts give way to them, in that order.
    const QString name = shownName(p).leftJustified(m_nameWidth);
    // States are padded to the length of NeedsPowerCycle, so the counts after them line up across
    // ports.
    const QString state = p.state.leftJustified(int(StationWords::NeedsPowerCycle.size()));
    const QString device = p.device.leftJustified(m_deviceWidth);
    const QString counts = p.counts.isEmpty() ? QString() : QStringLiteral("  ") + p.counts;
    QStringList tries;
    if (p.showBar)
        tries << name + u' ' + device + QStringLiteral("  ") + state + counts + QStringLiteral("  ") + barText
                + QStringLiteral("  ") + p.text
              << name + u' ' + device + QStringLiteral("  ") + state + counts + QStringLiteral("  ") + percent
                + QStringLiteral("  ") + p.text;
    tries << name + u' ' + device + QStringLiteral("  ") + state + counts + QStringLiteral("  ") + p.text;
    tries << name + QStringLiteral("  ") + state + counts + QStringLiteral("  ") + p.text;
    // The last try uses the state unpadded and drops the device and the counts.
    tries << name + QStringLiteral("  ") + p.state + QStringLiteral("  ") + p.text;
    for (const QString& line : tries)
        if (fits(line))
            return { line };
    // Still too long: the words wrap onto rows of their own, indented, cut between words,
    // and the first row keeps what it has room for.
    QStringList rows { name + QStringLiteral("  ") + p.state };
    for (const QString& first : { name + u' ' + device + QStringLiteral("  ") + state + counts,
             name + QStringLiteral("  ") + state + counts }) {
        if (fits(first)) {
            rows.first() = first;
            break;
        }
    }
    // The words follow on rows of their own, indented four spaces.
    rows << wrapped(QStringLiteral("    "), p.text, columns);
    // If even the name and state are too wide, that row is cut with an ellipsis.
    if (!fits(rows.first()))
        rows.first() = rows.first().left(columns - 2) + QChar(0x2026);
    return rows;
}

// Wraps greedily by words. Each row has room for columns - 1 - indent characters, but never fewer
// than 8: 20 columns with a four-space indent leave 15. A word longer than that is split into
// pieces of exactly that room.
QStringList OutputWriter::wrapped(const QString& indent, const QString& text, int columns)
{
    QStringList rows;
    const int room = qMax(8, columns - 1 - int(indent.size()));
    QString row;
    for (const QString& word : text.split(u' ')) {
        if (!row.isEmpty() && row.size() + 1 + word.size() > room) {
            rows << indent + row;
            row.clear();
        }
        QString rest = word;
        while (rest.size() > room) {
            // A word longer than a row (a long path) is broken where it must be.
            if (!row.isEmpty()) {
                rows << indent + row;
                row.clear();
            }
            rows << indent + rest.left(room);
            rest = rest.mid(room);
        }
        row += (row.isEmpty() ? QString() : QStringLiteral(" ")) + rest;
    }
    if (!row.isEmpty())
        rows << indent + row;
    return rows;
}

void OutputWriter::begin(const QString& file, const QString& sha256, int bytesPerUnit)
{
    QStringList names;
    for (const Port& p : m_ports)
        names << p.name;
    QStringList shown;
    for (const Port& p : m_ports)
        shown << shownName(p);
    // The JSON event lists the plain port names, and the run fields are copied onto it, so a run
    // field with the same key replaces the one set here.
    if (m_mode == Mode::Json) {
        QJsonObject o = event("upload", -1);
        o.insert(QStringLiteral("file"), file);
        o.insert(QStringLiteral("sha256"), sha256);
        o.insert(QStringLiteral("bytes_per_unit"), bytesPerUnit);
        o.insert(QStringLiteral("ports"), QJsonArray::fromStringList(names));
        for (auto it = m_runFields.begin(); it != m_runFields.end(); ++it)
            o.insert(it.key(), it.value());
        json(o);
        return;
    }
    QString run;
    // In the human line, only the lot and the operator are shown out of the run fields.
    if (m_runFields.contains(QStringLiteral("lot")))
        run += QStringLiteral("  lot %1").arg(m_runFields.value(QStringLiteral("lot")).toString());
    if (m_runFields.contains(QStringLiteral("operator")))
        run += QStringLiteral("  operator %1").arg(m_runFields.value(QStringLiteral("operator")).toString());
    if (!m_quiet)
        human(QStringLiteral("%1  SHA-256 %2  %3 bytes per unit  to %4")
                  .arg(file, sha256)
                  .arg(bytesPerUnit)
                  .arg(shown.join(QStringLiteral(", ")))
            + run);
}

void OutputWriter::attemptStarted(int port, int attempt, int attempts)
{
    // Clearing the label and the JSON time means the first progress of a new attempt is always
    // reported.
    Port& p = m_ports[size_t(port)];
    p.label.clear();
    p.lastJsonMs = -1;
    const QString what = attempts > 1 ? QStringLiteral("attempt %1 of %2: ").arg(attempt).arg(attempts) : QString();
    switch (m_mode) {
    case Mode::Json: {
        QJsonObject o = event("start", port);
        o.insert(QStringLiteral("attempt"), attempt);
        json(o);
        break;
    }
    case Mode::Plain:
        // In a station, Plain prints no line for the start of an attempt.
        if (!m_quiet && !m_station)
            human(head(p) + QStringLiteral("  ") + what + QStringLiteral("firmware check"));
        break;
    case Mode::Terminal:
        p.text = what + QStringLiteral("firmware check");
        p.showBar = false;
        redraw(true);
        break;
    }
}

// In Terminal mode only the port's figures are stored, and the redraw is throttled.
void OutputWriter::progress(int port, int acknowledged, int total, const QString& label)
{
    // Called for every answered byte of every port: only what is printed gets formatted.
    Port& p = m_ports[size_t(port)];
    switch (m_mode) {
    case Mode::Json: {
        const qint64 t = now();
        // JSON progress goes out at most every JsonProgressMs per port and is dropped while out is
        // behind. The last figures always come in the end event.
        if ((p.lastJsonMs >= 0 && t - p.lastJsonMs < JsonProgressMs) || isBehind(m_out))
            return;
        p.lastJsonMs = t;
        QJsonObject o = event("progress", port);
        o.insert(QStringLiteral("acknowledged"), acknowledged);
        o.insert(QStringLiteral("total"), total);
        o.insert(QStringLiteral("sending"), label);
        json(o);
        break;
    }
    case Mode::Plain:
        // Plain writes a line only when the label changes, so every part that is sent gets one
        // line and not one per byte.
        if (label != p.label && !m_quiet && !m_station && !isBehind(m_err))
            human(head(p) + QStringLiteral("  ") + label
                + QStringLiteral(": %1/%2 bytes (%3)")
                      .arg(acknowledged)
                      .arg(total)
                      .arg(UploadPlan::percentText(acknowledged, total)));
        break;
    case Mode::Terminal:
        p.acknowledged = acknowledged;
        p.total = total;
        p.showBar = true;
        p.text = label;
        break;
    }
    // The label is stored only after Plain has compared it with the previous one.
    if (label != p.label)
        p.label = label;
    if (m_mode == Mode::Terminal)
        redraw(false);
}

void OutputWriter::retrying(int port, const PortResult& failed, int nextAttempt, int attempts)
{
    Port& p = m_ports[size_t(port)];
    // The retry message starts with the failure's own text.
    const QString text = failed.text() + QStringLiteral("; trying again (attempt %1 of %2)").arg(nextAttempt).arg(attempts);
    switch (m_mode) {
    case Mode::Json: {
        QJsonObject o = event("retry", port);
        o.insert(QStringLiteral("result"), PortResult::code(failed.kind));
        o.insert(QStringLiteral("attempt"), failed.attempt);
        json(o);
        break;
    }
    case Mode::Plain:
        if (!m_quiet)
            human(head(p) + QStringLiteral("  ") + text);
        break;
    case Mode::Terminal:
        p.text = text;
        p.showBar = false;
        redraw(true);
        break;
    }
}

void OutputWriter::finished(int port, const PortResult& r)
{
    // The device a result reports replaces the one shown, and widens the device column if needed.
    if (!r.device.isEmpty())
        setDevice(port, r.device);
    Port& p = m_ports[size_t(port)];
    p.done = true;
    // A station's failed unit stays on its cable until someone takes it off: say what to do.
    const QString text = r.ok()
        ? QStringLiteral("ok: %1 bytes acknowledged in %2 s").arg(r.total).arg(r.seconds, 0, 'f', 1)
        : r.text() + (m_station ? QStringLiteral("; ") + StationWords::TakeItOff : QString());
    switch (m_mode) {
    case Mode::Json: {
        QJsonObject o = event("end", port);
        // The end event merges the result's fields with those set by setEndFields, and on the same
        // key the set fields win.
        QJsonObject fields = r.json();
        for (auto it = p.endFields.begin(); it != p.endFields.end(); ++it)
            fields.insert(it.key(), it.value());
        for (auto it = fields.begin(); it != fields.end(); ++it)
            o.insert(it.key(), it.value());
        json(o);
        break;
    }
    case Mode::Plain:
        // When quiet, Plain still prints failures.
        if (!m_quiet || !r.ok())
            human(head(p) + QStringLiteral("  ") + text);
        break;
    case Mode::Terminal:
        p.text = text;
        p.showBar = r.ok();
        // The bar is shown full at the result's total, and only for a unit that ended ok.
        p.acknowledged = p.total = r.total;
        // Quiet Terminal mode draws nothing, so a failure gets a line of its own instead.
        if (m_quiet && !r.ok())
            human(head(p) + QStringLiteral("  ") + text);
        redraw(true);
        break;
    }
}

void OutputWriter::summary(const Summary& s)
{
    if (m_mode == Mode::Json) {
        QJsonObject o = event("summary", -1);
        o.insert(QStringLiteral("ports"), s.ports);
        o.insert(QStringLiteral("ok"), s.ok);
        o.insert(QStringLiteral("failed"), s.failed);
        o.insert(QStringLiteral("unavailable"), s.unavailable);
        o.insert(QStringLiteral("interrupted"), s.interrupted);
        o.insert(QStringLiteral("not_started"), s.notStarted);
        o.insert(QStringLiteral("seconds"), qRound(s.seconds * 1000.0) / 1000.0);
        o.insert(QStringLiteral("exit"), s.exitCode);
        if (!s.unrecorded.isEmpty())
            o.insert(QStringLiteral("record_missing"), QJsonArray::fromStringList(s.unrecorded));
        json(o);
        return;
    }
    // The block is drawn one last time before the summary line below it, even when the redraw
    // throttle would have skipped it.
    redraw(true);
    QString line = QStringLiteral("%1 of %2 ports ok").arg(s.ok).arg(s.ports);
    if (s.failed)
        line += QStringLiteral(", %1 failed").arg(s.failed);
    if (s.unavailable)
        line += QStringLiteral(", %1 unavailable").arg(s.unavailable);
    if (s.interrupted)
        line += QStringLiteral(", %1 interrupted").arg(s.interrupted);
    if (s.notStarted)
        line += QStringLiteral(", %1 not started").arg(s.notStarted);
    line += QStringLiteral(" in %1 s (exit %2)").arg(s.seconds, 0, 'f', 1).arg(s.exitCode);
    // A unit stopped in the middle of its stream holds part of the new configuration, as
    // a failed one does.
    const QString which = s.failed && s.interrupted ? QStringLiteral("failed and interrupted")
        : s.failed                                  ? QStringLiteral("failed")
                                                    : QStringLiteral("interrupted");
    if (s.failed || s.interrupted)
        line += QStringLiteral(". Cycle power on the %1 units before trying again.").arg(which);
    human(line);
    if (!s.unrecorded.isEmpty())
        human(QStringLiteral("The production record %1 is incomplete: it has no line for %2.")
                  .arg(s.recordPath, s.unrecorded.join(QStringLiteral(", "))));
}

void OutputWriter::note(const QString& text)
{
    if (m_mode == Mode::Json) {
        QJsonObject o = event("message", -1);
        o.insert(QStringLiteral("text"), text);
        json(o);
        return;
    }
    // Above the port lines, which are drawn again below it.
    if (m_mode == Mode::Terminal && m_drawnLines > 0) {
        m_err->write("\x1b[" + QByteArray::number(m_drawnLines) + "A\r\x1b[J");
        m_drawnLines = 0;
        human(text);
        redraw(true);
        return;
    }
    human(text);
}

void OutputWriter::stationEvent(
    int port, const char* name, const QString& line, const QJsonObject& fields, bool terminalToo)
{
    m_station = true;
    // A line with no port goes below the block as last drawn. Resetting m_drawnLines makes the
    // next redraw start under it instead of overwriting it.
    if (port < 0 && m_mode != Mode::Json) {
        // Below the port lines, which stay as they were last drawn.
        redraw(true);
        m_drawnLines = 0;
        human(line);
        return;
    }
    switch (m_mode) {
    case Mode::Json:
        // A null name writes no JSON event.
        if (name) {
            QJsonObject o = event(name, port);
            for (auto it = fields.begin(); it != fields.end(); ++it)
                o.insert(it.key(), it.value());
            json(o);
        }
        break;
    case Mode::Plain:
        if (!m_quiet)
            human(head(m_ports[size_t(port)]) + QStringLiteral("  ") + line);
        break;
    case Mode::Terminal:
        // Only with terminalToo does the line replace the port's text; the block is redrawn either
        // way.
        if (terminalToo) {
            m_ports[size_t(port)].text = line;
            m_ports[size_t(port)].showBar = false;
        }
        redraw(true);
        break;
    }
}

void OutputWriter::setEndFields(int port, const QJsonObject& fields)
{
    m_ports[size_t(port)].endFields = fields;
}

void OutputWriter::setCounts(int port, const QString& counts)
{
    m_station = true;
    m_ports[size_t(port)].counts = counts;
}

void OutputWriter::setTotal(const QString& total)
{
    m_station = true;
    m_total = total;
    redraw(true);
}

void OutputWriter::bell()
{
    // The bell is written only when err is a terminal, so a log file or pipe gets no BEL byte.
    if (Console::isTerminal(Console::Error)) {
        m_err->write("\a");
        if (auto* file = qobject_cast<QFileDevice*>(m_err))
            file->flush();
    }
}
