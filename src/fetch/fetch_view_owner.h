#pragma once

#include "core/fetch_game.h"
#include "platform/menu_model.h"

#include <QPointF>

#include <optional>

namespace pebbo {

// Whoever runs a fetch round for the two fetch views: the fetch demo's delegate or a nest pet's round.
// The views read the round through it and hand it their input; they never run the game themselves.
// An owner must also be a QObject: the views hold it weakly through that.
class FetchViewOwner {
public:
    virtual ~FetchViewOwner() = default;

    // The round being played, or nullptr.
    virtual const FetchGame *game() const = 0;
    // Uptime of the pet view's last recorded draw; 0 until one was recorded.
    virtual double lastDraw() const = 0;
    // The ball was pressed, dragged, released: a point in screen coordinates (points, y up) and the
    // event's time in seconds.
    virtual void beginBall(QPointF at, double time) = 0;
    virtual void moveBall(QPointF to, double time) = 0;
    virtual void releaseBall(QPointF at, double time) = 0;
    // The pet view was clicked (mouse up) at a point in its own coordinates (y up).
    virtual void pat(QPointF at) = 0;
    // The pet view has just drawn a frame of this stage.
    virtual void recordFetchDraw(FetchGame::Stage stage) = 0;
    // The pet's context menu; none means no menu.
    virtual std::optional<MenuModel> fetchMenu() = 0;
};

} // namespace pebbo
