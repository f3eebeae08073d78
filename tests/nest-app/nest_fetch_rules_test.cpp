/*
 * Unit-tests the pure functions of NestFetchRules: blockReason on PetFacts, staleness between a
 * Start and a Now, and entry for menu facts. The first and third tests use a cumulative table: row
 * i is applied together with all later rows, so its result must win over every condition listed
 * after it. The screen test pins the size threshold, and the menu test checks each case's title,
 * stop flag and enabled flag.
 */
#include "nest-app/nest_fetch_rules.h"

#include <gtest/gtest.h>

#include <QList>

#include <functional>

namespace pebbo {
namespace {

using namespace NestFetchRules;

// This is the baseline that no rule blocks; its visible frame is the same as deskScreen's.
PetFacts playable()
{
    PetFacts facts;
    facts.isCharacter = true;
    facts.supportsOutfit = true;
    facts.visibleFrame = QRectF(0, 25, 1440, 835);
    return facts;
}

TEST(NestFetchRules, ReasonsComeInTheirOrder)
{
    // Each row makes one more thing wrong than the row below it: its reason must win.
    struct Row {
        std::function<void(PetFacts &)> breakIt;
        QString reason;
    };
    const QList<Row> rows{
        {[](PetFacts &f) { f.suspendedForPlaza = true; }, QStringLiteral("它正在大草坪里，回桌面后再玩捡球。")},
        {[](PetFacts &f) { f.isCharacter = false; }, QStringLiteral("这只宠物还没有捡球动作。")},
        {[](PetFacts &f) { f.guest = true; }, QStringLiteral("来访期间先陪朋友玩，回家后再捡球。")},
        {[](PetFacts &f) { f.supportsOutfit = false; },
         QStringLiteral("这套衣服还没有适配捡球。Pebbo 可穿原装或草莓背心，Dusto 可穿原装或奶油条纹衫。")},
        {[](PetFacts &f) { f.quiet = true; }, QStringLiteral("先关闭免打扰，再玩捡球。")},
        {[](PetFacts &f) { f.loading = true; }, QStringLiteral("素材正在准备，稍后再试。")},
        {[](PetFacts &f) { f.visibleFrame = QRectF(0, 0, 599, 900); }, QStringLiteral("请在更宽一点的屏幕上玩捡球。")},
    };
    // The baseline alone yields no reason.
    EXPECT_EQ(blockReason(playable()), std::nullopt);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        PetFacts facts = playable();
        // For i = 4, quiet is set along with loading and a narrow frame, and the do-not-disturb
        // text must still come out.
        for (qsizetype j = i; j < rows.size(); ++j)
            rows[j].breakIt(facts);
        EXPECT_EQ(blockReason(facts), rows[i].reason);
        PetFacts alone = playable();
        // Applied alone, each reason must also be reachable on its own.
        rows[i].breakIt(alone);
        EXPECT_EQ(blockReason(alone), rows[i].reason);
    }
}

TEST(NestFetchRules, TheScreenMustBeSixHundredByFourHundred)
{
    struct Case {
        QRectF frame;
        bool blocked;
    };
    // Only size matters: 600 by 400 passes even with an offset origin, while 399 tall or 599.5
    // wide blocks.
    for (const Case &c : {Case{{0, 0, 1024, 399}, true}, Case{{0, 0, 600, 400}, false}, Case{{0, 0, 599.5, 800}, true},
                          Case{{100, 25, 1024, 400}, false}}) {
        PetFacts facts = playable();
        facts.visibleFrame = c.frame;
        EXPECT_EQ(blockReason(facts).has_value(), c.blocked) << c.frame.width() << " x " << c.frame.height();
    }
    PetFacts low = playable();
    low.visibleFrame = QRectF(0, 0, 1024, 399);
    // A frame that is too short gets the same "wider screen" text as one that is too narrow.
    EXPECT_EQ(blockReason(low), QStringLiteral("请在更宽一点的屏幕上玩捡球。"));
}

TEST(NestFetchRules, StalenessIsCheckedInItsOrder)
{
    int pet = 0;
    // These ints serve only as distinct addresses, because pets are compared by pointer.
    int other = 0;
    const QUuid request = QUuid::createUuid();
    // Start holds the request, account "a", the pet's address, outfit and revision 3; Now holds
    // cancelled first, then the same fields, a block reason and whether a ball exists.
    const Start start{request, QStringLiteral("a"), &pet, QStringLiteral("natural"), 3};
    const Now fresh{false, request, QStringLiteral("a"), &pet, QStringLiteral("natural"), 3, std::nullopt, true};
    EXPECT_EQ(staleness(start, fresh), std::nullopt);
    struct Row {
        std::function<void(Now &)> change;
        Stale stale;
    };
    const QList<Row> rows{
        {[](Now &n) { n.cancelled = true; }, Stale::cancelled},
        {[](Now &n) { n.request = std::nullopt; }, Stale::superseded},
        {[](Now &n) { n.accountID = std::nullopt; }, Stale::otherAccount},
        {[&](Now &n) { n.pet = &other; }, Stale::otherPet},
        {[](Now &n) { n.outfit = QStringLiteral("stripe"); }, Stale::otherPack},
        {[](Now &n) { n.blockReason = QStringLiteral("先关闭免打扰，再玩捡球。"); }, Stale::blocked},
        {[](Now &n) { n.hasBall = false; }, Stale::noBall},
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        Now now = fresh;
        for (qsizetype j = i; j < rows.size(); ++j)
            rows[j].change(now);
        // For i = 0, cancelled outranks every other change made to the same Now.
        EXPECT_EQ(staleness(start, now), rows[i].stale);
    }
    Now revised = fresh;
    revised.revision = 4;
    // A changed revision counts as another pack, the same as a changed outfit.
    EXPECT_EQ(staleness(start, revised), Stale::otherPack);
    Now gone = fresh;
    gone.pet = nullptr;
    // A pet that has gone to null reads as another pet.
    EXPECT_EQ(staleness(start, gone), Stale::otherPet);
    // Signed out on both sides is the same account.
    const Start signedOut{request, std::nullopt, &pet, QStringLiteral("natural"), 3};
    Now signedOutNow = fresh;
    signedOutNow.accountID = std::nullopt;
    EXPECT_EQ(staleness(signedOut, signedOutNow), std::nullopt);
}

TEST(NestFetchRules, MenuEntries)
{
    struct Case {
        const char *name;
        EntryFacts facts;
        std::optional<QString> title;
        bool stops;
        bool enabled;
    };
    EntryFacts base;
    base.isCharacter = true;
    base.supportsOutfit = true;
    base.name = QStringLiteral("豆豆");
    // Each case copies base and makes its own change to the copy.
    const auto with = [&](std::function<void(EntryFacts &)> change) {
        EntryFacts facts = base;
        change(facts);
        return facts;
    };
    // The cases cover these rules: the tray title includes the name with & doubled. An outfit that
    // cannot fetch swaps in a hint title and disables the entry. Playing or pending turns the
    // entry into an enabled stop even while busy. Guests and pets that are not characters get no
    // entry at all.
    const QList<Case> cases{
        {"pet menu", base, QStringLiteral("玩捡球"), false, true},
        {"status menu", with([](EntryFacts &f) { f.tray = true; }), QStringLiteral("和 豆豆 玩捡球"), false, true},
        {"ampersand", with([](EntryFacts &f) { f.tray = true; f.name = QStringLiteral("A&B"); }),
         QStringLiteral("和 A&&B 玩捡球"), false, true},
        {"outfit", with([](EntryFacts &f) { f.supportsOutfit = false; f.blocked = true; }),
         QStringLiteral("捡球（请先换成可捡球的衣服）"), false, false},
        {"outfit in tray", with([](EntryFacts &f) { f.tray = true; f.supportsOutfit = false; f.blocked = true; }),
         QStringLiteral("捡球（请先换成可捡球的衣服）"), false, false},
        {"blocked", with([](EntryFacts &f) { f.blocked = true; }), QStringLiteral("玩捡球"), false, false},
        {"another plays", with([](EntryFacts &f) { f.busy = true; }), QStringLiteral("玩捡球"), false, false},
        {"playing", with([](EntryFacts &f) { f.playing = true; f.busy = true; }), QStringLiteral("收起小球"), true, true},
        {"pending", with([](EntryFacts &f) { f.pending = true; f.busy = true; }), QStringLiteral("取消准备小球"), true, true},
        {"guest", with([](EntryFacts &f) { f.guest = true; }), std::nullopt, false, false},
        {"not a character", with([](EntryFacts &f) { f.isCharacter = false; }), std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Entry> got = entry(c.facts);
        // ASSERT ends the case here, so got is never dereferenced when it holds no value.
        ASSERT_EQ(got.has_value(), c.title.has_value());
        if (!got)
            continue;
        EXPECT_EQ(got->title, *c.title);
        EXPECT_EQ(got->stops, c.stops);
        EXPECT_EQ(got->enabled, c.enabled);
    }
}

} // namespace
} // namespace pebbo
