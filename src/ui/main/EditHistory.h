#pragma once

#include "model/DeviceConfig.h"

#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <optional>

class QUndoStack;

// The edit history of the configuration a window edits: one step per change of a string,
// a delay, an option or the channel, undone and redone in place. It also knows the
// configuration as it was created, loaded or saved last, and says when the one being
// edited differs from it.
class EditHistory : public QObject {
    Q_OBJECT

public:
    // The oldest steps go past this many; a step keeps only what changed, so the whole
    // history stays within a few megabytes however long the session.
    static constexpr int StepLimit = 1000;

    // Characters typed less than this apart make one step, as in a text editor.
    static constexpr qint64 TypingPauseMs = 1000;
    // The merge id recordTyped gives its steps; record's callers use others.
    static constexpr int TypingRun = 1000;
    // Milliseconds from any fixed start; tests set a clock of their own.
    using Clock = std::function<qint64()>;

    EditHistory(DeviceConfig& config, QObject* parent = nullptr);

    QUndoStack& stack() { return *m_stack; }
    // Shows the configuration after undo or redo changed it, with this string current.
    void setShow(std::function<void(int currentString)> show) { m_show = std::move(show); }

    // After the user's action: one step when the configuration changed. Changes with the
    // same merge id in one run make one step.
    void record(int currentString, int mergeId = -1);
    // After a character typed into a string: it joins the characters typed before it into
    // one step, unless something else happened in between or the typing paused.
    void recordTyped(int currentString);
    // The run of merged changes ends (a delay box was left, the caret or the string moved):
    // the next change is a step of its own.
    void endMergeRun() { ++m_mergeRun; }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The configuration as it is now is where the history starts (New, Load).
    void restart();
    // What the unit decided without the user (its channel answer): no step, and no step undoes it.
    void acceptChannel();
    // Undo or redo is putting a configuration back: the controls' own change reports are not steps.
    bool applying() const { return m_applying; }

    // The configuration as it stands is the one created, loaded or saved.
    void markUnchanged();
    // That configuration was saved to its file (before an upload) while this one may differ.
    void setUnchanged(const DeviceConfig& saved);
    // The unit's channel for a new configuration is part of it, not an edit.
    void setUnchangedChannel(quint8 index);
    bool isModified() const;
    // Whether two configurations hold the same, as a file would hold them.
    static bool sameContent(const DeviceConfig& a, const DeviceConfig& b);

Q_SIGNALS:
    // The configuration now differs, or no longer differs, from the one created, loaded or saved.
    void modifiedChanged(bool modified);

public Q_SLOTS:
    // Checks whether the configuration differs and says so when that changed.
    void updateModified();

private:
    DeviceConfig& m_config;
    QUndoStack* m_stack;
    std::function<void(int)> m_show;
    DeviceConfig m_recorded; // the configuration as the history last saw it
    DeviceConfig m_unchanged;
    int m_mergeRun = 0;
    QElapsedTimer m_started;
    Clock m_clock;
    std::optional<qint64> m_lastTyped;
    bool m_applying = false;
    bool m_shownModified = false;
};
