/*
 * Plays the station's three sounds unless muted, sending each to the replacement output when one
 * is set, else to a QSoundEffect made on first use and owned by this object. The mute flag is read
 * from the remembered settings at construction and written back on each real change.
 */
#include "StationSounds.h"

#include "ui/common/RememberedPort.h"

#include <QSoundEffect>
#include <QUrl>

namespace {
// A function-local static shared by every StationSounds, so setOutput affects all of them.
StationSounds::Output& output()
{
    static StationSounds::Output o;
    return o;
}
const QString MutedKey = QStringLiteral("station/muted");
} // namespace

StationSounds::StationSounds(QObject* parent)
    : QObject(parent)
    , m_muted(RememberedPort::settings().value(MutedKey, false).toBool())
{
}

StationSounds::~StationSounds() = default;

void StationSounds::setOutput(Output o)
{
    output() = std::move(o);
}

void StationSounds::setMuted(bool muted)
{
    // Setting the same value writes nothing and emits nothing.
    if (m_muted == muted)
        return;
    m_muted = muted;
    RememberedPort::settings().setValue(MutedKey, muted);
    Q_EMIT mutedChanged(muted);
}

void StationSounds::play(Sound sound)
{
    if (m_muted)
        return;
    if (output())
        output()(sound);
    else
        playOnSpeaker(sound);
}

void StationSounds::playOnSpeaker(Sound sound)
{
    // Loaded at the first use: a station that never sounds opens no audio device.
    QSoundEffect*& effect = m_effects[sound];
    if (!effect) {
        effect = new QSoundEffect(this);
        // Good plays "good", Failed plays "failed", and any other sound plays "target".
        const char* file = sound == Sound::Good ? "good" : sound == Sound::Failed ? "failed" : "target";
        effect->setSource(QUrl(QStringLiteral("qrc:/sounds/%1.wav").arg(QLatin1String(file))));
    }
    effect->play();
}
