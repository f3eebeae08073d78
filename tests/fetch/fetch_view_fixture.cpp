/*
 * Builds the rounds and packs that the fetch view tests use, with no art files. droppedRound makes
 * a round on a 1200 by 400 field whose ball was dragged to the pet's far side and let go with zero
 * speed. advanceTo steps such a round in 1/60 s frames. plainPack gives solid-colour frames with
 * hit masks and, by default, a two-frame "sit" animation.
 */
#include "fetch_view_fixture.h"

#include "fetch/fetch_art.h"
#include "fetch_fixture.h"

namespace pebbo::testing {

FetchGame droppedRound(bool left)
{
    // The pet stands at 900 when `left` is set and the ball is dragged to 300, so it lands left of
    // the pet. Otherwise the pet is at 300 and the ball at 900.
    FetchGame game(QRectF(0, 0, 1200, 400), left ? 900 : 300, 200, 0.336);
    game.grabBall();
    game.dragBall(FetchGame::Point(left ? 300 : 900, game.floor() + 100));
    game.throwBall(FetchGame::Point(0, 0));
    return game;
}

bool advanceTo(FetchGame &game, FetchGame::Stage stage)
{
    // The cap is 60 × 30 = 1800 frames. Return false if the stage is not reached by then.
    for (int frame = 0; frame < 60 * 30 && game.stage() != stage; ++frame)
        game.advance(1.0 / 60);
    return game.stage() == stage;
}

NestDecodedPack plainPack(int count, bool withSit)
{
    NestDecodedPack pack;
    pack.ready.manifest.frameSize = 384;
    pack.ready.manifest.frameCount = count;
    if (withSit) {
        NestAnimation sit;
        sit.frames = {1, 2};
        sit.fps = 6;
        pack.ready.manifest.animations.insert(QStringLiteral("sit"), sit);
    }
    for (int i = 0; i < count; ++i) {
        auto frame = std::make_shared<const QImage>(solid(384, 384, QColor(90, 60, 40)));
        QRectF bounds;
        // Each frame gets a hit mask and its bounds computed from its own pixels, as real packs
        // would have.
        const QByteArray mask = NestDecodedPack::hitMask(*frame, 384, &bounds);
        pack.frames.append(frame, mask, bounds);
    }
    return pack;
}

} // namespace pebbo::testing
