#pragma once

#include "core/nest_manifest.h"
#include "nest-service/local_desktop_gait.h"
#include "nest-service/nest_decoded_pack.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pebbo {

// The judgements of the desktop-gait run, apart from the application so that tables can test them: the
// session file, the outfit order, the pack checks of one outfit and the draw rule of one drawn case.
namespace DesktopGaitChecks {

// The overlay: 16 walk frames, then 12 run frames, in cells of 384 pixels, 8 to a row.
constexpr qint64 walkFrames = 16;
constexpr qint64 runFrames = 12;
constexpr qint64 overlayFrames = walkFrames + runFrames;
constexpr int cellSize = 384;
constexpr int sheetColumns = 8;

// An https origin that stands for the online service and can never be reached: the overlay must refuse
// any origin but the loopback one.
inline const QString productionOrigin = QStringLiteral("https://nest.velko.invalid");

inline const QString naturalOutfit = QStringLiteral("natural");

// ---- Session file ----
// The token of a session file's object: it names the configured origin exactly as written and holds a
// token of any length without control characters (it becomes a request header). Throws the service
// error `invalid` otherwise. The test marker is the fixture reader's.
QString sessionToken(const QJsonObject &session, const QString &originText);

// ---- Outfits ----
// "natural" first, then the other outfits of the table in text order.
QStringList outfitOrder(const QMap<QString, QString> &outfitTable);
// Two overlay digests agree: both present and equal, or both absent.
bool sameDigest(const std::optional<QString> &a, const std::optional<QString> &b);

// ---- Pack checks of one outfit ----
// The overlay's animation of the name, else the manifest's.
std::optional<NestAnimation> effectiveAnimation(const NestDecodedPack &pack, const QString &name);
// The pack is of this outfit, carries the table's overlay and holds the base frames plus the overlay's.
bool usesMatchingOutfit(const NestDecodedPack &pack, const QString &outfit, const QMap<QString, QString> &outfitTable);
// Walk is the 16 frames right after the base frames, run the 12 after those, and no left strips.
bool walk16Run12(const NestDecodedPack &pack);
// The raw bytes of the image in the one resident format; none when it has none.
std::optional<QByteArray> pixelBytes(const QImage &image);
bool samePixels(const QImage &a, const QImage &b);
// Pair by pair as far as the shorter list goes; no pairs agree.
bool dailyPixelsUnchanged(const NestFrameList &plain, const NestFrameList &overlaid);
// Every manifest animation but walk and run keeps its frame list.
bool nonGaitMetadataUnchanged(const NestDecodedPack &pack);
// The overlay load of an outfit without a sheet of its own must throw: whatever it returns is a fallback.
bool missingGarmentRefused(const NestReadyPack &ready,
                           const std::function<std::optional<LocalDesktopGait>(const NestReadyPack &)> &load);
// The 28 frames after the base frames are the sheet's cells exactly.
bool newFramesMatchSheet(const QImage &sheet, const NestDecodedPack &pack, int cell = cellSize);

// ---- Drawn cases ----
// The sizes a pet is drawn at in the outfit.
QList<double> caseSizes(const QString &outfit);
QString caseName(const QString &prefix, const QString &action, double size, double direction);
// Walk three cycles, run two.
int cycles(const QString &action);

// What the canvas drew during one case, filled by the pet's draw hook.
struct DrawRecord {
    std::optional<double> previous;
    QList<double> gaps;
    QSet<qint64> drawn;
    bool imagesMatch = true;

    // One draw of frame `index` at `time`, with the canvas's image and mirroring then: it must be an
    // overlay frame, the pack's very image, mirrored exactly when going left.
    void record(double time, qint64 index, const NestDecodedPack &pack, qint64 baseCount, const QImage *drawnImage,
                bool mirrored, double direction);
    // The largest gap in milliseconds; 0 with fewer than two draws.
    double maxGapMilliseconds() const;
    QList<qint64> drawnFrames() const;
};

// Every frame of the animation drawn and no other, every draw right, and the pet still in the gait.
bool caseHolds(const DrawRecord &record, const NestAnimation &animation, const QString &actionNow,
               const QString &action);

struct CaseReport {
    QString name;
    QList<qint64> expectedFrames;
    bool displayAwake = false;
    bool appActive = false;
    QString menuTitle;
    std::optional<QString> outfitSHA256;
};
QJsonObject report(const CaseReport &facts, const DrawRecord &record);

} // namespace DesktopGaitChecks

} // namespace pebbo
