/*
 * Tests the pet view against a scripted round. Each case configures the view with a FetchGame copy
 * and a plain pack, then checks the frame chosen per stage and time, mirroring, the image, bubble
 * and head layout, the hit test, redraw throttling, and what mouse and accessibility input
 * forwards to the owner. The fixture keeps the owner's round equal to the game it passes to the
 * view. The art gives every bite target its own colour, so images can be told apart by pointer.
 */
#include "fetch/fetch_pet_view.h"

#include "fetch/fetch_art.h"
#include "fetch_fixture.h"
#include "fetch_view_fixture.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QTest>

#include <cmath>

namespace pebbo {
namespace {

using namespace testing;
using Stage = FetchGame::Stage;

// A shared 384×384 frame of one colour.
Image imageOf(QColor colour)
{
    return std::make_shared<const QImage>(solid(384, 384, colour));
}

FetchPetView::Art plainArt()
{
    FetchPetView::Art art;
    for (int i = 0; i < 6; ++i)
        art.pickupFrames.push_back(imageOf(QColor(10 * i, 100, 100)));
    // These are the same 23 frames the bite patches target, with colour varying by k so each is a
    // distinct image.
    for (int k : {0, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 80, 81, 82, 83, 84, 85})
        art.biteFrames[k] = imageOf(QColor(200, 100, k));
    return art;
}

struct ViewFixture {
    // Declared before view, so it is destroyed after the view that holds a pointer to it.
    RecordingOwner owner;
    FetchPetView view;
    NestDecodedPack pack = plainPack(80);

