/*
 * Tests that the integration run's fixture is read using the marker key and size limit of the
 * fixture row. The owner token and the exactly two pets are required, and the pets keep their
 * order. The friend is optional: any shape of it other than an object with a text token only drops
 * the friend's token and leaves the rest of the fixture in use.
 */
#include "checks/nest-integration/integration_run.h"
#include "checks/nest/nest_fixture.h"
#include "checks/nest/nest_run_row.h"
#include "nest-service/nest_http_error.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

namespace pebbo::testing {
namespace {

const QString marker = QStringLiteral("pebboTestFixture");
const QString ownerToken = QStringLiteral("owner-token-owner-token-owner-token-0001");
// Dummy tokens of fixed length; the tests only compare them with what the parser returns.
const QString friendToken = QStringLiteral("friend-token-friend-token-friend-token-02");
const QString first = QString(32, QLatin1Char('a'));
const QString second = QString(32, QLatin1Char('b'));

QJsonObject integrationFixture()
{
    return QJsonObject{{marker, true},
                       {QStringLiteral("token"), ownerToken},
                       {QStringLiteral("pets"), QJsonArray{first, second}},
                       {QStringLiteral("friend"), QJsonObject{{QStringLiteral("token"), friendToken}}}};
}

IntegrationRun::Fixture readIntegration(const QByteArray &bytes)
{
    NestFixtureRules rules;
    // The marker and the limit come from the fixture row's own settings, and packs are not asked
    // for.
    rules.markerKey = NestRunRow::of(NestCheckRun::fixture)->markerKey;
    rules.limit = NestRunRow::of(NestCheckRun::fixture)->fixtureLimit;
    rules.packs = false;
    return IntegrationRun::Fixture::from(NestFixture::parse(bytes, rules).object);
}

QByteArray edited(const std::function<void(QJsonObject &)> &edit)
{
    QJsonObject object = integrationFixture();
    edit(object);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The fixture padded with blanks before its closing brace to exactly `size` bytes.
QByteArray padded(qsizetype size)
{
    QByteArray bytes = QJsonDocument(integrationFixture()).toJson(QJsonDocument::Compact);
    // Blanks go before the closing brace, which brings the compact JSON to exactly `size` bytes
    // while keeping it valid.
    bytes.insert(bytes.size() - 1, QByteArray(size - bytes.size(), ' '));
    return bytes;
}

// This is true only when reading throws a NestHTTPError of kind invalid; a successful read gives
// false.
bool invalid(const QByteArray &bytes)
{
    try {
        readIntegration(bytes);
    } catch (const NestHTTPError &error) {
        return error.kind() == NestHTTPError::Kind::invalid;
    }
    return false;
}

TEST(IntegrationRunFixture, TakesTheOwnerThePetsInOrderAndTheFriend)
{
    // 65535 bytes is still accepted, one byte below the 65536-byte case that must fail.
    const IntegrationRun::Fixture fixture = readIntegration(padded(65535));
    EXPECT_EQ(fixture.token, ownerToken);
    EXPECT_EQ(fixture.pets, (QStringList{first, second}));
    EXPECT_EQ(fixture.friendToken, std::optional<QString>(friendToken));

    // Swapping the pets in the fixture swaps them in the result, so the parser keeps their order.
    const IntegrationRun::Fixture swapped = readIntegration(
        edited([](QJsonObject &o) { o.insert(QStringLiteral("pets"), QJsonArray{second, first}); }));
    EXPECT_EQ(swapped.pets, (QStringList{second, first}));
}

TEST(IntegrationRunFixture, AFriendOfAnotherShapeOnlySkipsTheVisit)
{
    const struct {
        const char *name;
        std::function<void(QJsonObject &)> edit;
    } cases[] = {
        {"no friend", [](QJsonObject &o) { o.remove(QStringLiteral("friend")); }},
        {"the friend a text", [](QJsonObject &o) { o.insert(QStringLiteral("friend"), friendToken); }},
        {"the friend's token a number",
         [](QJsonObject &o) { o.insert(QStringLiteral("friend"), QJsonObject{{QStringLiteral("token"), 3}}); }},
        {"the friend without a token", [](QJsonObject &o) { o.insert(QStringLiteral("friend"), QJsonObject()); }},
    };
    for (const auto &c : cases) {
        const IntegrationRun::Fixture fixture = readIntegration(edited(c.edit));
        // Every odd friend shape leaves the friend token empty instead of failing the whole
        // fixture.
        EXPECT_EQ(fixture.friendToken, std::nullopt) << c.name;
        EXPECT_EQ(fixture.pets.size(), 2) << c.name;
    }
}

TEST(IntegrationRunFixture, EveryFaultOfTheFirstThreeKeysIsInvalid)
{
    const auto pets = [](QJsonArray list) {
        return [list](QJsonObject &o) { o.insert(QStringLiteral("pets"), list); };
    };
    // These faults all concern the marker, the owner token or the pets, and each must make the
    // whole read invalid.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"65536 bytes", padded(65536)},
        {"marker false", edited([](QJsonObject &o) { o.insert(marker, false); })},
        {"marker missing", edited([](QJsonObject &o) { o.remove(marker); })},
        {"no token", edited([](QJsonObject &o) { o.remove(QStringLiteral("token")); })},
        {"a token that is no text", edited([](QJsonObject &o) { o.insert(QStringLiteral("token"), 7); })},
        {"no pets", edited([](QJsonObject &o) { o.remove(QStringLiteral("pets")); })},
        {"one pet", edited(pets({first}))},
        {"three pets", edited(pets({first, second, first}))},
        {"a pet that is no text", edited(pets({first, 2}))},
        {"pets as an object", edited([](QJsonObject &o) { o.insert(QStringLiteral("pets"), QJsonObject()); })},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(invalid(c.bytes)) << c.name;
}

} // namespace
} // namespace pebbo::testing
