#pragma once

#include "UnitWork.h"

#include <QJsonObject>
#include <optional>

// Where the station gets what each unit is given, asked when a unit starts. The station's
// own source gives every unit the same configuration; a table gives each unit a row.
class StationWorkSource {
public:
    enum class End { Good, Failed, Interrupted };

    virtual ~StationWorkSource() = default;
    // A unit on cable is about to start. Nothing: there is nothing left to program; no unit
    // starts from then on, and the station ends once the units under way have.
    virtual std::optional<UnitWork> next(int cable) = 0;
    // The unit that got work from next() has ended; a failed or interrupted unit's work is
    // the source's to give again.
    virtual void ended(int cable, const UnitWork& work, End end) = 0;
    // Why nothing is left, said when next() gave nothing ("table done: 40 rows, 40 good").
    virtual QString doneText() const { return {}; }
    // Every piece of work is done good: the station says doneText() and ends as soon as no
    // unit is under way, without waiting for another unit to answer.
    virtual bool allDone() const { return false; }
    // Work given out may still come back (a unit under way, work held): when next() gives
    // nothing and this is true, the cable waits instead of the station ending.
    virtual bool mayGiveMore() const { return false; }
    // Given out before, its end unknown: never given out until settled.
    virtual void hold(const QJsonObject& recordFields) { Q_UNUSED(recordFields) }
    // A person settled it: Good counts it done; otherwise it is free to give out again.
    virtual void settle(const QJsonObject& recordFields, End end)
    {
        Q_UNUSED(recordFields)
        Q_UNUSED(end)
    }
    // Whether next() can answer for cable now. A source whose work comes from elsewhere (the
    // line database) starts getting it and says no: the cable's unit waits, and the cable
    // asks again at its next check, never waiting in between.
    virtual bool hasWork(int /*cable*/) { return true; }
    // What a cable whose unit waits for work shows ("waiting: line database unreachable, retrying").
    virtual QString waitingText() const { return {}; }
};
