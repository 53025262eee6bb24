#pragma once

#include "model/DeviceConfig.h"

#include <QUndoCommand>
#include <functional>

// One step of the edit history: the whole configuration before and after one change
// (a typed character, a removed token, an inserted command or byte, a delay, an option,
// the channel), and the string that was current, so that undo and redo put back exactly
// the bytes that were there and show where the change happened.
class ConfigChange : public QUndoCommand {
public:
    struct State {
        DeviceConfig config;
        int currentString = 1;
    };
    using Apply = std::function<void(const State&)>;

    ConfigChange(State before, State after, Apply apply, int mergeId = -1)
        : m_before(std::move(before))
        , m_after(std::move(after))
        , m_apply(std::move(apply))
        , m_mergeId(mergeId)
    {
    }

    void undo() override { m_apply(m_before); }
    void redo() override
    {
        // Pushing a change that has already happened applies nothing.
        if (std::exchange(m_done, true))
            m_apply(m_after);
    }
    // The digits of one delay typed one after another make one step.
    int id() const override { return m_mergeId; }
    bool mergeWith(const QUndoCommand* other) override
    {
        const auto* next = static_cast<const ConfigChange*>(other);
        if (next->m_after.currentString != m_after.currentString)
            return false;
        m_after = next->m_after;
        return true;
    }

private:
    State m_before;
    State m_after;
    Apply m_apply;
    int m_mergeId;
    bool m_done = false;
};
