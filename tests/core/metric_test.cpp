#include "core/awake_clock.h"
#include "core/json_coding.h"
#include "core/metric.h"
#include "core/reminder_presentation.h"
#include "core/secure_endpoint.h"

#include <gtest/gtest.h>

namespace pebbo {
namespace {

TEST(Metric, ClampsAndTruncates)
{
    const Metric low(MetricName::heartbeat, -5, 900, Date::fromUnixSeconds(1700000000.7));
    EXPECT_EQ(low.code, 0);
    EXPECT_EQ(low.duration, 600);
    EXPECT_EQ(low.time, 1700000000);
    const Metric high(MetricName::action, 100, 600, Date::fromUnixSeconds(0.9));
    EXPECT_EQ(high.code, 100);
    EXPECT_EQ(high.duration, 600);
    EXPECT_EQ(high.time, 0);
    EXPECT_EQ(Metric(MetricName::dnd, 101, -1, Date::fromUnixSeconds(-0.5)).time, 0);
    EXPECT_EQ(Metric(MetricName::dnd, 101, -1, Date::fromUnixSeconds(-0.5)).code, 100);
    EXPECT_NE(low.id, high.id);
}

TEST(Metric, NamesAndJson)
{
    QStringList names;
    for (const MetricName name : allCases<MetricName>())
        names.append(rawValue(name));
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("launch"), QStringLiteral("heartbeat"), QStringLiteral("action"),
                           QStringLiteral("outfit"), QStringLiteral("dnd"), QStringLiteral("visibility"),
                           QStringLiteral("healthHint"), QStringLiteral("resourceCheck")}));

    const Metric metric(MetricName::healthHint, 3, 45, Date::fromUnixSeconds(1700000000));
    const QJsonObject json = metric.toJson();
    EXPECT_EQ(json.value(QStringLiteral("name")).toString(), QStringLiteral("healthHint"));
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(),
              metric.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(compactJson(json).count("1700000000"), 1);
    EXPECT_EQ(decodeJson<Metric>(parseJson(compactJson(json))), metric);

    // Read back unchecked, as queued.
    QJsonObject odd = json;
    odd.insert(QStringLiteral("code"), 5000);
    EXPECT_EQ(decodeJson<Metric>(odd).code, 5000);
    odd.insert(QStringLiteral("name"), QStringLiteral("crash"));
    EXPECT_THROW(decodeJson<Metric>(odd), JsonDecodingError);
    QJsonObject missing = json;
    missing.remove(QStringLiteral("duration"));
    EXPECT_THROW(decodeJson<Metric>(missing), JsonDecodingError);
}

TEST(MetricBatch, CarriesTheFirstHundred)
{
    QList<Metric> events;
    for (int i = 0; i < 150; ++i)
        events.append(Metric(MetricName::action, i % 100, 0, Date::fromUnixSeconds(i)));
    const QUuid installation = QUuid::createUuid();
    const MetricBatch batch(installation, QStringLiteral("0.7.0"), 13, events);
    ASSERT_EQ(batch.events.size(), 100);
    EXPECT_EQ(batch.events.first(), events.first());
    EXPECT_EQ(batch.events.last(), events[99]);

    const QJsonObject json = batch.toJson();
    EXPECT_EQ(json.value(QStringLiteral("schema")).toInteger(), 1);
    EXPECT_EQ(json.value(QStringLiteral("installation")).toString(),
              installation.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(json.value(QStringLiteral("version")).toString(), QStringLiteral("0.7.0"));
    EXPECT_EQ(json.value(QStringLiteral("systemMajor")).toInteger(), 13);
    EXPECT_EQ(json.value(QStringLiteral("events")).toArray().size(), 100);

    const MetricBatch empty(installation, QStringLiteral("0.7.0"), 13, {});
    EXPECT_TRUE(empty.events.isEmpty());
    EXPECT_EQ(compactJson(empty.toJson()).count("\"schema\":1"), 1);
    EXPECT_EQ(empty.toJson().value(QStringLiteral("events")).toArray().size(), 0);
}

TEST(ReminderPresentation, Choice)
{
    EXPECT_EQ(chooseReminderPresentation(false, false), ReminderPresentation::none);
    EXPECT_EQ(chooseReminderPresentation(false, true), ReminderPresentation::none);
    EXPECT_EQ(chooseReminderPresentation(true, true), ReminderPresentation::badge);
    EXPECT_EQ(chooseReminderPresentation(true, false), ReminderPresentation::bubble);
}

TEST(AwakeClock, CountsShortGapsWhileAwake)
{
    AwakeClock clock;
    clock.sample(20.0);
    clock.sample(21.5);
    clock.sample(23.0);
    EXPECT_DOUBLE_EQ(clock.accumulated(), 3.0);
    clock.sample(30.0);
    EXPECT_DOUBLE_EQ(clock.accumulated(), 3.0);
    clock.sample(29.0);
    EXPECT_DOUBLE_EQ(clock.accumulated(), 3.0);
    clock.sample(29.0);
    EXPECT_DOUBLE_EQ(clock.accumulated(), 3.0);
    clock.sample(30.0);
    EXPECT_DOUBLE_EQ(clock.accumulated(), 4.0);

    clock.setAwake(false);
    clock.sample(31.0);
    clock.sample(32.0);
    EXPECT_DOUBLE_EQ(clock.accumulated(), 4.0);
    clock.setAwake(true);
    clock.sample(33.0);
    EXPECT_DOUBLE_EQ(clock.accumulated(), 4.0);
    clock.sample(34.0);
    EXPECT_DOUBLE_EQ(clock.accumulated(), 5.0);
}

TEST(AwakeClock, DrainKeepsTheFraction)
{
    AwakeClock clock;
    clock.sample(0);
    clock.sample(4);
    clock.sample(7.25);
    EXPECT_EQ(clock.drain(), 7);
    EXPECT_DOUBLE_EQ(clock.accumulated(), 0.25);
    EXPECT_EQ(clock.drain(), 0);
    EXPECT_DOUBLE_EQ(clock.accumulated(), 0.25);
}

TEST(SecureEndpoint, Validity)
{
    const std::pair<const char *, bool> cases[] = {
        {"https://stats.example.com:8443/api/", true},
        {"https://stats.example.com", true},
        {"http://stats.example.com/", false},
        {"HTTPS://stats.example.com/", true}, // QUrl lower-cases the scheme as it parses
        {"https://stats.example.com/?a=1", false},
        {"https://stats.example.com/?", false},
        {"https://stats.example.com/#top", false},
        {"https://me@stats.example.com/", false},
        {"https://me:secret@stats.example.com/", false},
        {"https:///path", false},
        {"stats.example.com", false},
        {"", false},
    };
    for (const auto &[text, valid] : cases)
        EXPECT_EQ(SecureEndpoint::valid(QUrl(QString::fromLatin1(text))), valid) << text;
}

} // namespace
} // namespace pebbo
