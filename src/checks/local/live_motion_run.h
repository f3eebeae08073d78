#pragma once

#include "core/pet_action.h"
#include "core/pet_id.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <map>
#include <set>

namespace pebbo {

// The live-motion run's clock: one timer interval per tick, the turn after three seconds and the end
// after six. Times are uptime seconds.
class LiveMotionTiming {
public:
    static constexpr double turnSeconds = 3;
    static constexpr double endSeconds = 6;

    explicit LiveMotionTiming(double startTime);

    struct Step {
        double elapsed = 0;
        // True on the one tick that turns the pets.
        bool turn = false;
        bool finish = false;
    };
    Step record(double now);

    const QList<double> &intervals() const { return m_intervals; }
    bool turned() const { return m_turned; }
    // The elapsed time of the tick before the turn.
    double rightSeconds() const { return m_rightSeconds; }

private:
    double m_startTime = 0;
    double m_lastTick = 0;
    QList<double> m_intervals;
    bool m_turned = false;
    double m_rightSeconds = 0;
};

// One shown pet's panel x at the start, at the turn and at the end, and the gait frames it showed.
struct LiveMotionPetSample {
    PetID id = PetID::pebbo;
    double startX = 0;
    double turnX = 0;
    double endX = 0;
    std::set<int> frames;
};

// Everything the verdict is decided from.
struct LiveMotionSamples {
    PetDisplay display = PetDisplay::pebbo;
    bool running = false;
    QList<double> intervals;
    double seconds = 0;
    double rightSeconds = 0;
    // The first pet, also when it is not shown.
    double firstStartX = 0;
    double firstTurnX = 0;
    double firstEndX = 0;
    // The first pet's walk frames, whatever the variant.
    std::set<int> gaitFrames;
    QList<LiveMotionPetSample> pets;

    PetAction action() const { return running ? PetAction::run : PetAction::walk; }
    double rightPoints() const { return firstTurnX - firstStartX; }
    double leftPoints() const { return firstEndX - firstTurnX; }
};

// The interval at index min(n - 1, floor(n * 0.95)) of the sorted intervals; 0 without any.
double percentile95(QList<double> intervals);

// The single-pet set for the first pet walking alone, the per-pet set for every other variant.
std::map<QString, bool> liveMotionChecks(const LiveMotionSamples &samples);

// The whole "live-motion-result.json" record.
QJsonObject liveMotionResult(const LiveMotionSamples &samples, const std::map<QString, bool> &checks);

} // namespace pebbo
