#include "core/json_coding.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace pebbo {
namespace {

enum class Shade { light, dark };

} // namespace

template <> const QList<Shade> &allCases<Shade>()
{
    static const QList<Shade> cases{Shade::light, Shade::dark};
    return cases;
}

namespace {

QString rawValue(Shade shade)
{
    return shade == Shade::light ? QStringLiteral("light") : QStringLiteral("dark");
}

struct Sample {
    qint64 count = 0;
    std::optional<double> width;
    Shade shade = Shade::light;
    QList<QString> tags;

    static Sample fromJson(const QJsonValue &json)
    {
        const JsonObjectReader reader(json);
        Sample sample;
        sample.count = reader.get<qint64>(QStringLiteral("count"));
        sample.width = reader.optional<double>(QStringLiteral("width"));
        sample.shade = reader.get<Shade>(QStringLiteral("shade"));
        sample.tags = reader.get<QList<QString>>(QStringLiteral("tags"));
        return sample;
    }

    QJsonObject toJson() const
    {
        QJsonObject object;
        putJson(object, QStringLiteral("count"), count);
        putJson(object, QStringLiteral("width"), width);
        putJson(object, QStringLiteral("shade"), shade);
        putJson(object, QStringLiteral("tags"), tags);
        return object;
    }

    bool operator==(const Sample &) const = default;
};

Sample decodeText(const char *text)
{
    return decodeJson<Sample>(parseJson(QByteArray(text)));
}

TEST(JsonCoding, ReadsRequiredAndOptionalMembersAndIgnoresUnknownKeys)
{
    const Sample sample = decodeText(R"({"count": 3, "shade": "dark", "tags": ["a"], "extra": {"x": 1}})");
    EXPECT_EQ(sample.count, 3);
    EXPECT_FALSE(sample.width.has_value());
    EXPECT_EQ(sample.shade, Shade::dark);
    EXPECT_EQ(sample.tags, QList<QString>{QStringLiteral("a")});

    EXPECT_FALSE(
        decodeText(R"({"count": 3, "width": null, "shade": "light", "tags": []})").width.has_value());
    EXPECT_EQ(decodeText(R"({"count": 3, "width": 2.5, "shade": "light", "tags": []})").width, 2.5);
    // An integral number written with a fraction part is still an integer.
    EXPECT_EQ(decodeText(R"({"count": 4.0, "shade": "light", "tags": []})").count, 4);
}

TEST(JsonCoding, RefusesTheWholeValueOnAnyStrictnessFault)
{
    const char *cases[] = {
        R"({"shade": "light", "tags": []})",                              // missing required key
        R"({"count": null, "shade": "light", "tags": []})",               // null for a required key
        R"({"count": "3", "shade": "light", "tags": []})",                // wrong JSON type
        R"({"count": 3.5, "shade": "light", "tags": []})",                // fractional integer
        R"({"count": 1e30, "shade": "light", "tags": []})",               // integer out of range
        R"({"count": 3, "shade": "Light", "tags": []})",                  // unknown enumeration text
        R"({"count": 3, "width": "wide", "shade": "light", "tags": []})", // optional of wrong type
        R"({"count": 3, "shade": "light", "tags": [1]})",                 // wrong element type
        R"([1, 2])",                                                      // not an object
        R"({"count": 3,)",                                                // not JSON
    };
    for (const char *text : cases)
        EXPECT_THROW(decodeText(text), JsonDecodingError) << text;
}

TEST(JsonCoding, ErrorNamesThePathOfTheFault)
{
    try {
        decodeText(R"({"count": 3, "shade": "light", "tags": ["a", 7]})");
        FAIL() << "decoded";
    } catch (const JsonDecodingError &error) {
        EXPECT_STREQ(error.what(), ".tags.1: expected a string, found a number");
    }
}

TEST(JsonCoding, LeavesAbsentOptionalsOutAndRoundTrips)
{
    Sample sample;
    sample.count = 9007199254740993; // beyond double precision
    sample.tags = {QStringLiteral("x"), QStringLiteral("y")};
    const QJsonObject written = sample.toJson();
    EXPECT_FALSE(written.contains(QStringLiteral("width")));
    EXPECT_EQ(decodeJson<Sample>(parseJson(prettyJson(written))), sample);

    sample.width = 0.1;
    EXPECT_EQ(decodeJson<Sample>(parseJson(compactJson(sample.toJson()))), sample);
}

TEST(JsonCoding, PrettyOutputSortsKeys)
{
    QJsonObject object;
    object.insert(QStringLiteral("wanderWidth"), 1);
    object.insert(QStringLiteral("wander"), true);
    object.insert(QStringLiteral("healthStartHour"), 9);
    object.insert(QStringLiteral("healthEndHour"), 18);
    const QByteArray text = prettyJson(object);
    EXPECT_LT(text.indexOf("healthEndHour"), text.indexOf("healthStartHour"));
    EXPECT_LT(text.indexOf("\"wander\""), text.indexOf("\"wanderWidth\""));
    EXPECT_EQ(text.count('\n'), 6);
}

TEST(JsonCoding, UuidsAndDates)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_EQ(encodeJson(uuid).toString(), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(decodeJson<QUuid>(QJsonValue(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"))), uuid);
    for (const char *bad : {"{0F8FAD5B-D9CB-469F-A165-70867728950E}", "0F8FAD5BD9CB469FA16570867728950E", "",
                            "0F8FAD5B-D9CB-469F-A165-70867728950G"})
        EXPECT_THROW(decodeJson<QUuid>(QJsonValue(QString::fromLatin1(bad))), JsonDecodingError) << bad;

    EXPECT_EQ(encodeJson(Date(12.25)).toDouble(), 12.25);
    EXPECT_EQ(decodeJson<Date>(QJsonValue(-3.5)), Date(-3.5));
    EXPECT_THROW(decodeJson<Date>(QJsonValue(QStringLiteral("2001-01-01"))), JsonDecodingError);
}

} // namespace
} // namespace pebbo
