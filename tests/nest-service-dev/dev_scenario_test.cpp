/*
 * Tests DevScenario, which seeds a DevNestWorld with a named set of accounts, pets and letters and
 * then describes fixture files for a given server origin. Built runs one scenario on a fresh
 * DevTestService and picks out its fixture. Tests then read each account's state through the API
 * with the tokens that the fixture holds. The scenarios covered are control, integration, loading,
 * visit, gait and none, along with refusal of unknown names and of scenarios whose packs are
 * missing.
 */
#include "artgen/review_pets.h"
#include "core/nest_manifest.h"
#include "dev_scenario.h"
#include "dev_test_service.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

using namespace pebbo;

namespace {

// Looks up fixtures/<name>.json among the files made for a placeholder origin, and returns an
// empty object when it is absent.
QJsonObject fixtureOf(const DevScenario &scenario, const QString &name)
{
    for (const DevFixtureFile &file : scenario.files(QStringLiteral("http://127.0.0.1:1")))
        if (file.relativePath == QStringLiteral("fixtures/") + name + QStringLiteral(".json"))
            return file.content;
    return {};
}

// Accepts both bare id strings, as in fixture pet lists, and objects with an id field, as in state
// replies, so the two can be compared as sets whatever their order.
QSet<QString> ids(const QJsonArray &records)
{
    QSet<QString> set;
    for (const QJsonValue &record : records)
        set.insert(record.isString() ? record.toString() : record.toObject().value(QStringLiteral("id")).toString());
    return set;
}

// Dereferences the pet and its pack without checking them, so the pet id must exist in the world
// and its pack in the store.
QStringList outfitsOf(DevTestService &service, const QString &petID)
{
    return service.packs.pack(service.world->pet(petID)->pack)->outfits;
}

struct Built {
    DevTestService service;
    DevScenario scenario;
    QJsonObject fixture;

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions cannot be used in a
    // constructor; after a failed build, the object still exists for the test to continue with.
    explicit Built(const char *name)
    {
        QString error;
        EXPECT_TRUE(scenario.build(QLatin1String(name), *service.world, service.packs, &error)) << qPrintable(error);
        fixture = fixtureOf(scenario, QLatin1String(name));
        EXPECT_TRUE(fixture.value(QLatin1String(DevScenario::markerKey)).toBool());
    }
    // tokenKey names the fixture field that holds the token, for example "ownerToken".
    QJsonObject state(const char *tokenKey) { return DevTestService::json(service.get("/api/nest/state", fixture.value(QLatin1String(tokenKey)).toString())); }
};

} // namespace

TEST(DevScenario, ControlGivesTheAdministratorTheOwnersPetsAsItsTestPool)
{
    Built run("control");
    const QJsonArray pets = run.fixture.value(QStringLiteral("pets")).toArray();
    ASSERT_EQ(pets.size(), 2);
    const QJsonObject admin = run.state("adminToken");
    EXPECT_EQ(admin.value(QStringLiteral("account")).toObject().value(QStringLiteral("role")).toString(), QStringLiteral("admin"));
    EXPECT_TRUE(admin.value(QStringLiteral("pets")).toArray().isEmpty());
    // Compares sets, because the fixture lists bare ids while the state lists records.
    EXPECT_EQ(ids(admin.value(QStringLiteral("testPets")).toArray()), ids(pets));
    const QJsonObject owner = run.state("ownerToken");
    EXPECT_EQ(owner.value(QStringLiteral("account")).toObject().value(QStringLiteral("role")).toString(), QStringLiteral("owner"));
    EXPECT_EQ(ids(owner.value(QStringLiteral("pets")).toArray()), ids(pets));
    EXPECT_FALSE(owner.contains(QStringLiteral("testPets")));
    EXPECT_TRUE(outfitsOf(run.service, pets.at(0).toString()).contains(QStringLiteral("stripe")));
    // Control names no download cases.
    EXPECT_FALSE(run.scenario.downloadCases());
}

