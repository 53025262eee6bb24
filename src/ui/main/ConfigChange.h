#pragma once

#include "model/DeviceConfig.h"

#include <QList>
#include <QUndoCommand>
#include <array>
#include <functional>
#include <vector>

// One step of the edit history: only what one change touched (the tokens of a string
// past the part both sides share, a delay, an option, the channel), and the string that
// was current, so that undo and redo put back exactly the bytes that were there and show
// where the change happened. A step of a typed character holds one token, not two
// whole configurations, so that a long session's history stays small.
class ConfigChange : public QUndoCommand {
public:
    // Shows the configuration after undo or redo changed it, with this string current.
    using Show = std::function<void(int currentString)>;

    // The step from before to after; null when nothing differs.
    static ConfigChange* between(const DeviceConfig& before, const DeviceConfig& after, int currentString,
        DeviceConfig& target, Show show, int mergeId = -1, int mergeRun = 0);

    void undo() override;
    void redo() override;
    // The digits of one delay typed one after another make one step, and so do characters
    // typed one after another into a string; the caller's merge id and run say which
    // changes may merge, and a new run (a delay committed, a pause) starts a step anew.
    int id() const override { return m_mergeId; }
    bool mergeWith(const QUndoCommand* other) override;

private:
    using Token = std::pair<QByteArray, QByteArray>; // the text shown, the bytes sent
    struct Side {
        QList<Token> tokens; // the tokens past the shared ones
        quint8 byteCount = 0;
        qint16 textLength = 0;
        qint32 delay = 0;
    };
    struct StringChange {
        int number = 1;
        int shared = 0; // leading tokens both sides hold alike
        Side before;
        Side after;
    };
    static constexpr int FlagCount = 5;
    using Flags = std::array<quint8, FlagCount>;

    ConfigChange(DeviceConfig& target, Show show, int currentString, int mergeId, int mergeRun);
    static Flags flagsOf(const DeviceConfig& config);
    void apply(bool after);

    DeviceConfig& m_target;
    Show m_show;
    int m_currentString;
    int m_mergeId;
    int m_mergeRun;
    std::vector<StringChange> m_strings;
    Flags m_flagsBefore {};
    Flags m_flagsAfter {};
    bool m_done = false;
};
