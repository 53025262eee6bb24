/*
 * Turns a DeviceConfig into file text and back, and loads, saves, locates and names configuration
 * files. write emits the product and version lines, the two show states, then for each string its
 * token count, byte count, text length, token pairs and delay, then the three caption values.
 * parse reads the same order through a Reader that hands out one CR LF ended value at a time; any
 * bad value throws a Failure that only parse catches, marking the result Damaged with its line.
 * load adds file checks around parse, and save hands write's bytes to DurableSave with the hook
 * set by setSaveFault.
 */
#include "ConfigFile.h"

#include "Functions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ConfigFile {

namespace {

// Every value ends in CR LF, the last one too, so the Reader's split gives back exactly the values
// written.
void line(QByteArray& out, const QByteArray& value)
{
    out += value;
    out += "\r\n";
}
void number(QByteArray& out, qint64 value)
{
    line(out, QByteArray::number(value));
}

class Reader {
public:
    explicit Reader(const QByteArray& data)
        : m_data(data)
    {
    }

    bool atEnd() const { return m_pos >= m_data.size(); }
    int lineNumber() const { return m_line; }

    // The bytes up to the first CR that is directly followed by LF.
    std::optional<QByteArray> value()
    {
        // Returns nullopt only once every byte is used, so data ending in CR LF yields no empty
        // final value, while a last value without CR LF is still returned; "A\r\nB" gives "A",
        // "B", then nullopt. A lone CR or LF stays inside the value.
        if (atEnd())
            return std::nullopt;
        // m_line counts the values handed out, so right after a read it is the 1-based line of
        // that value.
        ++m_line;
        const qsizetype end = m_data.indexOf("\r\n", m_pos);
        QByteArray v;
        if (end < 0) {
            v = m_data.mid(m_pos);
            m_pos = m_data.size();
        } else {
            v = m_data.mid(m_pos, end - m_pos);
            m_pos = end + 2;
        }
        return v;
    }

private:
    // Only a reference is kept: the data given to the constructor must outlive the Reader.
    const QByteArray& m_data;
    qsizetype m_pos = 0;
    int m_line = 0;
};

// Carries a Damage out of nested reads to the single catch in parse.
struct Failure {
    Damage damage;
};

qint64 readNumber(Reader& r, qint64 min, qint64 max, const QString& field)
{
    const auto v = r.value();
    if (!v)
        throw Failure { { r.lineNumber() + 1, QStringLiteral("the file ends where %1 should be").arg(field) } };
    const QByteArray t = *v;
    // At most 12 characters, digits only, with a leading minus allowed only before more text, so
    // toLongLong cannot overflow and "+5", " 5", "-" or "1.0" are refused while "-12" passes.
    bool plain = !t.isEmpty() && t.size() <= 12;
    for (qsizetype i = 0; plain && i < t.size(); ++i)
        plain = (t[i] >= '0' && t[i] <= '9') || (i == 0 && t[i] == '-' && t.size() > 1);
    const qint64 n = plain ? t.toLongLong() : 0;
    if (!plain || n < min || n > max)
        throw Failure { { r.lineNumber(),
            QStringLiteral("%1 must be a whole number from %2 to %3, but the line reads \"%4\"")
                .arg(field)
                .arg(min)
                .arg(max)
                .arg(QString::fromLatin1(t.left(40))) } };
    return n;
}

QByteArray readToken(Reader& r, const QString& what)
{
    const auto v = r.value();
    if (!v)
        throw Failure { { r.lineNumber() + 1, QStringLiteral("the file ends where %1 should be").arg(what) } };
    if (v->isEmpty())
        throw Failure { { r.lineNumber(), QStringLiteral("%1 is empty").arg(what) } };
    return *v;
}

void readString(Reader& r, StoredString& s, int n)
{
    const QString of = QStringLiteral(" of string %1").arg(n);
    // The line of the token count; the byte count and text length follow on the next two lines,
    // which the mismatch reports below point at.
    const int firstLine = r.lineNumber() + 1;
    // The count is one past the number of tokens, since slots count from 1: 1 means an empty
    // string, 3 means two token pairs follow, SlotCount + 1 a full string.
    const int next = int(readNumber(r, 1, StoredString::SlotCount + 1, QStringLiteral("the token count") + of));
    const int bytes = int(readNumber(r, 0, StoredString::MaxBytes, QStringLiteral("the byte count") + of));
    const int text = int(readNumber(r, -32768, 32767, QStringLiteral("the text length") + of));
    // The sums start from zero and are rebuilt by AppendToken as tokens arrive, so the counts read
    // above are only compared, never stored.
    s.clear();
    for (int k = 1; k < next; ++k) {
        const QByteArray b = readToken(r, QStringLiteral("the bytes of token %1").arg(k) + of);
        const QByteArray t = readToken(r, QStringLiteral("the text of token %1").arg(k) + of);
        // The box shows a token's text on one line and the file keeps it on one line.
        if (t.contains('\r') || t.contains('\n'))
            throw Failure { { r.lineNumber(),
                QStringLiteral("the text of token %1%2 holds a line break").arg(k).arg(of) } };
        // Checked before each append, so an over-long string is reported at the token that
        // overflows it.
        if (s.ByteCount + b.size() > StoredString::MaxBytes || s.TextLength + t.size() > StoredString::MaxTextLength)
            throw Failure { { r.lineNumber(), QStringLiteral("string %1 is longer than a string can be").arg(n) } };
        s.AppendToken(t, b);
    }
    // The declared counts can only be compared once every token is read; the report points back to
    // the count's own line.
    if (s.ByteCount != bytes)
        throw Failure { { firstLine + 1,
            QStringLiteral("the byte count%1 is %2, but its tokens hold %3 bytes")
                .arg(of)
                .arg(bytes)
                .arg(s.ByteCount) } };
    if (s.TextLength != text)
        throw Failure { { firstLine + 2,
            QStringLiteral("the text length%1 is %2, but its tokens hold %3 characters")
                .arg(of)
                .arg(text)
                .arg(s.TextLength) } };
    // The delay follows the last token pair of the string.
    s.Delay = qint32(readNumber(r, 0, 65535, QStringLiteral("the delay") + of));
}

} // namespace

