/*
 * Tests how PetStore handles two pets, pebbo and dusto: which pets are shown, which one is
 * selected and speaks, and how switching the display resets or keeps their poses and stops pair
 * play. Further cases pin per-pet size limits, the positions the saved document can hold, combined
 * settings, per-pet wardrobes, and the rule that pets not shown are not stepped.
 */
#include "pet_store_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pebbo;
using pebbo::testing::StoreFixture;

TEST(FamilyStore, ChooseDogOnlyAmongShownPets)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    // Dusto is not shown by default, so choosing it is ignored and pebbo stays selected.
    store.chooseDog(PetID::dusto);
    EXPECT_EQ(store.selectedDog(), PetID::pebbo);
    store.chooseDisplay(PetDisplay::both);
    store.chooseDog(PetID::dusto);
    EXPECT_EQ(store.selectedDog(), PetID::dusto);
}

TEST(FamilyStore, DocumentWithoutHouseholdUsesTheDefault)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    // An empty LocalState yields the default family, in which only pebbo is shown.
    store.setState(LocalState());
    EXPECT_EQ(store.family(), PetFamily());
    EXPECT_TRUE(store.visible(PetID::pebbo));
    EXPECT_FALSE(store.visible(PetID::dusto));
}

TEST(FamilyStore, SwitchingFromBothToSecondPetKeepsItsActionAndSitsTheFirst)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    store.chooseDisplay(PetDisplay::both);
    store.perform(PetAction::toy, PetID::dusto, false);
    const qint64 serial = store.dusto().movementSerial();
    int stops = 0;
    store.onStopPairPlay = [&] { ++stops; };

    // Dusto was already shown, so its toy action and serial survive, while pebbo leaves the screen
    // and is sat down.
    store.chooseDisplay(PetDisplay::dusto);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(store.dusto().action(), PetAction::toy);
    EXPECT_EQ(store.dusto().movementSerial(), serial);
    EXPECT_EQ(store.pebbo().action(), PetAction::sit);
    EXPECT_EQ(store.selectedDog(), PetID::dusto);
}

TEST(FamilyStore, SwitchingFromFirstToSecondPetResetsBoth)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    int stops = 0;
    store.onStopPairPlay = [&] { ++stops; };
    // From pebbo alone, both pets are reset: each serial goes from 0 to 1, both sit, and dusto
    // becomes the speaker.
    store.chooseDisplay(PetDisplay::dusto);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(store.pebbo().movementSerial(), 1);
    EXPECT_EQ(store.dusto().movementSerial(), 1);
    EXPECT_EQ(store.pebbo().action(), PetAction::sit);
    EXPECT_EQ(store.dusto().action(), PetAction::sit);
    EXPECT_EQ(store.selectedDog(), PetID::dusto);
    EXPECT_EQ(store.family().speaker(), PetID::dusto);
}

TEST(FamilyStore, InQuietModeNewPosesComeFromQuietRest)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    store.toggleDND();
    store.chooseDisplay(PetDisplay::both);
    // In quiet mode the pose given to a newly shown pet is sleep rather than sit.
    EXPECT_EQ(store.dusto().action(), PetAction::sleep);
}

TEST(FamilyStore, ChoosingTheSameDisplayShowsThePetsButDoesNotStopPlay)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    store.setHidden(true);
    EXPECT_FALSE(store.visible(PetID::pebbo));
    EXPECT_FALSE(store.speaks(PetID::pebbo));
    int stops = 0;
    store.onStopPairPlay = [&] { ++stops; };
    // Choosing the current display again unhides the pets without stopping pair play.
    store.chooseDisplay(PetDisplay::pebbo);
    EXPECT_EQ(stops, 0);
    EXPECT_FALSE(store.hidden());
    EXPECT_TRUE(store.speaks(PetID::pebbo));
    EXPECT_EQ(store.pebbo().movementSerial(), 0) << "the shown pet keeps its pose";
    EXPECT_EQ(store.dusto().movementSerial(), 1) << "the pet not shown is reset";
}

