/*
 * Runs a fetch round as a state machine. grabBall and throwBall take it from ready through holding
 * to chasing. advance cuts elapsed time into small slices for step, which walks through lowering,
 * lifting, turning, returning, dropping and waitingForPat to finished. Every stage change goes
 * through enter, which zeroes the stage clock and travel. The round clock runs only in active
 * stages and cancels the round once it passes roundLimit.
 */
#include "core/fetch_game.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace pebbo {

namespace {

constexpr double epsilon = 0.000001;
constexpr double twoPi = 2 * std::numbers::pi;
constexpr double gravity = 980;

// Listed in the order of FetchGame::Stage, so a stage's integer value indexes its name; allCases
// and rawValue both rely on this.
constexpr std::array<const char *, 12> stageNames = {
    "ready",     "holding",  "chasing",       "lowering",    "lifting",  "turning",
    "returning", "dropping", "waitingForPat", "celebrating", "finished", "cancelled",
};

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// Rolling angle kept within (-2π, 2π); the remainder takes the sign of the dividend.
double rotated(double rotation, double distance, double perRadian)
{
    return std::fmod(rotation - distance / perRadian, twoPi);
}

} // namespace

template <> const QList<FetchGame::Stage> &allCases<FetchGame::Stage>()
{
    static const QList<FetchGame::Stage> stages = [] {
        QList<FetchGame::Stage> list;
        for (size_t i = 0; i < stageNames.size(); ++i)
            list.append(static_cast<FetchGame::Stage>(i));
        return list;
    }();
    return stages;
}

QString rawValue(FetchGame::Stage stage)
{
    return QString::fromLatin1(stageNames.at(static_cast<size_t>(stage)));
}

FetchGame::FetchGame(const QRectF &field, double petX, double size, double reachRatio)
    : m_field(field)
    , m_size(std::clamp(finiteOr(size, 200), 110.0, 260.0))
    , m_reachRatio(std::clamp(finiteOr(reachRatio, 0.336), 0.15, 0.5))
{
    m_petX = std::clamp(finiteOr(petX, m_field.x() + m_field.width() / 2), petMinX(), petMaxX());
    m_originX = m_petX;
    // The ball starts 100 points to the pet's right but no closer to either field edge than the
    // margin; size 200 and reach ratio 0.336 give a margin of 0.464 × 200 = 92.8.
    const double margin = (0.8 - m_reachRatio) * m_size;
    const double ballX = std::min(std::max(m_petX + 100, minX() + margin), maxX() - margin);
    m_ball = Point(ballX, floor());
}

bool FetchGame::carriesBall() const
{
    switch (m_stage) {
    case Stage::lifting:
    case Stage::turning:
    case Stage::returning:
    case Stage::dropping:
        return true;
    default:
        return false;
    }
}

double FetchGame::ballSquash() const
{
    // A cosine at 30 rad/s damped by e^(-22t). At age 0, just after an impact, it equals the
    // impact strength; at age 1, which grab, throw and pick-up set, it is effectively zero.
    return std::cos(30 * m_impactAge) * std::exp(-22 * m_impactAge) * m_impactStrength;
}

bool FetchGame::grabBall()
{
    if (m_stage != Stage::ready)
        return false;
    enter(Stage::holding);
    m_velocity = Point(0, 0);
    m_impactAge = 1;
    return true;
}

void FetchGame::dragBall(Point to)
{
    if (!std::isfinite(to.x) || !std::isfinite(to.y) || m_stage != Stage::holding)
        return;
    const Point clamped(std::clamp(to.x, ballMinX(), ballMaxX()), std::clamp(to.y, floor(), ballMaxY()));
    m_ballRotation = rotated(m_ballRotation, clamped.x - m_ball.x, 28);
    m_ball = clamped;
}

bool FetchGame::throwBall(Point velocity)
{
    if (!std::isfinite(velocity.x) || !std::isfinite(velocity.y) || m_stage != Stage::holding)
        return false;
    Point v(std::clamp(velocity.x, -1000.0, 1000.0), std::clamp(velocity.y, -950.0, 950.0));
    // A low, flat throw would only skid along the floor; give it some lift.
    const double height = m_ball.y - floor();
    // Example: a ball 16 points up thrown at vx 500, vy 0 has vy raised to (1 − 16/64) × min(190 +
    // 190, 540) = 0.75 × 380 = 285.
    if (height < 32 && std::abs(v.x) > 100 && v.y >= -80)
        v.y = std::max(v.y, (1 - height / 64) * std::min(190 + 0.38 * std::abs(v.x), 540.0));
    m_velocity = v;
    m_impactAge = 1;
    enter(Stage::chasing);
    return true;
}

bool FetchGame::patHead()
{
    if (m_stage != Stage::waitingForPat)
        return false;
    enter(Stage::celebrating);
    return true;
}

void FetchGame::cancel()
{
    stop();
}

void FetchGame::stop()
{
    m_velocity = Point(0, 0);
    enter(Stage::cancelled);
}

void FetchGame::enter(Stage stage)
{
    m_stage = stage;
    m_stageTime = 0;
    m_travel = 0;
}

void FetchGame::advance(double seconds)
{
    // A long pause (a sleeping machine, a stalled display) advances nothing rather than being replayed.
    if (!std::isfinite(seconds) || seconds <= epsilon || seconds > maximumStep)
        return;
    double remaining = seconds;
    // Example: 0.02 s runs as slices of 1/120 s, 1/120 s and the remaining 0.00333 s.
    while (remaining > epsilon) {
        const double slice = std::min(remaining, maximumSlice);
        step(slice);
        remaining -= slice;
    }
}

