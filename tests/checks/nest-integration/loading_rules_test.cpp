#include "checks/nest-integration/loading_rules.h"

#include "checks/nest/nest_page_script.h"
#include "nest-service/written_address.h"
#include "core/json_coding.h"
#include "core/test_fixture_marker.h"
#include "nest-service/nest_http_error.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QJsonArray>
#include <QTemporaryDir>

namespace pebbo::testing {
namespace {

const QString marker = QLatin1String(testFixtureMarkerKey);

// ---- The download fixture ----

TEST(LoadingDownloadFixture, LiesTwoFoldersUpUnderLocal)
{
    const struct {
        const char *fixture;
        const char *expected;
    } cases[] = {
        {"/checks/run/loading.json", "/checks/.local/rework-0.9.1/download-fixture.json"},
        {"/out/fixtures/loading.json", "/out/.local/rework-0.9.1/download-fixture.json"},
        {"/loading.json", "/.local/rework-0.9.1/download-fixture.json"},
        {"run/loading.json", ".local/rework-0.9.1/download-fixture.json"},
        // Text only: ".." stays a component of its own and no link is followed.
        {"/a/../b/loading.json", "/a/../.local/rework-0.9.1/download-fixture.json"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(LoadingRules::downloadFixturePath(QString::fromUtf8(c.fixture)), QString::fromUtf8(c.expected))
            << c.fixture;
    }
}

struct FixtureCase {
    const char *name;
    // None: no file at all; "<folder>": a folder in its place.
    std::optional<QByteArray> content;
    enum { usable, unusable, stops } outcome;
};

TEST(LoadingDownloadFixture, UsableOnlyAsATrueMarkedObjectNamingHttpOnTheLoopbackAddressAsWritten)
{
    const auto fixture = [](const QString &origin, const QJsonValue &mark = true) {
        return compactJson(QJsonObject{{marker, mark}, {QStringLiteral("origin"), origin}});
    };
    const FixtureCase cases[] = {
        {"absent", std::nullopt, FixtureCase::unusable},
        {"a folder", QByteArray("<folder>"), FixtureCase::unusable},
        {"an array", QByteArray("[]"), FixtureCase::unusable},
        {"an empty object", QByteArray("{}"), FixtureCase::unusable},
        {"the marker as text", fixture("http://127.0.0.1:48330", QStringLiteral("true")), FixtureCase::unusable},
        {"the marker false", fixture("http://127.0.0.1:48330", false), FixtureCase::unusable},
        {"no origin", compactJson(QJsonObject{{marker, true}}), FixtureCase::unusable},
        {"an origin that is no text", compactJson(QJsonObject{{marker, true}, {QStringLiteral("origin"), 48330}}),
         FixtureCase::unusable},
        {"https", fixture("https://127.0.0.1:48330"), FixtureCase::unusable},
        {"localhost", fixture("http://localhost:48330"), FixtureCase::unusable},
        {"HTTP written upper-case", fixture("HTTP://127.0.0.1:48330"), FixtureCase::unusable},
        {"the short loopback form", fixture("http://127.1:48330"), FixtureCase::unusable},
        {"no address", fixture("127.0.0.1:48330"), FixtureCase::unusable},
        {"usable", fixture("http://127.0.0.1:48330"), FixtureCase::usable},
        {"no port is usable", fixture("http://127.0.0.1"), FixtureCase::usable},
        {"a path is not examined", fixture("http://127.0.0.1:48330/base/"), FixtureCase::usable},
        {"broken JSON", QByteArray("{\"pebboTestFixture\": tru"), FixtureCase::stops},
        {"an empty file", QByteArray(), FixtureCase::stops},
    };
    for (const FixtureCase &c : cases) {
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString path = LoadingRules::downloadFixturePath(root.filePath(QStringLiteral("run/loading.json")));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (c.content == QByteArray("<folder>")) {
            ASSERT_TRUE(QDir().mkpath(path));
        } else if (c.content) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.content);
        }
        const std::optional<QByteArray> bytes = LoadingRules::readCapped(path, 1 << 20);
        if (c.outcome == FixtureCase::stops) {
            EXPECT_THROW(LoadingRules::downloadOrigin(bytes, marker), JsonDecodingError) << c.name;
            continue;
        }
        const std::optional<QUrl> origin = LoadingRules::downloadOrigin(bytes, marker);
        EXPECT_EQ(origin.has_value(), c.outcome == FixtureCase::usable) << c.name;
        if (origin) {
            EXPECT_EQ(origin->host(), QStringLiteral("127.0.0.1")) << c.name;
        }
    }
}

TEST(LoadingDownloadFixture, AFileLargerThanTheCapCannotBeRead)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("download-fixture.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(10, 'x'));
    file.close();
    EXPECT_EQ(LoadingRules::readCapped(path, 10), QByteArray(10, 'x'));
    EXPECT_FALSE(LoadingRules::readCapped(path, 9).has_value());
}

TEST(LoadingDownloadFixture, WrittenSchemeAndHost)
{
    const struct {
        const char *address;
        const char *scheme;
        const char *host;
    } cases[] = {
        {"http://127.0.0.1:8080/x", "http", "127.0.0.1"},
        {"HTTP://Example.COM", "HTTP", "Example.COM"},
        {"http://user:secret@127.0.0.1:1/", "http", "127.0.0.1"},
        {"http://127.1", "http", "127.1"},
        {"http://[::1]:80", "http", "[::1]"},
        {"127.0.0.1:80", "", ""},
    };
    for (const auto &c : cases) {
        const QString address = QString::fromUtf8(c.address);
        EXPECT_EQ(WrittenAddress::scheme(address), QString::fromUtf8(c.scheme)) << c.address;
        EXPECT_EQ(WrittenAddress::host(address), QString::fromUtf8(c.host)) << c.address;
    }
}

// ---- The download service's log ----

TEST(LoadingStats, ReadsTheThreeVerdicts)
{
    const struct {
        const char *name;
        const char *reply;
        bool redirect, limits, cancel;
    } cases[] = {
        {"empty", "{}", true, false, false},
        {"all cut short", R"({"large": 4096, "unknown": 8192, "cancel": 16384})", true, true, true},
        {"the redirect target asked for, even at 0", R"({"redirect-target": 0})", false, false, false},
        {"the redirect target as text", R"({"redirect-target": "yes"})", false, false, false},
        {"large at the threshold", R"({"large": 262144, "unknown": 1, "cancel": 1})", true, false, true},
        {"large just below", R"({"large": 262143, "unknown": 1, "cancel": 1})", true, true, true},
        {"unknown missing", R"({"large": 1, "cancel": 1})", true, false, true},
        {"cancel at the threshold", R"({"large": 1, "unknown": 1, "cancel": 262144})", true, true, false},
        {"a text amount is missing", R"({"large": "1", "unknown": 1, "cancel": "1"})", true, false, false},
        {"a fraction is no integer", R"({"large": 1.5, "unknown": 1, "cancel": 2.25})", true, false, false},
        {"other keys ignored", R"({"large": 1, "unknown": 1, "cancel": 1, "valid": 32768})", true, true, true},
    };
    for (const auto &c : cases) {
        const LoadingRules::StatsVerdict verdict = LoadingRules::readStats(QByteArray(c.reply));
        EXPECT_EQ(verdict.redirectTargetNeverRequested, c.redirect) << c.name;
        EXPECT_EQ(verdict.sizeLimitsAbortDuringTransfer, c.limits) << c.name;
        EXPECT_EQ(verdict.cancelDoesNotDownloadRemainingFile, c.cancel) << c.name;
    }
}

TEST(LoadingStats, AnotherShapeStopsTheRun)
{
    try {
        LoadingRules::readStats(QByteArray("[1, 2]"));
        FAIL() << "an array was read";
    } catch (const NestHTTPError &error) {
        EXPECT_EQ(error.kind(), NestHTTPError::Kind::invalid);
    }
    EXPECT_THROW(LoadingRules::readStats(QByteArray("{\"large\": ")), JsonDecodingError);
    EXPECT_THROW(LoadingRules::readStats(QByteArray()), JsonDecodingError);
}

TEST(LoadingStats, TheReferenceIsThirtyTwoKibibytesOfZ)
{
    const QByteArray pattern = LoadingRules::referencePattern();
    EXPECT_EQ(pattern.size(), 32768);
    EXPECT_EQ(pattern.count('Z'), 32768);
}

// ---- Owned pets and the test state ----

TEST(LoadingOwnedPets, OrderIgnoredButNotOneMoreOrFewer)
{
    const QStringList before{QStringLiteral("b"), QStringLiteral("a")};
    const struct {
        const char *name;
        QStringList after;
        bool same;
    } cases[] = {
        {"same order", {QStringLiteral("b"), QStringLiteral("a")}, true},
        {"other order", {QStringLiteral("a"), QStringLiteral("b")}, true},
        {"one more", {QStringLiteral("a"), QStringLiteral("b"), LoadingRules::unavailablePetID}, false},
        {"one fewer", {QStringLiteral("a")}, false},
        {"one other", {QStringLiteral("a"), QStringLiteral("c")}, false},
        {"a double", {QStringLiteral("a"), QStringLiteral("a")}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LoadingRules::sameOwnedPets(before, c.after), c.same) << c.name;
}

TEST(LoadingOwnedPets, TheTestStateAddsTheUnavailablePetLastAndDropsTheRest)
{
    NestSnapshot returned;
    returned.account.id = QString(32, QLatin1Char('a'));
    returned.home.name = QStringLiteral("小窝");
    for (const char *id : {"1", "2"}) {
        NestPetRecord pet;
        pet.id = QString(32, QLatin1Char(id[0]));
        pet.name = QStringLiteral("宠物");
        returned.pets.append(pet);
    }
    returned.visits.append(NestVisitRecord{});
    returned.letters.append(NestLetterRecord{});
    returned.testPets = QList<NestPetRecord>{};
    returned.speechTravel = true;

    const NestSnapshot state = LoadingRules::testState(returned);
    EXPECT_EQ(state.account, returned.account);
    EXPECT_EQ(state.home, returned.home);
    ASSERT_EQ(state.pets.size(), 3);
    EXPECT_EQ(state.pets.mid(0, 2), returned.pets);
    const NestPetRecord &third = state.pets.at(2);
    EXPECT_EQ(third.id, QString(32, QLatin1Char('f')));
    EXPECT_EQ(third.name, QStringLiteral("合成缺失素材"));
    EXPECT_EQ(third.species, QStringLiteral("cat"));
    EXPECT_EQ(third.revision, 1);
    EXPECT_FALSE(third.state.has_value());
    EXPECT_FALSE(third.outfit.has_value());
    EXPECT_TRUE(state.visits.isEmpty());
    EXPECT_TRUE(state.letters.isEmpty());
    EXPECT_FALSE(state.testPets.has_value());
    EXPECT_FALSE(state.speechTravel.has_value());
    EXPECT_EQ(LoadingRules::petIDs(returned), (QStringList{returned.pets[0].id, returned.pets[1].id}));
}

// ---- The desktop button's scripts ----

// A hub page of two desktop buttons with their labels, each remembering its clicks; one id is hostile.
const char *page = R"(
var clicked = [];
var buttons = [
    {dataset: {id: 'x"]'}, textContent: '取消准备', click() { clicked.push('hostile'); }},
    {dataset: {id: 'x'}, textContent: '放到桌面', click() { clicked.push('plain'); }},
];
var document = {
    querySelectorAll(selector) { return selector === '[data-act=desktop]' ? buttons : []; },
    querySelector(selector) { throw new Error('no selector is built from an id: ' + selector); },
};
)";

TEST(LoadingButtonScripts, AnIdHoldingQuoteBracketReachesOnlyItsOwnButton)
{
    QJSEngine engine;
    engine.evaluate(QString::fromUtf8(page));
    const auto answer = [&engine](const QString &expression) {
        const QJSValue value = engine.evaluate(NestPageScript::expression(expression));
        EXPECT_FALSE(value.isError()) << value.toString().toStdString();
        return NestPageScript::read(value.toVariant());
    };
    const QString hostile = QStringLiteral("x\"]");

    const NestPageScript::Answer present = answer(LoadingRules::buttonPresent(hostile));
    EXPECT_TRUE(present.ok);
    EXPECT_EQ(present.value, QVariant(true));
    const NestPageScript::Answer text = answer(LoadingRules::buttonText(hostile));
    EXPECT_TRUE(text.ok);
    EXPECT_EQ(text.value, QVariant(QStringLiteral("取消准备")));
    EXPECT_TRUE(answer(LoadingRules::buttonClick(hostile)).ok);
    EXPECT_EQ(engine.evaluate(QStringLiteral("clicked.join(',')")).toString(), QStringLiteral("hostile"));

    // A button that is not there: "not yet" for the poll, a failed evaluation for the click and the read.
    const QString missing = QStringLiteral("x\"] , [data-act=desktop");
    const NestPageScript::Answer absent = answer(LoadingRules::buttonPresent(missing));
    EXPECT_TRUE(absent.ok);
    EXPECT_EQ(absent.value, QVariant(false));
    EXPECT_FALSE(answer(LoadingRules::buttonClick(missing)).ok);
    EXPECT_FALSE(answer(LoadingRules::buttonText(missing)).ok);
    EXPECT_EQ(engine.evaluate(QStringLiteral("clicked.join(',')")).toString(), QStringLiteral("hostile"));
}

// ---- The wardrobe menu ----

MenuItem valued(const QString &title, std::optional<QString> value)
{
    MenuItem item;
    item.title = title;
    item.action = [] {};
    item.value = std::move(value);
    return item;
}

TEST(LoadingWardrobe, CountsOnlyItemsWithAValue)
{
    const QString pet = QString(32, QLatin1Char('a'));
    const MenuModel menu{
        valued(QStringLiteral("宠物大小"), std::nullopt),
        MenuItem::submenu(QStringLiteral("衣橱"),
                          {valued(QStringLiteral("原色"), pet + QStringLiteral("|natural")),
                           valued(QStringLiteral("条纹"), pet + QStringLiteral("|stripe")), MenuItem::separator(),
                           valued(QStringLiteral("打开小窝"), std::nullopt)}),
        MenuItem::submenu(QStringLiteral("衣橱"), {}),
    };
    const std::optional<QList<MenuItem>> items = LoadingRules::wardrobe(menu);
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(items->size(), 4);
    EXPECT_TRUE(LoadingRules::wardrobeMatchesOutfits(*items, 2));
    EXPECT_FALSE(LoadingRules::wardrobeMatchesOutfits(*items, 3));
    EXPECT_FALSE(LoadingRules::wardrobeMatchesOutfits(*items, 4));
    const std::optional<MenuItem> stripe = LoadingRules::wardrobeItem(*items, QStringLiteral("stripe"));
    ASSERT_TRUE(stripe.has_value());
    EXPECT_EQ(stripe->title, QStringLiteral("条纹"));
    EXPECT_FALSE(LoadingRules::wardrobeItem(*items, QStringLiteral("strawberry")).has_value());
    EXPECT_FALSE(LoadingRules::wardrobeItem(*items, QStringLiteral("ripe")).has_value()) << "a whole outfit id";

    const MenuModel single{MenuItem::submenu(QStringLiteral("衣橱"), {valued(QStringLiteral("原色"), pet + "|natural")})};
    EXPECT_TRUE(LoadingRules::wardrobeMatchesOutfits(*LoadingRules::wardrobe(single), 1));

    EXPECT_FALSE(LoadingRules::wardrobe(MenuModel{valued(QStringLiteral("衣橱"), std::nullopt)}).has_value())
        << "an item of that title without a submenu";
    EXPECT_FALSE(LoadingRules::wardrobe(MenuModel{}).has_value());
}

// ---- The shared clock and the diagnostics ----

TEST(LoadingClock, KeepsAnimatingOnlyWithTheKeptRunningClockAndMoreThanFourFrames)
{
    const struct {
        bool kept, running, probeClock;
        int frames;
        bool animating;
    } cases[] = {
        {true, true, false, 15, true},  {true, true, false, 5, true},  {true, true, false, 4, false},
        {true, false, false, 15, false}, {false, true, false, 15, false}, {true, true, true, 15, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(LoadingRules::keepsAnimating(c.kept, c.running, c.probeClock, c.frames), c.animating)
            << c.kept << c.running << c.probeClock << " " << c.frames;
    }
}

TEST(LoadingDiagnostics, HoldsTheThreeCountsAndTheErrors)
{
    const QJsonObject diagnostics = LoadingRules::diagnostics(
        2, 2, 0, {{LoadingRules::unavailablePetID, QStringLiteral("素材未能准备好，请重试。")}});
    EXPECT_EQ(diagnostics.keys(), (QStringList{"activeCount", "errors", "loadedCount", "pendingCount"}));
    EXPECT_EQ(diagnostics.value("activeCount"), QJsonValue(2));
    EXPECT_EQ(diagnostics.value("pendingCount"), QJsonValue(0));
    EXPECT_EQ(diagnostics.value("errors").toObject().value(LoadingRules::unavailablePetID).toString(),
              QStringLiteral("素材未能准备好，请重试。"));
}

} // namespace
} // namespace pebbo::testing
