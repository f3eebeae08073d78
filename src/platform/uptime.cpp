/*
 * Reads CLOCK_MONOTONIC and folds seconds and nanoseconds into one double.
 */
#include "platform/uptime.h"

#include <time.h>

namespace pebbo {

double Uptime::seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace pebbo