QByteArray write(const DeviceConfig& c)
{
    QByteArray out;
    line(out, ProductLine);
    line(out, VersionLine);
    number(out, c.ShowOnPower);
    number(out, c.ShowOnUpload);
    for (int n = 1; n <= DeviceConfig::StringCount; ++n) {
        const StoredString& s = c.string(n);
        number(out, s.NextToken);
        number(out, s.ByteCount);
        number(out, s.TextLength);
        // Pairs go out for slots 1 to NextToken - 1, capped at SlotCount, bytes before text as
        // readString expects; the three counts are written as stored, not recomputed.
        for (int k = 1; k < s.NextToken && k <= StoredString::SlotCount; ++k) {
            line(out, s.ByteTokens[k]);
            line(out, s.TextTokens[k]);
        }
        number(out, s.Delay);
    }
    number(out, c.CcOnPower);
    number(out, c.CcOnUpload);
    number(out, c.CcAltIndex);
    return out;
}

ParseResult parse(const QByteArray& data)
{
    ParseResult result;
    Reader r(data);
    const auto product = r.value();
    // A wrong or missing first line means the data is not a configuration at all, so it is not
    // reported as damaged.
    if (!product || *product != ProductLine) {
        result.status = ParseResult::Status::NotConfiguration;
        return result;
    }
    try {
        const auto version = r.value();
        if (!version)
            throw Failure { { 2, QStringLiteral("the file ends where the version should be") } };
        // Set when the file's version sorts after this program's by character code, such as "2.2"
        // or "2.10" against "2.1"; the rest is still read in this format.
        result.laterVersion = Functions::sortsBefore(QString::fromLatin1(VersionLine), QString::fromLatin1(*version));
        DeviceConfig& c = result.config;
        c.ShowOnPower = quint8(readNumber(r, 0, 2, QStringLiteral("the state of \"Show strings on power-on\"")));
        c.ShowOnUpload = quint8(readNumber(r, 0, 2, QStringLiteral("the state of \"Show strings on upload\"")));
        for (int n = 1; n <= DeviceConfig::StringCount; ++n)
            readString(r, c.string(n), n);
        // Data that ends right after the last string's delay is accepted with caption values off
        // and channel 1, flagged by endedAfterStrings. Anything after the caption channel is not
        // read.
        if (r.atEnd()) {
            result.endedAfterStrings = true;
            c.CcOnPower = 0;
            c.CcOnUpload = 0;
            c.CcAltIndex = 1;
        } else {
            c.CcOnPower = quint8(readNumber(r, 0, 2, QStringLiteral("the state of \"CC streaming on power-on\"")));
            c.CcOnUpload = quint8(readNumber(r, 0, 2, QStringLiteral("the state of \"CC streaming on upload\"")));
            c.CcAltIndex = quint8(readNumber(r, 0, 2, QStringLiteral("the caption channel")));
        }
    } catch (const Failure& f) {
        // config may be partly filled here; only Ok promises a complete one.
        result.status = ParseResult::Status::Damaged;
        result.damage = f.damage;
    }
    return result;
}

