#pragma once

#include <QObject>
#include <functional>
#include <map>

class QSoundEffect;

// The production window's sounds: one for a good unit, another for a failed unit or one
// that needs a power cycle, a third when the batch target is reached. Muting is
// remembered between runs. The output is a seam: tests put a recorder in place of the
// speaker and check that the sound was asked for.
class StationSounds : public QObject {
    Q_OBJECT

public:
    enum class Sound { Good, Failed, Target };
    using Output = std::function<void(Sound)>;

    explicit StationSounds(QObject* parent = nullptr);
    ~StationSounds() override;

    void play(Sound sound);
    bool isMuted() const { return m_muted; }
    void setMuted(bool muted);

    // Replaces the speaker (null puts it back). Used by the tests.
    static void setOutput(Output output);

Q_SIGNALS:
    void mutedChanged(bool muted);

private:
    void playOnSpeaker(Sound sound);

    std::map<Sound, QSoundEffect*> m_effects;
    bool m_muted = false;
};
