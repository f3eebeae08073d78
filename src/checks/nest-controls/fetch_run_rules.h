#pragma once

#include "checks/nest/nest_fixture.h"
#include "core/fetch_game.h"

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <set>

namespace pebbo {

// The fetch run's rules that need no application: its flags, which fixture entry it takes, the review
// sheets' layout, the mouth-to-ball contact, the round record and the result document.
namespace FetchRunRules {

inline const QString realtimeFlag = QStringLiteral("--nest-fetch-realtime");
inline const QString dustoFlag = QStringLiteral("--nest-fetch-dusto");
inline const QString strawberryFlag = QStringLiteral("--nest-fetch-strawberry");
inline const QString stripeFlag = QStringLiteral("--nest-fetch-stripe");
inline const QString clockProbeFlag = QStringLiteral("--nest-fetch-clock-probe");

inline constexpr int frameLimit = 4800;
inline constexpr int probeFrameLimit = 150;
// A mouth this far or farther from the ball's centre misses it.
inline constexpr double contactTolerance = 3;

// The modifiers, each counted wherever it stands on the command line.
struct Flags {
    bool realtime = false;
    bool dusto = false;
    bool strawberry = false;
    bool stripe = false;
    bool clockProbe = false;

    static Flags from(const QStringList &arguments);
    // The fixture directory of the pet that plays: "dusto" or "pebbo".
    QString directory() const;
    // "strawberry" wins over "stripe"; "natural" without either.
    QString outfit() const;
    int frames() const { return clockProbe ? probeFrameLimit : frameLimit; }
    bool operator==(const Flags &) const = default;
};

// The first "pets" entry whose "directory" is the directory, and its "id": the service error `invalid`
// when there is none, the entry has no id, or the directory is not a plain folder name.
QString entryID(const NestFixture &fixture, const QString &directory);

// ---- Review sheets ----
inline constexpr int sheetSide = 384;
inline constexpr int sheetColumns = 4;
int sheetRows(qsizetype images);
// Four squares a row from the top, each image scaled into its square; a null image for no images. A
// null image leaves its square empty.
QImage sheet(const QList<QImage> &images);

// ---- Contact ----
// Where the round draws the pet view's mouth on a field, in the field's y-up points: the pet panel is
// centred on the game's pet x and stands 12 points below the field's floor.
QPointF fieldMouth(const FetchGame &game, double viewWidth, QPointF viewMouth);
double distance(QPointF point, FetchGame::Point ball);
// A sweep trial: lowering, and the mouth on the ball.
bool contactHolds(const FetchGame &game, double viewWidth, QPointF viewMouth);
// Advances a sweep game in 1/120 s steps, at most 3000, until it has been lowering for more than 0.78 s.
void advanceToBite(FetchGame &game);
// One trial of the contact sweep: a pet of the size at x 700 on a field 1400 by 600 at y 80, the ball
// dropped 300 points to the side of the direction and the game advanced to the bite. `mouth` shows the
// game in a view `viewWidth` wide and gives that view's mouth in its y-up points.
bool contactTrial(double size, double direction, double reachRatio, double viewWidth,
                  const std::function<QPointF(const FetchGame &)> &mouth);

// ---- Round ----
// What the frame loop saw, and the state it left.
struct RoundRecord {
    bool displayAwakeAtStart = false;
    bool displayAwakeAtEnd = false;
    double seconds = 0;
    std::set<FetchGame::Stage> stages;
    FetchGame::Stage stage = FetchGame::Stage::ready;
    double stageTime = 0;
    double companionElapsed = 0;
    bool timerValid = false;
    bool closed = false;
    int contactSamples = 0;
    double celebrationSeconds = 0;
    std::set<int> celebrationFrames;
};
// Exactly the twelve keys; the stages by their raw names sorted as text, the frames ascending.
QJsonObject round(const RoundRecord &record);

// The run's own keys of the result document, beside the frame's "checks" and "passed": the marker
// (always true), "realtimeClock" and "round" (which an early stop empties).
QJsonObject ownKeys(const QString &markerKey, bool realtime, const QJsonObject &round);

} // namespace FetchRunRules

} // namespace pebbo
