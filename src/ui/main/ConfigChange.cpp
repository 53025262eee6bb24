/*
 * Turns the difference between two configurations into one undo step, and applies it back and
 * forth on a live configuration. between() records, for each string that differs, the leading
 * tokens both sides share and each side's remaining tokens, counts and delay, plus the five option
 * flags. undo() and redo() both go through apply(), which rewrites only those slots and flags and
 * then calls the show callback. mergeWith() folds a following step into this one when both belong
 * to the same string and merge run.
 */
#include "ConfigChange.h"

#include <algorithm>

ConfigChange::ConfigChange(DeviceConfig& target, Show show, int currentString, int mergeId, int mergeRun)
    : m_target(target)
    , m_show(std::move(show))
    , m_currentString(currentString)
    , m_mergeId(mergeId)
    , m_mergeRun(mergeRun)
{
}

ConfigChange::Flags ConfigChange::flagsOf(const DeviceConfig& c)
{
    return { c.ShowOnPower, c.ShowOnUpload, c.CcOnPower, c.CcOnUpload, c.CcAltIndex };
}

ConfigChange* ConfigChange::between(const DeviceConfig& before, const DeviceConfig& after, int currentString,
    DeviceConfig& target, Show show, int mergeId, int mergeRun)
{
    // The step is built first and deleted again at the end when it turns out to hold nothing, so
    // callers get either a real change or null.
    auto* step = new ConfigChange(target, std::move(show), currentString, mergeId, mergeRun);
    for (int n = 1; n <= DeviceConfig::StringCount; ++n) {
        const StoredString& a = before.string(n);
        const StoredString& b = after.string(n);
        // Strings equal as a whole take no place in the step, so a typed character costs one
        // entry, not all strings.
        if (a == b)
            continue;
        StringChange change;
        change.number = n;
        const int common = std::min(a.tokenCount(), b.tokenCount());
        // Token slots are numbered from 1, so shared counts matching pairs from slot 1. Both the
        // shown text and the sent bytes must match. Example: texts A B C against A B D give shared
        // 2.
        while (change.shared < common && a.TextTokens[change.shared + 1] == b.TextTokens[change.shared + 1]
            && a.ByteTokens[change.shared + 1] == b.ByteTokens[change.shared + 1])
            ++change.shared;
        const auto side = [&change](const StoredString& s) {
            Side out { {}, s.ByteCount, s.TextLength, s.Delay };
            // Only slots past shared and below NextToken are kept, capped at SlotCount. With
            // shared 2 and NextToken 5, slots 3 and 4 are kept.
            for (int k = change.shared + 1; k < s.NextToken && k <= StoredString::SlotCount; ++k)
                out.tokens.append({ s.TextTokens[k], s.ByteTokens[k] });
            return out;
        };
        change.before = side(a);
        change.after = side(b);
        step->m_strings.push_back(std::move(change));
    }
    step->m_flagsBefore = flagsOf(before);
    step->m_flagsAfter = flagsOf(after);
    if (step->m_strings.empty() && step->m_flagsBefore == step->m_flagsAfter) {
        delete step;
        return nullptr;
    }
    return step;
}

void ConfigChange::undo()
{
    apply(false);
}

// Later redos, after an undo, find m_done already true and apply the after side.
void ConfigChange::redo()
{
    // Pushing a change that has already happened applies nothing.
    if (std::exchange(m_done, true))
        apply(true);
}

void ConfigChange::apply(bool after)
{
    for (const StringChange& change : m_strings) {
        StoredString& s = m_target.string(change.number);
        const Side& side = after ? change.after : change.before;
        // Every slot past shared is cleared first, so a shorter side leaves no tokens of the
        // longer one behind.
        for (int k = change.shared + 1; k <= StoredString::SlotCount; ++k) {
            s.TextTokens[k].clear();
            s.ByteTokens[k].clear();
        }
        // Writing restarts right after the shared slots. With shared 2 and three tokens, slots 3
        // to 5 are written and NextToken becomes 6. An empty side gives NextToken shared + 1.
        int k = change.shared;
        for (const Token& token : side.tokens) {
            ++k;
            s.TextTokens[k] = token.first;
            s.ByteTokens[k] = token.second;
        }
        s.NextToken = quint8(k + 1);
        s.ByteCount = side.byteCount;
        s.TextLength = side.textLength;
        s.Delay = side.delay;
    }
    // Only what this step changed: the unit's channel answer, taken in between without
    // a step, stays.
    const Flags& to = after ? m_flagsAfter : m_flagsBefore;
    quint8* fields[FlagCount] = { &m_target.ShowOnPower, &m_target.ShowOnUpload, &m_target.CcOnPower,
        &m_target.CcOnUpload, &m_target.CcAltIndex };
    for (int i = 0; i < FlagCount; ++i)
        if (m_flagsBefore[size_t(i)] != m_flagsAfter[size_t(i)])
            *fields[i] = to[size_t(i)];
    m_show(m_currentString);
}

bool ConfigChange::mergeWith(const QUndoCommand* other)
{
    // QUndoStack only offers steps with this step's id, and the id is not -1, so the cast meets
    // another ConfigChange.
    const auto* next = static_cast<const ConfigChange*>(other);
    if (next->m_currentString != m_currentString || next->m_mergeRun != m_mergeRun)
        return false;
    // Delays merge: both steps change the one delay and nothing else.
    const auto delayOnly = [](const ConfigChange* step) {
        return step->m_strings.size() == 1 && step->m_flagsBefore == step->m_flagsAfter
            && step->m_strings.front().before.tokens == step->m_strings.front().after.tokens
            && step->m_strings.front().before.byteCount == step->m_strings.front().after.byteCount;
    };
    // Typed characters merge too: both steps only add tokens at the end of one string, the
    // second right after the first's.
    const auto appendOnly = [](const ConfigChange* step) {
        return step->m_strings.size() == 1 && step->m_flagsBefore == step->m_flagsAfter
            && step->m_strings.front().before.tokens.isEmpty() && !step->m_strings.front().after.tokens.isEmpty()
            && step->m_strings.front().before.delay == step->m_strings.front().after.delay;
    };
    // Checked before front() is read below: a step of flags alone has no string to merge.
    if (m_strings.empty() || next->m_strings.empty() || next->m_strings.front().number != m_strings.front().number)
        return false;
    StringChange& mine = m_strings.front();
    const StringChange& theirs = next->m_strings.front();
    if (delayOnly(this) && delayOnly(next)) {
        // This step keeps its own before side, so one undo returns to the delay as it was before
        // the first digit.
        mine.after.delay = theirs.after.delay;
        return true;
    }
    // The next step must start where this one's added tokens end. With shared 4 and one token
    // added, the next needs shared 5.
    if (appendOnly(this) && appendOnly(next) && theirs.shared == mine.shared + mine.after.tokens.size()) {
        mine.after.tokens += theirs.after.tokens;
        mine.after.byteCount = theirs.after.byteCount;
        mine.after.textLength = theirs.after.textLength;
        return true;
    }
    return false;
}
