#pragma once

#include <QString>

// The station's words, the same in the terminal, in a pipe and in the production window.
namespace StationWords {

inline const QString Waiting = QStringLiteral("waiting");
inline const QString Programming = QStringLiteral("programming");
inline const QString Done = QStringLiteral("done");
inline const QString Failed = QStringLiteral("failed");
inline const QString NeedsPowerCycle = QStringLiteral("needs power cycle");

inline const QString WaitingForAUnit = QStringLiteral("waiting for a unit");
inline const QString UnitPresent = QStringLiteral("unit present, programming");
// Silence says only that nothing answers: the unit may be off, or dead on its cable.
inline const QString NoUnitAnswering = QStringLiteral("no unit answering");
inline const QString ReadyForTheNext = QStringLiteral("ready for the next unit");
// What to do with a failed unit, or one that needs a power cycle.
inline const QString TakeItOff = QStringLiteral("take it off; cycle its power before trying it again");
inline const QString MayBeInsideAnUpload = QStringLiteral("the unit may still be inside an earlier upload");
// A cable whose last unit, by the record, was not seen leaving before this start.
inline const QString DoneFromBefore = QStringLiteral("done (from before): take the unit off to program the next");
inline const QString BatchComplete = QStringLiteral("batch complete");

} // namespace StationWords
