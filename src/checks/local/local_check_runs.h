#pragma once

#include "local/local_launch.h"

#include <QString>

namespace pebbo {

class AppDelegate;

// Installs the local edition's self-check runs (and the cost bench's instruments, when asked for) into
// AppDelegate; main() calls it once before launch.
void installLocalCheckRuns();

// The runs, each started by AppDelegate's dispatch with the result folder already set.
void startSmokeRun(AppDelegate &delegate);
void startBubbleRun(AppDelegate &delegate);
void startDecorationRun(AppDelegate &delegate);
void startFamilyRun(AppDelegate &delegate);
void startInputRun(AppDelegate &delegate);
void startLiveMotionRun(AppDelegate &delegate, const LocalLaunch::SelfCheck &check);
void startPairLiveRun(AppDelegate &delegate);
void startWardrobeRun(AppDelegate &delegate);
void startTimingRun(AppDelegate &delegate);
void startMotionRun(AppDelegate &delegate);

// For runs this build leaves out: a line on standard error and status 3.
void endUnbuiltRun();

// The letters and marks of a text, in order; blanks, punctuation, digits and symbols dropped.
QString lettersOnly(const QString &text);

} // namespace pebbo
