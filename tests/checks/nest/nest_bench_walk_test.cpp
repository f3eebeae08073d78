/*
 * Tests that keepNestPetsWalking, run on the delegate, sends each adopted pet that is not being
 * dragged walking to the far edge of its ground, and leaves a dragged pet sitting with no goal.
 * Pets are built from test packs on a NestDesktopFixture, handed to the delegate, and measured
 * with NestPetRules::originBounds. A second pass shows that a walk under way keeps its goal and
 * that a pet which has arrived turns back toward the other edge.
 */
#include "checks/nest/nest_bench_walk.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-desktop/nest_pet_rules.h"

#include "nest_app_fixture.h"
#include "nest_desktop_fixture.h"

#include <gtest/gtest.h>

namespace pebbo::testing {
namespace {

// The bench's walk driver on the application's own pets.
class NestBenchWalkTest : public NestAppFixture {
protected:
    // Builds a pet whose ID is the given character repeated 32 times, so each digit gives a
    // distinct ID. The same raw pointer, released from the fixture's unique pointer, is both
    // handed to the delegate and returned for the test to inspect.
    NestDesktopPet *adopt(char digit, QPointF position)
    {
        TestPackOptions options;
        options.petID = QString(32, QLatin1Char(digit));
        NestDesktopPet *pet = desktop.makePet(makeTestPack(options), position).release();
        delegate->adoptPet(options.petID, pet);
        return pet;
    }

    // The span the pet's origin may take along the bottom margin; its left and right edges are the
    // two walk goals the test expects.
    static QRectF ground(const NestDesktopPet &pet)
    {
        return NestPetRules::originBounds(pet.visibleFrame(), pet.panelFrame().size(), NestPetRules::targetBottomMargin);
    }

    // Members of the derived fixture are destroyed before those of NestAppFixture, so the test
    // resets the delegate itself before this fixture goes.
    NestDesktopFixture desktop;
};

TEST_F(NestBenchWalkTest, EveryFreePetWalksToTheFarSideAndTurnsThere)
{
    launch();
    struct Case {
        const char *name;
        char digit;
        QPointF position;
        bool dragged;
        // The side of its ground it walks to first: -1 left, 1 right, 0 none.
        int side;
    };
    // At x 100 and 1100 the pets sit on opposite halves, so the far side is right for the first
    // and left for the second; the pet at 600 is dragged and should not be sent anywhere.
    const QList<Case> cases{
        {"a pet on the left half", 'a', QPointF(100, 5), false, 1},
        {"a pet on the right half", 'b', QPointF(1100, 5), false, -1},
        {"a pet the user drags", 'c', QPointF(600, 5), true, 0},
    };
    QList<NestDesktopPet *> pets;
    for (const Case &c : cases) {
        pets.append(adopt(c.digit, c.position));
        // The drag is set before the driver runs, so the driver sees the third pet as held.
        pets.last()->canvas()->setDragging(c.dragged);
    }
    keepNestPetsWalking(*delegate);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        NestDesktopPet &pet = *pets[i];
        if (c.side == 0) {
            EXPECT_EQ(pet.action(), QStringLiteral("sit")) << c.name;
            EXPECT_FALSE(pet.destination()) << c.name;
            continue;
        }
        EXPECT_EQ(pet.action(), QStringLiteral("walk")) << c.name;
        ASSERT_TRUE(pet.destination()) << c.name;
        EXPECT_DOUBLE_EQ(pet.destination()->x(), c.side > 0 ? ground(pet).right() : ground(pet).left()) << c.name;
        // A deadline more than 600 past now shows that the walk ends on arrival rather than by its
        // timer.
        EXPECT_GT(pet.deadline(), desktop.now() + 600) << c.name << ": the walk's clock does not end it";
    }

    // A walk under way keeps its goal; one that arrived turns round.
    NestDesktopPet &walker = *pets[0];
    const QPointF goal = *walker.destination();
    // After some frames part way along, driving again must leave the existing goal in place.
    desktop.frames(walker, 0.5);
    keepNestPetsWalking(*delegate);
    EXPECT_EQ(walker.destination(), goal);
    // Placing the pet on its goal and running a short stretch of frames makes it arrive and sit;
    // the next drive sends it to the left edge, opposite the right edge it has just reached.
    walker.setPosition(goal);
    desktop.frames(walker, 0.1);
    ASSERT_EQ(walker.action(), QStringLiteral("sit")) << "arrived";
    keepNestPetsWalking(*delegate);
    EXPECT_EQ(walker.action(), QStringLiteral("walk"));
    ASSERT_TRUE(walker.destination());
    EXPECT_DOUBLE_EQ(walker.destination()->x(), ground(walker).left());
    // The pets live on the desktop fixture's store and clock: they go with the delegate, before them.
    delegate.reset();
}

} // namespace
} // namespace pebbo::testing
