// Pair play of nest pets on a stepped clock.
#include "nest_desktop_fixture.h"

#include "nest-app/nest_session.h"

#include "nest-app/nest_pair_play.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-desktop/nest_pet_clock.h"
#include "platform/frame_clock.h"
#include "store/pet_store.h"

#include <QTimeZone>

namespace pebbo::testing {
namespace {

// Builds a 32-character id from one repeated character. For example, petID('a') is thirty-two
// 'a's. coordinated() later reports only the first character of such ids.
QString petID(char digit)
{
    return QString(32, QLatin1Char(digit));
}

// Pets made from the service's dog pack on one screen, a store and a pair play on the same manual clock.
class NestPairPlayTest : public ::testing::Test {
protected:
    // The store runs on the fixture's manual clock with its timer, sleep watching and local
    // preview switched off, so only clock->advance() moves its time. Wandering is turned off in
    // its settings.
    NestPairPlayTest()
    {
        PetStoreOptions options;
        options.clock = clock;
        options.calendar = Calendar(QTimeZone::utc());
        options.startTimer = false;
        options.observeSleep = false;
        options.localPreview = false;
        store = std::make_unique<PetStore>(folder.filePath(QStringLiteral("data")), true, PetStore::TelemetryTransport(),
                                           options);
        store->updateSettings([](PetSettings &settings) {
            settings.wander = false;
            settings.idleBehavior = true;
        });
        // Manual stepping on the shared frame clock is switched on here and undone by reset() in
        // the destructor, because that clock outlives this fixture.
        NestPetClock::shared().frameClock().setManualStepping(true);
        NestPairPlay::Hooks hooks;
        // The hooks read the fixture's members through this. Pets added or guests assigned after
        // construction are therefore what pair play sees on its next start() or check().
        hooks.store = [this] { return store.get(); };
        hooks.pets = [this] {
            QList<NestDesktopPet *> list;
            for (const auto &pet : pets)
                list << pet.get();
            return list;
        };
        hooks.guests = [this] { return guests; };
        // A cancel request is only counted. The quiet-mode and sleep cases each expect exactly
        // one.
        hooks.cancelFetch = [this](const std::optional<QString> &) { ++fetchCancels; };
        // Every draw records its range and returns the low end, so pair play is deterministic. The
        // {100, 200} draw always yields 100, which is why nextPair() lands at now + 100.
        hooks.random = [this](double low, double high) {
            draws << std::pair{low, high};
            return low;
        };
        // Built after the store and hooks it calls into. As the last-declared member it is
        // destroyed first.
        pairPlay = std::make_unique<NestPairPlay>(hooks, clock, clock->now());
    }
    ~NestPairPlayTest() override
    {
        // Pets are closed and released before the store, which they were handed as a raw pointer,
        // is destroyed.
        for (const auto &pet : pets)
            pet->close();
        pets.clear();
        NestPetClock::shared().frameClock().reset();
    }

    // Every pet is decoded from the "bean" pack with a fixed seed on the shared test screen.
    // Whether it counts as a guest depends only on the guests set, not on this call.
    NestDesktopPet *add(char digit, double x, double y = 40)
    {
        NestDesktopPet::Options options;
        options.randomSeed = 3;
        options.screens = deskScreen;
        pets.push_back(std::make_unique<NestDesktopPet>(service.decode(QStringLiteral("bean"), petID(digit)), store.get(),
                                                        QPointF(x, y), 200, options));
        return pets.back().get();
    }
    // Linear search by full id, returning nullptr when no pet has that id.
    NestDesktopPet *find(char digit) const
    {
        for (const auto &pet : pets) {
            if (pet->id() == petID(digit))
                return pet.get();
        }
        return nullptr;
    }
    // Ids of coordinated pets in insertion order, cut to their first character, such as {"a",
    // "c"}.
    QStringList coordinated() const
    {
        QStringList ids;
        for (const auto &pet : pets) {
            if (pet->coordinated())
                ids << pet->id().left(1);
        }
        return ids;
    }

