/*
 * Keeps the undo history of a live configuration and tracks whether it differs from a saved
 * baseline. record() diffs the live configuration against m_recorded, the snapshot taken after the
 * last step, and pushes the ConfigChange found. Undo and redo resync that snapshot through the
 * step's show callback. m_unchanged is the baseline for isModified, and modifiedChanged fires only
 * when that answer flips.
 */
#include "EditHistory.h"

#include "ConfigChange.h"

#include <QUndoStack>
#include <utility>

EditHistory::EditHistory(DeviceConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_stack(new QUndoStack(this))
    , m_recorded(config)
    , m_unchanged(config)
{
    m_stack->setUndoLimit(StepLimit);
    m_started.start();
    // The typing clock defaults to the time since construction; recordTyped reads only m_clock.
    m_clock = [this] { return m_started.elapsed(); };
}

void EditHistory::record(int currentString, int mergeId)
{
    // Changes made while a step is being applied, as by the show callback, are not recorded again.
    if (m_applying)
        return;
    ConfigChange* step = ConfigChange::between(
        m_recorded, m_config, currentString, m_config,
        [this](int shown) {
            m_applying = true;
            // Whatever is edited after an undo or redo is a step of its own.
            ++m_mergeRun;
            if (m_show)
                m_show(shown);
            // After an undo or redo the snapshot matches the live configuration, so the next
            // record diffs from there.
            m_recorded = m_config;
            m_applying = false;
            updateModified();
        },
        mergeId, m_mergeRun);
    if (!step)
        return;
    // push calls redo, which applies nothing on a step's first redo; the snapshot is then moved
    // forward.
    m_stack->push(step);
    m_recorded = m_config;
}

void EditHistory::recordTyped(int currentString)
{
    const qint64 now = m_clock();
    // The first character, or one typed after a pause of TypingPauseMs or more, starts a new run,
    // so it becomes a step of its own.
    if (!m_lastTyped || now - *m_lastTyped >= TypingPauseMs)
        ++m_mergeRun;
    m_lastTyped = now;
    record(currentString, TypingRun);
}

void EditHistory::restart()
{
    m_stack->clear();
    m_recorded = m_config;
    // A new run, so no later step merges across the cleared history.
    ++m_mergeRun;
}

void EditHistory::acceptChannel()
{
    // Copying the channel into the snapshot keeps it out of the next recorded step.
    m_recorded.CcAltIndex = m_config.CcAltIndex;
}

void EditHistory::markUnchanged()
{
    m_unchanged = m_config;
    updateModified();
}

void EditHistory::setUnchanged(const DeviceConfig& saved)
{
    m_unchanged = saved;
    updateModified();
}

void EditHistory::setUnchangedChannel(quint8 index)
{
    m_unchanged.CcAltIndex = index;
    updateModified();
}

bool EditHistory::isModified() const
{
    return !sameContent(m_config, m_unchanged);
}

bool EditHistory::sameContent(const DeviceConfig& a, const DeviceConfig& b)
{
    if (a.ShowOnPower != b.ShowOnPower || a.ShowOnUpload != b.ShowOnUpload || a.CcOnPower != b.CcOnPower
        || a.CcOnUpload != b.CcOnUpload || a.CcAltIndex != b.CcAltIndex)
        return false;
    for (int n = 1; n <= DeviceConfig::StringCount; ++n) {
        // Titles are the window's, not the file's; slots past the last token hold nothing.
        const StoredString& s = a.string(n);
        const StoredString& t = b.string(n);
        if (s.NextToken != t.NextToken || s.ByteCount != t.ByteCount || s.TextLength != t.TextLength
            || s.Delay != t.Delay)
            return false;
        // Only slots below NextToken are compared, since NextToken itself is checked equal above.
        for (int k = 1; k < s.NextToken && k <= StoredString::SlotCount; ++k)
            if (s.ByteTokens[k] != t.ByteTokens[k] || s.TextTokens[k] != t.TextTokens[k])
                return false;
    }
    return true;
}

void EditHistory::updateModified()
{
    const bool modified = isModified();
    // The signal fires only when the answer changes, not on every update.
    if (std::exchange(m_shownModified, modified) != modified)
        Q_EMIT modifiedChanged(modified);
}
