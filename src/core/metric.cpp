/*
 * Defines usage-event records and the body of their upload. The Metric constructor normalises its
 * inputs: the time becomes whole Unix seconds, and code and duration are clamped. fromJson reads
 * queued events back exactly as stored. rawValue gives each MetricName its stored text for the
 * JSON enum coding. MetricBatch keeps at most the first 100 events and serializes them with a
 * schema number, with no matching decoder.
 */
#include "core/metric.h"

#include "core/json_coding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pebbo {

namespace {

// Truncated toward zero; NaN counts as 0 and values beyond 64 bits are held at the limits.
qint64 wholeSeconds(double seconds)
{
    // A NaN would make the conversion below undefined, so it maps to 0.
    if (std::isnan(seconds))
        return 0;
    // As a double this constant rounds up to 2^63, so the test catches every value too large for
    // qint64; values at or below -2^63 clamp to the minimum.
    constexpr double limit = 9223372036854775807.0;
    if (seconds >= limit)
        return std::numeric_limits<qint64>::max();
    if (seconds <= -limit)
        return std::numeric_limits<qint64>::min();
    // Truncation goes toward zero, so -1.7 seconds becomes -1 and 1.7 becomes 1.
    return qint64(std::trunc(seconds));
}

} // namespace

template <> const QList<MetricName> &allCases<MetricName>()
{
    // The cases are listed in declaration order.
    static const QList<MetricName> cases{
        MetricName::launch, MetricName::heartbeat,  MetricName::action,     MetricName::outfit,
        MetricName::dnd,    MetricName::visibility, MetricName::healthHint, MetricName::resourceCheck};
    return cases;
}

QString rawValue(MetricName name)
{
    switch (name) {
    case MetricName::launch:
        return QStringLiteral("launch");
    case MetricName::heartbeat:
        return QStringLiteral("heartbeat");
    case MetricName::action:
        return QStringLiteral("action");
    case MetricName::outfit:
        return QStringLiteral("outfit");
    case MetricName::dnd:
        return QStringLiteral("dnd");
    case MetricName::visibility:
        return QStringLiteral("visibility");
    case MetricName::healthHint:
        return QStringLiteral("healthHint");
    case MetricName::resourceCheck:
        return QStringLiteral("resourceCheck");
    }
    // Reached only by a value outside the listed cases, and gives empty text.
    return {};
}

Metric::Metric(MetricName name, qint64 code, qint64 duration, Date now)
    : name(name)
    , time(wholeSeconds(now.unixSeconds()))
    , code(std::clamp<qint64>(code, 0, maximumCode))
    , duration(std::clamp<qint64>(duration, 0, maximumDuration))
{
}

Metric Metric::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    Metric metric;
    // All five keys are required, and the id is kept rather than regenerated.
    metric.id = reader.get<QUuid>(QStringLiteral("id"));
    metric.name = reader.get<MetricName>(QStringLiteral("name"));
    metric.time = reader.get<qint64>(QStringLiteral("time"));
    metric.code = reader.get<qint64>(QStringLiteral("code"));
    metric.duration = reader.get<qint64>(QStringLiteral("duration"));
    return metric;
}

QJsonObject Metric::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("id"), id);
    putJson(object, QStringLiteral("name"), name);
    putJson(object, QStringLiteral("time"), time);
    putJson(object, QStringLiteral("code"), code);
    putJson(object, QStringLiteral("duration"), duration);
    return object;
}

MetricBatch::MetricBatch(const QUuid &installation, const QString &version, qint64 systemMajor,
                         const QList<Metric> &events)
    : installation(installation)
    , version(version)
    , systemMajor(systemMajor)
    , events(events.first(std::min(events.size(), maximumEvents)))
{
}

QJsonObject MetricBatch::toJson() const
{
    QJsonObject object;
    // The schema number is fixed at 1 for every batch this constructor builds.
    putJson(object, QStringLiteral("schema"), schema);
    putJson(object, QStringLiteral("installation"), installation);
    putJson(object, QStringLiteral("version"), version);
    putJson(object, QStringLiteral("systemMajor"), systemMajor);
    putJson(object, QStringLiteral("events"), events);
    return object;
}

} // namespace pebbo
