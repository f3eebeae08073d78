/*
 * Tests NestFetchSession, which borrows a desktop pet's panel for a fetch round and gives it back
 * when the round ends. The fixture makes a pebbo pet on NestDesktopFixture and ticks it once.
 * begin() then starts a session with art prepared once per process, and counts finish-hook calls
 * and closed signals separately. Tests drive the round with a scripted throw and 60 Hz desktop
 * frames. They check panel size and input shape while borrowed, the pet's pose and place
 * afterwards, and which events cancel or close the round.
 */
#include <algorithm>
#include "fetch/nest_fetch_session.h"

#include "fetch/fetch_art.h"
#include "fetch/fetch_pet_view.h"
#include "fetch_fixture.h"
#include "nest-desktop/nest_desktop_fixture.h"
#include "platform/floating_panel.h"

#include <gtest/gtest.h>

namespace pebbo {
namespace {

using namespace pebbo::testing;
using Stage = FetchGame::Stage;

TEST(NestFetchSession, SizesFieldAndGrabRadius)
{
    struct Case {
        double size;
        QSizeF view;
        double grab;
    };
    // The 200 and 260 rows fit a grab radius of 10 + 0.048 × size, for example 10 + 9.6 = 19.6.
    // The 110 row gives 19 instead of 15.28.
    for (const Case &c : {Case{200, {330, 350}, 19.6}, Case{260, {416, 446}, 22.48}, Case{110, {330, 340}, 19}}) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(NestFetchSession::viewSize(c.size), c.view);
        EXPECT_NEAR(NestFetchSession::grabRadius(c.size), c.grab, 1e-9);
    }
    // The field starts 14 above the visible frame's origin and is 50 shorter: 25 + 14 = 39 and 875
    // − 50 = 825.
    EXPECT_EQ(NestFetchSession::fieldFor(QRectF(0, 25, 1440, 875)), QRectF(0, 39, 1440, 825));
}

// A pebbo pet of size 200 at (500, 5) on a 1440 by 900 screen, with its prepared fetch art.
class SessionTest : public ::testing::Test {
public:
    SessionTest()
    {
        pet = desk.makePet(devPack(QStringLiteral("pebbo")));
        // One tick before any session gives the pet a position and panel frame that the tests
        // compare against later.
        pet->tick();
    }

    const FetchPreparedArt &art()
    {
        // The static art is loaded once and shared by every test in the process, which keeps each
        // test from reading the pack again.
        static const FetchPreparedArt prepared = [] {
            FetchBundle bundle;
            return FetchArt::load(devPack(QStringLiteral("pebbo")));
        }();
        return prepared;
    }

    void begin()
    {
        // The finish hook and the closed signal are counted apart, because a closing pet must emit
        // closed without calling the hook.
        session = std::make_unique<NestFetchSession>(pet.get(), art(), [this] { ++finished; });
        QObject::connect(session.get(), &NestFetchSession::closed, session.get(), [this] { ++closed; });
    }

    const FetchGame &game() const { return *session->game(); }

    // A throw to the right from just above the ball, on the manual clock.
    void throwBall()
    {
        // Each move is 20 right and 10 along y every 0.02 s, about 1000 and 500 points a second,
        // so the release has a clear rightward speed.
        const FetchGame::Point ball = game().ball();
        const double t = desk.uptime();
        session->beginBall(QPointF(ball.x, ball.y), t);
        session->moveBall(QPointF(ball.x + 20, ball.y + 10), t + 0.02);
        session->moveBall(QPointF(ball.x + 40, ball.y + 20), t + 0.04);
        session->releaseBall(QPointF(ball.x + 60, ball.y + 30), t + 0.06);
    }

    bool runUntil(Stage stage, double seconds = 30)
    {
        // Checks the stage before each frame and stops early once the session closes. seconds × 60
        // bounds the frame count.
        for (int i = 0; i < seconds * 60 && !session->isClosed(); ++i) {
            if (game().stage() == stage)
                return true;
            desk.frames(*pet, 1.0 / 60);
        }
        return game().stage() == stage;
    }

    QPointF headCentre() const { return session->view()->headRect().center(); }

