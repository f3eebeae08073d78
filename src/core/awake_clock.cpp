/*
 * Sums awake time from successive samples; setAwake clears the time base so a gap across sleep
 * never counts, and drain hands out only whole seconds.
 */
#include "core/awake_clock.h"

#include <cmath>

namespace pebbo {

void AwakeClock::sample(double now)
{
    if (m_awake && m_last) {
        const double gap = now - *m_last;
        if (gap > 0 && gap < 5)
            m_accumulated += gap;
    }
    m_last = now;
}

void AwakeClock::setAwake(bool awake)
{
    m_awake = awake;
    m_last.reset();
}

qint64 AwakeClock::drain()
{
    const double whole = std::trunc(m_accumulated);
    m_accumulated -= whole;
    return qint64(whole);
}

} // namespace pebbo
