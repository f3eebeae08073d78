#pragma once

#include <QString>

namespace pebbo {

class AppDelegate;

// Installs the local edition's self-check runs into AppDelegate; main() calls it once before launch.
void installLocalCheckRuns();

// The runs, each started by AppDelegate's dispatch with the result folder already set.
void startSmokeRun(AppDelegate &delegate);
void startBubbleRun(AppDelegate &delegate);
void startDecorationRun(AppDelegate &delegate);

// The letters and marks of a text, in order; blanks, punctuation, digits and symbols dropped.
QString lettersOnly(const QString &text);

} // namespace pebbo
