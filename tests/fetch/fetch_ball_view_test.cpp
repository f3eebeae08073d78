/*
 * Tests the draggable ball view. One case presses, drags and releases the ball and checks that the
 * owner gets three events with screen-space points and ordered times, checks the accessible role
 * and name, and checks that a cleared owner gets nothing more. The other case grabs the view and
 * measures its opaque rows, first with no round and then with a round copied at its strongest
 * landing squash.
 */
#include "fetch/fetch_ball_view.h"

#include "fetch_fixture.h"
#include "fetch_view_fixture.h"
#include "platform/screen_space.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPainter>
#include <QTest>

namespace pebbo {
namespace {

using namespace testing;

TEST(FetchBallViewTest, HandsPressDragAndReleaseToTheOwnerInScreenPoints)
{
    RecordingOwner owner;
    FetchBallView view;
    view.setOwner(&owner);
    view.move(100, 200);
    view.show();
    // The trailing 0 is QTest's delay argument. The owner should get one event each for press,
    // move and release, marked 'b', 'm' and 'r' in that order.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(22, 22), 0);
    QTest::mouseMove(&view, QPoint(30, 10));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(40, 5));
    ASSERT_EQ(owner.ball.size(), 3u);
    EXPECT_EQ(owner.ball[0].kind, 'b');
    EXPECT_EQ(owner.ball[1].kind, 'm');
    EXPECT_EQ(owner.ball[2].kind, 'r');
    const ScreenSpace space = ScreenSpace::current();
    // Expected points go from view-local to a global Qt point and then through
    // ScreenSpace::fromQt, so they match screen coordinates rather than the view's own.
    EXPECT_EQ(owner.ball[0].point, space.fromQt(QPointF(view.mapToGlobal(QPoint(22, 22)))));
    EXPECT_EQ(owner.ball[2].point, space.fromQt(QPointF(view.mapToGlobal(QPoint(40, 5)))));
    // Seconds from the events' millisecond times, in order.
    EXPECT_LE(owner.ball[0].time, owner.ball[2].time);
    EXPECT_GT(owner.ball[2].time, 0);

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("绿色小球：拖动后松开，让 Pebbo 捡回来"));

    // With the owner cleared the view forwards nothing, so the count stays at three.
    view.setOwner(nullptr);
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(22, 22));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(22, 22));
    EXPECT_EQ(owner.ball.size(), 3u);
}

TEST(FetchBallViewTest, DrawsTheBallUprightAndSquashed)
{
    // Installs the fixture bundle as the main bundle for the life of this case.
    FetchBundle bundle;
    RecordingOwner owner;
    FetchBallView view;
    view.setOwner(&owner);
    // Without a round: a round ball of radius 9.6, its side 2r / 0.92 across the view's middle.
    QImage plain = view.grab().toImage();
    // Finds the first and last rows holding a pixel more than half opaque; both stay -1 for an
    // image with none.
    const auto opaqueRows = [](const QImage &image) {
        int top = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 128) {
                    top = top < 0 ? y : top;
                    bottom = y;
                }
        return std::make_pair(top, bottom);
    };
    const auto [top, bottom] = opaqueRows(plain);
    // 2 × 9.6 / 0.92 ≈ 20.9 rows, allowed to be off by 2.5.
    EXPECT_NEAR(bottom - top + 1, 2 * 9.6 / 0.92, 2.5);
    EXPECT_NEAR((top + bottom) / 2.0, 22, 1.5);
    // The same with a round in its first moment after a hard landing: flatter and on the same floor line.
    FetchGame game(QRectF(0, 0, 1200, 400), 300, 200, 0.336);
    game.grabBall();
    game.dragBall(FetchGame::Point(900, 300));
    game.throwBall(FetchGame::Point(0, -900));
    double strongest = 0;
    FetchGame landed = game;
    // 120 steps of 1/240 s cover half a second, and the copy kept is the one at the largest
    // ballSquash, the moment after landing.
    for (int i = 0; i < 120; ++i) {
        game.advance(1.0 / 240);
        if (game.ballSquash() > strongest) {
            strongest = game.ballSquash();
            landed = game;
        }
    }
    ASSERT_GT(strongest, 0.05);
    // The view draws from the owner's round, so handing it the landed copy changes the next grab.
    owner.round = landed;
    const auto [flatTop, flatBottom] = opaqueRows(view.grab().toImage());
    // Squashed means fewer rows, with the bottom edge within 1.5 px of the plain ball's.
    EXPECT_LT(flatBottom - flatTop, bottom - top);
    EXPECT_NEAR(flatBottom, bottom, 1.5);
}

} // namespace
} // namespace pebbo