TEST(FamilyStore, SizeIsClampedPerPetAndNonFiniteIgnored)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    // Limits differ per pet: dusto's 300 is cut to 260 and pebbo's 90 is raised to 110. One pet's
    // size leaves the other's at 180.
    store.setSize(300, PetID::dusto);
    EXPECT_EQ(store.family().dusto.size, 260);
    EXPECT_EQ(store.settings().size, 180);
    store.setSize(90, PetID::pebbo);
    EXPECT_EQ(store.settings().size, 110);
    int writes = 0;
    QObject::connect(&store, &PetStore::stateChanged, &store, [&] { ++writes; });
    // Non-finite sizes are dropped before any state change, so no stateChanged fires.
    store.setSize(std::nan(""), PetID::pebbo);
    store.setSize(std::numeric_limits<double>::infinity(), PetID::dusto);
    EXPECT_EQ(writes, 0);
}

TEST(FamilyStore, PerPetSettingsCombineSharedAndOwnValues)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    store.setSize(150, PetID::dusto);
    // Outfit index 2 in dusto's wardrobe is stripe, as checked below.
    store.select(DustoSettings::outfits().at(2), PetID::dusto);
    store.setPosition(QPointF(320.5, -40), PetID::dusto);
    store.toggleDND();

    const PetSettings second = store.settings(PetID::dusto);
    EXPECT_EQ(second.size, 150);
    EXPECT_EQ(second.outfitID, QStringLiteral("stripe"));
    EXPECT_EQ(second.positionX, 320.5);
    EXPECT_EQ(second.positionY, -40);
    EXPECT_TRUE(second.dnd);
    // Pebbo's settings are the store's plain settings. Pebbo's position stays unset, since only
    // dusto's was moved.
    EXPECT_EQ(store.settings(PetID::pebbo), store.settings());
    EXPECT_FALSE(store.settings().positionX);
}

TEST(FamilyStore, PositionIsStoredUnclampedAndSavedOnce)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    int writes = 0;
    QObject::connect(&store, &PetStore::stateChanged, &store, [&] { ++writes; });
    store.setPosition(QPointF(99999.5, -7000), PetID::pebbo);
    // Setting one position emits stateChanged twice, but the clock holds a single pending save.
    EXPECT_EQ(writes, 2);
    // Values far off any screen are kept as given.
    EXPECT_EQ(store.settings().positionX, 99999.5);
    EXPECT_EQ(store.settings().positionY, -7000);
    EXPECT_EQ(fixture.clock->pendingCount(), 1) << "the two writes share one delayed save";
}

TEST(FamilyStore, PositionTheDocumentCannotHoldIsRefused)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    // 100000 is refused, while the 99999.5 above was kept, and NaN and infinite coordinates are
    // refused too. Nothing is stored for either pet, and the document saved afterwards is valid.
    for (const QPointF &origin : {QPointF(100000, 0), QPointF(0, std::nan("")),
                                  QPointF(-std::numeric_limits<double>::infinity(), 5)}) {
        store.setPosition(origin, PetID::pebbo);
        store.setPosition(origin, PetID::dusto);
    }
    EXPECT_FALSE(store.settings().positionX);
    EXPECT_FALSE(store.family().dusto.positionY);
    store.save();
    EXPECT_TRUE(fixture.saved().valid());
}

TEST(FamilyStore, WardrobesDifferPerPet)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    EXPECT_EQ(store.outfits(PetID::pebbo), Outfit::defaults());
    EXPECT_EQ(store.outfits(PetID::dusto), DustoSettings::outfits());
    store.setFamily([] {
        PetFamily household;
        household.dusto.outfitID = QStringLiteral("forest");
        return household;
    }());
    EXPECT_EQ(store.outfit(PetID::dusto).id, QStringLiteral("natural")) << "an unknown outfit falls back";
}

TEST(FamilyStore, HiddenPetsAreNotSteppedAndDoNotSpeak)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    store.chooseDisplay(PetDisplay::both);
    // With both pets shown, only pebbo speaks.
    EXPECT_TRUE(store.speaks(PetID::pebbo));
    EXPECT_FALSE(store.speaks(PetID::dusto));
    const qint64 ticks = store.dusto().animation().tick();
    fixture.run(1);
    // One run of the fixture advances a shown dusto by four animation ticks.
    EXPECT_EQ(store.dusto().animation().tick(), ticks + 4);
    store.chooseDisplay(PetDisplay::pebbo);
    const qint64 after = store.dusto().animation().tick();
    fixture.run(1);
    EXPECT_EQ(store.dusto().animation().tick(), after) << "a pet not shown is not stepped";
}