LoadResult load(const QString& path)
{
    LoadResult result;
    QFile file(path);
    // Checked before opening so a missing file is told apart from one that cannot be opened, which
    // keeps the system's reason.
    if (!file.exists()) {
        result.status = LoadResult::Status::Missing;
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = LoadResult::Status::Unreadable;
        result.reason = file.errorString();
        return result;
    }
    // The parse status maps one to one; config, flags and damage are copied whatever the status.
    const ParseResult parsed = parse(file.readAll());
    switch (parsed.status) {
    case ParseResult::Status::Ok:
        result.status = LoadResult::Status::Ok;
        break;
    case ParseResult::Status::NotConfiguration:
        result.status = LoadResult::Status::NotConfiguration;
        break;
    case ParseResult::Status::Damaged:
        result.status = LoadResult::Status::Damaged;
        break;
    }
    result.config = parsed.config;
    result.laterVersion = parsed.laterVersion;
    result.endedAfterStrings = parsed.endedAfterStrings;
    result.damage = parsed.damage;
    return result;
}

namespace {
// Empty until setSaveFault sets it; every save in the process passes the same hook.
DurableSave::Fault g_saveFault;
} // namespace

void setSaveFault(std::function<int(SaveStep)> fault)
{
    g_saveFault = std::move(fault);
}

std::optional<SaveError> save(const QString& path, const DeviceConfig& config)
{
    const QFileInfo info(path);
    // The name is given without its folder, and the folder as an absolute path in the system's
    // separators.
    if (const auto failed = DurableSave::write(path, write(config), g_saveFault))
        return SaveError { info.fileName(), QDir::toNativeSeparators(info.absolutePath()), failed->reason };
    return std::nullopt;
}

bool isReadOnly(const QString& path)
{
    DurableSave::Failure refusal;
    // A path DurableSave gives no target for is not called read-only here.
    const std::optional<QString> target = DurableSave::target(path, &refusal);
    if (!target)
        return false;
    // As the save decides: a file no one may write, or one this user may not.
    const QFileInfo file(*target);
    // Only an existing regular file counts: read-only when no write bit is set for anyone or this
    // user cannot write it.
    return file.isFile()
        && (!(file.permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther))
            || !file.isWritable());
}

QString ConfigFolder()
{
    return ConfigFolder(QDir::currentPath(), QDir::homePath());
}

QString ConfigFolder(const QString& workingDir, const QString& home)
{
    const QString folderName = QStringLiteral("storedStrings");
    const QFileInfo inWorking(QDir(workingDir).filePath(folderName));
    // A program started where it may not write (the root folder, from a desktop menu)
    // keeps its configurations in the user's home folder instead.
    const bool usable = inWorking.isDir() ? inWorking.isWritable() : QFileInfo(workingDir).isWritable();
    const QString base = usable ? workingDir : home;
    return QDir::toNativeSeparators(QDir(base).filePath(folderName) + QLatin1Char('/'));
}

QStringList configNames(const QString& folder)
{
    const QDir dir(folder);
    // Hidden files are included; names keep the sorted order of the file list.
    const QStringList files = Functions::SortCollection(dir.entryList(QDir::Files | QDir::Hidden));
    QStringList names;
    for (const QString& f : files) {
        // The first ".ovl" must end the name: "demo.ovl" gives "demo", "a.ovl.ovl" and "demo.OVL"
        // are skipped, ".ovl" alone gives an empty name.
        const qsizetype at = f.indexOf(Extension, 0, Qt::CaseSensitive);
        if (at >= 0 && at + Extension.size() == f.size())
            names << f.left(f.size() - Extension.size());
    }
    return names;
}

QString nameProblem(const QString& name)
{
    // An empty name passes every check below and gets an empty text.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("\"%1\" names a folder, not a configuration.").arg(name);
    if (name.contains(u'/') || name.contains(u'\\'))
        return QStringLiteral("A configuration name cannot contain / or \\.");
    // Refuses a letter then a colon, such as "C:demo"; isLetter also accepts letters outside
    // ASCII.
    if (name.size() >= 2 && name[1] == u':' && name[0].isLetter())
        return QStringLiteral("A configuration name cannot start with a drive such as %1.").arg(name.left(2));
    // Codes below 32 and DEL are refused.
    for (QChar c : name)
        if (c.unicode() < 32 || c.unicode() == 127)
            return QStringLiteral("A configuration name cannot contain control characters.");
    return {};
}

QString typedName(const QString& typed)
{
    // Only one trailing extension is removed, in any case: "demo.OVL" gives "demo", "demo.ovl.ovl"
    // gives "demo.ovl".
    if (typed.endsWith(Extension, Qt::CaseInsensitive))
        return typed.left(typed.size() - Extension.size());
    return typed;
}

} // namespace ConfigFile