TEST(DevScenario, IntegrationStartsWithUnreadLettersAndAFriendWithoutPets)
{
    Built run("integration");
    const QJsonArray pets = run.fixture.value(QStringLiteral("pets")).toArray();
    const QJsonObject owner = run.state("token");
    EXPECT_EQ(ids(owner.value(QStringLiteral("pets")).toArray()), ids(pets));
    for (const QJsonValue &pet : pets) {
        for (const QString &outfit : {QStringLiteral("sunny"), QStringLiteral("strawberry"), QStringLiteral("stripe")})
            EXPECT_TRUE(outfitsOf(run.service, pet.toString()).contains(outfit));
        const QJsonArray letters = owner.value(QStringLiteral("letters")).toArray();
        // Each seeded pet has at least one letter whose read_at is null.
        EXPECT_TRUE(std::any_of(letters.begin(), letters.end(), [&](const QJsonValue &letter) {
            return letter.toObject().value(QStringLiteral("pet")) == pet && letter.toObject().value(QStringLiteral("read_at")).isNull();
        }));
    }
    const QString friendToken = run.fixture.value(QStringLiteral("friend")).toObject().value(QStringLiteral("token")).toString();
    const QJsonObject friendState = DevTestService::json(run.service.get("/api/nest/state", friendToken));
    EXPECT_TRUE(friendState.value(QStringLiteral("pets")).toArray().isEmpty());
    // A person trying the nest edition can start it signed in as the owner.
    QJsonObject preview;
    // The preview session echoes whatever origin is passed to files().
    for (const DevFixtureFile &file : run.scenario.files(QStringLiteral("http://127.0.0.1:48330")))
        if (file.relativePath == QStringLiteral("fixtures/preview-session.json"))
            preview = file.content;
    EXPECT_TRUE(preview.value(QLatin1String(DevScenario::markerKey)).toBool());
    EXPECT_EQ(preview.value(QStringLiteral("origin")).toString(), QStringLiteral("http://127.0.0.1:48330"));
    EXPECT_EQ(preview.value(QStringLiteral("token")), run.fixture.value(QStringLiteral("token")));
    EXPECT_EQ(preview.value(QStringLiteral("pets")).toArray(), pets);
    // The friend may ask for the owner's pets straight away.
    const QJsonObject request{{QStringLiteral("owner"), owner.value(QStringLiteral("account")).toObject().value(QStringLiteral("id"))},
                              {QStringLiteral("pets"), pets}};
    // A 201 shows that the scenario has already made the two accounts friends.
    EXPECT_EQ(run.service.post("/api/nest/visits", request, friendToken)->status, 201);
}

TEST(DevScenario, LoadingServesSlowPacksAndNamesTheDownloadCasesBesideItsFixture)
{
    Built run("loading");
    EXPECT_GE(run.state("ownerToken").value(QStringLiteral("pets")).toArray().size(), 2);
    EXPECT_TRUE(run.scenario.downloadCases());
    // Slow packs are paced at more than one second per file.
    EXPECT_GT(run.scenario.filePaceSeconds(), 1.0);
    bool found = false;
    for (const DevFixtureFile &file : run.scenario.files(QStringLiteral("http://127.0.0.1:4567"))) {
        // The download fixture sits under a .local path rather than under fixtures/.
        if (file.relativePath != QStringLiteral(".local/rework-0.9.1/download-fixture.json"))
            continue;
        found = true;
        EXPECT_TRUE(file.content.value(QLatin1String(DevScenario::markerKey)).toBool());
        EXPECT_EQ(file.content.value(QStringLiteral("origin")).toString(), QStringLiteral("http://127.0.0.1:4567"));
    }
    EXPECT_TRUE(found);
}

TEST(DevScenario, VisitStartsWithoutAFriendshipAndWithPetsOnBothSides)
{
    Built run("visit");
    const QJsonArray pets = run.fixture.value(QStringLiteral("pets")).toArray();
    const QJsonArray hostPets = run.fixture.value(QStringLiteral("hostPets")).toArray();
    ASSERT_EQ(pets.size(), 2);
    ASSERT_EQ(hostPets.size(), 2);
    EXPECT_EQ(ids(run.state("hostToken").value(QStringLiteral("pets")).toArray()), ids(hostPets));
    const QJsonObject owner = run.state("ownerToken");
    EXPECT_EQ(ids(owner.value(QStringLiteral("pets")).toArray()), ids(pets));
    EXPECT_TRUE(outfitsOf(run.service, pets.at(0).toString()).contains(QStringLiteral("strawberry")));
    EXPECT_TRUE(outfitsOf(run.service, pets.at(1).toString()).contains(QStringLiteral("stripe")));
    const QJsonObject request{{QStringLiteral("owner"), owner.value(QStringLiteral("account")).toObject().value(QStringLiteral("id"))},
                              {QStringLiteral("pets"), pets}};
    // Unlike integration, this scenario creates no friendship, so the host's request is refused.
    EXPECT_EQ(run.service.post("/api/nest/visits", request, run.fixture.value(QStringLiteral("hostToken")).toString())->status, 403);
}

TEST(DevScenario, VisitsSecondPetHoldsAReadAndAnUnreadLetterUnlessTurnedOff)
{
    // Collects (pet, read) pairs in the order the owner's state lists them, and checks that every
    // letter has a read_at key and a non-empty body.
    const auto letters = [](Built &run) {
        QList<QPair<QString, bool>> found; // (pet, read)
        for (const QJsonValue &letter : run.state("ownerToken").value(QStringLiteral("letters")).toArray()) {
            const QJsonObject record = letter.toObject();
            EXPECT_TRUE(record.contains(QStringLiteral("read_at")));
            EXPECT_FALSE(record.value(QStringLiteral("body")).toString().isEmpty());
            found.append({record.value(QStringLiteral("pet")).toString(), !record.value(QStringLiteral("read_at")).isNull()});
        }
        return found;
    };
    Built run("visit");
    const QString second = run.fixture.value(QStringLiteral("pets")).toArray().at(1).toString();
    // Order matters: the read letter must come before the unread one, and both belong to the
    // second pet.
    const QList<QPair<QString, bool>> expected{{second, true}, {second, false}};
    EXPECT_EQ(letters(run), expected);
    // The host receives none of these letters.
    EXPECT_TRUE(run.state("hostToken").value(QStringLiteral("letters")).toArray().isEmpty());

    DevTestService service;
    DevScenario without;
    // Must be set before build, because letters are seeded during build.
    without.setEarlierLetters(false);
    QString error;
    ASSERT_TRUE(without.build(QStringLiteral("visit"), *service.world, service.packs, &error));
    EXPECT_TRUE(service.world->letters().isEmpty());
}

