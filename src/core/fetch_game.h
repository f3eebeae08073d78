#pragma once

#include "core/enum_text.h"

#include <QList>
#include <QRectF>
#include <QString>

namespace pebbo {

// One round of the fetch game as a stepped simulation: the user grabs, drags and throws the ball, the
// pet chases it, brings it back to where it started and waits for a pat. Coordinates are points with y
// growing upward: the field's minimum y (`QRectF::y()`) is the floor, `y() + height()` the top. The
// simulation reads no clock; the caller passes the time that has passed to `advance`.
class FetchGame {
public:
    // A position or a velocity (points per second).
    struct Point {
        double x = 0;
        double y = 0;

        Point() = default;
        Point(double x, double y)
            : x(x)
            , y(y)
        {
        }
        bool operator==(const Point &) const = default;
    };

    enum class Stage {
        ready,
        holding,
        chasing,
        lowering,
        lifting,
        turning,
        returning,
        dropping,
        waitingForPat,
        celebrating,
        finished,
        cancelled,
    };

    static constexpr double ballRadiusRatio = 0.048;
    static constexpr double celebrationDuration = 1.4;
    // `advance` ignores longer steps and spends shorter ones in slices of at most `maximumSlice`.
    static constexpr double maximumStep = 0.25;
    static constexpr double maximumSlice = 1.0 / 120.0;
    // Active time after the throw at which a round is given up.
    static constexpr double roundLimit = 90;

    // The field must be at least 600 by 200 points with a finite origin.
    FetchGame(const QRectF &field, double petX, double size, double reachRatio);

    bool grabBall();
    void dragBall(Point to);
    bool throwBall(Point velocity);
    bool patHead();
    void cancel();
    void advance(double seconds);

    const QRectF &field() const { return m_field; }
    double size() const { return m_size; }
    Stage stage() const { return m_stage; }
    double petX() const { return m_petX; }
    double direction() const { return m_direction; }
    Point ball() const { return m_ball; }
    Point velocity() const { return m_velocity; }
    double stageTime() const { return m_stageTime; }
    double travel() const { return m_travel; }
    double ballRotation() const { return m_ballRotation; }

    double ballRadius() const { return m_size * ballRadiusRatio; }
    // Height of the ball's centre when it lies on the floor.
    double floor() const { return m_field.y() + m_size * ballRadiusRatio; }
    // Distance from the pet's x position to its mouth.
    double reach() const { return m_size * m_reachRatio; }
    // The right end of the pet's range.
    double homeX() const { return maxX() - 0.8 * m_size; }
    bool carriesBall() const;
    double returnDirection() const { return m_originX >= m_petX ? 1 : -1; }
    bool canThrow() const { return m_stage == Stage::ready; }
    bool canPat() const { return m_stage == Stage::waitingForPat; }
    // A damped wobble the ball picture uses after each impact.
    double ballSquash() const;

private:
    double minX() const { return m_field.x(); }
    double maxX() const { return m_field.x() + m_field.width(); }
    double minY() const { return m_field.y(); }
    double maxY() const { return m_field.y() + m_field.height(); }
    double petMinX() const { return minX() + 0.8 * m_size; }
    double petMaxX() const { return maxX() - 0.8 * m_size; }
    double ballMinX() const { return petMinX() - reach(); }
    double ballMaxX() const { return petMaxX() + reach(); }
    double ballMaxY() const { return maxY() - 14; }

    void enter(Stage stage);
    void stop();
    void step(double seconds);
    void chase(double seconds);
    void moveBall(double seconds);
    // Returns whether the pet has arrived at `target` (clamped to its range).
    bool walk(double target, double speed, double seconds);

    QRectF m_field;
    double m_size = 200;
    double m_reachRatio = 0.336;
    Stage m_stage = Stage::ready;
    double m_petX = 0;
    double m_direction = 1;
    Point m_ball;
    Point m_velocity;
    double m_stageTime = 0;
    double m_travel = 0;
    double m_originX = 0;
    double m_roundTime = 0;
    double m_ballRotation = 0;
    double m_impactAge = 1;
    double m_impactStrength = 0;
};

// The stage's case name; fromRaw<FetchGame::Stage>(text) reads it back and refuses any other text.
template <> const QList<FetchGame::Stage> &allCases<FetchGame::Stage>();
QString rawValue(FetchGame::Stage stage);

} // namespace pebbo
