#pragma once

#include "core/date.h"
#include "core/enum_text.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

namespace pebbo {

// What a usage event records; stored as the case name.
enum class MetricName { launch, heartbeat, action, outfit, dnd, visibility, healthHint, resourceCheck };

template <> const QList<MetricName> &allCases<MetricName>();
QString rawValue(MetricName name);

// One usage event.
struct Metric {
    static constexpr qint64 maximumCode = 100;
    static constexpr qint64 maximumDuration = 600;

    QUuid id = QUuid::createUuid();
    MetricName name = MetricName::launch;
    // Whole seconds since 1970-01-01 00:00:00 UTC.
    qint64 time = 0;
    qint64 code = 0;
    qint64 duration = 0;

    Metric() = default;
    // A new event with a fresh id; the time is truncated toward zero, code and duration clamped to
    // 0...100 and 0...600.
    Metric(MetricName name, qint64 code, qint64 duration, Date now);

    // Reads queued events back as written: the numbers are neither clamped nor checked.
    static Metric fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

    bool operator==(const Metric &) const = default;
};

// The body of one usage upload.
struct MetricBatch {
    static constexpr qsizetype maximumEvents = 100;

    qint64 schema = 1;
    QUuid installation;
    QString version;
    qint64 systemMajor = 0;
    QList<Metric> events;

    // Carries the first 100 events, in their order.
    MetricBatch(const QUuid &installation, const QString &version, qint64 systemMajor,
                const QList<Metric> &events);

    QJsonObject toJson() const;
};

} // namespace pebbo