void FetchGame::step(double seconds)
{
    switch (m_stage) {
    case Stage::ready:
    case Stage::holding:
    case Stage::finished:
    case Stage::cancelled:
        return;
    default:
        break;
    }
    m_stageTime += seconds;
    m_roundTime += seconds;
    // The round clock only runs in active stages, so time spent ready or holding before the throw
    // never counts toward the limit.
    if (m_roundTime > roundLimit) {
        stop();
        return;
    }
    switch (m_stage) {
    case Stage::chasing:
        chase(seconds);
        break;
    case Stage::lowering:
        if (m_stageTime >= 0.85)
            enter(Stage::lifting);
        break;
    case Stage::lifting:
        // If the pet already faces home, it skips the half-second turn.
        if (m_stageTime >= 0.8)
            enter(m_direction == returnDirection() ? Stage::returning : Stage::turning);
        break;
    case Stage::turning:
        if (m_stageTime >= 0.5) {
            m_direction = returnDirection();
            enter(Stage::returning);
        }
        break;
    case Stage::returning:
        if (walk(m_originX, 0.42 * m_size, seconds))
            enter(Stage::dropping);
        break;
    case Stage::dropping:
        if (m_stageTime >= 0.85) {
            // The ball lands at the mouth's x, with its centre at the height floor() gives, so it
            // rests on the floor.
            m_ball = Point(m_petX + m_direction * reach(), minY() + ballRadiusRatio * m_size);
            enter(Stage::waitingForPat);
        }
        break;
    case Stage::waitingForPat:
        if (m_stageTime >= 8)
            enter(Stage::finished);
        break;
    case Stage::celebrating:
        if (m_stageTime >= celebrationDuration)
            enter(Stage::finished);
        break;
    default:
        break;
    }
}

void FetchGame::chase(double seconds)
{
    moveBall(seconds);
    // The pet aims for the side of the ball it is on, so its mouth, reach() ahead of it, ends up
    // on the ball.
    const double side = m_ball.x >= m_petX ? 1 : -1;
    const bool arrived = walk(m_ball.x - reach() * side, 1.05 * m_size, seconds);
    // The ball counts as lying still only within half a point of the floor, rolling slower than 15
    // points per second and no longer bouncing.
    const bool ballLies = m_ball.y <= minY() + ballRadiusRatio * m_size + 0.5 &&
                          std::abs(m_velocity.x) < 15 && m_velocity.y == 0;
    if (arrived && ballLies) {
        m_direction = side;
        m_velocity = Point(0, 0);
        m_impactAge = 1;
        enter(Stage::lowering);
    }
}

void FetchGame::moveBall(double seconds)
{
    m_impactAge += seconds;
    // A resting ball skips gravity, so it does not sink into the floor on each slice.
    const bool rested = m_ball.y <= floor() && m_velocity.y == 0;
    if (!rested)
        m_velocity.y -= gravity * seconds;
    m_ball.x += m_velocity.x * seconds;
    m_ball.y += m_velocity.y * seconds;
    // A rolling ball turns faster than one spinning through the air.
    m_ballRotation = rotated(m_ballRotation, m_velocity.x * seconds, rested ? 12 : 34);

    if (m_ball.x < ballMinX()) {
        m_ball.x = ballMinX();
        m_velocity.x = std::abs(m_velocity.x) * 0.68;
    }
    if (m_ball.x > ballMaxX()) {
        m_ball.x = ballMaxX();
        m_velocity.x = -std::abs(m_velocity.x) * 0.68;
    }
    if (m_ball.y > ballMaxY()) {
        m_ball.y = ballMaxY();
        m_velocity.y = -std::abs(m_velocity.y) * 0.62;
    }
    if (m_ball.y <= floor()) {
        m_ball.y = floor();
        if (!rested) {
            const double impact = std::abs(m_velocity.y);
            // Example: landing at 300 points per second bounces back up at 186, keeps 87% of its
            // horizontal speed and gets a squash strength of 0.06; at 100 or less it stops
            // bouncing.
            m_velocity.y = impact > 100 ? 0.62 * impact : 0;
            m_velocity.x *= 0.87;
            m_impactAge = 0;
            m_impactStrength = std::min(impact / 5000, 0.14);
        }
        if (m_velocity.y == 0) {
            // On the floor the roll decays by e^(-2.6) per second and snaps to 0 below 8 points
            // per second, so the chase can see the ball lie still.
            m_velocity.x *= std::exp(-2.6 * seconds);
            if (std::abs(m_velocity.x) < 8)
                m_velocity.x = 0;
        }
    }
}

bool FetchGame::walk(double target, double speed, double seconds)
{
    const double clamped = std::clamp(target, petMinX(), petMaxX());
    const double distance = std::abs(clamped - m_petX);
    // Within a thousandth of a point, the pet snaps onto the target and counts as arrived without
    // changing direction.
    if (distance < 0.001) {
        m_petX = clamped;
        return true;
    }
    m_direction = clamped < m_petX ? -1 : 1;
    const double move = std::min(speed * seconds, distance);
    m_petX += m_direction * move;
    m_travel += move;
    return distance - move < 0.001;
}

} // namespace pebbo
