/*
 * Reads and writes the screen profile used by the screen model and the painter. parseProfile
 * starts from the defaults and checks a JSON object key by key through Reader objects that share
 * one error text. It returns either the whole parsed profile or the defaults together with the
 * first fault, prefixed by the path. loadProfile first checks the file: a missing file gives the
 * defaults with no error, and an unreadable one gives the defaults with a reason. toJson writes
 * the same keys that parseProfile reads.
 */
#include "ScreenProfile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <optional>

#include "platform/RegularFile.h"

namespace Screen {

QString colourName(Colour c)
{
    // Any value other than White is named "black".
    return c == Colour::White ? QStringLiteral("white") : QStringLiteral("black");
}

QString backgroundName(Background b)
{
    switch (b) {
    case Background::None:
        return QStringLiteral("none");
    case Background::Shadow:
        return QStringLiteral("shadow");
    case Background::Box:
        return QStringLiteral("box");
    }
    // Reached only for a value outside the three enumerators.
    return QString();
}

Profile Profile::defaults()
{
    Profile p;
    p.name = QStringLiteral("assumed defaults");
    return p;
}

QJsonObject Profile::toJson() const
{
    // Enums are written by name, as choice() reads them back. The path is not written.
    return QJsonObject {
        { QStringLiteral("name"), name },
        { QStringLiteral("rows"), rows },
        { QStringLiteral("columns"), columns },
        { QStringLiteral("frame_ms"), frameMs },
        { QStringLiteral("horizontal_step"), horizontalStep },
        { QStringLiteral("flash_ms"), flashMs },
        { QStringLiteral("start"),
            QJsonObject { { QStringLiteral("base"), start.base }, { QStringLiteral("rows"), start.rows },
                { QStringLiteral("width"), start.width }, { QStringLiteral("colour"), colourName(start.colour) },
                { QStringLiteral("underline"), start.underline }, { QStringLiteral("flash"), start.flash },
                { QStringLiteral("background"), backgroundName(start.background) },
                { QStringLiteral("captions"), start.captions } } },
        { QStringLiteral("colours"),
            QJsonObject { { QStringLiteral("white"), white }, { QStringLiteral("black"), black },
                { QStringLiteral("shadow"), shadow }, { QStringLiteral("box"), box } } },
    };
}

namespace {

// Reads the keys of one JSON object, each at most once, and remembers the first fault.
class Reader {
public:
    // The prefix goes before key names in messages, for example "start." gives "start.base". The
    // error text is shared by every reader of one parse, so only the first fault of the whole file
    // is kept.
    Reader(const QJsonObject& o, QString prefix, QString* error)
        : m_o(o)
        , m_prefix(std::move(prefix))
        , m_error(error)
    {
    }

    void number(const char* key, double low, double high, double* out)
    {
        // An absent key leaves the output untouched and keeps its default. A failed check also
        // leaves it untouched.
        const QJsonValue v = take(key);
        if (v.isUndefined())
            return;
        if (!v.isDouble() || v.toDouble() < low || v.toDouble() > high)
            return fail(QStringLiteral("\"%1\" must be a number from %2 to %3").arg(name(key)).arg(low).arg(high));
        *out = v.toDouble();
    }
    void whole(const char* key, int low, int high, int* out)
    {
        const QJsonValue v = take(key);
        if (v.isUndefined())
            return;
        // Fractions are rejected by comparing the value with its truncation: 13.5 fails, 13.0
        // passes. The bounds are inclusive.
        if (!v.isDouble() || v.toDouble() != double(qint64(v.toDouble())) || v.toDouble() < low || v.toDouble() > high)
            return fail(
                QStringLiteral("\"%1\" must be a whole number from %2 to %3").arg(name(key)).arg(low).arg(high));
        *out = v.toInt();
    }
    void boolean(const char* key, bool* out)
    {
        const QJsonValue v = take(key);
        if (v.isUndefined())
            return;
        if (!v.isBool())
            return fail(QStringLiteral("\"%1\" must be true or false").arg(name(key)));
        *out = v.toBool();
    }
    void text(const char* key, QString* out)
    {
        const QJsonValue v = take(key);
        if (v.isUndefined())
            return;
        if (!v.isString())
            return fail(QStringLiteral("\"%1\" must be a text").arg(name(key)));
        *out = v.toString();
    }
    void colour(const char* key, QString* out)
    {
        // Exactly "#" and six hex digits, in either case. A value that is not a string fails as
        // well.
        static const QRegularExpression hex(QStringLiteral("^#[0-9a-fA-F]{6}$"));
        const QJsonValue v = take(key);
        if (v.isUndefined())
            return;
        if (!hex.match(v.toString()).hasMatch())
            return fail(QStringLiteral("\"%1\" must be a colour written #rrggbb").arg(name(key)));
        *out = v.toString();
    }
    template <typename E> void choice(const char* key, std::initializer_list<std::pair<const char*, E>> names, E* out)
    {
        const QJsonValue v = take(key);
        if (v.isUndefined())
            return;
        QStringList allowed;
        // Matches the value's text against each name in turn. If none matches, the message lists
        // all the allowed names.
        for (const auto& [text, value] : names) {
            if (v.toString() == QLatin1String(text)) {
                *out = value;
                return;
            }
            allowed << QLatin1String(text);
        }
        fail(QStringLiteral("\"%1\" must be one of %2").arg(name(key), allowed.join(QStringLiteral(", "))));
    }
    QJsonObject object(const char* key)
    {
        // An absent key gives an empty object, whose reader then finds nothing and keeps the
        // defaults. A non-object is a fault and is also read as empty.
        const QJsonValue v = take(key);
        if (!v.isUndefined() && !v.isObject())
            fail(QStringLiteral("\"%1\" must be an object").arg(name(key)));
        return v.toObject();
    }
    // Whatever key is left over was not understood.
    void finish()
    {
        // Every key that was read has been taken, so any key left is unknown. Only the first one
        // is named.
        if (!m_o.isEmpty())
            fail(QStringLiteral("unknown key \"%1\"").arg(name(m_o.keys().first().toUtf8().constData())));
    }

private:
    QJsonValue take(const char* key)
    {
        const QJsonValue v = m_o.value(QLatin1String(key));
        // Removing the key is what lets finish() see only the keys left unread.
        m_o.remove(QLatin1String(key));
        return v;
    }
    QString name(const char* key) const { return m_prefix + QLatin1String(key); }
    void fail(const QString& what)
    {
        // Later faults are dropped, so the message names the first one found.
        if (m_error->isEmpty())
            *m_error = what;
    }

