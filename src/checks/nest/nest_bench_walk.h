#pragma once

#include <QStringList>

namespace pebbo {

class NestAppDelegate;

// The nest edition's side of "--bench-walk FILE" (see installBenchWalk): on an ordinary launch every pet
// on the desktop keeps walking from one side of its screen to the other, and the main thread's wake-ups
// are recorded into FILE. Check runs and launches without the flag are untouched.
void installNestBenchWalk(const QStringList &arguments);

// One round of the driver: every pet on the desktop that is not walking starts a walk towards the far
// side of its screen, and keeps it until it gets there. Pets a fetch round, a drag or the online plaza
// holds are left alone.
void keepNestPetsWalking(NestAppDelegate &delegate);

} // namespace pebbo
