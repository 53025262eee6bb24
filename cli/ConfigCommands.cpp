/*
 * Reads a configuration file and produces the output of the check, show and diff commands from it.
 * load guards the read (existence, regular file, size limit), parses, and either marks the result
 * ok or carries the error text. The other functions take that Loaded result and write human lines
 * or compact JSON objects, one per line, to the device they are given. check and diff both rebuild
 * the upload byte stream through UploadPlan, so what they report about bytes is what an upload of
 * that configuration would send. A table of four option bytes is shared by check and diff.
 */
#include "ConfigCommands.h"

#include "config/ConfigFile.h"
#include "device/UploadPlan.h"
#include "model/ConfigurationReport.h"
#include "platform/RegularFile.h"
#include "preview/ScreenModel.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

namespace ConfigCommands {

namespace {

// Text in the local 8-bit encoding, one line per call.
void writeLine(QIODevice& out, const QString& text)
{
    out.write(text.toLocal8Bit() + '\n');
}

// The compact form keeps each object on a single line, the JSON Lines form that --json output
// uses.
void writeJson(QIODevice& out, const QJsonObject& o)
{
    out.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
}

// field points to a byte member of DeviceConfig, so check and diff read every option through one
// loop; name is for human output, key for JSON.
struct Option {
    const char* name;
    const char* key;
    quint8 DeviceConfig::*field;
};
// An entry added here shows up at once in check's output, in both modes, and in diff's comparison.
const Option options[] = {
    { "show strings on power-on", "show_on_power", &DeviceConfig::ShowOnPower },
    { "show strings on upload", "show_on_upload", &DeviceConfig::ShowOnUpload },
    { "CC streaming on power-on", "cc_on_power", &DeviceConfig::CcOnPower },
    { "CC streaming on upload", "cc_on_upload", &DeviceConfig::CcOnUpload },
};

// The display text from RenderTokens, read as Latin-1 so each byte becomes one character.
QString text(const StoredString& s)
{
    return QString::fromLatin1(s.RenderTokens());
}

// Each stored byte becomes "&h" and uppercase hex with no leading zero, separated by spaces: bytes
// 0x0A and 0x41 give "&hA &h41"; trimming removes the last space.
QString hex(const StoredString& s)
{
    QString h;
    for (char b : s.bytes())
        h += QStringLiteral("&h") + QString::number(quint8(b), 16).toUpper() + QLatin1Char(' ');
    return h.trimmed();
}

} // namespace

// Index 0, 1 and 2 map to CC2, CC3 and CC4; any other value, such as 5, shows as "index 5" rather
// than a channel name.
QString channelName(int ccAltIndex)
{
    return ccAltIndex >= 0 && ccAltIndex <= 2 ? QStringLiteral("CC%1").arg(ccAltIndex + 2)
                                              : QStringLiteral("index %1").arg(ccAltIndex);
}

// An upper bound on a well-formed file's size, built from the longest form of each line. A numeric
// line is 12 characters plus a 2-byte line end, 14 in all. The header is the product line and a
// version line of at most 66. Each string adds four numeric lines, the line ends of its slots, its
// bytes and its text. Five numeric lines cover the options. readRegularFile quotes this bound in
// its too-large message.
qint64 largestConfiguration()
{
    constexpr qint64 lineEnd = 2;
    constexpr qint64 number = 12 + lineEnd; // the reader takes numbers of up to 12 characters
    constexpr qint64 versionLine = 64 + lineEnd; // a later version's line, generously
    const qint64 header = ConfigFile::ProductLine.size() + lineEnd + versionLine;
    constexpr qint64 string = 4 * number + StoredString::SlotCount * 2 * lineEnd + StoredString::MaxBytes
        + StoredString::MaxTextLength;
    constexpr qint64 options = 5 * number;
    return header + DeviceConfig::StringCount * string + options;
}

namespace {

// Reads a regular file of at most ReadLimit bytes, or says why not.
std::optional<QByteArray> readRegularFile(const QString& path, QString* error)
{
    using Problem = RegularFile::Read::Problem;
    // RegularFile::read reports at most one problem kind, capped at ReadLimit; each kind becomes a
    // message that starts with the path.
    RegularFile::Read r = RegularFile::read(path, ReadLimit);
    QString refusal;
    switch (r.problem) {
    case Problem::None:
        return r.data;
    // Only this case carries the system's reason. The other refusals are built below and share the
    // path prefix after the switch.
    case Problem::Unreadable:
        *error = QStringLiteral("%1: cannot be read: %2").arg(path, r.reason);
        return std::nullopt;
    case Problem::Folder:
        refusal = QStringLiteral("this is a folder, not a configuration file");
        break;
    // Pipes, sockets and devices share one message that differs only in the kind's name.
    case Problem::Pipe:
    case Problem::Socket:
    case Problem::Device:
        refusal = QStringLiteral("this is a %1, not a configuration file: only regular files are read")
                      .arg(r.problem == Problem::Pipe ? QStringLiteral("pipe")
                              : r.problem == Problem::Socket ? QStringLiteral("socket")
                                                              : QStringLiteral("device"));
        break;
    case Problem::TooLarge:
        refusal = QStringLiteral("%1 bytes is more than any configuration file can be (at most %2 bytes; files "
                                 "above %3 KiB are not read)")
                      .arg(r.size)
                      .arg(largestConfiguration())
                      .arg(ReadLimit / 1024);
        break;
    // The size passed the limit during the read, so the data read is refused.
    case Problem::Grew:
        refusal = QStringLiteral("the file grew past %1 KiB while being read").arg(ReadLimit / 1024);
        break;
    }
    *error = QStringLiteral("%1: %2").arg(path, refusal);
    return std::nullopt;
}

} // namespace

// Returns a Loaded whose ok is false and whose error is set on any refusal; config is filled only
// when ok. The steps run in order: existence, read, then parse.
Loaded load(const QString& path)
{
    Loaded l;
    // A symbolic link whose target is missing fails exists() but is still a link, so it goes on to
    // the read and is reported with the reader's reason rather than as missing.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        l.error = QStringLiteral("%1: file does not exists").arg(path);
        return l;
    }
    // readRegularFile writes its refusal straight into l.error.
    const auto data = readRegularFile(path, &l.error);
    if (!data)
        return l;
    const ConfigFile::ParseResult r = ConfigFile::parse(*data);
    using Status = ConfigFile::ParseResult::Status;
    if (r.status == Status::NotConfiguration) {
        l.error = QStringLiteral("%1: This file is not a proper TQ-480-VNX Configuration file").arg(path);
        return l;
    }
    if (r.status == Status::Damaged) {
        l.error = QStringLiteral("%1: line %2: the configuration file is damaged: %3")
                      .arg(path)
                      .arg(r.damage.line)
                      .arg(r.damage.what);
        return l;
    }
    l.ok = true;
    l.config = r.config;
    // The title of each string, 1 to StringCount, is set from storedStringTitle(n); diff uses
    // these titles as its headings.
    for (int n = 1; n <= DeviceConfig::StringCount; ++n)
        l.config.string(n).Title = storedStringTitle(n);
    // A file from a later version still has ok set; loadOrReport only warns about it.
    l.laterVersion = r.laterVersion;
    return l;
}

