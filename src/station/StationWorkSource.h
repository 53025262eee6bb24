#pragma once

#include "UnitWork.h"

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
    // Whether next() can answer for cable now. A source whose work comes from elsewhere (the
    // line database) starts getting it and says no: the cable's unit waits, and the cable
    // asks again at its next check, never waiting in between.
    virtual bool hasWork(int /*cable*/) { return true; }
    // What a cable whose unit waits for work shows ("waiting: line database unreachable, retrying").
    virtual QString waitingText() const { return {}; }
};