    NestDesktopFixture desk;
    std::unique_ptr<NestDesktopPet> pet;
    std::unique_ptr<NestFetchSession> session;
    int finished = 0;
    int closed = 0;
};

TEST_F(SessionTest, BorrowsThePanelAndPlacesTheRound)
{
    ASSERT_TRUE(FetchArt::character(pet->pack()).has_value());
    const QPointF initial = pet->position();
    const QSizeF initialSize = pet->panelFrame().size();
    begin();
    EXPECT_TRUE(pet->hasFetch());
    // While the session runs, its view replaces the pet's own canvas in the panel.
    EXPECT_TRUE(pet->canvas()->isHidden());
    EXPECT_FALSE(session->view()->isHidden());
    EXPECT_EQ(pet->panel()->size(), QSize(330, 350));
    EXPECT_EQ(game().field(), QRectF(0, 14, 1440, 850));
    EXPECT_DOUBLE_EQ(game().petX(), initial.x() + initialSize.width() / 2);
    EXPECT_DOUBLE_EQ(game().size(), 200);
    EXPECT_DOUBLE_EQ(session->panelOrigin().y(), 2);
    EXPECT_EQ(session->view()->accessibleName(), pet->name() + QStringLiteral("：捡球回来后，点头摸摸"));
    EXPECT_EQ(session->ballPanel()->size(), QSize(44, 44));
    EXPECT_EQ(session->initialPosition(), initial);
}

TEST_F(SessionTest, StopTwiceFinishesOnceAndGivesThePanelBack)
{
    const QPointF initial = pet->position();
    const QSize panelSize = pet->panel()->size();
    begin();
    // The second stop must not run the finish hook or emit closed again.
    session->stop(false, true);
    session->stop(true, true);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(game().stage(), Stage::cancelled);
    EXPECT_FALSE(pet->hasFetch());
    EXPECT_EQ(pet->panel()->size(), panelSize);
    EXPECT_EQ(pet->position(), initial);
    EXPECT_EQ(pet->action(), QStringLiteral("sit"));
    EXPECT_FALSE(pet->canvas()->isHidden());
    // Every operation does nothing after the end.
    session->beginBall(QPointF(game().ball().x, game().ball().y), desk.uptime());
    EXPECT_FALSE(session->isHolding());
}

TEST_F(SessionTest, ThePanelTakesThePointerOverTheWholeViewAndGetsItsShapeBack)
{
    const QList<QRect> before = pet->panel()->inputRects();
    ASSERT_FALSE(before.isEmpty());
    begin();
    const QSize viewSize = session->view()->size();
    // The head in the view's widget coordinates (the view's own rectangles are y-up).
    const QPointF head = headCentre();
    // The view's rectangles are y-up, so the point is flipped into the panel's y-down space with
    // height − y.
    const QPoint headInPanel(int(head.x()), int(viewSize.height() - head.y()));
    const QList<QRect> during = pet->panel()->inputRects();
    EXPECT_TRUE(std::any_of(during.cbegin(), during.cend(), [&](const QRect &r) { return r.contains(headInPanel); }))
        << "the stale shape of the sitting pet would swallow the pat";
    session->stop(true, true);
    // After stop, the panel's input shape must equal the one captured before the round.
    EXPECT_EQ(pet->panel()->inputRects(), before);
}

TEST_F(SessionTest, AClosingPetNeverCallsTheFinishHook)
{
    begin();
    // Closing the pet closes the session but never calls the finish hook.
    pet->close();
    EXPECT_TRUE(session->isClosed());
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(pet->hasFetch());
}

TEST_F(SessionTest, AGapOfATenthOfASecondTooLongAdvancesNothing)
{
    begin();
    throwBall();
    ASSERT_EQ(game().stage(), Stage::chasing);
    desk.frames(*pet, 1.0 / 60);
    const FetchGame::Point ball = game().ball();
    const double petX = game().petX();
    // Across a 0.3 s gap the ball and pet stay put. The next 1/60 s frame moves the ball again, so
    // the gap is skipped rather than folded into one long step.
    desk.frames(*pet, 0.3, 0.3);
    EXPECT_EQ(game().ball(), ball);
    EXPECT_DOUBLE_EQ(game().petX(), petX);
    desk.frames(*pet, 1.0 / 60);
    EXPECT_NE(game().ball(), ball);
}

TEST_F(SessionTest, PatsCountOnlyOnTheHeadWhileWaiting)
{
    begin();
    // A head pat in the ready stage is ignored. Only the wait after the return accepts it.
    session->pat(headCentre());
    EXPECT_EQ(game().stage(), Stage::ready);
    throwBall();
    ASSERT_TRUE(runUntil(Stage::waitingForPat));
    session->pat(QPointF(1, 1));
    EXPECT_EQ(game().stage(), Stage::waitingForPat);
    session->pat(headCentre());
    EXPECT_EQ(game().stage(), Stage::celebrating);
    // The pat starts the celebration at once, so its stage clock is at zero.
    EXPECT_DOUBLE_EQ(game().stageTime(), 0);
}

TEST_F(SessionTest, AFinishedRoundLeavesThePetSittingWhereItDroppedTheBall)
{
    const QSizeF initialSize = pet->panelFrame().size();
    QList<QPointF> moves;
    // Every pet move is recorded so the test can show the pet is placed once, only at its resting
    // spot.
    pet->onMove = [&](QPointF at) { moves.append(at); };
    begin();
    throwBall();
    ASSERT_TRUE(runUntil(Stage::waitingForPat));
    const double petX = game().petX();
    session->pat(headCentre());
    runUntil(Stage::finished, 3);
    ASSERT_TRUE(session->isClosed());
    EXPECT_EQ(game().stage(), Stage::finished);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(pet->hasFetch());
    EXPECT_EQ(pet->action(), QStringLiteral("sit"));
    // After the round the pet keeps its sit pose, held for about 20 s of desk time.
    EXPECT_NEAR(pet->manualUntil() - desk.now(), 20, 0.05);
    // The panel is placed so its centre is where the round left the pet: petX minus half the panel
    // width.
    EXPECT_NEAR(pet->position().x(), petX - initialSize.width() / 2, 1e-6);
    // The resting y keeps the drawn pet's feet where they were, at least 5 points up the screen.
    EXPECT_GE(pet->position().y(), 5);
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves.first(), pet->position());
}

