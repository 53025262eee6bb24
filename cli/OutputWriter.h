#pragma once

#include "PortResult.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <vector>

// Everything the upload tells the user goes through one writer, so that lines of
// different ports never interleave. Human text goes to the error stream: on a terminal
// one line per port redrawn in place, otherwise plain lines without carriage returns.
// With JSON, one object per line goes to the output stream instead.
class OutputWriter {
public:
    enum class Mode { Terminal, Plain, Json };
    static constexpr int JsonVersion = JsonSchemaVersion;
    static constexpr int JsonProgressMs = 250;
    static constexpr int TerminalRedrawMs = 100;
    // Progress is left out while more than this waits for a slow reader; starts, ends and
    // the summary never are.
    static constexpr qint64 BacklogLimit = 16 * 1024;

    struct Summary {
        int ports = 0;
        int ok = 0;
        int failed = 0;
        int unavailable = 0;
        int interrupted = 0; // stopped in the middle of an attempt
        int notStarted = 0;
        double seconds = 0;
        int exitCode = 0;
        QString recordPath;
        QStringList unrecorded; // units and attempts the record has no line for
    };

    OutputWriter(Mode mode, bool quiet, QIODevice* out, QIODevice* err);

    // Milliseconds since some fixed start; replaced by tests.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    Mode mode() const { return m_mode; }

    int addPort(const QString& port, const QString& device);
    // The first line: which file (and its SHA-256) goes to how many bytes per unit, on which ports.
    void begin(const QString& file, const QString& sha256, int bytesPerUnit);
    // The terminal's width for tests; 0 or less asks the terminal.
    void setColumns(int columns) { m_columns = columns; }
    // The device a port's name leads to now; an end names the one its attempt opened.
    void setDevice(int port, const QString& device);
    void attemptStarted(int port, int attempt, int attempts);
    // acknowledged of total answered bytes; label names the part being sent ("string 3").
    void progress(int port, int acknowledged, int total, const QString& label);
    void retrying(int port, const PortResult& failed, int nextAttempt, int attempts);
    void finished(int port, const PortResult& result);
    void summary(const Summary& summary);
    // A free message for the human reader (warnings); JSON gets it as a "message" event.
    void note(const QString& text);
    // A production record line as it is, on standard output (lines the record never took).
    void recordLine(const QJsonObject& line) { json(line); }

    static QString bar(int acknowledged, int total, int width);

    // The production station's additions. A port's state changed: JSON gets the event
    // (when name is given) with the fields, plain output one line, the terminal the port's
    // line. The upload's own lines (firmware check, progress) are not printed in plain
    // output then: one line per change of state is what a log of the day needs.
    // terminalToo false leaves the port's terminal line as it is (a failure stays shown).
    void stationEvent(
        int port, const char* name, const QString& line, const QJsonObject& fields = {}, bool terminalToo = true);
    // The cable's name ("Bay 1"): before the port in every line, "label" in every event.
    void setLabel(int port, const QString& label);
    // The state word, kept whole on the terminal at any width with the text after it.
    void setState(int port, const QString& state);
    // Added to the first line: the lot and the operator.
    void setRunFields(const QJsonObject& fields) { m_runFields = fields; }
    // Added to the end event of a port's next finished(): the unit's numbers.
    void setEndFields(int port, const QJsonObject& fields);
    // Shown after a port's line on the terminal (its counts), and below all ports.
    void setCounts(int port, const QString& counts);
    void setTotal(const QString& total);
    // The terminal bell, where standard error is a terminal.
    void bell();

private:
    struct Port {
        QString name;
        QString device;
        QString text; // what the line says after the bar: the part being sent, or the result
        QString label;
        qint64 lastJsonMs = -1;
        bool done = false;
        bool showBar = false; // the bar and the percentage of acknowledged / total come before the text
        int acknowledged = 0;
        int total = 0;
        QString counts;
        QString state;
        QString cableLabel;
        QJsonObject endFields;
    };

    qint64 now() const;
    static bool isBehind(const QIODevice* device) { return device->bytesToWrite() > BacklogLimit; }
    double seconds() const { return double(now()) / 1000.0; }
    QJsonObject event(const char* name, int port) const;
    void json(const QJsonObject& object);
    void human(const QString& line);
    // Width of the terminal standard error goes to; 0 when it is no terminal.
    static int terminalColumns();
    void redraw(bool force);
    QString head(const Port& p) const;
    // The port's line as wide as the terminal lets it be: the bar goes first, then the
    // percentage, and only then is the text cut. A station's port keeps its state word and
    // text whole: the device and the counts go before them, and the text wraps onto rows
    // of its own when it is still too long.
    QStringList fitted(const Port& p, int columns) const;
    QString shownName(const Port& p) const;
    // text in rows of at most columns - 1 characters, each after indent, cut between words.
    static QStringList wrapped(const QString& indent, const QString& text, int columns);

    Mode m_mode;
    bool m_quiet;
    QIODevice* m_out;
    QIODevice* m_err;
    std::function<qint64()> m_clock;
    QElapsedTimer m_started;
    std::vector<Port> m_ports;
    int m_columns = 0;
    int m_drawnLines = 0;
    qint64 m_lastDrawMs = -1;
    int m_nameWidth = 0;
    int m_deviceWidth = 0;
    bool m_station = false;
    QString m_total;
    QJsonObject m_runFields;
};