    ViewFixture()
    {
        view.resize(330, 340);
        view.setArt(plainArt());
        view.setOwner(&owner);
    }
    void configure(const FetchGame &game)
    {
        // Sets the owner's round before the view is told, so both see the same game.
        owner.round = game;
        view.configure(game, pack);
    }
    void flush()
    {
        // Three passes let repaints queued by configure get painted and recorded by the owner.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

TEST(FetchPetViewTest, PlacesImageBubbleAndHeadByTheRoundsSize)
{
    ViewFixture f;
    const FetchGame game(QRectF(0, 0, 1200, 400), 300, 200, 0.336);
    f.configure(game);
    const QRectF image = FetchPetView::imageRect(f.view.size(), f.view.extent());
    // 224 = 1.12 × 200 for this round.
    EXPECT_DOUBLE_EQ(f.view.extent(), 224);
    // 53 = (330 - 224) / 2, which centres the image across the view.
    EXPECT_NEAR(image.x(), 53, 1e-9);
    EXPECT_NEAR(image.y(), 3.04, 1e-9);
    EXPECT_EQ(image.size(), QSizeF(224, 224));
    const QRectF bubble = FetchPetView::bubbleRect(f.view.size(), image);
    EXPECT_NEAR(bubble.x(), 35, 1e-9);
    // The bubble sits 8 below the image, at 3.04 + 224 + 8 = 235.04, and is centred at (330 - 260)
    // / 2 = 35.
    EXPECT_NEAR(bubble.y(), 235.04, 1e-9);
    EXPECT_EQ(bubble.size(), QSizeF(260, 36));
    const QRectF head = f.view.headRect();
    // The head is centred across the view: (330 - 80) / 2 = 125.
    EXPECT_NEAR(head.x(), 125, 1e-9);
    EXPECT_NEAR(head.y(), 110.56, 1e-9);
    EXPECT_NEAR(head.width(), 80, 1e-9);
    EXPECT_NEAR(head.height(), 80.64, 1e-9);
    EXPECT_DOUBLE_EQ(f.view.ballRadius(), 9.6);
    // At rest the pet sits: the first frame of the pack's "sit".
    EXPECT_EQ(f.view.frameIndex(), 1);
    EXPECT_EQ(f.view.image(), f.pack.frames[1]);
    // The mouth of the sitting frame, from the first pet's anchors.
    EXPECT_NEAR(f.view.mouth().x(), 53 + 224 * 0.528294117647, 1e-9);
    EXPECT_NEAR(f.view.mouth().y(), 3.04 + 224 * (1 - 0.515845559846), 1e-9);
}

TEST(FetchPetViewTest, ChoosesFramesByStageAndTime)
{
    ViewFixture f;
    FetchGame game = droppedRound();
    std::map<Stage, std::set<int>> seen;
    bool sawLastLowering = false;
    bool sawLastLifting = false;
    // Stops at waitingForPat, with 30 s in one stage as a guard against a round that never moves
    // on.
    while (game.stage() != Stage::waitingForPat && game.stageTime() < 30) {
        f.configure(game);
        const int k = f.view.frameIndex();
        const double t = game.stageTime();
        seen[game.stage()].insert(k);
        switch (game.stage()) {
        case Stage::chasing:
            EXPECT_GE(k, 72);
            EXPECT_LE(k, 79);
            // Chasing draws larger: 1.12 × 1.15 × 200 = 257.6.
            EXPECT_NEAR(f.view.extent(), 1.12 * 1.15 * 200, 1e-9);
            break;
        case Stage::lowering:
            // Lowering spreads 80–85 over 0.85 s in sixths. At t = 0.4, 0.4 / 0.85 × 6 ≈ 2.8 gives
            // frame 82, and from 5/6 of the time on it holds 85.
            EXPECT_EQ(k, t >= 0.85 * 5 / 6 ? 85 : 80 + int(t / 0.85 * 6));
            sawLastLowering = sawLastLowering || k == 85;
            break;
        case Stage::lifting:
            // Lifting runs the same frames backwards over 0.8 s. At t = 0.4 it shows 85 - 3 = 82,
            // and from 5/6 on it holds 80.
            EXPECT_EQ(k, t >= 0.8 * 5 / 6 ? 80 : 85 - int(t / 0.8 * 6));
            EXPECT_TRUE(f.view.isCarrying());
            EXPECT_EQ(f.view.image(), f.view.art().biteFrames.at(k));
            sawLastLifting = sawLastLifting || k == 80;
            break;
        case Stage::turning:
            // Frame 0, shown between 0.15 and 0.35 s, is the front view the pet turns through.
            EXPECT_EQ(k, t < 0.15 || t > 0.35 ? 80 : 0);
            break;
        case Stage::returning:
            EXPECT_GE(k, 24);
            EXPECT_LE(k, 39);
            EXPECT_EQ(f.view.image(), f.view.art().biteFrames.at(k));
            EXPECT_NEAR(f.view.extent(), 224, 1e-9);
            break;
        default:
            break;
        }
        game.advance(1.0 / 60);
    }
    EXPECT_TRUE(sawLastLowering);
    EXPECT_TRUE(sawLastLifting);
    // Each stage must show all its frames: eight run frames, 16 walk frames and six drop frames.
    EXPECT_EQ(seen[Stage::chasing].size(), 8u);
    EXPECT_EQ(seen[Stage::returning].size(), 16u);
    EXPECT_EQ(seen[Stage::dropping].size(), 6u);
    EXPECT_EQ(seen[Stage::turning], (std::set<int>{0, 80}));
    // Waiting, the pet sits and its "sit" plays on.
    ASSERT_TRUE(advanceTo(game, Stage::waitingForPat));
    game.advance(0.2);
    f.configure(game);
    EXPECT_EQ(f.view.frameIndex(), 2);
    EXPECT_FALSE(f.view.isCarrying());

    ASSERT_TRUE(game.patHead());
    // Pairs a time after the pat with the frame expected then; the celebration rises through 8, 9
    // and 10 and falls back.
    const std::pair<double, int> celebrating[] = {{0, 8}, {0.3, 9}, {0.6, 10}, {0.9, 9}, {1.13, 8}};
    double at = 0;
    for (const auto &[time, frame] : celebrating) {
        // Steps longer than 0.25 s are ignored by the round.
        while (at < time - 1e-9) {
            // Steps of at most 0.05 s land exactly on each listed time.
            const double step = std::min(0.05, time - at);
            game.advance(step);
            at += step;
        }
        f.configure(game);
        EXPECT_EQ(f.view.frameIndex(), frame) << time;
    }
}

TEST(FetchPetViewTest, TurnsThroughAFrontViewToFaceHome)
{
    for (bool left : {false, true}) {
        ViewFixture f;
        FetchGame game = droppedRound(left);
        ASSERT_TRUE(advanceTo(game, Stage::turning));
        std::vector<std::pair<double, bool>> mirrored;
        while (game.stage() == Stage::turning) {
            f.configure(game);
            mirrored.emplace_back(game.stageTime(), f.view.isMirrored());
            game.advance(1.0 / 60);
        }
        for (const auto &[t, flipped] : mirrored) {
            // Thrown right, the pet faces right while it picks the ball up and left on its way home.
            const bool expected = t < 0.15 ? left : t > 0.35 ? !left : false;
            EXPECT_EQ(flipped, expected) << "left=" << left << " t=" << t;
        }
        f.configure(game);
        // Once turning ends the pet keeps facing home.
        EXPECT_EQ(f.view.isMirrored(), !left);
    }
}

TEST(FetchPetViewTest, MirroredCarryFramesUseLeftArtOrFlipTheRightOne)
{
    ViewFixture f;
    FetchGame game = droppedRound();
    ASSERT_TRUE(advanceTo(game, Stage::returning));
    game.advance(0.1);
    f.configure(game);
    ASSERT_TRUE(f.view.isMirrored());
    const int k = f.view.frameIndex();
    // Without left art the view reports the right-facing bite frame.
    EXPECT_EQ(f.view.image(), f.view.art().biteFrames.at(k));
    FetchPetView::Art art = plainArt();
    for (int walk = 24; walk <= 39; ++walk)
        art.leftBites[walk] = imageOf(Qt::green);
    const Image leftBite = art.leftBites[k];
    f.view.setArt(art);
    f.configure(game);
    // Given left art, the mirrored walk frame comes from leftBites.
    EXPECT_EQ(f.view.image(), leftBite);
    // Mouth anchors are mirrored with the frame.
    const QRectF image = FetchPetView::imageRect(f.view.size(), f.view.extent());
    const QPointF anchor = FetchCharacterTable::mouthAnchor(FetchCharacter::pebbo, k);
    // Once mirrored, the x anchor enters as 1 - anchor.x.
    EXPECT_NEAR(f.view.mouth().x(), image.x() + image.width() * (1 - anchor.x()), 1e-9);
}

TEST(FetchPetViewTest, MissingFramesLeaveTheViewEmpty)
{
    ViewFixture f;
    // A pack in which the view finds no frame gives index -1, no image, no draw and no hit.
    f.pack = plainPack(80, false);
    f.view.show();
    f.configure(FetchGame(QRectF(0, 0, 1200, 400), 300, 200, 0.336));
    EXPECT_EQ(f.view.frameIndex(), -1);
    EXPECT_FALSE(f.view.image());
    f.flush();
    EXPECT_TRUE(f.owner.draws.empty());
    EXPECT_FALSE(f.view.interactive(QPointF(165, 100)));
    // A pack too short for the run cycle.
    f.pack = plainPack(40);
    FetchGame game = droppedRound();
    game.advance(0.1);
    f.configure(game);
    EXPECT_EQ(game.stage(), Stage::chasing);
    EXPECT_FALSE(f.view.image());
    // With no bite art, lowering frames 80–85 have no image either.
    f.view.setArt({});
    ASSERT_TRUE(advanceTo(game, Stage::lowering));
    f.configure(game);
    EXPECT_FALSE(f.view.image());
    f.view.repaint();
    EXPECT_TRUE(f.owner.draws.empty());
}

TEST(FetchPetViewTest, HitsTheSilhouetteInsideTheImageOnly)
{
    ViewFixture f;
    f.configure(FetchGame(QRectF(0, 0, 1200, 400), 300, 200, 0.336));
    const Image frame = f.view.image();
    ASSERT_TRUE(frame);
    // Only the bottom row of the frame belongs to the pet.
    QByteArray mask(18432, '\0');
    for (int x = 0; x < 384; ++x) {
        const int bit = 383 * 384 + x;
        mask[bit / 8] = char(uchar(mask[bit / 8]) | (1u << (bit % 8)));
    }
    FetchPetView::Art art = f.view.art();
    art.hitMasks.insert(frame.get(), mask);
    f.view.setArt(art);
    const QRectF image = FetchPetView::imageRect(f.view.size(), f.view.extent());
    // The view is y-up, so the frame's bottom row sits at image.y(), and one unit higher misses.
    EXPECT_TRUE(f.view.interactive(QPointF(image.center().x(), image.y())));
    EXPECT_FALSE(f.view.interactive(QPointF(image.center().x(), image.y() + 1)));
    EXPECT_TRUE(f.view.interactive(QPointF(image.x(), image.y())));
    // The left edge is included and the right edge excluded.
    EXPECT_FALSE(f.view.interactive(QPointF(image.right(), image.y())));
    EXPECT_FALSE(f.view.interactive(QPointF(image.x() - 0.01, image.y())));
    // Full silhouette: everything inside counts, the top and right edges do not.
    art.hitMasks.insert(frame.get(), QByteArray(18432, char(0xFF)));
    f.view.setArt(art);
    EXPECT_TRUE(f.view.interactive(image.center()));
    // image.bottom() is the frame's top in y-up terms and falls outside, like the right edge.
    EXPECT_FALSE(f.view.interactive(QPointF(image.center().x(), image.bottom())));
    EXPECT_FALSE(f.view.interactive(QPointF(image.right(), image.center().y())));
    // Without a mask for the image nothing is on the pet.
    f.view.setArt(plainArt());
    // With no hitMasks entry for the image, nothing counts as a hit.
    EXPECT_FALSE(f.view.interactive(image.center()));
}

TEST(FetchPetViewTest, TheHeadTakesClicksWhileThePetWaitsForAPat)
{
    ViewFixture f;
    FetchGame game = droppedRound();
    ASSERT_TRUE(advanceTo(game, Stage::waitingForPat));
    f.configure(game);
    f.view.setArt(plainArt());
    const QRectF head = f.view.headRect();
    // While waiting, the head rectangle counts even with no mask, but its right edge does not.
    EXPECT_TRUE(f.view.interactive(head.center()));
    EXPECT_TRUE(f.view.interactive(head.topLeft()));
    EXPECT_FALSE(f.view.interactive(QPointF(head.right(), head.center().y())));
}

TEST(FetchPetViewTest, RedrawsOnlyWhenTheFrameChangesOrTheStageAnimates)
{
    ViewFixture f;
    f.view.show();
    FetchGame game = droppedRound();
    f.configure(game);
    f.flush();
    ASSERT_EQ(f.owner.draws.size(), 1u);
    // Chasing with the same frame, mirroring and extent: nothing to draw...
    game.advance(1.0 / 60);
    f.configure(game);
    const int frame = f.view.frameIndex();
    f.flush();
    const size_t afterChange = f.owner.draws.size();
    FetchGame same = game;
    f.configure(same);
    f.flush();
    EXPECT_EQ(f.view.frameIndex(), frame);
    EXPECT_EQ(f.owner.draws.size(), afterChange);
    // ...unless no draw was recorded yet.
    f.owner.drawnAt = 0;
    f.configure(same);
    f.flush();
    EXPECT_EQ(f.owner.draws.size(), afterChange + 1);
    EXPECT_EQ(f.owner.draws.back(), Stage::chasing);
    // Waiting for a pat, every frame is drawn (the bubble and the sitting pet).
    ASSERT_TRUE(advanceTo(game, Stage::waitingForPat));
    f.configure(game);
    f.flush();
    const size_t waiting = f.owner.draws.size();
    // Configuring with the same game again still draws while waiting.
    f.configure(game);
    f.flush();
    EXPECT_EQ(f.owner.draws.size(), waiting + 1);
}

TEST(FetchPetViewTest, PressAndClicksGoToTheOwner)
{
    ViewFixture f;
    f.view.show();
    FetchGame game = droppedRound();
    f.configure(game);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&f.view);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("捡球回来后，点头摸摸"));
    ASSERT_TRUE(accessible->actionInterface());
    // Not waiting for a pat: not handled.
    EXPECT_FALSE(f.view.accessibilityPress());
    ASSERT_TRUE(advanceTo(game, Stage::waitingForPat));
    f.configure(game);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(f.owner.pats.size(), 1u);
    // The press pats the centre of the head.
    EXPECT_EQ(f.owner.pats[0], f.view.headRect().center());

