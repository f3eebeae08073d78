/*
 * Drives FetchGame through one round of fetch, from ready and holding via the chase, pickup and
 * return to the pat and finish, or to cancelled. Tests grab, drag and throw the ball with
 * throwFrom, then step time with advance, mostly in 1/60 s frames through runWhile, and check
 * positions, velocities and stage times against numbers from the standard game: a 1000 by 400
 * field, pet at 500, size 200 and reach ratio 0.336, giving a reach of 67.2 and a floor and ball
 * radius of 9.6.
 */
#include "core/fetch_game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace pebbo {
namespace {

using Stage = FetchGame::Stage;
using Point = FetchGame::Point;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double frame = 1.0 / 60.0;

FetchGame standardGame(double petX = 500)
{
    // Size 200 times 0.336 gives the 67.2 reach that most expected positions below add to or
    // subtract from the pet's x.
    return FetchGame(QRectF(0, 0, 1000, 400), petX, 200, 0.336);
}

// Advances in display frames until the stage changes or `limit` seconds have passed; returns the time.
double runWhile(FetchGame &game, Stage stage, double limit = 120)
{
    double elapsed = 0;
    // Stops at the first frame after the stage changes, so the returned time can overshoot the
    // change by up to one frame; callers allow that much.
    while (game.stage() == stage && elapsed < limit) {
        game.advance(frame);
        elapsed += frame;
    }
    return elapsed;
}

bool isActive(Stage stage)
{
    // Counts every stage except the two before a throw and the two that end a round as active.
    return stage != Stage::ready && stage != Stage::holding && stage != Stage::finished &&
           stage != Stage::cancelled;
}

// Throws a held ball from `from` with `velocity`; the game must be ready.
void throwFrom(FetchGame &game, Point from, Point velocity)
{
    // ASSERT here only returns from this helper, so a test goes on after a failed grab or throw
    // unless it checks the stage itself.
    ASSERT_TRUE(game.grabBall());
    game.dragBall(from);
    ASSERT_TRUE(game.throwBall(velocity));
}

TEST(FetchGame, StartsWithPetAndBallOnTheFloor)
{
    const FetchGame game = standardGame();
    EXPECT_EQ(game.stage(), Stage::ready);
    EXPECT_DOUBLE_EQ(game.size(), 200);
    EXPECT_DOUBLE_EQ(game.petX(), 500);
    EXPECT_DOUBLE_EQ(game.direction(), 1);
    EXPECT_DOUBLE_EQ(game.floor(), 9.6);
    EXPECT_DOUBLE_EQ(game.ballRadius(), 9.6);
    EXPECT_DOUBLE_EQ(game.reach(), 67.2);
    // 840 is the largest pet x the clamp allows in this field, 1000 less 0.8 of the size; see
    // ClampsItsArguments.
    EXPECT_DOUBLE_EQ(game.homeX(), 840);
    // The ball starts half a size in front of the pet, 500 + 100, resting on the floor.
    EXPECT_EQ(game.ball(), Point(600, 9.6));
    EXPECT_EQ(game.velocity(), Point(0, 0));
    EXPECT_TRUE(game.canThrow());
    EXPECT_FALSE(game.canPat());
    EXPECT_FALSE(game.carriesBall());
    EXPECT_DOUBLE_EQ(game.ballSquash(), 0);
}

TEST(FetchGame, ClampsItsArguments)
{
    // Size is held between 110 and 260 and NaN falls back to 200; reach stays between 30 and 100
    // and an infinite ratio falls back to 0.336; a non-finite pet x falls back to 500, a finite
    // one is held between 160 and 840.
    const struct {
        double petX, size, reachRatio;
        double expectedPetX, expectedSize, expectedReach;
    } cases[] = {
        {500, 300, 0.336, 500, 260, 260 * 0.336}, {500, 50, 0.336, 500, 110, 110 * 0.336},
        {500, nan, 0.336, 500, 200, 200 * 0.336}, {500, 200, 0.9, 500, 200, 100},
        {500, 200, 0.01, 500, 200, 30},           {500, 200, infinity, 500, 200, 67.2},
        {nan, 200, 0.336, 500, 200, 67.2},        {-infinity, 200, 0.336, 500, 200, 67.2},
        {0, 200, 0.336, 160, 200, 67.2},          {2000, 200, 0.336, 840, 200, 67.2},
    };
    for (const auto &c : cases) {
        const FetchGame game(QRectF(0, 0, 1000, 400), c.petX, c.size, c.reachRatio);
        EXPECT_DOUBLE_EQ(game.petX(), c.expectedPetX) << c.petX << " " << c.size << " " << c.reachRatio;
        EXPECT_DOUBLE_EQ(game.size(), c.expectedSize) << c.petX << " " << c.size << " " << c.reachRatio;
        EXPECT_NEAR(game.reach(), c.expectedReach, 1e-9) << c.petX << " " << c.size << " " << c.reachRatio;
    }
}

TEST(FetchGame, InitialBallStaysInsideTheField)
{
    // w = (0.8 - 0.336) * 200 = 92.8
    EXPECT_DOUBLE_EQ(standardGame(840).ball().x, 1000 - 92.8);
    // At pet x 160 the ball at 260 fits, so no clamp applies.
    EXPECT_DOUBLE_EQ(standardGame(160).ball().x, 260);
    // In a field from x -300 to 400 the pet is held at 400 - 160 = 240, and the floor lies 9.6
    // past the field's y of 50.
    const FetchGame offset(QRectF(-300, 50, 700, 250), 350, 200, 0.336);
    EXPECT_DOUBLE_EQ(offset.petX(), 240);
    EXPECT_DOUBLE_EQ(offset.ball().x, 400 - 92.8);
    EXPECT_DOUBLE_EQ(offset.ball().y, 59.6);
}

TEST(FetchGame, StageRawValuesRoundTrip)
{
    const std::vector<std::pair<Stage, QString>> stages = {
        {Stage::ready, "ready"},
        {Stage::holding, "holding"},
        {Stage::chasing, "chasing"},
        {Stage::lowering, "lowering"},
        {Stage::lifting, "lifting"},
        {Stage::turning, "turning"},
        {Stage::returning, "returning"},
        {Stage::dropping, "dropping"},
        {Stage::waitingForPat, "waitingForPat"},
        {Stage::celebrating, "celebrating"},
        {Stage::finished, "finished"},
        {Stage::cancelled, "cancelled"},
    };
    for (const auto &[stage, text] : stages) {
        EXPECT_EQ(rawValue(stage), text);
        EXPECT_EQ(fromRaw<Stage>(text), stage);
    }
    // Matching is exact: case, extra blanks and the empty string give no stage.
    for (const QString text : {"", "Ready", "waitingforpat", "done", "ready "})
        EXPECT_FALSE(fromRaw<Stage>(text).has_value()) << text.toStdString();
}

TEST(FetchGame, OperationsInTheWrongStageChangeNothing)
{
    FetchGame game = standardGame();
    EXPECT_FALSE(game.throwBall(Point(300, 0)));
    EXPECT_FALSE(game.patHead());
    game.dragBall(Point(300, 100));
    EXPECT_EQ(game.stage(), Stage::ready);
    EXPECT_EQ(game.ball(), Point(600, 9.6));

    EXPECT_TRUE(game.grabBall());
    EXPECT_FALSE(game.grabBall());
    EXPECT_EQ(game.stage(), Stage::holding);
    // Non-finite drag points are ignored and leave the ball where it was.
    game.dragBall(Point(nan, 100));
    game.dragBall(Point(400, infinity));
    EXPECT_EQ(game.ball(), Point(600, 9.6));
    EXPECT_FALSE(game.throwBall(Point(nan, 0)));
    EXPECT_FALSE(game.throwBall(Point(0, -infinity)));
    EXPECT_EQ(game.stage(), Stage::holding);

    // Time spent holding counts for nothing.
    game.advance(0.25);
    EXPECT_EQ(game.stage(), Stage::holding);
    EXPECT_DOUBLE_EQ(game.stageTime(), 0);
}

TEST(FetchGame, DragClampsTheBallAndRollsIt)
{
    FetchGame game = standardGame();
    ASSERT_TRUE(game.grabBall());
    // Dragging 56 points left turns the ball by 56 / 28 = 2 radians.
    game.dragBall(Point(544, 100));
    EXPECT_EQ(game.ball(), Point(544, 100));
    EXPECT_DOUBLE_EQ(game.ballRotation(), 2.0);
    game.dragBall(Point(-1000, 5000));
    // x is held at 160 - 67.2 = 92.8, the leftmost pet position less the reach, and y at 386.
    EXPECT_DOUBLE_EQ(game.ball().x, 160 - 67.2);
    EXPECT_DOUBLE_EQ(game.ball().y, 386);
    // The rotation grows by the 451.2 points moved, over 28, and fmod wraps it below one full
    // turn.
    EXPECT_DOUBLE_EQ(game.ballRotation(), std::fmod(2.0 - (92.8 - 544) / 28, 2 * std::numbers::pi));
    EXPECT_LT(std::abs(game.ballRotation()), 2 * std::numbers::pi);
    game.dragBall(Point(5000, -5000));
    // The rightmost bound is 840 + 67.2, and a negative y is lifted to the floor.
    EXPECT_EQ(game.ball(), Point(840 + 67.2, 9.6));
}

TEST(FetchGame, ThrowIsClampedAndLowFlatThrowsGetLift)
{
    // Velocity is held to ±1000 horizontally and ±950 vertically. A throw from the floor faster
    // than 100 points per second and not aimed downward is raised to a minimum upward speed, 304
    // at 300 and 540 at 1000; at height 16 it gets three quarters of that, at 40 none.
    const struct {
        double height;
        Point velocity;
        Point expected;
    } cases[] = {
        {0, Point(2000, -2000), Point(1000, -950)}, {0, Point(-2000, 2000), Point(-1000, 950)},
        {0, Point(300, 0), Point(300, 304)},        {0, Point(-300, 0), Point(-300, 304)},
        {40, Point(300, 0), Point(300, 0)},         {16, Point(300, 0), Point(300, 0.75 * 304)},
        {0, Point(1000, 0), Point(1000, 540)},      {0, Point(100, 0), Point(100, 0)}, // not faster than 100
        {0, Point(300, -81), Point(300, -81)},                                         // thrown downward
        {0, Point(300, 400), Point(300, 400)},                                         // already steeper
    };
    for (const auto &c : cases) {
        FetchGame game = standardGame();
        throwFrom(game, Point(600, 9.6 + c.height), c.velocity);
        EXPECT_EQ(game.stage(), Stage::chasing);
        EXPECT_NEAR(game.velocity().x, c.expected.x, 1e-9) << c.height << " " << c.velocity.x;
        EXPECT_NEAR(game.velocity().y, c.expected.y, 1e-9) << c.height << " " << c.velocity.x;
    }
}

TEST(FetchGame, DroppedBallBouncesAndComesToRest)
{
    FetchGame game = standardGame();
    throwFrom(game, Point(700, 109.6), Point(0, 0));
    double previousVy = 0;
    // Steps until the first bounce turns the fall upward; previousVy holds the speed one step
    // before the landing.
    while (game.velocity().y <= 0) {
        previousVy = game.velocity().y;
        game.advance(1.0 / 120.0);
    }
    // Falling 100 points gives about sqrt(2 * 980 * 100) = 443 points per second.
    const double impact = std::abs(previousVy) + 980.0 / 120.0;
    // Adding one step of gravity, 980 / 120, restores the speed at impact; the bounce keeps 0.62
    // of it and squashes the ball by impact / 5000.
    EXPECT_NEAR(impact, 443, 10);
    EXPECT_NEAR(game.velocity().y, 0.62 * impact, 1e-6);
    EXPECT_DOUBLE_EQ(game.ball().y, 9.6);
    EXPECT_NEAR(game.ballSquash(), impact / 5000, 1e-9);

    // Each landing is slower; one at 100 points per second or less ends the bouncing.
    double lastBounce = game.velocity().y;
    int bounces = 1;
    // Stops once the ball rests on the floor with no vertical speed, or after 2000 steps.
    for (int i = 0; i < 2000 && !(game.ball().y <= 9.6 && game.velocity().y == 0); ++i) {
        const double before = game.velocity().y;
        game.advance(1.0 / 120.0);
        if (before < 0 && game.velocity().y > 0) {
            EXPECT_LT(game.velocity().y, lastBounce);
            // A landing at 100 or less stops the bouncing, so every bounce that happens leaves
            // faster than 0.62 × 100.
            EXPECT_GT(game.velocity().y, 0.62 * 100);
            lastBounce = game.velocity().y;
            ++bounces;
        }
    }
    EXPECT_GE(bounces, 2);
    EXPECT_EQ(game.velocity().y, 0);
    EXPECT_DOUBLE_EQ(game.ball().y, 9.6);
    EXPECT_EQ(game.stage(), Stage::lowering);
}

TEST(FetchGame, RollingBallSlowsDownAndStops)
{
    // A throw along the floor downward lands at once and then rolls; the slow pet cannot catch up.
    FetchGame game(QRectF(0, 0, 3000, 400), 500, 110, 0.336);
    throwFrom(game, Point(600, game.floor()), Point(1000, -90));
    // Thrown at -90 from the floor, the ball lands in the first slice; landing keeps 0.87 of vx
    // and rolling then multiplies it by exp(-2.6 dt) in each 1/120 s slice.
    game.advance(1.0 / 120.0);
    ASSERT_EQ(game.velocity().y, 0);
    EXPECT_NEAR(game.velocity().x, 1000 * 0.87 * std::exp(-2.6 / 120.0), 1e-9);
    double vx = game.velocity().x;
    while (vx > 0) {
        game.advance(1.0 / 120.0);
        const double expected = vx * std::exp(-2.6 / 120.0);
        // Rolling below 8 points per second snaps the speed to zero.
        EXPECT_DOUBLE_EQ(game.velocity().x, expected < 8 ? 0 : expected);
        vx = game.velocity().x;
    }
    EXPECT_EQ(game.velocity(), Point(0, 0));
    EXPECT_EQ(game.stage(), Stage::chasing);
    runWhile(game, Stage::chasing, 10);
    EXPECT_EQ(game.stage(), Stage::lowering);
}

TEST(FetchGame, BallBouncesOffTheWalls)
{
    FetchGame game = standardGame();
    // Starting at 880 at 1000 points per second, the ball reaches the right bound of 907.2 well
    // within the 120 steps.
    throwFrom(game, Point(880, 300), Point(1000, 0));
    for (int i = 0; i < 120 && game.velocity().x > 0; ++i)
        game.advance(1.0 / 120.0);
    EXPECT_LT(game.velocity().x, 0);
    // The wall keeps 0.68 of the speed and reverses it.
    EXPECT_DOUBLE_EQ(game.velocity().x, -1000 * 0.68);
    EXPECT_LE(game.ball().x, 840 + 67.2);
}

TEST(FetchGame, PetWaitsForTheBallToLie)
{
    FetchGame game = standardGame();
    // The ball goes straight up from in front of the pet's mouth.
    throwFrom(game, Point(567.2, 9.6), Point(0, 600));
    // While the ball is in the air the pet stays at 500 instead of moving under it.
    game.advance(0.1);
    EXPECT_EQ(game.stage(), Stage::chasing);
    EXPECT_NEAR(game.petX(), 500, 1e-9);
    EXPECT_GT(game.ball().y, 9.6);
    runWhile(game, Stage::chasing, 10);
    EXPECT_EQ(game.stage(), Stage::lowering);
    EXPECT_EQ(game.ball().y, 9.6);
    EXPECT_EQ(game.velocity(), Point(0, 0));
}

TEST(FetchGame, PlaysAWholeRound)
{
    FetchGame game = standardGame();
    // Thrown left and up from behind the pet's facing, so every stage after the throw, turning
    // included, must appear once.
    throwFrom(game, Point(450, 150), Point(-350, 250));
    EXPECT_FALSE(game.canThrow());

    std::vector<Stage> visited = {game.stage()};
    double carried = 0;
    // At most 3600 iterations; the pet is patted as soon as canPat allows, so celebrating follows
    // waitingForPat.
    for (int i = 0; i < 60 * 60 && game.stage() != Stage::finished; ++i) {
        if (game.canPat()) {
            ASSERT_TRUE(game.patHead());
        } else {
            game.advance(frame);
        }
        if (game.stage() != visited.back()) {
            visited.push_back(game.stage());
            // Records the ball's x when the pickup starts, to check it does not move while
            // carried.
            if (game.stage() == Stage::lifting)
                carried = game.ball().x;
        }
        if (game.carriesBall()) {
            // The ball is drawn in the mouth; its position stays where it was picked up.
            EXPECT_EQ(game.ball().x, carried) << rawValue(game.stage()).toStdString();
        }
    }
    const std::vector<Stage> expected = {Stage::chasing,       Stage::lowering,    Stage::lifting,
                                         Stage::turning,       Stage::returning,   Stage::dropping,
                                         Stage::waitingForPat, Stage::celebrating, Stage::finished};
    EXPECT_EQ(visited, expected);
    // The round ends with the pet back at its start, facing right.
    EXPECT_DOUBLE_EQ(game.petX(), 500);
    EXPECT_DOUBLE_EQ(game.direction(), 1);
    // Dropped in front of the pet, on the floor.
    EXPECT_EQ(game.ball(), Point(500 + 67.2, 9.6));
}

TEST(FetchGame, StagesAdvanceOnTheirTimes)
{
    FetchGame game = standardGame();
    throwFrom(game, Point(350, 9.6), Point(0, 0));
    // A ball lying at 350, left of the pet, ends the chase with the pet's mouth, 67.2 from its x
    // on the facing side, over the ball.
    runWhile(game, Stage::chasing, 10);
    ASSERT_EQ(game.stage(), Stage::lowering);
    // The ball lies to the left: the pet faced it and must turn to carry it back right.
    EXPECT_DOUBLE_EQ(game.direction(), -1);
    EXPECT_NEAR(game.petX() - 67.2, 350, 0.01);
    EXPECT_NEAR(game.travel(), 0, 1e-12);

    // Stage durations in seconds; runWhile may overshoot each by one frame.
    const struct {
        Stage stage;
        double seconds;
    } timed[] = {{Stage::lowering, 0.85}, {Stage::lifting, 0.8}, {Stage::turning, 0.5}};
    for (const auto &t : timed) {
        ASSERT_EQ(game.stage(), t.stage);
        const double elapsed = runWhile(game, t.stage, 5);
        EXPECT_NEAR(elapsed, t.seconds, frame + 1e-9) << rawValue(t.stage).toStdString();
        EXPECT_TRUE(game.carriesBall());
    }
    ASSERT_EQ(game.stage(), Stage::returning);
    EXPECT_DOUBLE_EQ(game.direction(), 1);
    const double start = game.petX();
    const double walked = runWhile(game, Stage::returning, 10);
    // Returning walks at 0.42 × size = 84 points per second from wherever the pickup left the pet
    // back to 500.
    EXPECT_NEAR(walked, (500 - start) / (0.42 * 200), frame + 1e-9);
    ASSERT_EQ(game.stage(), Stage::dropping);
    EXPECT_NEAR(runWhile(game, Stage::dropping, 5), 0.85, frame + 1e-9);
    ASSERT_EQ(game.stage(), Stage::waitingForPat);
    EXPECT_FALSE(game.carriesBall());
    // Unpatted, waiting lasts 8 seconds and ends as finished, after which patHead is refused.
    EXPECT_NEAR(runWhile(game, Stage::waitingForPat, 20), 8, frame + 1e-9);
    EXPECT_EQ(game.stage(), Stage::finished);
    EXPECT_FALSE(game.patHead());
}

TEST(FetchGame, SkipsTurningWhenAlreadyFacingHome)
{
    FetchGame game = standardGame();
    // The pet walks left to reach the ball from its left side and already faces its start.
    throwFrom(game, Point(550, 9.6), Point(0, 0));
    runWhile(game, Stage::chasing, 10);
    ASSERT_EQ(game.stage(), Stage::lowering);
    // Reaching 550 with its mouth on the right, the pet at about 482.8 still faces right toward
    // 500, so lifting goes straight to returning.
    EXPECT_DOUBLE_EQ(game.direction(), 1);
    EXPECT_LT(game.petX(), 500);
    runWhile(game, Stage::lowering, 5);
    runWhile(game, Stage::lifting, 5);
    EXPECT_EQ(game.stage(), Stage::returning);
}

TEST(FetchGame, PatJustBeforeTheEndCelebrates)
{
    FetchGame game = standardGame();
    throwFrom(game, Point(550, 9.6), Point(0, 0));
    for (const Stage stage :
         {Stage::chasing, Stage::lowering, Stage::lifting, Stage::returning, Stage::dropping})
        runWhile(game, stage, 10);
    ASSERT_EQ(game.stage(), Stage::waitingForPat);
    // 79 steps of 0.1 s leave 7.9 s of the 8 s wait.
    for (int i = 0; i < 79; ++i)
        game.advance(0.1);
    EXPECT_NEAR(game.stageTime(), 7.9, 1e-9);
    ASSERT_TRUE(game.patHead());
    EXPECT_EQ(game.stage(), Stage::celebrating);
    // The pat restarts the stage clock for the celebration.
    EXPECT_DOUBLE_EQ(game.stageTime(), 0);
    game.advance(0.25);
    game.advance(0.25);
    EXPECT_EQ(game.stage(), Stage::celebrating);
    // The two quarter-second steps count toward celebrationDuration.
    EXPECT_NEAR(runWhile(game, Stage::celebrating, 5) + 0.5, FetchGame::celebrationDuration, frame + 1e-9);
    EXPECT_EQ(game.stage(), Stage::finished);
}

TEST(FetchGame, IgnoresStepsOutsideTheLimit)
{
    FetchGame game = standardGame();
    throwFrom(game, Point(600, 200), Point(300, 100));
    const FetchGame before = game;
    // Steps over 0.25 s, zero, tiny, negative or non-finite are dropped whole, without moving the
    // ball or the clock.
    for (const double dt : {0.3, 0.2500001, 0.0, 0.000001, -0.1, nan, infinity}) {
        game.advance(dt);
        EXPECT_EQ(game.ball(), before.ball()) << dt;
        EXPECT_EQ(game.velocity(), before.velocity()) << dt;
        EXPECT_EQ(game.stageTime(), 0) << dt;
    }
    // Exactly 0.25 s is still accepted.
    game.advance(0.25);
    EXPECT_NEAR(game.stageTime(), 0.25, 1e-12);
    EXPECT_NE(game.ball(), before.ball());
}

TEST(FetchGame, SplitsStepsIntoSlices)
{
    FetchGame thrown = standardGame();
    throwFrom(thrown, Point(600, 300), Point(500, 400));

    // 0.25 s is thirty slices of 1/120 s.
    FetchGame whole = thrown;
    FetchGame sliced = thrown;
    whole.advance(0.25);
    for (int i = 0; i < 30; ++i)
        sliced.advance(1.0 / 120.0);
    EXPECT_NEAR(whole.ball().x, sliced.ball().x, 1e-9);
    EXPECT_NEAR(whole.ball().y, sliced.ball().y, 1e-9);
    EXPECT_NEAR(whole.velocity().y, sliced.velocity().y, 1e-9);

    // 0.02 s is 1/120, 1/120 and the remaining 1/300 s; other splits move the ball differently.
    FetchGame short1 = thrown;
    FetchGame short2 = thrown;
    FetchGame coarse = thrown;
    short1.advance(0.02);
    short2.advance(1.0 / 120.0);
    short2.advance(1.0 / 120.0);
    short2.advance(0.02 - 2.0 / 120.0);
    // Each 0.01 s step is cut into 1/120 s plus a 1/600 s remainder, a different split from 0.02
    // s, so the ball ends elsewhere.
    coarse.advance(0.01);
    coarse.advance(0.01);
    EXPECT_NEAR(short1.ball().y, short2.ball().y, 1e-9);
    EXPECT_NEAR(short1.velocity().y, short2.velocity().y, 1e-9);
    EXPECT_GT(std::abs(short1.ball().y - coarse.ball().y), 1e-6);
}

TEST(FetchGame, CancelsARoundStillRunningAfterNinetySeconds)
{
    // A long field: the pet chases a long throw and walks back slowly.
    FetchGame game(QRectF(0, 0, 20000, 2000), 0, 110, 0.336);
    // Size 110 is the smallest allowed and returning walks at 0.42 of it, 46.2 points per second;
    // a throw far along this 20000-wide field keeps the round going past 89.99 s.
    throwFrom(game, Point(200, 1900), Point(1000, 950));
    double elapsed = 0;
    while (isActive(game.stage()) && elapsed < 200) {
        game.advance(1.0 / 120.0);
        elapsed += 1.0 / 120.0;
        if (elapsed < 89.99) {
            ASSERT_TRUE(isActive(game.stage())) << elapsed;
        }
    }
    EXPECT_EQ(game.stage(), Stage::cancelled);
    // Cancellation comes at 90 s of advanced time, to within one 1/120 s step.
    EXPECT_NEAR(elapsed, 90, 1.0 / 120.0 + 1e-6);
    EXPECT_EQ(game.velocity(), Point(0, 0));
    EXPECT_EQ(game.stageTime(), 0);
    game.advance(0.25);
    EXPECT_EQ(game.stage(), Stage::cancelled);
}

TEST(FetchGame, CancelEndsTheRoundFromAnyStage)
{
    FetchGame game = standardGame();
    throwFrom(game, Point(600, 200), Point(300, 100));
    game.advance(0.1);
    game.cancel();
    EXPECT_EQ(game.stage(), Stage::cancelled);
    EXPECT_EQ(game.velocity(), Point(0, 0));
    // A cancelled game accepts no new grab, and advance leaves it still.
    EXPECT_FALSE(game.grabBall());
    const Point ball = game.ball();
    game.advance(0.1);
    EXPECT_EQ(game.ball(), ball);

    FetchGame ready = standardGame();
    ready.cancel();
    EXPECT_EQ(ready.stage(), Stage::cancelled);
}

} // namespace
} // namespace pebbo
