/*
 * Tests NestReleaseNotices, which takes release-notice messages, keeps a notice pending and puts
 * its hint bubble on one free pet. The fixture builds two pets, and its hooks read the test's own
 * fields on each call. Tests can therefore switch the account, the invitation card and the seen
 * set at will, while openUpdates counts clicks. receive handles a message and showPending retries
 * the pending notice. The tests expect a notice to be marked seen only once a bubble is actually
 * shown.
 */
#include "nest_desktop_fixture.h"

#include "nest-desktop/nest_release_notices.h"
#include "platform/floating_panel.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace pebbo::testing {
namespace {

const QString account = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString petA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString petB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
const QString clientLine = QStringLiteral("我有新本领啦，点这里看看。");

// With a null notice the key is left out, which the tests expect to withdraw any notice.
QJsonObject message(const char *notice, const QString &accountID = account)
{
    QJsonObject object{{QStringLiteral("action"), QStringLiteral("release-notice")}, {QStringLiteral("accountId"), accountID}};
    if (notice)
        object.insert(QStringLiteral("notice"), QJsonDocument::fromJson(QByteArray(notice)).object());
    return object;
}

// A client notice newer than the 0.7.0 build 70 given to the constructor, and a content notice.
const char *const newClient = R"({"id":"client:0.7.1:71","kind":"client","version":"0.7.1","build":"71"})";
const char *const newContent = R"({"id":"spring","kind":"content"})";

class NestReleaseNoticesTest : public ::testing::Test {
protected:
    // b is made first and listed first by the pets hook, yet a gets the hint. The choice follows
    // the smaller pet ID, not the order. One frame each lays out the pets' canvases.
    NestReleaseNoticesTest()
    {
        TestPackOptions options;
        options.petID = petB;
        b = nest.makePet(makeTestPack(options), QPointF(900, 5));
        options.petID = petA;
        a = nest.makePet(makeTestPack(options), QPointF(300, 5));
        nest.frames(*a, 1.0 / 60);
        nest.frames(*b, 1.0 / 60);
    }

    NestReleaseNotices::Hooks hooks()
    {
        NestReleaseNotices::Hooks h;
        // Each hook captures this and reads the field at call time, not at construction.
        h.accountID = [this] { return accountID; };
        h.store = [this] { return nest.store.get(); };
        h.pets = [this] {
            QList<NestDesktopPet *> pets;
            // A pet may be null: pets are made only in the constructor body, and tests replace
            // them.
            for (NestDesktopPet *pet : {b.get(), a.get()}) {
                if (pet)
                    pets.append(pet);
            }
            return pets;
        };
        h.cardOpen = [this] { return cardOpen; };
        h.seen = [this](const QString &id) { return seen.contains(id); };
        h.markSeen = [this](const QString &id) { seen.insert(id); };
        h.openUpdates = [this] { ++opened; };
        return h;
    }