    NestDesktopService service;
    QTemporaryDir folder;
    // One clock is shared by the store and pair play, so a single advance() drives both.
    std::shared_ptr<ManualStoreClock> clock = std::make_shared<ManualStoreClock>(Date(800000000), 5000);
    std::unique_ptr<PetStore> store;
    std::vector<std::unique_ptr<NestDesktopPet>> pets;
    QSet<QString> guests;
    int fetchCancels = 0;
    QList<std::pair<double, double>> draws;
    std::unique_ptr<NestPairPlay> pairPlay;
};

TEST_F(NestPairPlayTest, AGuestGoesFirstAndMeetsTheFirstOwnPet)
{
    NestDesktopPet *a = add('a', 200);
    add('b', 500);
    NestDesktopPet *c = add('c', 900, 60);
    guests = {petID('c')};
    pairPlay->start(false);
    EXPECT_EQ(coordinated(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(a->action(), QStringLiteral("walk"));
    EXPECT_EQ(c->action(), QStringLiteral("walk"));
    // They meet halfway, the first pet on the left, at the lower of the two.
    ASSERT_TRUE(c->destination() && a->destination());
    // The meeting x is the midpoint of the two starting points, (200 + 900) / 2 = 550. The guest c
    // stands 135 to its left and the own pet a stands 135 to its right, while b is left out.
    EXPECT_EQ(*c->destination(), QPointF(550 - 135, 48));
    EXPECT_EQ(*a->destination(), QPointF(550 + 135, 48));
    EXPECT_EQ(pairPlay->nextPair(), clock->now() + 100);
    EXPECT_EQ(draws, (QList<std::pair<double, double>>{{100, 200}}));
}

// Pet a is being dragged and is not free, so the two guests pair with each other. Guest c, which
// started left of d, is sent to the left side.
TEST_F(NestPairPlayTest, TwoGuestsPlayTogetherWhenNoOwnPetIsFree)
{
    add('a', 200)->canvas()->setDragging(true);
    add('c', 300);
    add('d', 600);
    guests = {petID('c'), petID('d')};
    pairPlay->start(false);
    EXPECT_EQ(coordinated(), (QStringList{QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_LT(find('c')->destination()->x(), find('d')->destination()->x());
}

// start(true) is an automatic play, which passes over a pet the user just made sit. That leaves
// only b and no pair. The manual start(false) takes both.
TEST_F(NestPairPlayTest, AnAutomaticPlaySkipsAPetTheUserJustToldToSit)
{
    add('a', 200)->perform(QStringLiteral("sit"), true);
    add('b', 600);
    pairPlay->start(true);
    EXPECT_TRUE(coordinated().isEmpty());
    pairPlay->start(false);
    EXPECT_EQ(coordinated(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(NestPairPlayTest, AUserActionBeforeTheGreetingLeavesOnlyTheOtherToLieDown)
{
    NestDesktopPet *a = add('a', 200);
    NestDesktopPet *b = add('b', 600);
    pairPlay->start(false);
    // Timeline: at 3 the user makes b sit. At 8.5 a has had no greeting and still walks. By 16.5 a
    // lies down and leaves coordination, while b keeps the user's sit.
    clock->advance(3);
    b->perform(QStringLiteral("sit"), true);
    clock->advance(5.5);
    // No greeting: the first pet is still on its way.
    EXPECT_EQ(a->action(), QStringLiteral("walk"));
    clock->advance(8);
    EXPECT_EQ(a->action(), QStringLiteral("lie"));
    EXPECT_FALSE(a->coordinated());
    EXPECT_EQ(b->action(), QStringLiteral("sit"));
}

TEST_F(NestPairPlayTest, TheGreetingUsesWhatThePacksAnimate)
{
    NestDesktopPet *a = add('a', 200);
    NestDesktopPet *b = add('b', 600);
    pairPlay->start(false);
    // Eight units after the start both pets show their packs' greeting actions. Eight more and
    // both lie down and coordination ends.
    clock->advance(8);
    EXPECT_EQ(a->action(), QStringLiteral("toy"));
    EXPECT_EQ(b->action(), QStringLiteral("paw"));
    clock->advance(8);
    EXPECT_EQ(a->action(), QStringLiteral("lie"));
    EXPECT_EQ(b->action(), QStringLiteral("lie"));
    EXPECT_TRUE(coordinated().isEmpty());
}

TEST_F(NestPairPlayTest, QuietModeFromTheSettingsStopsTheGreetingButNotTheRest)
{
    NestDesktopPet *a = add('a', 200);
    NestDesktopPet *b = add('b', 600);
    pairPlay->start(false);
    // Quiet mode is switched on after the play began. The greeting at 8 is skipped, but the
    // lie-down at 16 still happens.
    store->toggleDND();
    clock->advance(8);
    EXPECT_NE(a->action(), QStringLiteral("toy"));
    clock->advance(8);
    EXPECT_EQ(a->action(), QStringLiteral("lie"));
    EXPECT_EQ(b->action(), QStringLiteral("lie"));
    // And no new pair play starts in quiet mode; the fetch games end.
    pairPlay->setNextPair(clock->now());
    pairPlay->check();
    EXPECT_TRUE(coordinated().isEmpty());
    EXPECT_EQ(fetchCancels, 1);
}

TEST_F(NestPairPlayTest, TheOneSecondCheckStartsAPlayWhenItIsDue)
{
    add('a', 200);
    add('b', 600);
    // Advancing 69 leaves the play not yet due. One more unit makes it due, but a reminder already
    // due and then sleep each hold it back. Only after waking does check() pair both pets and plan
    // the next play 100 later, from the low random draw.
    clock->advance(69);
    pairPlay->check();
    EXPECT_TRUE(coordinated().isEmpty());
    clock->advance(1);
    store->addReminder(QStringLiteral("喝水"), clock->now() - 1, RepeatRule::once);
    store->recalculateDue(clock->now());
    pairPlay->check();
    EXPECT_TRUE(coordinated().isEmpty());
    store->updateState([](LocalState &state) { state.reminders.clear(); });
    store->recalculateDue(clock->now());
    store->sleeping();
    pairPlay->check();
    EXPECT_TRUE(coordinated().isEmpty());
    // The sleeping check cancelled the fetch games once.
    EXPECT_EQ(fetchCancels, 1);
    store->waking();
    pairPlay->check();
    EXPECT_EQ(coordinated().size(), 2);
    EXPECT_EQ(pairPlay->nextPair(), clock->now() + 100);
}

TEST_F(NestPairPlayTest, OnePetOnlyPushesTheNextPlayBack)
{
    // With a single pet no pair forms, yet the next play is still rescheduled at now + 100.
    add('a', 200);
    pairPlay->start(false);
    EXPECT_TRUE(coordinated().isEmpty());
    EXPECT_EQ(pairPlay->nextPair(), clock->now() + 100);
}

} // namespace
} // namespace pebbo::testing