    // A click reports its place in the view's own y-up coordinates.
    QTest::mouseClick(&f.view, Qt::LeftButton, {}, QPoint(40, 300));
    ASSERT_EQ(f.owner.pats.size(), 2u);
    // Qt y 300 in a 340-high view becomes 340 - 300 = 40 measured from the bottom.
    EXPECT_EQ(f.owner.pats[1], QPointF(40, 40));
    QTest::mousePress(&f.view, Qt::RightButton, {}, QPoint(40, 300));
    // A right press asks the owner for its menu instead of patting.
    EXPECT_EQ(f.owner.menus, 1);

    // Without an owner nothing is forwarded and nothing is handled.
    f.view.setOwner(nullptr);
    QTest::mouseClick(&f.view, Qt::LeftButton, {}, QPoint(40, 300));
    EXPECT_FALSE(f.view.accessibilityPress());
    EXPECT_EQ(f.owner.pats.size(), 2u);
}

TEST(FetchPetViewTest, AnOwnerThatIsGoneIsNotCalled)
{
    FetchPetView view;
    view.resize(330, 340);
    auto owner = std::make_unique<RecordingOwner>();
    view.setOwner(owner.get());
    EXPECT_EQ(view.owner(), owner.get());
    owner.reset();
    // The view drops its pointer once the owner is destroyed, and the click that follows must
    // reach no owner.
    EXPECT_EQ(view.owner(), nullptr);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(40, 300));
}

} // namespace
} // namespace pebbo
