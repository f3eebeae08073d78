#pragma once

#include "core/fetch_game.h"
#include "fetch/fetch_view_owner.h"
#include "nest-service/nest_decoded_pack.h"

#include <QObject>
#include <QPointF>

#include <optional>
#include <vector>

namespace pebbo::testing {

// A round owner that records what the views hand it.
class RecordingOwner : public QObject, public FetchViewOwner {
public:
    std::optional<FetchGame> round;
    double drawnAt = 0;
    std::vector<FetchGame::Stage> draws;
    std::vector<QPointF> pats;
    struct Ball {
        char kind;
        QPointF point;
        double time;
    };
    std::vector<Ball> ball;
    int menus = 0;

    const FetchGame *game() const override { return round ? &*round : nullptr; }
    double lastDraw() const override { return drawnAt; }
    void beginBall(QPointF at, double time) override { ball.push_back({'b', at, time}); }
    void moveBall(QPointF to, double time) override { ball.push_back({'m', to, time}); }
    void releaseBall(QPointF at, double time) override { ball.push_back({'r', at, time}); }
    void pat(QPointF at) override { pats.push_back(at); }
    void recordFetchDraw(FetchGame::Stage stage) override
    {
        draws.push_back(stage);
        drawnAt = 1;
    }
    std::optional<MenuModel> fetchMenu() override
    {
        ++menus;
        return std::nullopt;
    }
};

// A round of size 200 on a 1200 by 400 field, the ball dropped on the far side of the pet.
FetchGame droppedRound(bool left = false);
// Advances in display frames until the round is in `stage` (or 30 s have passed).
bool advanceTo(FetchGame &game, FetchGame::Stage stage);
// A pack of `count` frames of one colour with a "sit" animation (frames 1 and 2 at 6 fps) unless told
// otherwise, with hit masks.
NestDecodedPack plainPack(int count, bool withSit = true);

} // namespace pebbo::testing
