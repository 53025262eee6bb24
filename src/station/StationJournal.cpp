#include "StationJournal.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSysInfo>
#include <algorithm>

std::optional<StationJournal> StationJournal::read(const QString& path, QString* error)
{
    StationJournal journal;
    journal.m_host = QSysInfo::machineHostName();
    if (!QFileInfo::exists(path))
        return journal;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the production record %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Streamed, one line at a time: a record kept for years costs its longest line, not its size.
    QByteArray line;
    while (!file.atEnd()) {
        line = file.readLine();
        if (!line.endsWith('\n'))
            break; // torn by a power cut: not a line
        ++journal.m_lines;
        // Only station lines matter; a cheap look first spares reading an upload's lines.
        if (!line.contains("\"seq\"") && !line.contains("\"kind\"") && !line.contains("\"settled\""))
            continue;
        Fields f;
        if (scan(line, &f)) {
            journal.take(f, line);
        } else if (f.escaped) {
            // Escapes in the words that matter: the full parser reads them.
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (doc.isObject())
                journal.take(doc.object());
        }
    }
    return journal;
}

namespace {

const char* skipSpace(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
        ++p;
    return p;
}

// p at the opening quote; returns past the closing one, or null. text: the raw bytes between.
const char* string(const char* p, const char* end, QByteArray* text, bool* escaped)
{
    const char* from = ++p;
    while (p < end && *p != '"') {
        if (*p == '\\') {
            *escaped = true;
            ++p;
        }
        ++p;
    }
    if (p >= end)
        return nullptr;
    if (text)
        *text = QByteArray(from, p - from);
    return p + 1;
}

// Past one value that is not a string: a number, a literal, an object or an array.
const char* value(const char* p, const char* end)
{
    int depth = 0;
    bool dummy = false;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            p = string(p, end, nullptr, &dummy);
            if (!p)
                return nullptr;
            continue;
        }
        if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']') {
            if (depth == 0)
                return p;
            --depth;
        } else if (c == ',' && depth == 0)
            return p;
        ++p;
    }
    return nullptr;
}

} // namespace

bool StationJournal::scan(const QByteArray& line, Fields* f)
{
    // The top level of one JSON object, without building it: a record of years is read in
    // seconds. Anything that is not a whole object (a torn line) is no line.
    const char* p = line.constData();
    const char* end = p + line.size();
    p = skipSpace(p, end);
    if (p >= end || *p != '{')
        return false;
    p = skipSpace(p + 1, end);
    if (p < end && *p == '}')
        return skipSpace(p + 1, end) == end;
    while (p < end) {
        if (*p != '"')
            return false;
        QByteArray key;
        bool keyEscaped = false;
        p = string(p, end, &key, &keyEscaped);
        if (!p)
            return false;
        p = skipSpace(p, end);
        if (p >= end || *p != ':')
            return false;
        p = skipSpace(p + 1, end);
        if (p >= end)
            return false;
        QByteArray* text = key == "host" ? &f->host
            : key == "label"             ? &f->label
            : key == "port"              ? &f->port
            : key == "kind"              ? &f->kind
                                         : nullptr;
        if (key == "kind")
            f->hasKind = true;
        else if (key == "seq")
            f->seq = true;
        else if (key == "settled")
            f->settled = true;
        if (*p == '"') {
            bool escaped = false;
            p = string(p, end, text, &escaped);
            if (escaped && text)
                f->escaped = true;
        } else {
            if (text)
                return false; // not the strings a station writes
            p = value(p, end);
        }
        if (!p)
            return false;
        p = skipSpace(p, end);
        if (p < end && *p == ',') {
            p = skipSpace(p + 1, end);
            continue;
        }
        if (p < end && *p == '}')
            return skipSpace(p + 1, end) == end && !f->escaped;
        return false;
    }
    return false;
}

QString StationJournal::key(const QString& host, const QString& label, const QString& port)
{
    return host + u'\n' + (label.isEmpty() ? port : label);
}

void StationJournal::take(const Fields& f, const QByteArray& raw)
{
    State& s = m_cables[key(QString::fromUtf8(f.host), QString::fromUtf8(f.label), QString::fromUtf8(f.port))];
    if (f.kind == "start") {
        s.cable = Cable::InDoubt;
        s.start = {};
        s.raw = raw; // read whole only if it is still in doubt at the end
        s.order = m_lines;
    } else if ((!f.hasKind && (f.seq || f.settled)) || f.kind == "needs-power-cycle") {
        s.cable = Cable::UnitOn;
        s.start = {};
        s.raw.clear();
    } else if (f.kind == "removal" || f.kind == "given-back") {
        s.cable = Cable::Empty;
        s.start = {};
        s.raw.clear();
    }
}

void StationJournal::take(const QJsonObject& line)
{
    const QString kind = line.value(QStringLiteral("kind")).toString();
    const bool unitEnd = !line.contains(QStringLiteral("kind"))
        && (line.contains(QStringLiteral("seq")) || line.contains(QStringLiteral("settled")));
    if (m_host.isNull())
        m_host = QSysInfo::machineHostName();
    State& s = m_cables[key(line.value(QStringLiteral("host")).toString(),
        line.value(QStringLiteral("label")).toString(), line.value(QStringLiteral("port")).toString())];
    s.raw.clear();
    if (kind == QLatin1String("start")) {
        s.cable = Cable::InDoubt;
        s.start = line;
        s.order = m_lines;
    } else if (unitEnd || kind == QLatin1String("needs-power-cycle")) {
        s.cable = Cable::UnitOn;
        s.start = {};
    } else if (kind == QLatin1String("removal") || kind == QLatin1String("given-back")) {
        s.cable = Cable::Empty;
        s.start = {};
    }
}

StationJournal::Cable StationJournal::cable(const QString& label, const QString& port) const
{
    return m_cables.value(key(m_host, label, port)).cable;
}

QList<StationJournal::Doubt> StationJournal::inDoubt() const
{
    QList<std::pair<qint64, Doubt>> found;
    for (auto it = m_cables.begin(); it != m_cables.end(); ++it) {
        if (it->cable != Cable::InDoubt)
            continue;
        const QJsonObject start = it->raw.isEmpty() ? it->start : QJsonDocument::fromJson(it->raw).object();
        const QString label = start.value(QStringLiteral("label")).toString();
        found.append({ it->order,
            Doubt { label.isEmpty() ? start.value(QStringLiteral("port")).toString() : label,
                start.value(QStringLiteral("host")).toString(), start } });
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Doubt> out;
    for (const auto& f : found)
        out << f.second;
    return out;
}