TEST(DevScenario, RefusesUnknownScenariosAndRunsWithoutPacks)
{
    DevTestService service;
    DevScenario scenario;
    QString error;
    EXPECT_FALSE(scenario.build(QStringLiteral("everything"), *service.world, service.packs, &error));
    EXPECT_FALSE(error.isEmpty());

    DevPackStore empty;
    // A world over an empty store, with a clock fixed at zero.
    DevNestWorld world(empty, [] { return 0.0; });
    DevScenario withoutPacks;
    // integration needs packs and fails here, while none needs nothing and produces no files.
    EXPECT_FALSE(withoutPacks.build(QStringLiteral("integration"), world, empty, &error));
    DevScenario none;
    EXPECT_TRUE(none.build(QStringLiteral("none"), world, empty, &error));
    EXPECT_TRUE(none.files(QStringLiteral("http://127.0.0.1:1")).isEmpty());
}

TEST(DevScenario, GaitGivesTheOwnerTheReviewedCatsUnderTheIdsTheReviewCatalogMaps)
{
    DevTestService service;
    // The default service has no wumi pack, so one is written and loaded before gait is built.
    const QString wumiFolder = service.folder.filePath(QStringLiteral("packs/wumi"));
    writeTestPack(wumiFolder, QStringLiteral("Wumi"), QStringLiteral("cat"), {QStringLiteral("natural"), QStringLiteral("stripe")});
    QString error;
    ASSERT_TRUE(service.packs.loadPack(wumiFolder, &error)) << qPrintable(error);
    DevScenario scenario;
    ASSERT_TRUE(scenario.build(QStringLiteral("gait"), *service.world, service.packs, &error)) << qPrintable(error);
    const QJsonObject fixture = fixtureOf(scenario, QStringLiteral("gait"));
    const QString zell = QLatin1String(artgen::kZellPetId);
    const QString wumi = QLatin1String(artgen::kWumiPetId);
    // The order is fixed: zell first, then wumi.
    EXPECT_EQ(fixture.value(QStringLiteral("pets")).toArray(), (QJsonArray{zell, wumi}));
    const QString token = fixture.value(QStringLiteral("ownerToken")).toString();
    const QJsonArray pets = DevTestService::json(service.get("/api/nest/state", token)).value(QStringLiteral("pets")).toArray();
    ASSERT_EQ(pets.size(), 2);
    for (const QJsonValue &pet : pets)
        EXPECT_EQ(pet.toObject().value(QStringLiteral("species")).toString(), QStringLiteral("cat"));
    EXPECT_EQ(ids(pets), (QSet<QString>{zell, wumi}));
    // The signed manifest names the fixed id, so the nest edition's overlay lookup finds the cat.
    for (const QString &id : {zell, wumi}) {
        const auto reply = service.get("/api/nest/pets/" + id.toStdString() + "/manifest", token);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200);
        // Verifies against the store key for the fixed id, so each pet must carry the id from the
        // review catalog.
        EXPECT_EQ(NestManifest::verify(QByteArray::fromStdString(reply->body), service.packs.publicKey(), id, 1).petId, id);
    }
    // The preview session starts the nest edition signed in as this owner, with both cats.
    bool previewSession = false;
    for (const DevFixtureFile &file : scenario.files(QStringLiteral("http://127.0.0.1:48330"))) {
        if (file.relativePath == QStringLiteral("fixtures/preview-session.json")) {
            previewSession = true;
            EXPECT_EQ(file.content.value(QStringLiteral("pets")).toArray(), (QJsonArray{zell, wumi}));
        }
    }
    EXPECT_TRUE(previewSession);
    // Ids stay unique: a further cat of the same pack gets a random one.
    const QString another = service.world->addPet(service.world->pet(zell)->owner, QStringLiteral("zell"));
    EXPECT_NE(another, zell);
    EXPECT_EQ(another.size(), 32);
    // Other packs never get the fixed ids.
    EXPECT_FALSE(QSet<QString>({zell, wumi}).contains(service.world->addPet(service.world->pet(zell)->owner, QStringLiteral("pebbo"))));
}

TEST(DevScenario, GaitNeedsBothReviewedCatPacks)
{
    DevTestService service;   // "pebbo" and "zell" only
    DevScenario scenario;
    QString error;
    EXPECT_FALSE(scenario.build(QStringLiteral("gait"), *service.world, service.packs, &error));
    // The error message must name the missing pack.
    EXPECT_TRUE(error.contains(QStringLiteral("wumi")));
}