    NestDesktopFixture nest;
    std::unique_ptr<NestDesktopPet> a;
    std::unique_ptr<NestDesktopPet> b;
    std::optional<QString> accountID = account;
    bool cardOpen = false;
    QSet<QString> seen;
    int opened = 0;
    // Members are initialized in declaration order, so this comes after every field its hooks
    // read.
    NestReleaseNotices notices{QStringLiteral("0.7.0"), QStringLiteral("70"), hooks()};
};

TEST_F(NestReleaseNoticesTest, TheSmallerFreeIdShowsTheNoticeOnce)
{
    notices.receive(message(newClient));
    ASSERT_TRUE(notices.pending());
    EXPECT_EQ(a->releaseHintLine(), clientLine);
    EXPECT_FALSE(b->releaseHintLine());
    // The bubble lasts 8 s of uptime from when it is shown.
    EXPECT_NEAR(a->releaseHintUntil() - nest.uptime(), 8, 1e-9);
    EXPECT_FALSE(a->canvas()->speechRect().isEmpty());
    EXPECT_EQ(a->canvas()->speechText(), clientLine);
    EXPECT_EQ(seen, QSet<QString>{"client:0.7.1:71"});
    // Seen: never again, though it stays pending.
    a->clearReleaseHint();
    // A seen notice stays pending, but showPending does not show it again.
    notices.showPending();
    EXPECT_FALSE(a->releaseHintLine());
    EXPECT_TRUE(notices.pending());
    // The bubble goes after 8 seconds.
    notices.receive(message(newContent));
    EXPECT_EQ(a->releaseHintLine(), QStringLiteral("小窝有新内容啦，点这里看看。"));
    nest.runClock(8.1);
    EXPECT_FALSE(a->releaseHintLine());
}

TEST_F(NestReleaseNoticesTest, AClickOpensTheUpdatesOnce)
{
    notices.receive(message(newContent));
    // Clicking the bubble opens the updates and clears it. A later click on the pet's body opens
    // nothing.
    a->canvas()->releaseAt(a->canvas()->speechRect().center());
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(a->releaseHintLine());
    a->canvas()->releaseAt(a->canvas()->dogRect().center());
    EXPECT_EQ(opened, 1);
}

TEST_F(NestReleaseNoticesTest, BusyPetsArePassedOver)
{
    struct Case {
        const char *name;
        std::function<void(NestDesktopPet &)> busy;
    };
    const QList<Case> cases{
        {"speaking", [](NestDesktopPet &pet) { pet.saySomething(); }},
        {"a letter waiting", [](NestDesktopPet &pet) { pet.setLetterPending(true); }},
        {"the envelope", [](NestDesktopPet &pet) { pet.receiveLetter(); }},
        {"preparing a fetch round", [](NestDesktopPet &pet) { pet.setPreparingFetch(true); }},
        {"being dragged", [](NestDesktopPet &pet) { pet.canvas()->setDragging(true); }},
        {"hidden", [](NestDesktopPet &pet) { pet.panel()->hide(); }},
    };
    int round = 0;
    // Each round makes a fresh a and clears b's hint, so only this round's notice is checked. The
    // ids n1, n2 and so on are distinct, so none is skipped as already seen.
    for (const Case &c : cases) {
        NestDesktopFixture &fixture = nest;
        TestPackOptions options;
        options.petID = petA;
        a = fixture.makePet(makeTestPack(options), QPointF(300, 5));
        fixture.frames(*a, 1.0 / 60);
        b->clearReleaseHint();
        c.busy(*a);
        notices.receive(message(QStringLiteral(R"({"id":"n%1","kind":"content"})").arg(++round).toUtf8().constData()));
        EXPECT_FALSE(a->releaseHintLine()) << c.name;
        EXPECT_TRUE(b->releaseHintLine()) << c.name;
        a->close();
    }
}

TEST_F(NestReleaseNoticesTest, WhatMakesTheNoticeWaitUnmarked)
{
    struct Case {
        const char *name;
        std::function<void()> block;
        std::function<void()> unblock;
    };
    const QList<Case> cases{
        {"quiet mode", [this] { nest.updateSettings([](PetSettings &s) { s.dnd = true; }); },
         [this] { nest.updateSettings([](PetSettings &s) { s.dnd = false; }); }},
        {"an invitation card", [this] { cardOpen = true; }, [this] { cardOpen = false; }},
        {"a hint", [this] { nest.store->showHint(QStringLiteral("喝口水吧。")); }, [this] { nest.store->showHint(std::nullopt); }},
        {"sleep", [this] { nest.store->sleeping(); }, [this] { nest.store->waking(); }},
        {"no free pet", [this] { a->saySomething(); b->saySomething(); }, [this] { a->clearSpokenLine(); b->clearSpokenLine(); }},
    };
    int round = 0;
    // Each case blocks showing, receives a new notice and expects it pending and unseen. Then it
    // unblocks and expects showPending to show and mark it.
    for (const Case &c : cases) {
        const QString id = QStringLiteral("wait-%1").arg(++round);
        c.block();
        notices.receive(message(QStringLiteral(R"({"id":"%1","kind":"content"})").arg(id).toUtf8().constData()));
        EXPECT_TRUE(notices.pending()) << c.name;
        EXPECT_FALSE(a->releaseHintLine()) << c.name;
        EXPECT_FALSE(seen.contains(id)) << c.name;
        c.unblock();
        // The next applied state tries again.
        notices.showPending();
        EXPECT_TRUE(a->releaseHintLine()) << c.name;
        EXPECT_TRUE(seen.contains(id)) << c.name;
        a->clearReleaseHint();
    }
}

TEST_F(NestReleaseNoticesTest, AnotherAccountIsIgnoredAndAnInvalidNoticeWithdrawsEveryBubble)
{
    notices.receive(message(newClient));
    ASSERT_TRUE(a->releaseHintLine());
    b->showReleaseHint(clientLine, nest.uptime() + 8, [] {});
    // A message for another account is ignored, and so is an empty object. Neither touches the
    // pending notice.
    notices.receive(message(R"({"id":"x","kind":"content"})", QStringLiteral("ffffffffffffffffffffffffffffffff")));
    notices.receive(QJsonObject());
    EXPECT_EQ(notices.pending()->id, QStringLiteral("client:0.7.1:71"));
    EXPECT_TRUE(a->releaseHintLine());
    // With no account at all, even a notice with a malformed id leaves the pending one in place.
    accountID.reset();
    notices.receive(message(R"({"id":"bad id","kind":"content"})"));
    EXPECT_TRUE(notices.pending());
    accountID = account;

    struct Case {
        const char *name;
        const char *notice;
    };
    // Each case clears the pending notice and withdraws both pets' bubbles, including the one set
    // by hand on b and its action. The last two cases do this for a notice matching the running
    // version and build, and for a message with no notice at all.
    for (const Case &c : {Case{"five version parts", R"({"id":"client:1.2.3.4.5:","kind":"client","version":"1.2.3.4.5"})"},
                          Case{"a seven-digit part", R"({"id":"client:1234567.1:","kind":"client","version":"1234567.1"})"},
                          Case{"a ten-digit build", R"({"id":"client:1.2:1234567890","kind":"client","version":"1.2","build":"1234567890"})"},
                          Case{"not for this version", R"({"id":"client:0.7.0:70","kind":"client","version":"0.7.0","build":"70"})"},
                          Case{"no notice", nullptr}}) {
        notices.receive(message(newContent));
        b->showReleaseHint(clientLine, nest.uptime() + 8, [] {});
        notices.receive(message(c.notice));
        EXPECT_FALSE(notices.pending()) << c.name;
        EXPECT_FALSE(a->releaseHintLine()) << c.name;
        EXPECT_FALSE(b->releaseHintLine()) << c.name;
        EXPECT_FALSE(b->hasReleaseHintAction()) << c.name;
    }
}

TEST_F(NestReleaseNoticesTest, NoBubbleDrawnLeavesTheNoticeUnmarked)
{
    // A pet whose frame does not run (here: away on the plaza while its panel still shows) draws no
    // bubble, so nothing is laid out.
    a->setSuspendedForPlaza(true);
    // With both pets suspended, no pet can draw the bubble.
    b->setSuspendedForPlaza(true);
    notices.receive(message(newContent));
    EXPECT_FALSE(a->releaseHintLine());
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_TRUE(notices.pending());
    a->setSuspendedForPlaza(false);
    // Once a runs again, showPending shows the bubble there and marks the content notice's id.
    notices.showPending();
    EXPECT_TRUE(a->releaseHintLine());
    EXPECT_EQ(seen, QSet<QString>{"spring"});
}

} // namespace
} // namespace pebbo::testing
