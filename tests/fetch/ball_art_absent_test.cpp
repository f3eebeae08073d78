/*
 * Checks that the ball art is looked up once per process: with the file removed,
 * FetchBallArt::image reports no ball, bite frames that carry nothing still load, grips that need
 * the ball throw, and putting the file back changes nothing.
 */
#include "fetch/fetch_ball_art.h"
#include "fetch/fetch_bite_art.h"

#include "fetch_fixture.h"
#include "nest-service/nest_http_error.h"

#include <gtest/gtest.h>

#include <QFile>

namespace pebbo {
namespace {

using namespace testing;

// One process, one reading: whatever the first look found stays.
TEST(FetchBallArtTest, AMissingBallStaysMissing)
{
    FetchBundle bundle;
    const QByteArray ball = [&] {
        QFile file(bundle.fetch(QStringLiteral("tennis-ball.png")));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    ASSERT_FALSE(ball.isEmpty());
    EXPECT_TRUE(FetchBallArt::load(bundle.fetch(QStringLiteral("tennis-ball.png"))));
    bundle.remove(QStringLiteral("tennis-ball.png"));

    // Though load succeeded above, image is first asked only now, with the file gone, and finds no
    // ball.
    EXPECT_FALSE(FetchBallArt::image());
    // The carry frames need no ball; the grips do.
    Frames frames;
    for (int i = 0; i < 40; ++i)
        frames.push_back(std::make_shared<const QImage>(solid(384, 384, Qt::blue)));
    EXPECT_EQ(FetchBiteArt::load(frames, Frames(frames.begin(), frames.begin() + 6), FetchCharacter::pebbo, {}).size(),
              23u);
    EXPECT_THROW(FetchBiteArt::loadGrips(FetchCharacter::pebbo), NestHTTPError);

    bundle.write(QStringLiteral("tennis-ball.png"), ball);
    // The restored file is not looked at again: the first answer stays.
    EXPECT_FALSE(FetchBallArt::image());
    EXPECT_FALSE(FetchBallArt::load(bundle.fetch(QStringLiteral("missing.png"))));
}

} // namespace
} // namespace pebbo