    QJsonObject m_o;
    QString m_prefix;
    QString* m_error;
};

} // namespace

ProfileLoad parseProfile(const QByteArray& json, const QString& path)
{
    ProfileLoad result;
    result.profile = Profile::defaults();
    QJsonParseError parseError {};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error = QStringLiteral("%1: not JSON: %2 at character %3")
                           .arg(path, parseError.errorString())
                           .arg(parseError.offset);
        return result;
    }
    if (!doc.isObject()) {
        result.error = QStringLiteral("%1: not a JSON object").arg(path);
        return result;
    }
    // Works on a separate profile, so a file that fails partway never leaks any of its values into
    // the result.
    Profile p = Profile::defaults();
    // The name used when the file has no "name" key.
    p.name = QStringLiteral("screen-profile.json");
    p.path = path;
    QString error;
    Reader top(doc.object(), QString(), &error);
    top.text("name", &p.name);
    // "rows" must be read before "start", because the ranges for start.base and start.rows depend
    // on it. Example: rows 10 allows a base of 1 to 10.
    top.whole("rows", 1, 64, &p.rows);
    top.whole("columns", 1, 128, &p.columns);
    top.number("frame_ms", 1, 1000, &p.frameMs);
    top.number("horizontal_step", 0, 8, &p.horizontalStep);
    top.whole("flash_ms", 50, 5000, &p.flashMs);
    // The window starts as the whole screen, however many rows the screen has.
    p.start.rows = p.rows;
    // Taking "start" and "colours" from the top object keeps top.finish() from reporting them as
    // unknown.
    Reader start(top.object("start"), QStringLiteral("start."), &error);
    start.whole("base", 1, p.rows, &p.start.base);
    start.whole("rows", 1, p.rows, &p.start.rows);
    start.whole("width", 1, 2, &p.start.width);
    start.choice<Colour>("colour", { { "white", Colour::White }, { "black", Colour::Black } }, &p.start.colour);
    start.boolean("underline", &p.start.underline);
    start.boolean("flash", &p.start.flash);
    start.choice<Background>("background",
        { { "none", Background::None }, { "shadow", Background::Shadow }, { "box", Background::Box } },
        &p.start.background);
    start.boolean("captions", &p.start.captions);
    start.finish();
    Reader colours(top.object("colours"), QStringLiteral("colours."), &error);
    colours.colour("white", &p.white);
    colours.colour("black", &p.black);
    colours.colour("shadow", &p.shadow);
    colours.colour("box", &p.box);
    colours.finish();
    // Runs last, once every nested object has been taken.
    top.finish();
    if (!error.isEmpty()) {
        result.error = QStringLiteral("%1: %2").arg(path, error);
        return result;
    }
    result.profile = p;
    return result;
}

ProfileLoad loadProfile(const QString& path)
{
    const QFileInfo info(path);
    // exists() is false for a dangling symlink. Such a link therefore goes on to be read and
    // reported as unreadable, instead of silently giving the defaults.
    if (!info.exists() && !info.isSymLink()) {
        ProfileLoad none;
        none.profile = Profile::defaults();
        return none;
    }
    QString reason;
    // Read as a configuration is: a regular file of at most ProfileSizeLimit bytes, opened
    // without waiting, so that a pipe or a device named by mistake is refused at once.
    const auto data = RegularFile::read(path, ProfileSizeLimit, QStringLiteral("screen profile"), &reason);
    if (!data) {
        ProfileLoad unread;
        unread.profile = Profile::defaults();
        // Adds "cannot be read:" only when the reason does not already begin with it, so the
        // phrase is never doubled.
        unread.error = reason.startsWith(QLatin1String("cannot be read: "))
            ? QStringLiteral("%1: %2").arg(path, reason)
            : QStringLiteral("%1: cannot be read: %2").arg(path, reason);
        return unread;
    }
    return parseProfile(*data, path);
}

QString userConfigFolder()
{
    // A folder of the program's own under the platform's generic configuration location.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/tq480vnx");
}

QString userProfilePath()
{
    return userConfigFolder() + QStringLiteral("/screen-profile.json");
}

} // namespace Screen
