#pragma once

#include <QString>

namespace pebbo {

// Numbers as check names, result lines and recorded events show them: the shortest text that reads
// back as the same double, with at least one fractional digit: "100.0", "-100.0", "0.25",
// "100.80000000000001"; very large and very small magnitudes in exponent form.
QString checkNumber(double value);

} // namespace pebbo
