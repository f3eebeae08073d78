/*
 * Exercises the development nest service's HTTP API end to end through DevTestService, which joins
 * a DevNestWorld model with an HTTP client that sends bearer tokens. Each test builds a fresh
 * service and the same cast through makeAccounts, then sends requests and checks status codes and
 * JSON replies. Where a reply cannot show a result, the test reads the world's records directly. A
 * visit moves through a fixed order: a friend code is made and accepted, the friend asks for a
 * pet, the owner accepts, and the host then returns or cancels it. Expiry is tested by calling
 * advance on the service's clock.
 */
#include "dev_test_service.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace pebbo;

namespace {

// Two owners, one administrator, and a friendship between the owners.
struct Accounts {
    // makeAccounts fills the ids and bearer tokens; the three pet fields hold ids that the world
    // issues, not pack names.
    QString ownerID, ownerToken, friendID, friendToken, adminID, adminToken;
    QString dog, secondDog, cat;
};

// Builds the shared cast on the service's world: the owner holds two pets from the pebbo pack, the
// friend holds one cat from the zell pack, and the administrator owns none. No friendship is made
// here; tests that need one get it over the API through inviteDog.
Accounts makeAccounts(DevTestService &service)
{
    Accounts a;
    DevNestWorld &world = *service.world;
    a.ownerID = world.addAccount(QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
    a.friendID = world.addAccount(QStringLiteral("阿树"), QStringLiteral("owner"), QStringLiteral("friend"));
    a.adminID = world.addAccount(QStringLiteral("管理员"), QStringLiteral("admin"), QStringLiteral("admin"));
    a.ownerToken = world.issueToken(a.ownerID);
    a.friendToken = world.issueToken(a.friendID);
    a.adminToken = world.issueToken(a.adminID);
    a.dog = world.addPet(a.ownerID, QStringLiteral("pebbo"));
    // The third argument gives this pet its own name, which shows one pack can back several pets,
    // each with its own id.
    a.secondDog = world.addPet(a.ownerID, QStringLiteral("pebbo"), QStringLiteral("小二"));
    a.cat = world.addPet(a.friendID, QStringLiteral("zell"));
    // Only the first dog goes into the administrator's test pool, so the second dog stays hidden
    // from the admin.
    world.addTestPet(a.adminID, a.dog);
    return a;
}

// Joins a route around an id: path("/api/nest/pets/", "ab", "/manifest") gives
// "/api/nest/pets/ab/manifest".
std::string path(const char *prefix, const QString &id, const char *suffix = "")
{
    return std::string(prefix) + id.toStdString() + suffix;
}

// Reads the atlas file route for one outfit from a manifest reply. The envelope's payload field
// holds base64 JSON, so it is decoded first and then outfits.<outfit>.atlas.path is read. If any
// step is missing, Qt's default values give an empty string.
QString firstAssetPath(const httplib::Result &manifestReply, const char *outfit = "natural")
{
    const QJsonObject envelope = DevTestService::json(manifestReply);
    const QJsonObject manifest = QJsonDocument::fromJson(QByteArray::fromBase64(
        envelope.value(QStringLiteral("payload")).toString().toLatin1())).object();
    return manifest.value(QStringLiteral("outfits")).toObject().value(QLatin1String(outfit)).toObject()
        .value(QStringLiteral("atlas")).toObject().value(QStringLiteral("path")).toString();
}

// Makes the friend ask for the owner's dog and returns the new visit's id.
QString inviteDog(DevTestService &service, const Accounts &a)
{
    // The friend accepts the owner's code before asking, because a visit request without a
    // friendship is refused with 403.
    const QJsonObject code = DevTestService::json(service.post("/api/nest/friends/code", {}, a.ownerToken));
    service.post("/api/nest/friends/accept", {{QStringLiteral("code"), code.value(QStringLiteral("code"))}}, a.friendToken);
    const httplib::Result created = service.post(
        "/api/nest/visits", {{QStringLiteral("owner"), a.ownerID}, {QStringLiteral("pets"), QJsonArray{a.dog}}},
        a.friendToken);
    // EXPECT is used rather than ASSERT because gtest's fatal assertions only work in functions
    // that return void. The id is read either way.
    EXPECT_EQ(created->status, 201);
    return DevTestService::json(created).value(QStringLiteral("id")).toString();
}

} // namespace

// Only an Authorization header of the form "Bearer <token>" with a valid token gets through. A
// missing token, a malformed one, one sent in a cookie or one without the prefix all get 401, on a
// pet route as well.
TEST(DevNestApi, RefusesRequestsWithoutAValidBearerTokenAndNeverReadsTheCookie)
{
    DevTestService service;
    const Accounts a = makeAccounts(service);
    EXPECT_EQ(service.get("/api/nest/state")->status, 401);
    EXPECT_EQ(service.get("/api/nest/state", QStringLiteral("not-a-token"))->status, 401);
    EXPECT_EQ(service.get(path("/api/nest/pets/", a.dog, "/manifest"), QStringLiteral("x"))->status, 401);
    // A valid login cookie does not open the API.
    const httplib::Headers cookie{{"Cookie", "nest_session=" + a.ownerToken.toStdString()}};
    EXPECT_EQ(service.client->Get("/api/nest/state", cookie)->status, 401);
    // "Bearer" must be spelled out; a bare token is not enough.
    const httplib::Headers bare{{"Authorization", a.ownerToken.toStdString()}};
    EXPECT_EQ(service.client->Get("/api/nest/state", bare)->status, 401);
    // The same token passes once it is sent as a bearer, so the earlier 401s came from the header
    // form and not from the token.
    EXPECT_EQ(service.get("/api/nest/state", a.ownerToken)->status, 200);
}

TEST(DevNestApi, StateHoldsTheAccountsOwnRecordsOnly)
{
    DevTestService service;
    const Accounts a = makeAccounts(service);
    service.world->addLetter(a.dog, QStringLiteral("下次再来！"), QStringLiteral("阿树"));
    const QJsonObject state = DevTestService::json(service.get("/api/nest/state", a.ownerToken));
    EXPECT_EQ(state.value(QStringLiteral("account")).toObject().value(QStringLiteral("id")).toString(), a.ownerID);
    EXPECT_EQ(state.value(QStringLiteral("account")).toObject().value(QStringLiteral("role")).toString(),
              QStringLiteral("owner"));
    EXPECT_TRUE(state.value(QStringLiteral("home")).toObject().value(QStringLiteral("name")).isString());
    const QJsonArray pets = state.value(QStringLiteral("pets")).toArray();
    // Both of the owner's pets appear and the friend's cat does not. The first entry is the first
    // pet added, at revision 1.
    ASSERT_EQ(pets.size(), 2);
    EXPECT_EQ(pets.at(0).toObject().value(QStringLiteral("id")).toString(), a.dog);
    EXPECT_EQ(pets.at(0).toObject().value(QStringLiteral("revision")).toInt(), 1);
    EXPECT_EQ(pets.at(0).toObject().value(QStringLiteral("species")).toString(), QStringLiteral("dog"));
    // For an owner, testPets is left out entirely rather than sent empty.
    EXPECT_FALSE(state.contains(QStringLiteral("testPets")));
    EXPECT_TRUE(state.value(QStringLiteral("speechTravel")).toBool());
    const QJsonObject letter = state.value(QStringLiteral("letters")).toArray().at(0).toObject();
    EXPECT_EQ(letter.value(QStringLiteral("pet")).toString(), a.dog);
    // An unread letter carries "read_at" as null, which is how the check runs find unread letters.
    EXPECT_TRUE(letter.contains(QStringLiteral("read_at")));
    EXPECT_TRUE(letter.value(QStringLiteral("read_at")).isNull());

    // The administrator owns no pets, so its own list is empty and the dog appears only through
    // testPets.
    const QJsonObject admin = DevTestService::json(service.get("/api/nest/state", a.adminToken));
    EXPECT_TRUE(admin.value(QStringLiteral("pets")).toArray().isEmpty());
    ASSERT_EQ(admin.value(QStringLiteral("testPets")).toArray().size(), 1);
    EXPECT_EQ(admin.value(QStringLiteral("testPets")).toArray().at(0).toObject().value(QStringLiteral("id")).toString(), a.dog);
}

TEST(DevNestApi, PacksGoOnlyToTheOwnerAndTheAdministratorsTestPool)
{
    DevTestService service;
    const Accounts a = makeAccounts(service);
    const std::string manifest = path("/api/nest/pets/", a.dog, "/manifest");
    const httplib::Result owned = service.get(manifest, a.ownerToken);
    ASSERT_EQ(owned->status, 200);
    EXPECT_EQ(service.get(manifest, a.adminToken)->status, 200);
    // The friend has no accepted visit, so the pack answers 404, the same as for an id that does
    // not exist.
    EXPECT_EQ(service.get(manifest, a.friendToken)->status, 404);
    // The second dog belongs to the owner but is outside the admin's test pool, so admin access is
    // decided per pet, not per role.
    EXPECT_EQ(service.get(path("/api/nest/pets/", a.secondDog, "/manifest"), a.adminToken)->status, 404);
    // A well-formed 32-character id that names no pet.
    EXPECT_EQ(service.get("/api/nest/pets/ffffffffffffffffffffffffffffffff/manifest", a.ownerToken)->status, 404);

    // The atlas route from the owner's manifest is used to fetch the image bytes themselves.
    const std::string file = firstAssetPath(owned).toStdString();
    const httplib::Result bytes = service.get(file, a.ownerToken);
    ASSERT_EQ(bytes->status, 200);
    // The Content-Length header must match the length of the body actually delivered.
    EXPECT_EQ(bytes->get_header_value("Content-Length"), std::to_string(bytes->body.size()));
    // In a PNG file, bytes 1 to 3 read "PNG" after one leading byte, so this checks that the
    // served file is a PNG.
    EXPECT_EQ(bytes->body.substr(1, 3), "PNG");
    // File routes follow the manifest's access rule: the friend is refused, while the admin, who
    // holds the dog in its pool, is not.
    EXPECT_EQ(service.get(file, a.friendToken)->status, 404);
    EXPECT_EQ(service.get(file, a.adminToken)->status, 200);
    EXPECT_EQ(service.get("/api/nest/files/00000000000000000000000000000000", a.ownerToken)->status, 404);
}

TEST(DevNestApi, VisitsNeedAFriendshipAndAnAcceptThatCannotBeReplayed)
{
    DevTestService service;
    const Accounts a = makeAccounts(service);
    const QJsonObject request{{QStringLiteral("owner"), a.ownerID}, {QStringLiteral("pets"), QJsonArray{a.dog}}};
    // No friend code has been accepted yet, so the request fails with 403 before any visit exists.
    EXPECT_EQ(service.post("/api/nest/visits", request, a.friendToken)->status, 403);

    const QString visit = inviteDog(service, a);
    const std::string manifest = path("/api/nest/pets/", a.dog, "/manifest");
    // A pending visit shows no pack to the host, and only the owner may accept it.
    EXPECT_EQ(service.get(manifest, a.friendToken)->status, 404);
    // The friend made the request, so the friend cannot accept it, and the call answers 404.
    EXPECT_EQ(service.post(path("/api/nest/visits/", visit, "/accept"), {}, a.friendToken)->status, 404);
    // Maps each pet id to the outfit it should wear while it is away.
    const QJsonObject outfits{{QStringLiteral("outfits"), QJsonObject{{a.dog, QStringLiteral("strawberry")}}}};
    EXPECT_EQ(service.post(path("/api/nest/visits/", visit, "/accept"), outfits, a.ownerToken)->status, 200);
    // Accepting the same visit a second time is a conflict, not a fresh success.
    EXPECT_EQ(service.post(path("/api/nest/visits/", visit, "/accept"), outfits, a.ownerToken)->status, 409);
    // The same pet cannot be asked for twice while it is out.
    EXPECT_EQ(service.post("/api/nest/visits", request, a.friendToken)->status, 409);

    const httplib::Result guestPack = service.get(manifest, a.friendToken);
    ASSERT_EQ(guestPack->status, 200);
    // The guest pack uses the outfit chosen when the visit was accepted, so its strawberry atlas
    // route exists and the host can fetch it.
    EXPECT_EQ(service.get(firstAssetPath(guestPack, "strawberry").toStdString(), a.friendToken)->status, 200);
    const QJsonObject hostState = DevTestService::json(service.get("/api/nest/state", a.friendToken));
    const QJsonObject record = hostState.value(QStringLiteral("visits")).toArray().at(0).toObject();
    EXPECT_EQ(record.value(QStringLiteral("state")).toString(), QStringLiteral("active"));
    EXPECT_EQ(record.value(QStringLiteral("host")).toString(), a.friendID);
    EXPECT_EQ(record.value(QStringLiteral("ownerName")).toString(), QStringLiteral("小满"));
    const QJsonObject guest = record.value(QStringLiteral("pets")).toArray().at(0).toObject();
    EXPECT_EQ(guest.value(QStringLiteral("state")).toString(), QStringLiteral("active"));
    EXPECT_EQ(guest.value(QStringLiteral("outfit")).toString(), QStringLiteral("strawberry"));
    // expires is compared with the service clock, so both must be in the same time unit.
    EXPECT_GT(record.value(QStringLiteral("expires")).toDouble(), service.now());
}

TEST(DevNestApi, AnExpiredVisitOpensNothingAndCannotBeReturned)
{
    DevTestService service;
    const Accounts a = makeAccounts(service);
    const QString visit = inviteDog(service, a);
    service.post(path("/api/nest/visits/", visit, "/accept"), {}, a.ownerToken);
    // Moves the clock one second past the visit length, so the active visit has lapsed.
    service.advance(DevNestWorld::visitSeconds + 1);
    EXPECT_EQ(service.get(path("/api/nest/pets/", a.dog, "/manifest"), a.friendToken)->status, 404);
    // Returning a lapsed visit is a conflict (409), not a missing visit.
    EXPECT_EQ(service.post(path("/api/nest/visits/", visit, "/return"),
                           {{QStringLiteral("pet"), a.dog}, {QStringLiteral("message"), QStringLiteral("再见")}},
                           a.friendToken)->status,
              409);
    // An invitation left too long can no longer be accepted either.
    const QJsonObject request{{QStringLiteral("owner"), a.ownerID}, {QStringLiteral("pets"), QJsonArray{a.secondDog}}};
    const QString late = DevTestService::json(service.post("/api/nest/visits", request, a.friendToken))
                             .value(QStringLiteral("id")).toString();
    // The late invitation is still pending; one second past the invitation window, it can no
    // longer be accepted.
    service.advance(DevNestWorld::invitationSeconds + 1);
    EXPECT_EQ(service.post(path("/api/nest/visits/", late, "/accept"), {}, a.ownerToken)->status, 409);
}

TEST(DevNestApi, AReturnWithAMessageLeavesALetterThatOnlyTheOwnerCanMarkRead)
{
    DevTestService service;
    const Accounts a = makeAccounts(service);
    const QString visit = inviteDog(service, a);
    service.post(path("/api/nest/visits/", visit, "/accept"), {}, a.ownerToken);
    const QJsonObject back{{QStringLiteral("pet"), a.dog}, {QStringLiteral("message"), QStringLiteral("合成测试带话")}};
    // Only the host may return the pet; the owner gets 404.
    EXPECT_EQ(service.post(path("/api/nest/visits/", visit, "/return"), back, a.ownerToken)->status, 404);
    ASSERT_EQ(service.post(path("/api/nest/visits/", visit, "/return"), back, a.friendToken)->status, 200);
    // A visit that has been returned cannot be returned again.
    EXPECT_EQ(service.post(path("/api/nest/visits/", visit, "/return"), back, a.friendToken)->status, 409);
    // Reads the world model directly, because the owner's state no longer lists the ended visit.
    EXPECT_EQ(service.world->visit(visit)->state, QStringLiteral("ended"));

    const QJsonObject state = DevTestService::json(service.get("/api/nest/state", a.ownerToken));
    EXPECT_TRUE(state.value(QStringLiteral("visits")).toArray().isEmpty());
    const QJsonObject letter = state.value(QStringLiteral("letters")).toArray().at(0).toObject();
    EXPECT_EQ(letter.value(QStringLiteral("body")).toString(), QStringLiteral("合成测试带话"));
    // The sender is the host who returned the pet, not the owner.
    EXPECT_EQ(letter.value(QStringLiteral("senderName")).toString(), QStringLiteral("阿树"));
    const std::string read = path("/api/nest/letters/", letter.value(QStringLiteral("id")).toString(), "/read");
    // Only the pet's owner may mark the letter read; the sender gets 404.
    EXPECT_EQ(service.post(read, {}, a.friendToken)->status, 404);
    ASSERT_EQ(service.post(read, {}, a.ownerToken)->status, 200);
    const QJsonObject after = DevTestService::json(service.get("/api/nest/state", a.ownerToken));
    // The clock has not moved since the read, so read_at equals now exactly.
    EXPECT_DOUBLE_EQ(after.value(QStringLiteral("letters")).toArray().at(0).toObject().value(QStringLiteral("read_at")).toDouble(),
                     service.now());
}

TEST(DevNestApi, TheHostEndsAVisitAndAnEmptyMessageLeavesNoLetter)
{
    DevTestService service;
    const Accounts a = makeAccounts(service);
    const QString visit = inviteDog(service, a);
    service.post(path("/api/nest/visits/", visit, "/accept"), {}, a.ownerToken);
    // A host may end an active visit early; a second cancel is a conflict.
    EXPECT_EQ(service.post(path("/api/nest/visits/", visit, "/cancel"), {}, a.friendToken)->status, 200);
    EXPECT_EQ(service.post(path("/api/nest/visits/", visit, "/cancel"), {}, a.friendToken)->status, 409);
    // When the host cancels, each pet is marked returned, as if it had been brought back.
    EXPECT_EQ(service.world->visit(visit)->pets.at(0).state, QStringLiteral("returned"));

    // The dog can be asked for again only because the earlier visit has ended; while it was out, a
    // request would have met 409.
    const QString second = inviteDog(service, a);
    service.post(path("/api/nest/visits/", second, "/accept"), {}, a.ownerToken);
    // An empty message counts as no message.
    service.post(path("/api/nest/visits/", second, "/return"), {{QStringLiteral("pet"), a.dog}, {QStringLiteral("message"), QString()}},
                 a.friendToken);
    // letters() covers the whole world, so this also shows that the earlier cancel left no letter.
    EXPECT_TRUE(service.world->letters().isEmpty());
    // The owner may decline a pending invitation.
    const QString third = inviteDog(service, a);
    // This visit is still pending, and the owner's cancel marks the whole visit cancelled rather
    // than marking its pets returned.
    EXPECT_EQ(service.post(path("/api/nest/visits/", third, "/cancel"), {}, a.ownerToken)->status, 200);
    EXPECT_EQ(service.world->visit(third)->state, QStringLiteral("cancelled"));
}

TEST(DevNestApi, SharedPhrasesTravelWithActiveVisitsUntilSharingStops)
{
    DevTestService service;
    const Accounts a = makeAccounts(service);
    const QJsonObject on{{QStringLiteral("enabled"), true}, {QStringLiteral("phrases"), QJsonArray{QStringLiteral("主人专属测试语录")}}};
    ASSERT_EQ(service.post("/api/nest/speech", on, a.ownerToken)->status, 200);
    const QString visit = inviteDog(service, a);
    service.post(path("/api/nest/visits/", visit, "/accept"), {}, a.ownerToken);
    // Re-reads the host's state on every call, so each check sees the latest sharing setting.
    auto speech = [&] {
        return DevTestService::json(service.get("/api/nest/state", a.friendToken)).value(QStringLiteral("visits"))
            .toArray().at(0).toObject().value(QStringLiteral("speech"));
    };
    // The owner's phrases travel with the active visit and show in the host's view.
    EXPECT_EQ(speech().toArray(), QJsonArray{QStringLiteral("主人专属测试语录")});
    service.post("/api/nest/speech", {{QStringLiteral("enabled"), false}, {QStringLiteral("phrases"), QJsonArray()}}, a.ownerToken);
    // When sharing stops, the speech key is dropped from the visit record rather than sent empty.
    EXPECT_TRUE(speech().isUndefined());
    // enabled must be a JSON boolean; a string is rejected with 400.
    EXPECT_EQ(service.post("/api/nest/speech", {{QStringLiteral("enabled"), QStringLiteral("yes")}}, a.ownerToken)->status, 400);
}

TEST(DevNestApi, SmallPostsAnswerAsTheApplicationExpects)
{
    DevTestService service;
    const Accounts a = makeAccounts(service);
    struct Case {
        const char *name;
        std::string path;
        QJsonObject body;
        QString token;
        int status;
    };
    // The rows are sent in order against one world, so the first row's outfit change is still in
    // effect for the checks after the loop.
    const Case cases[] = {
        {"own outfit", path("/api/nest/pets/", a.dog, "/outfit"), {{QStringLiteral("outfit"), QStringLiteral("stripe")}}, a.ownerToken, 200},
        {"unknown outfit", path("/api/nest/pets/", a.dog, "/outfit"), {{QStringLiteral("outfit"), QStringLiteral("cape")}}, a.ownerToken, 400},
        {"another's pet", path("/api/nest/pets/", a.cat, "/outfit"), {{QStringLiteral("outfit"), QStringLiteral("natural")}}, a.ownerToken, 404},
        {"usage batch", "/api/nest/usage", {{QStringLiteral("schema"), 1}, {QStringLiteral("events"), QJsonArray{QJsonObject()}}}, a.ownerToken, 200},
        {"usage without events", "/api/nest/usage", {{QStringLiteral("schema"), 1}}, a.ownerToken, 400},
        {"plaza leave", "/api/nest/plaza/action", {{QStringLiteral("action"), QStringLiteral("leave")}, {QStringLiteral("client"), QStringLiteral("client-0123456789")}}, a.ownerToken, 200},
        {"short plaza client", "/api/nest/plaza/action", {{QStringLiteral("action"), QStringLiteral("leave")}, {QStringLiteral("client"), QStringLiteral("short")}}, a.ownerToken, 400},
        {"unknown friend code", "/api/nest/friends/accept", {{QStringLiteral("code"), QStringLiteral("NOSUCHCO")}}, a.ownerToken, 404},
    };
    // The case name is added to the failure message so a failing row can be told apart.
    for (const Case &test : cases)
        EXPECT_EQ(service.post(test.path, test.body, test.token)->status, test.status) << test.name;
    // The rejected "cape" row left the stripe outfit from the first row in place, both in the
    // world and in the state reply.
    EXPECT_EQ(service.world->pet(a.dog)->outfit, QStringLiteral("stripe"));
    EXPECT_EQ(DevTestService::json(service.get("/api/nest/state", a.ownerToken)).value(QStringLiteral("pets")).toArray()
                  .at(0).toObject().value(QStringLiteral("outfit")).toString(),
              QStringLiteral("stripe"));
    // A body that is not JSON is refused, and nothing under the API ever redirects.
    EXPECT_EQ(service.client->Post("/api/nest/usage", {{"Authorization", "Bearer " + a.ownerToken.toStdString()}},
                                   "{not json", "application/json")->status, 400);
    // "redirect" is not a file id, so the route must answer 404 with no Location header.
    const httplib::Result unknown = service.get("/api/nest/files/redirect", a.ownerToken);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_FALSE(unknown->has_header("Location"));
}

TEST(DevNestApi, AFriendCodeWorksOnceAndNotForItsOwnAccount)
{
    DevTestService service;
    const Accounts a = makeAccounts(service);
    const QString code = DevTestService::json(service.post("/api/nest/friends/code", {}, a.ownerToken))
                             .value(QStringLiteral("code")).toString();
    // Friend codes are eight characters long.
    ASSERT_EQ(code.size(), 8);
    // Accepting one's own code is a bad request.
    EXPECT_EQ(service.post("/api/nest/friends/accept", {{QStringLiteral("code"), code}}, a.ownerToken)->status, 400);
    EXPECT_EQ(service.post("/api/nest/friends/accept", {{QStringLiteral("code"), code}}, a.friendToken)->status, 200);
    // The friend has already used the code, so a third account finds nothing.
    EXPECT_EQ(service.post("/api/nest/friends/accept", {{QStringLiteral("code"), code}}, a.adminToken)->status, 404);
    EXPECT_TRUE(service.world->account(a.ownerID)->friends.contains(a.friendID));
    // The failed accept made no friendship for the administrator.
    EXPECT_FALSE(service.world->account(a.adminID)->friends.contains(a.ownerID));
}
