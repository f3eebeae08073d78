#pragma once

#include <QStringList>

namespace pebbo {

// The cost bench's instruments, behind "--bench-walk FILE" on an otherwise ordinary launch: both dogs
// keep walking from one side of their ground to the other, and every wake-up of the main thread is
// recorded (when it went back to sleep, in uptime seconds, and the processor time it worked since the
// previous sleep) into FILE as JSON when the program ends. Without the flag nothing is installed and the launch is untouched.
void installBenchWalk(const QStringList &arguments);

} // namespace pebbo
