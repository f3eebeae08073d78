#include "core/date.h"

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace pebbo {

Date Date::fromDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return Date(std::numeric_limits<double>::quiet_NaN());
    return fromUnixSeconds(double(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime Date::toDateTime() const
{
    const double msecs = std::round(unixSeconds() * 1000.0);
    // Beyond about 292 million years either way QDateTime cannot hold the value.
    constexpr double limit = 9.0e18;
    if (!std::isfinite(msecs) || std::abs(msecs) > limit)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(msecs), QTimeZone::utc());
}

} // namespace pebbo
