// Who may be on the desktop, the user's switch, outfits and their sync with the service.
#include "nest_desktop_fixture.h"

#include "nest-app/nest_roster.h"
#include "nest-app/nest_session.h"
#include "store/pet_store.h"
#include "store/telemetry_service.h"

#include <QJsonArray>

namespace pebbo::testing {
namespace {

// Fixed time passed to the roster. Visits expire 100 after it unless a case says otherwise.
constexpr double now = 1000;

// A dog record whose name is its id in upper case, with an optional visit state and outfit.
NestPetRecord record(const QString &id, std::optional<QString> state = std::nullopt,
                     std::optional<QString> outfit = std::nullopt)
{
    return NestPetRecord{id, id.toUpper(), QStringLiteral("dog"), 1, std::move(state), std::move(outfit)};
}

// The visit id joins host and owner, so two visits between the same accounts share an id. In the
// expiry case both hosted visits are "mef".
NestVisitRecord visit(const QString &host, const QString &owner, QList<NestPetRecord> pets,
                      const QString &state = QStringLiteral("active"), double expires = now + 100)
{
    NestVisitRecord value;
    value.id = host + owner;
    value.host = host;
    value.owner = owner;
    value.state = state;
    value.expires = expires;
    value.pets = std::move(pets);
    return value;
}

// A snapshot for the account "me", with no role set.
NestSnapshot account(QList<NestPetRecord> pets, QList<NestVisitRecord> visits = {})
{
    NestSnapshot snapshot;
    snapshot.account.id = QStringLiteral("me");
    snapshot.pets = std::move(pets);
    snapshot.visits = std::move(visits);
    return snapshot;
}

QStringList ids(const QList<NestPetRecord> &records)
{
    QStringList list;
    for (const NestPetRecord &r : records)
        list << r.id;
    return list;
}

const QString active = QStringLiteral("active");

TEST(NestRoster, AnAwayPetComesBackWhenItsVisitEndsOrItLeavesIt)
{
    struct Case {
        const char *name;
        NestVisitRecord visit;
        QStringList available;
    };
    // Pet b is in a visit hosted by "friend" and owned by "me". Only the "away" case keeps it off
    // the list. An expiry equal to now, an ended visit, a returned pet or another owner's visit
    // each leave b available.
    const QList<Case> cases{
        {"away", visit(QStringLiteral("friend"), QStringLiteral("me"), {record(QStringLiteral("b"), active)}),
         {QStringLiteral("a")}},
        {"expired",
         visit(QStringLiteral("friend"), QStringLiteral("me"), {record(QStringLiteral("b"), active)}, active, now),
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"ended",
         visit(QStringLiteral("friend"), QStringLiteral("me"), {record(QStringLiteral("b"), active)},
               QStringLiteral("ended")),
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"returned",
         visit(QStringLiteral("friend"), QStringLiteral("me"), {record(QStringLiteral("b"), QStringLiteral("returned"))}),
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"someone else's", visit(QStringLiteral("friend"), QStringLiteral("other"), {record(QStringLiteral("b"), active)}),
         {QStringLiteral("a"), QStringLiteral("b")}},
    };
    for (const Case &c : cases) {
        const NestSnapshot snapshot = account({record(QStringLiteral("a")), record(QStringLiteral("b"))}, {c.visit});
        EXPECT_EQ(ids(NestRoster::availablePets(snapshot, now, false, true)), c.available) << c.name;
    }
    // Without a snapshot no pet is available.
    EXPECT_TRUE(NestRoster::availablePets(std::nullopt, now, false, true).isEmpty());
}

TEST(NestRoster, GuestsVisitByVisitOnlineAndTestPetsOnlyForAnOnlineAdministrator)
{
    // "me" hosts f1's g1 and gx and f2's g2, while own pet b is away at f1. gx has no visit state
    // and is not counted as a guest.
    NestSnapshot snapshot = account(
        {record(QStringLiteral("a")), record(QStringLiteral("b"))},
        {visit(QStringLiteral("me"), QStringLiteral("f1"), {record(QStringLiteral("g1"), active), record(QStringLiteral("gx"))}),
         visit(QStringLiteral("f1"), QStringLiteral("me"), {record(QStringLiteral("b"), active)}),
         visit(QStringLiteral("me"), QStringLiteral("f2"), {record(QStringLiteral("g2"), active)})});
    snapshot.testPets = QList<NestPetRecord>{record(QStringLiteral("t1")), record(QStringLiteral("a")),
                                             record(QStringLiteral("g2")), record(QStringLiteral("b")),
                                             record(QStringLiteral("t2"))};
    const QStringList withGuests{QStringLiteral("a"), QStringLiteral("g1"), QStringLiteral("g2")};
    EXPECT_EQ(ids(NestRoster::availablePets(snapshot, now, false, true)), withGuests);
    // With the third argument true, guests are dropped and only own pet a remains.
    EXPECT_EQ(ids(NestRoster::availablePets(snapshot, now, true, true)), QStringList{QStringLiteral("a")});
    snapshot.account.role = QStringLiteral("admin");
    // As admin with the fourth argument true, test pets follow the guests. Test pets a and g2 are
    // skipped because they are already listed, and b is skipped because it is away.
    EXPECT_EQ(ids(NestRoster::availablePets(snapshot, now, false, true)),
              withGuests + QStringList({QStringLiteral("t1"), QStringLiteral("t2")}));
    // With the fourth argument false, test pets stay out even for an admin.
    EXPECT_EQ(ids(NestRoster::availablePets(snapshot, now, false, false)), withGuests);
    EXPECT_EQ(ids(NestRoster::availablePets(snapshot, now, true, true)), QStringList{QStringLiteral("a")});
    EXPECT_EQ(NestRoster::guestIDs(snapshot, now), (QSet<QString>{QStringLiteral("g1"), QStringLiteral("g2")}));
}

TEST(NestRoster, AGuestWearsItsOwnersChoiceAndExpiresWithItsFirstHostedVisit)
{
    NestPreferences preferences;
    preferences.pets.insert(QStringLiteral("g"), NestPetPreference{QStringLiteral("sunny"), {}, {}, 200});
    preferences.pets.insert(QStringLiteral("a"), NestPetPreference{QStringLiteral("stripe"), {}, {}, 200});
    const QSet<QString> guests{QStringLiteral("g")};
    // A guest ignores its local preference. It wears natural without a record outfit and
    // strawberry with one. Own pet a's preference, stripe, beats its record's sunny, and b with no
    // preference keeps the record's sunny.
    EXPECT_EQ(NestRoster::desiredOutfit(record(QStringLiteral("g")), preferences, guests), QStringLiteral("natural"));
    EXPECT_EQ(NestRoster::desiredOutfit(record(QStringLiteral("g"), active, QStringLiteral("strawberry")), preferences, guests),
              QStringLiteral("strawberry"));
    EXPECT_EQ(NestRoster::desiredOutfit(record(QStringLiteral("a"), {}, QStringLiteral("sunny")), preferences, guests),
              QStringLiteral("stripe"));
    EXPECT_EQ(NestRoster::desiredOutfit(record(QStringLiteral("b"), {}, QStringLiteral("sunny")), preferences, guests),
              QStringLiteral("sunny"));

    const NestSnapshot snapshot =
        account({}, {visit(QStringLiteral("me"), QStringLiteral("f"), {record(QStringLiteral("g"), active)}, active, 500),
                     visit(QStringLiteral("me"), QStringLiteral("f"), {record(QStringLiteral("g"), active)}, active, 900)});
    // Both hosted visits carry g. The expiry returned is 500 from the first visit listed, not 900.
    EXPECT_EQ(NestRoster::guestExpiry(snapshot, QStringLiteral("g")), Date::fromUnixSeconds(500));
    EXPECT_EQ(NestRoster::guestExpiry(snapshot, QStringLiteral("h")), std::nullopt);
    EXPECT_EQ(NestRoster::guestExpiry(std::nullopt, QStringLiteral("g")), std::nullopt);
}

TEST(NestRoster, UsageCodesFollowTheirLists)
{
    // Pins the codes reported for a few outfits and actions.
    EXPECT_EQ(NestRoster::outfitCode(QStringLiteral("natural")), 0);
    EXPECT_EQ(NestRoster::outfitCode(QStringLiteral("stripe")), 3);
    EXPECT_EQ(NestRoster::outfitCode(QStringLiteral("party")), 5);
    EXPECT_EQ(NestRoster::actionCode(QStringLiteral("sit")), 0);
    EXPECT_EQ(NestRoster::actionCode(QStringLiteral("run")), 12);
    EXPECT_EQ(NestRoster::actionCode(QStringLiteral("toy")), 20);
}

// ---- On the delegate ----

class NestRosterTest : public NestDesktopFixture {
protected:
    // Saved telemetry events with the given name, in saved order.
    QList<Metric> events(MetricName name) const
    {
        QList<Metric> found;
        for (const Metric &event : delegate->store()->telemetry().saved().events) {
            if (event.name == name)
                found << event;
        }
        return found;
    }
    // The service route for one pet's outfit, used to count its POSTs.
    QString outfitPath(const QString &pet) const { return QStringLiteral("/api/nest/pets/") + pet + QStringLiteral("/outfit"); }
};

TEST_F(NestRosterTest, WithoutASnapshotNoPetIsAvailable)
{
    // start() without refresh() leaves no snapshot, so the toggle is refused with a notice and no
    // status is sent.
    start();
    delegate->togglePet(bean);
    EXPECT_EQ(notices(), QStringList{QStringLiteral("宠物正在做客或还没有交付。")});
    EXPECT_TRUE(messages(QStringLiteral("status")).isEmpty());
}

TEST_F(NestRosterTest, TheLimitNamesThePetsBeingPreparedInTheirOrder)
{
    // With start(1.0), bean and roll stay in preparation until settle(). A third pick meanwhile
    // names both in the order they were toggled. After settling, the third pick is refused by the
    // two-own-pet limit and stays out of active.
    start(1.0);
    refresh();
    delegate->togglePet(bean);
    delegate->togglePet(roll);
    clearMessages();
    delegate->togglePet(mochi);
    EXPECT_EQ(notices(), QStringList{QStringLiteral("正在准备豆豆、花卷的素材；可以先取消准备，再选择其他宠物。")});
    EXPECT_TRUE(messages(QStringLiteral("status")).isEmpty());
    ASSERT_TRUE(settle());
    clearMessages();
    delegate->togglePet(mochi);
    EXPECT_EQ(notices(), QStringList{QStringLiteral("自家宠物最多同时陪伴两只，另可接待两位来访朋友。")});
    EXPECT_FALSE(delegate->preferences().active.contains(mochi));
}

TEST_F(NestRosterTest, TakingAPetOffWhileItDownloadsCancelsItAndReportsVisibility)
{
    // Toggling bean on and off while it downloads takes "loading" from [bean] to []. It leaves no
    // download and logs visibility 1 then 0. Two seconds later no pet has appeared and no notice
    // was sent.
    start(1.0);
    refresh();
    delegate->togglePet(bean);
    EXPECT_EQ(lastStatus()->value(QStringLiteral("loading")).toArray(), QJsonArray{bean});
    delegate->togglePet(bean);
    EXPECT_EQ(lastStatus()->value(QStringLiteral("loading")).toArray(), QJsonArray());
    EXPECT_TRUE(delegate->downloadIDs().isEmpty());
    const QList<Metric> visibility = events(MetricName::visibility);
    ASSERT_EQ(visibility.size(), 2);
    EXPECT_EQ(visibility[0].code, 1);
    EXPECT_EQ(visibility[1].code, 0);
    pump(2000);
    EXPECT_TRUE(delegate->pets().isEmpty());
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(NestRosterTest, ALoadThatCannotStartLeavesItsErrorText)
{
    start();
    refresh();
    // With the token removed the load cannot start. bean is not made active, its error text is
    // kept in loadErrors and reported in the status, and the last visibility event is 0.
    delegate->session().setToken(std::nullopt);
    delegate->togglePet(bean);
    EXPECT_FALSE(delegate->preferences().active.contains(bean));
    EXPECT_EQ(delegate->loadErrors().value(bean), QStringLiteral("暂时无法准备宠物，请稍后重试。"));
    EXPECT_EQ(events(MetricName::visibility).last().code, 0);
    EXPECT_EQ(lastStatus()->value(QStringLiteral("loadErrors")).toObject().value(bean).toString(),
              QStringLiteral("暂时无法准备宠物，请稍后重试。"));
}

TEST_F(NestRosterTest, WearingReloadsAShownPetAndBringsAHiddenOneInItsOutfit)
{
    start();
    refresh();
    show(bean);
    // Wearing on a shown pet starts a download and keeps the old outfit in preferences until the
    // pack is ready. A second wear meanwhile is refused with a notice. After settling, pack and
    // preference both hold sunny, and the outfit event has code 1.
    delegate->wear(bean, QStringLiteral("sunny"));
    EXPECT_EQ(delegate->preferences().pets.value(bean).outfit, QStringLiteral("natural"));
    EXPECT_TRUE(delegate->downloads().contains(bean));
    delegate->wear(bean, QStringLiteral("stripe"));
    EXPECT_EQ(notices(), QStringList{QStringLiteral("宠物正在准备中，请完成后再换衣服。")});
    ASSERT_TRUE(settle());
    EXPECT_EQ(pet(bean)->pack().ready.outfit, QStringLiteral("sunny"));
    EXPECT_EQ(delegate->preferences().pets.value(bean).outfit, QStringLiteral("sunny"));
    EXPECT_EQ(events(MetricName::outfit).last().code, 1);

    // A hidden pet given an outfit is shown in it and made active.
    delegate->wear(roll, QStringLiteral("stripe"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(pet(roll)->pack().ready.outfit, QStringLiteral("stripe"));
    EXPECT_TRUE(delegate->preferences().active.contains(roll));
    // A cat pack without the outfit falls back to its natural coat, which the preference then holds.
    delegate->togglePet(roll);
    // roll was turned off just before, so mochi fits under the two-own-pet limit.
    delegate->wear(mochi, QStringLiteral("stripe"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(pet(mochi)->pack().ready.outfit, QStringLiteral("natural"));
    EXPECT_EQ(delegate->preferences().pets.value(mochi).outfit, QStringLiteral("natural"));
}

TEST_F(NestRosterTest, AVisitingGuestKeepsItsOwnersOutfit)
{
    start();
    const QPair<QString, QString> friendAccount = service->account(QStringLiteral("阿树"));
    // The friend's pet visits this owner. The preference set for it locally is ignored, so it
    // arrives natural. Trying to dress it is refused with a notice.
    const QString guest = service->world->addPet(friendAccount.first, QStringLiteral("mochi"), QStringLiteral("客"));
    service->visit(friendAccount.first, owner.first, {guest});
    delegate->preferences().pets.insert(guest, NestPetPreference{QStringLiteral("sunny"), {}, {}, 200});
    // The guest that arrives with the state comes onto the desktop by itself.
    refresh();
    ASSERT_TRUE(settle());
    ASSERT_NE(pet(guest), nullptr);
    EXPECT_EQ(pet(guest)->pack().ready.outfit, QStringLiteral("natural"));
    delegate->wear(guest, QStringLiteral("natural"));
    EXPECT_EQ(notices(), QStringList{QStringLiteral("来访宠物穿着主人为它搭配的衣服。")});
    // Guests are not the owner's to dress on the service.
    EXPECT_EQ(logged(QStringLiteral("POST"), outfitPath(guest)), 0);
}

TEST_F(NestRosterTest, TheSameOutfitIsPostedOnceAndAgainAfterAFailure)
{
    start();
    refresh();
    const QString path = outfitPath(bean);
    // Two syncs of sunny send one POST, and the 200 ms pump checks that no second one follows.
    // After party drops bean from syncedOutfits, the repeat is posted again, making three.
    delegate->syncOwnerOutfit(bean, QStringLiteral("sunny"));
    delegate->syncOwnerOutfit(bean, QStringLiteral("sunny"));
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("POST"), path) == 1; }));
    pump(200);
    EXPECT_EQ(logged(QStringLiteral("POST"), path), 1);
    EXPECT_EQ(service->world->pet(bean)->outfit, QStringLiteral("sunny"));

    // The service refuses an outfit the pack lacks: the next sync of it is sent again.
    delegate->syncOwnerOutfit(bean, QStringLiteral("party"));
    ASSERT_TRUE(waitUntil([&] { return !delegate->syncedOutfits().contains(bean); }));
    delegate->syncOwnerOutfit(bean, QStringLiteral("party"));
    EXPECT_TRUE(waitUntil([&] { return logged(QStringLiteral("POST"), path) == 3; }));
    // Only the account's own pets are synced.
    delegate->syncOwnerOutfit(QString(32, QLatin1Char('e')), QStringLiteral("sunny"));
    // Thirty-two 'e's is not one of the account's pets, so it is never recorded as synced.
    EXPECT_FALSE(delegate->syncedOutfits().contains(QString(32, QLatin1Char('e'))));
}

TEST_F(NestRosterTest, OverlappingSyncsLeaveInCallOrderAndNoneAfterLogout)
{
    start();
    refresh();
    // Five quick syncs each send a POST. The service ending on the last one, stripe, shows they
    // arrived in call order.
    for (const char *outfit : {"sunny", "stripe", "natural", "sunny", "stripe"})
        delegate->syncOwnerOutfit(bean, QLatin1String(outfit));
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("POST"), outfitPath(bean)) == 5; }));
    EXPECT_EQ(service->world->pet(bean)->outfit, QStringLiteral("stripe"));

    delegate->syncOwnerOutfit(roll, QStringLiteral("sunny"));
    delegate->syncOwnerOutfit(roll, QStringLiteral("stripe"));
    // Logging out right after two roll syncs lets at most one reach the service, and stripe never
    // does.
    delegate->logout();
    pump(500);
    EXPECT_NE(service->world->pet(roll)->outfit, QStringLiteral("stripe"));
    EXPECT_LE(logged(QStringLiteral("POST"), outfitPath(roll)), 1);
}

TEST_F(NestRosterTest, ALoadWhileOfflinePostsNoOutfit)
{
    start();
    refresh();
    // Going offline before the pet is shown means its load posts no outfit and records none as
    // synced.
    delegate->session().setOnline(false);
    show(roll);
    ASSERT_NE(pet(roll), nullptr);
    pump(300);
    EXPECT_EQ(logged(QStringLiteral("POST"), outfitPath(roll)), 0);
    EXPECT_FALSE(delegate->syncedOutfits().contains(roll));
}

} // namespace
} // namespace pebbo::testing