// Nothing is sent. The upload stream is built only to report its length, the number of bytes the
// unit answers (UploadPlan::progressMax) and the stream's SHA-256. Equal hashes therefore mean
// equal upload bytes.
void check(const QString& path, const Loaded& loaded, bool json, QIODevice& out)
{
    const DeviceConfig& c = loaded.config;
    const QByteArray stream = UploadPlan::bytes(UploadPlan::plan(c));
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(stream, QCryptographicHash::Sha256).toHex());
    // How each string will show on the screen, each alone, under the user's screen profile.
    const auto previews = Screen::previewEach(Screen::loadProfile(Screen::userProfilePath()).profile, c);
    // JSON mode writes a single check object holding strings, warnings and option values, and
    // returns.
    if (json) {
        QJsonArray strings;
        for (int n = 1; n <= DeviceConfig::StringCount; ++n) {
            QJsonArray warnings;
            // previews holds one entry per string, with string n at index n - 1.
            for (const Screen::Warning& w : previews[size_t(n - 1)].warnings)
                warnings.append(QJsonObject { { QStringLiteral("code"), w.code }, { QStringLiteral("text"), w.text } });
            strings.append(QJsonObject { { QStringLiteral("n"), n },
                { QStringLiteral("bytes"), int(c.string(n).ByteCount) }, { QStringLiteral("delay"), c.string(n).Delay },
                { QStringLiteral("warnings"), warnings } });
        }
        QJsonObject o { { QStringLiteral("v"), 1 }, { QStringLiteral("event"), QStringLiteral("check") },
            { QStringLiteral("file"), path }, { QStringLiteral("strings"), strings },
            { QStringLiteral("channel"), channelName(c.CcAltIndex) },
            { QStringLiteral("stream_bytes"), int(stream.size()) },
            { QStringLiteral("acknowledged_bytes"), UploadPlan::progressMax(c) }, { QStringLiteral("sha256"), sha },
            { QStringLiteral("later_version"), loaded.laterVersion } };
        for (const Option& opt : options)
            o.insert(QLatin1String(opt.key), int(c.*opt.field));
        writeJson(out, o);
        return;
    }
    writeLine(out, QStringLiteral("%1: TQ-480-VNX configuration").arg(path));
    writeLine(out, QStringLiteral("string  bytes  delay"));
    // .arg with a width right-aligns each value: string 3 with 10 bytes and delay 0 gives "     3
    // 10      0".
    for (int n = 1; n <= DeviceConfig::StringCount; ++n)
        writeLine(out, QStringLiteral("%1  %2  %3")
                           .arg(n, 6)
                           .arg(int(c.string(n).ByteCount), 5)
                           .arg(c.string(n).Delay, 5));
    for (const Option& opt : options)
        writeLine(out, QStringLiteral("%1: %2").arg(QLatin1String(opt.name)).arg(int(c.*opt.field)));
    writeLine(out, QStringLiteral("channel: %1").arg(channelName(c.CcAltIndex)));
    writeLine(out, QStringLiteral("upload: %1 bytes, %2 answered, SHA-256 %3")
                       .arg(stream.size())
                       .arg(UploadPlan::progressMax(c))
                       .arg(sha));
    // In text mode the preview warnings come after the summary, one line each.
    for (const Screen::StringPreview& p : previews)
        for (const Screen::Warning& w : p.warnings)
            writeLine(out, QStringLiteral("string %1 will not show as meant: %2: %3").arg(p.string).arg(w.code, w.text));
}