TEST_F(SessionTest, ConditionsThatForbidARoundEndItAtTheNextFrame)
{
    struct Case {
        const char *name;
        std::function<void(SessionTest &)> change;
        QString pose;
    };
    // Quiet mode puts the pet to sleep. A resize or a visit ends with it sitting back at its
    // starting position.
    const QList<Case> cases{
        {"quiet mode", [](SessionTest &t) { t.desk.updateSettings([](PetSettings &s) { s.dnd = true; }); },
         QStringLiteral("sleep")},
        {"size", [](SessionTest &t) { t.pet->setSize(260); }, QStringLiteral("sit")},
        {"visit", [](SessionTest &t) { t.pet->setGuestUntil(t.desk.now() + 60); }, QStringLiteral("sit")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case makes a fresh pet and clears the counters, so a case cannot see the last one's
        // session.
        pet = desk.makePet(devPack(QStringLiteral("pebbo")));
        finished = closed = 0;
        const QPointF initial = pet->position();
        begin();
        throwBall();
        // The change comes 0.2 s into the chase, so the round is cancelled mid-flight at the next
        // frame.
        desk.frames(*pet, 0.2);
        c.change(*this);
        desk.frames(*pet, 1.0 / 60);
        EXPECT_TRUE(session->isClosed());
        EXPECT_EQ(game().stage(), Stage::cancelled);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(pet->action(), c.pose);
        if (c.pose == QStringLiteral("sit")) {
            EXPECT_EQ(pet->position(), initial);
        }
        // Quiet mode is switched off again and the session is dropped before the pet closes, ready
        // for the next case.
        desk.updateSettings([](PetSettings &s) { s.dnd = false; });
        session.reset();
        pet->close();
    }
}

TEST_F(SessionTest, ScreenChangesEndTheRoundOnlyWhenTheFrameMoved)
{
    begin();
    // With true the session stays open. With false it closes and calls the finish hook once.
    session->interrupt(true);
    EXPECT_FALSE(session->isClosed());
    session->interrupt(false);
    EXPECT_TRUE(session->isClosed());
    EXPECT_EQ(finished, 1);
}

TEST_F(SessionTest, AManualActionEndsTheRoundAndGivesThePetBack)
{
    begin();
    // A manual action on the pet ends the round at once and hands the panel back.
    pet->perform(QStringLiteral("sit"), true);
    EXPECT_TRUE(session->isClosed());
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(pet->hasFetch());
}

} // namespace
} // namespace pebbo
