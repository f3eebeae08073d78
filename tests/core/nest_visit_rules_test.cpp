/*
 * Tests NestVisitRules, the functions that turn a NestSnapshot of visits plus the stored
 * NestPreferences into a Changes value. Changes holds which invitation panels to close or show,
 * which put-off invitations to remember, the next preferences, and which own pets to take off the
 * desktop. The helpers build visits between the account "me" and "friend" around a fixed time.
 * pass runs one online reconcile with the guest set that guestPetIDs derives from the same
 * snapshot. Several tests feed the returned preferences into the next pass to check what a later
 * refresh does with the state an earlier one stored.
 */
#include "core/nest_visit_rules.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace pebbo {
namespace {

using namespace NestVisitRules;

const QString me = QStringLiteral("me");
const QString friendID = QStringLiteral("friend");
// Fixed clock for every check; visits expire 100 seconds after it unless a test says otherwise.
constexpr double now = 1000;

// The name is the upper-cased id, only so that records differ. The state defaults to active, which
// these tests use for a pet that counts as a guest or a traveller.
NestPetRecord pet(const QString &id, const QString &state = QStringLiteral("active"))
{
    NestPetRecord record;
    record.id = id;
    record.name = id.toUpper();
    record.state = state;
    return record;
}

NestVisitRecord visit(const QString &id, const QString &host, const QString &owner, const QString &state,
                      QList<NestPetRecord> pets, double expires = now + 100)
{
    NestVisitRecord record;
    record.id = id;
    record.host = host;
    record.owner = owner;
    record.state = state;
    record.expires = expires;
    record.pets = pets;
    return record;
}

// The friend hosts my pet p1, the visit is still pending, and p1 is invited: an invitation waiting
// for my answer.
NestVisitRecord invitation(const QString &id, double expires = now + 100)
{
    return visit(id, friendID, me, QStringLiteral("pending"), {pet(QStringLiteral("p1"), QStringLiteral("invited"))},
                 expires);
}

NestVisitRecord hosted(const QString &id, QList<NestPetRecord> guests, double expires = now + 100)
{
    return visit(id, me, friendID, QStringLiteral("active"), guests, expires);
}

NestVisitRecord away(const QString &id, QList<NestPetRecord> pets)
{
    return visit(id, friendID, me, QStringLiteral("active"), pets);
}

// Own pets are p1 to p4 with an empty state, so ids starting with g or x are never own pets.
NestSnapshot snapshot(QList<NestVisitRecord> visits, const QStringList &own = {"p1", "p2", "p3", "p4"})
{
    NestSnapshot state;
    state.account.id = me;
    for (const QString &id : own)
        state.pets.append(pet(id, {}));
    state.visits = visits;
    return state;
}

QSet<QString> set(const QStringList &ids)
{
    return QSet<QString>(ids.cbegin(), ids.cend());
}

QStringList ids(const QList<NestVisitRecord> &visits)
{
    QStringList list;
    for (const NestVisitRecord &record : visits)
        list.append(record.id);
    return list;
}

// One online pass with the guests the state brings.
Changes pass(const NestSnapshot &state, const NestPreferences &preferences, const QStringList &open = {},
             const QSet<QString> &putOff = {})
{
    // false marks the pass as online; the offline test passes true instead. Guests come from the
    // same snapshot at the same now, so they are the active pets of hosted, unexpired visits.
    return reconcile(state, preferences, open, putOff, guestPetIDs(state, now), now, false);
}

TEST(NestVisitRules, TheTermsOfAVisit)
{
    EXPECT_TRUE(isWaitingInvitation(invitation(QStringLiteral("v")), me, now));
    // An invitation expiring exactly at now no longer waits. Only its owner sees it as waiting, as
    // the next line shows.
    EXPECT_FALSE(isWaitingInvitation(invitation(QStringLiteral("v"), now), me, now));
    EXPECT_FALSE(isWaitingInvitation(invitation(QStringLiteral("v")), friendID, now));
    EXPECT_TRUE(isHostedVisit(hosted(QStringLiteral("h"), {}), me, now));
    EXPECT_FALSE(isHostedVisit(hosted(QStringLiteral("h"), {}, now - 1), me, now));
    EXPECT_TRUE(isTravellingVisit(away(QStringLiteral("t"), {}), me, now));
    EXPECT_EQ(arrivalKey(QStringLiteral("v1"), QStringLiteral("p1")), QStringLiteral("v1:p1"));
    const NestSnapshot state = snapshot({hosted(QStringLiteral("h"), {pet(QStringLiteral("g1")),
                                                                       pet(QStringLiteral("g2"), QStringLiteral("returned"))}),
                                         hosted(QStringLiteral("old"), {pet(QStringLiteral("g3"))}, now),
                                         away(QStringLiteral("t"), {pet(QStringLiteral("p1"))})});
    // g2 has returned and g3's visit expires at now, so only g1 counts as a guest; p1 travels
    // through the active away visit.
    EXPECT_EQ(guestPetIDs(state, now), set({"g1"}));
    EXPECT_EQ(travellingPetIDs(state, now), set({"p1"}));
}

TEST(NestVisitRules, AnOfflinePassOnlyClosesThePanels)
{
    NestPreferences preferences;
    preferences.active = {QStringLiteral("p1"), QStringLiteral("g1")};
    preferences.guestIDs = set({"g1"});
    preferences.seenArrivals = set({"h:g1"});
    const NestSnapshot state = snapshot({invitation(QStringLiteral("v1")), hosted(QStringLiteral("h2"), {pet(QStringLiteral("g2"))})});
    // Offline, the pass closes every open panel, known or not (v0 is in no visit), and shows
    // nothing. It keeps the put-off set as dismissed, evicts no one, and returns no preferences,
    // so stored state stays untouched.
    const Changes changes =
        reconcile(state, preferences, {QStringLiteral("v1"), QStringLiteral("v0")}, set({"v1"}), {}, now, true);
    EXPECT_EQ(set(changes.closedPanels), set({"v1", "v0"}));
    EXPECT_TRUE(changes.invitations.isEmpty());
    EXPECT_EQ(changes.dismissedInvitations, set({"v1"}));
    EXPECT_FALSE(changes.preferences);
    EXPECT_TRUE(changes.evicted.isEmpty());
}

TEST(NestVisitRules, InvitationPanels)
{
    struct Case {
        const char *name;
        QList<NestVisitRecord> visits;
        QStringList open;
        QSet<QString> putOff;
        QStringList closed;
        QStringList shown;
        QSet<QString> dismissed;
    };
    const QList<Case> cases{
        {"two waiting invitations, in order", {invitation("v1"), invitation("v2")}, {}, {}, {}, {"v1", "v2"}, {}},
        {"an expired invitation shows nothing and its panel closes", {invitation("v1", now)}, {"v1"}, {}, {"v1"}, {}, {}},
        {"an open panel stays and is not shown again", {invitation("v1"), invitation("v2")}, {"v1"}, {}, {}, {"v2"}, {}},
        {"an invitation of someone else's pets", {visit("v1", me, friendID, "pending", {pet("x")})}, {}, {}, {}, {}, {}},
        {"a put-off invitation stays hidden while waiting", {invitation("v1")}, {}, set({"v1"}), {}, {}, set({"v1"})},
        {"a put-off invitation is forgotten once it no longer waits", {visit("v1", friendID, me, "active", {pet("p1")})},
         {}, set({"v1", "v9"}), {}, {}, {}},
        {"an answered visit's panel closes", {visit("v1", friendID, me, "cancelled", {pet("p1")})}, {"v1"}, {}, {"v1"},
         {}, {}},
    };
    for (const Case &c : cases) {
        const Changes changes = pass(snapshot(c.visits), {}, c.open, c.putOff);
        EXPECT_EQ(changes.closedPanels, c.closed) << c.name;
        EXPECT_EQ(ids(changes.invitations), c.shown) << c.name;
        EXPECT_EQ(changes.dismissedInvitations, c.dismissed) << c.name;
        // An online pass returns preferences in every row, even when nothing in them changes.
        EXPECT_TRUE(changes.preferences) << c.name;
    }
}

TEST(NestVisitRules, AGuestArrivesOncePerVisit)
{
    NestPreferences preferences;
    preferences.active = {QStringLiteral("p1")};
    // g2 is still only invited, so only g1 arrives.
    const NestVisitRecord first = hosted(QStringLiteral("h1"), {pet(QStringLiteral("g1")), pet(QStringLiteral("g2"), QStringLiteral("invited"))});
    Changes changes = pass(snapshot({first}), preferences);
    ASSERT_TRUE(changes.preferences);
    preferences = *changes.preferences;
    // An arriving guest is appended after the existing desktop pets. Its visit:pet key is stored
    // as seen, and its id is recorded as a guest.
    EXPECT_EQ(preferences.active, (QStringList{"p1", "g1"}));
    EXPECT_EQ(preferences.seenArrivals, set({"h1:g1"}));
    EXPECT_EQ(preferences.guestIDs, set({"g1"}));

    // The user takes the guest off the desktop: the next refresh of the same visit leaves it off.
    preferences.active.removeAll(QStringLiteral("g1"));
    // The key h1:g1 is already stored, so the pass does not put g1 back.
    changes = pass(snapshot({first}), preferences);
    preferences = *changes.preferences;
    EXPECT_EQ(preferences.active, QStringList{"p1"});

    // The same pet on a new visit arrives again.
    changes = pass(snapshot({first, hosted(QStringLiteral("h2"), {pet(QStringLiteral("g1"))})}), preferences);
    // Visit h2 gives the new key h2:g1, so g1 is appended again and the old key stays.
    EXPECT_EQ(changes.preferences->active, (QStringList{"p1", "g1"}));
    EXPECT_EQ(changes.preferences->seenArrivals, set({"h1:g1", "h2:g1"}));
}

TEST(NestVisitRules, GuestsThatLeftGoButOwnPetsNever)
{
    NestPreferences preferences;
    preferences.active = {QStringLiteral("g1"), QStringLiteral("p1"), QStringLiteral("g9"), QStringLiteral("p2")};
    // p1 once counted as a guest (an own pet the account hosts through a shared visit).
    preferences.guestIDs = set({"g1", "p1"});
    // With no hosted visits the guest set is empty, so g1 leaves the desktop. p1 stays because it
    // is an own pet, and g9 stays because it was never recorded as a guest. guestIDs is rewritten
    // to the current, empty set.
    const Changes changes = pass(snapshot({}), preferences);
    EXPECT_EQ(changes.preferences->active, (QStringList{"p1", "g9", "p2"}));
    EXPECT_EQ(changes.preferences->guestIDs, QSet<QString>());
    // While the application counts nobody as a guest (it is offline), every previous guest goes.
    preferences.seenArrivals = set({"h:g1"});
    const Changes noGuests =
        reconcile(snapshot({hosted(QStringLiteral("h"), {pet(QStringLiteral("g1"))})}), preferences, {}, {}, {}, now, false);
    EXPECT_FALSE(noGuests.preferences->active.contains(QStringLiteral("g1")));
}

TEST(NestVisitRules, TravellingPetsComeBackToTheDesktop)
{
    struct Case {
        const char *name;
        QStringList activeWhileAway;
        QStringList travelled;
        QStringList active;
        QStringList evicted;
    };
    // A returning pet already on the list keeps its place, and one missing from it is appended.
    // Own pets that stayed home are evicted from the front of the list. In these rows that leaves
    // at most two own pets: p1, p2, p3 loses p2, and p3, p2, p4, p1 with p2 and p1 returning loses
    // p3 and p4. Guests are neither counted nor evicted.
    const QList<Case> cases{
        {"one other own pet at home: nothing leaves", {"p1", "p2"}, {"p1"}, {"p1", "p2"}, {}},
        {"two others at home: the first makes room", {"p1", "p2", "p3"}, {"p1"}, {"p1", "p3"}, {"p2"}},
        {"a pet taken off while away still comes back", {"p2", "p3"}, {"p1"}, {"p3", "p1"}, {"p2"}},
        {"two returns, in id order, never evicting each other", {"p3", "p2", "p4", "p1"}, {"p2", "p1"}, {"p2", "p1"},
         {"p3", "p4"}},
        {"guests never count as own pets at home", {"g1", "p1", "g2", "p2"}, {"p1"}, {"g1", "p1", "g2", "p2"}, {}},
    };
    for (const Case &c : cases) {
        NestPreferences preferences;
        preferences.active = c.travelled;
        QList<NestPetRecord> pets;
        for (const QString &id : c.travelled)
            pets.append(pet(id));
        // They leave while on the desktop list...
        Changes changes = pass(snapshot({away(QStringLiteral("t1"), pets)}), preferences);
        // The first pass records who travelled and who was on the desktop when leaving. All of
        // these pets were, so the two sets match.
        preferences = *changes.preferences;
        EXPECT_EQ(preferences.travelingPets, set(c.travelled)) << c.name;
        EXPECT_EQ(preferences.returnDesktopPets, set(c.travelled)) << c.name;
        // ...the desktop list changes meanwhile, and they come home.
        preferences.active = c.activeWhileAway;
        // An empty snapshot means the away visit is over, so every traveller returns and both sets
        // are cleared.
        changes = pass(snapshot({}), preferences);
        EXPECT_EQ(changes.preferences->active, c.active) << c.name;
        EXPECT_EQ(changes.evicted, c.evicted) << c.name;
        EXPECT_EQ(changes.preferences->travelingPets, QSet<QString>()) << c.name;
        EXPECT_EQ(changes.preferences->returnDesktopPets, QSet<QString>()) << c.name;
    }
}

TEST(NestVisitRules, APetNotOnTheDesktopWhenItLeftStaysOffWhenItReturns)
{
    NestPreferences preferences;
    preferences.active = {QStringLiteral("p2")};
    // p1 leaves while off the desktop, so it is recorded as travelling but not as a pet to put
    // back.
    preferences = *pass(snapshot({away(QStringLiteral("t1"), {pet(QStringLiteral("p1"))})}), preferences).preferences;
    EXPECT_EQ(preferences.returnDesktopPets, QSet<QString>());
    // On return p1 is not added, and p2 is left as it was.
    EXPECT_EQ(pass(snapshot({}), preferences).preferences->active, QStringList{"p2"});
}

TEST(NestVisitRules, SeenArrivalsKeepOnlyActiveVisits)
{
    NestPreferences preferences;
    // "gone" has no visit in the snapshot, so its key is dropped.
    preferences.seenArrivals = set({"gone:g0", "h1:g1", "late:g2"});
    // "late" is active but past its time: not hosted any more, yet its key is kept.
    const Changes changes = pass(snapshot({hosted(QStringLiteral("h1"), {pet(QStringLiteral("g1"))}),
                                           hosted(QStringLiteral("late"), {pet(QStringLiteral("g2"))}, now - 5)}),
                                 preferences);
    EXPECT_EQ(changes.preferences->seenArrivals, set({"h1:g1", "late:g2"}));
}

TEST(NestVisitRules, TheFirstPassWithEverySetAbsent)
{
    NestPreferences preferences;
    preferences.active = {QStringLiteral("p1"), QStringLiteral("p2")};
    const Changes changes = pass(snapshot({hosted(QStringLiteral("h1"), {pet(QStringLiteral("g1"))}),
                                           away(QStringLiteral("t1"), {pet(QStringLiteral("p1")), pet(QStringLiteral("p3"))})}),
                                 preferences);
    const NestPreferences &next = *changes.preferences;
    // Absent sets start empty: the guest is appended after p1 and p2, and p1 stays listed while
    // away.
    EXPECT_EQ(next.active, (QStringList{"p1", "p2", "g1"}));
    EXPECT_EQ(next.seenArrivals, set({"h1:g1"}));
    EXPECT_EQ(next.guestIDs, set({"g1"}));
    // p3 is recorded as travelling though it is not on the desktop, so only p1 is to be put back.
    // seenReleaseHints plays no part in visits and stays absent.
    EXPECT_EQ(next.travelingPets, set({"p1", "p3"}));
    EXPECT_EQ(next.returnDesktopPets, set({"p1"}));
    EXPECT_FALSE(next.seenReleaseHints);
}

// A preference with only the outfit set; position and size keep their defaults.
NestPetPreference dressed(const QString &outfit)
{
    NestPetPreference preference;
    preference.outfit = outfit;
    return preference;
}

TEST(NestVisitRules, AnswerOutfitsAndBodies)
{
    NestSnapshot state = snapshot({});
    // Indexes 1 and 2 are p2 and p3 in snapshot order.
    state.pets[1].outfit = QStringLiteral("sunny");
    state.pets[2].outfit = QStringLiteral("berry");
    NestPreferences preferences;
    preferences.pets.insert(QStringLiteral("p1"), dressed(QStringLiteral("strawberry")));
    preferences.pets.insert(QStringLiteral("p3"), dressed(QStringLiteral("ocean")));
    // The request lists p1 twice and x9, which is not an own pet.
    const NestVisitRecord asked = visit(QStringLiteral("v"), friendID, me, QStringLiteral("pending"),
                                        {pet(QStringLiteral("p1")), pet(QStringLiteral("p2")), pet(QStringLiteral("p3")),
                                         pet(QStringLiteral("x9")), pet(QStringLiteral("p1"))});
    // For each requested pet the stored preference outfit wins over the snapshot's, so p3 gets
    // ocean, not berry. The snapshot outfit is used when there is no preference (p2 gets sunny),
    // and an unknown pet gets natural. The duplicate p1 gives one map entry.
    const QMap<QString, QString> outfits = answerOutfits(asked, state, preferences);
    EXPECT_EQ(outfits, (QMap<QString, QString>{{"p1", "strawberry"}, {"p2", "sunny"}, {"p3", "ocean"}, {"x9", "natural"}}));
    // Accepting sends only an outfits object in compact JSON; declining sends an empty object
    // whatever outfits are passed.
    const QJsonObject accept = QJsonDocument::fromJson(answerBody(true, outfits)).object();
    EXPECT_EQ(accept.keys(), QStringList{"outfits"});
    EXPECT_EQ(accept.value(QStringLiteral("outfits")).toObject().value(QStringLiteral("p2")).toString(), QStringLiteral("sunny"));
    EXPECT_FALSE(answerBody(true, outfits).contains(' '));
    EXPECT_EQ(answerBody(false, outfits), QByteArray("{}"));
}

} // namespace
} // namespace pebbo