// Any CRLF in the report becomes LF, so the output carries plain newlines.
void show(const Loaded& loaded, QIODevice& out)
{
    QString report = configurationReport(loaded.config);
    report.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.write(report.toLocal8Bit());
}

// Returns true only when both configurations give the same upload bytes; the list of differences
// does not decide this. Two files that differ only in a string's display text list a text
// difference yet return true, and the text summary says only display texts differ.
bool diff(const Loaded& a, const Loaded& b, bool json, QIODevice& out)
{
    int differences = 0;
    // Counts each difference and writes it: in JSON mode as one difference object with the raw
    // values, in text mode as the field and both human forms, indented under a heading the caller
    // has written.
    const auto item = [&](const QString& what, const QString& field, const QJsonValue& va, const QJsonValue& vb,
                          const QString& humanA, const QString& humanB) {
        ++differences;
        if (json) {
            writeJson(out, QJsonObject { { QStringLiteral("v"), 1 }, { QStringLiteral("event"), QStringLiteral("difference") },
                               { QStringLiteral("item"), what }, { QStringLiteral("field"), field },
                               { QStringLiteral("a"), va }, { QStringLiteral("b"), vb } });
            return;
        }
        writeLine(out, QStringLiteral("  %1:").arg(field));
        writeLine(out, QStringLiteral("    a: %1").arg(humanA));
        writeLine(out, QStringLiteral("    b: %1").arg(humanB));
    };
    for (int n = 1; n <= DeviceConfig::StringCount; ++n) {
        const StoredString& sa = a.config.string(n);
        const StoredString& sb = b.config.string(n);
        // Text, stored bytes and delay are compared separately, so one string can yield up to
        // three items.
        const bool textDiffers = text(sa) != text(sb);
        const bool bytesDiffer = sa.bytes() != sb.bytes();
        const bool delayDiffers = sa.Delay != sb.Delay;
        if (!textDiffers && !bytesDiffer && !delayDiffers)
            continue;
        const QString what = QStringLiteral("string %1").arg(n);
        // The heading is the title set by load; JSON names the string by number in its item
        // instead.
        if (!json)
            writeLine(out, sa.Title + QLatin1Char(':'));
        if (textDiffers)
            item(what, QStringLiteral("text"), text(sa), text(sb), text(sa), text(sb));
        if (bytesDiffer)
            item(what, QStringLiteral("bytes"), hex(sa), hex(sb), hex(sa), hex(sb));
        if (delayDiffers)
            item(what, QStringLiteral("delay"), sa.Delay, sb.Delay, QString::number(sa.Delay), QString::number(sb.Delay));
    }
    // The "Options:" heading is written once, before the first option difference, and only in text
    // mode.
    bool optionHeader = false;
    const auto optionItem = [&](const QString& name, const QJsonValue& va, const QJsonValue& vb, const QString& ha,
                                const QString& hb) {
        if (!json && !optionHeader) {
            writeLine(out, QStringLiteral("Options:"));
            optionHeader = true;
        }
        item(QStringLiteral("options"), name, va, vb, ha, hb);
    };
    for (const Option& opt : options) {
        const int va = a.config.*opt.field;
        const int vb = b.config.*opt.field;
        if (va != vb)
            optionItem(QLatin1String(opt.name), va, vb, QString::number(va), QString::number(vb));
    }
    // The channel is compared by index but shown by name in both modes.
    if (a.config.CcAltIndex != b.config.CcAltIndex)
        optionItem(QStringLiteral("channel"), channelName(a.config.CcAltIndex), channelName(b.config.CcAltIndex),
            channelName(a.config.CcAltIndex), channelName(b.config.CcAltIndex));
    // Comparing the complete upload streams gives the value diff returns.
    const bool same = UploadPlan::bytes(UploadPlan::plan(a.config)) == UploadPlan::bytes(UploadPlan::plan(b.config));
    // JSON ends with one summary object giving the count and the byte result.
    if (json)
        writeJson(out, QJsonObject { { QStringLiteral("v"), 1 }, { QStringLiteral("event"), QStringLiteral("summary") },
                           { QStringLiteral("differences"), differences }, { QStringLiteral("same_bytes"), same } });
    else if (differences == 0)
        writeLine(out, QStringLiteral("The configurations are the same."));
    else
        writeLine(out, same ? QStringLiteral("They would upload the same bytes (only display texts differ).")
                            : QStringLiteral("They would upload different bytes."));
    return same;
}

} // namespace ConfigCommands
