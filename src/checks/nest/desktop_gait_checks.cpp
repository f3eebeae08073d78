/*
 * Judges what the desktop-gait run observes: a session file, the order of outfits, one decoded
 * pack's overlay measured against its manifest, its overlay sheet and a plain load, and what the
 * canvas drew in one case. The pack checks all rest on one layout: the base frames come first,
 * then 16 walk and 12 run overlay frames, so frame index frameCount + i is overlay cell i. A
 * DrawRecord is filled draw by draw during a case, then caseHolds judges it and report turns it,
 * with the case's facts, into one JSON object.
 */
#include "checks/nest/desktop_gait_checks.h"

#include "checks/nest/nest_check_error.h"
#include "nest-service/nest_http.h"
#include "store/sprite_sheet.h"

#include <QJsonArray>

#include <algorithm>
#include <exception>

namespace pebbo::DesktopGaitChecks {

namespace {

// True only when the animation exists and its frames are exactly first, first+1 and onward for
// count entries; with first 40 and count 3 only [40, 41, 42] passes, while [40, 42, 41] or a
// fourth frame fails.
bool framesRun(const std::optional<NestAnimation> &animation, qint64 first, qint64 count)
{
    if (!animation || animation->frames.size() != count)
        return false;
    for (qsizetype i = 0; i < animation->frames.size(); ++i) {
        if (animation->frames.at(i) != first + i)
            return false;
    }
    return true;
}

} // namespace

QString sessionToken(const QJsonObject &session, const QString &originText)
{
    const QJsonValue origin = session.value(QStringLiteral("origin"));
    const QJsonValue token = session.value(QStringLiteral("token"));
    // Both values must be strings, the origin must equal the configured text character for
    // character, so a trailing slash fails, and the token must pass the HTTP layer's own
    // acceptance test.
    if (!origin.isString() || origin.toString() != originText || !token.isString()
        || !NestHTTP::acceptsToken(token.toString()))
        NestCheckError::invalid();
    return token.toString();
}

QStringList outfitOrder(const QMap<QString, QString> &outfitTable)
{
    QStringList others = outfitTable.keys();
    // Natural is removed and then always put first, even when the table has no such outfit; keys
    // cap, natural and wool give natural, cap, wool.
    others.removeAll(naturalOutfit);
    std::sort(others.begin(), others.end());
    return QStringList{naturalOutfit} + others;
}

bool sameDigest(const std::optional<QString> &a, const std::optional<QString> &b)
{
    return a == b;
}

std::optional<NestAnimation> effectiveAnimation(const NestDecodedPack &pack, const QString &name)
{
    // The overlay's entry wins over the manifest's under the same name; a name found in neither
    // gives none.
    if (const auto overlay = pack.localGaitAnimations.constFind(name); overlay != pack.localGaitAnimations.constEnd())
        return *overlay;
    if (const auto own = pack.ready.manifest.animations.constFind(name); own != pack.ready.manifest.animations.constEnd())
        return *own;
    return std::nullopt;
}

bool usesMatchingOutfit(const NestDecodedPack &pack, const QString &outfit, const QMap<QString, QString> &outfitTable)
{
    // An outfit missing from the table expects no overlay digest at all, so the pack must then
    // carry none.
    const std::optional<QString> expected =
        outfitTable.contains(outfit) ? std::optional<QString>(outfitTable.value(outfit)) : std::nullopt;
    // With 40 base frames the pack must hold exactly 68 frames, the base ones plus the 28 overlay
    // frames.
    return pack.ready.outfit == outfit && sameDigest(pack.localGaitSHA256, expected)
           && qint64(pack.frames.size()) == pack.ready.manifest.frameCount + overlayFrames;
}

bool walk16Run12(const NestDecodedPack &pack)
{
    const qint64 base = pack.ready.manifest.frameCount;
    // With 40 base frames, walk must be 40 to 55 and run 56 to 67; a left strip on either gait
    // fails the check.
    return framesRun(effectiveAnimation(pack, QStringLiteral("walk")), base, walkFrames)
           && framesRun(effectiveAnimation(pack, QStringLiteral("run")), base + walkFrames, runFrames)
           && pack.leftWalk.empty() && pack.leftRun.empty();
}

std::optional<QByteArray> pixelBytes(const QImage &image)
{
    QImage resident;
    try {
        resident = SpriteSheet::residentCopy(image);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // Four bytes per pixel times the width copies only the pixels of each scanline and leaves out
    // any padding at its end, so images compare by pixel values alone; a 384-pixel row gives 1536
    // bytes.
    const qsizetype row = qsizetype(resident.width()) * 4;
    QByteArray bytes;
    bytes.reserve(row * resident.height());
    for (int y = 0; y < resident.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(resident.constScanLine(y)), row);
    return bytes;
}

bool samePixels(const QImage &a, const QImage &b)
{
    return pixelBytes(a) == pixelBytes(b);
}

bool dailyPixelsUnchanged(const NestFrameList &plain, const NestFrameList &overlaid)
{
    // Only pairs up to the shorter list are compared, so extra frames in either list are ignored;
    // a missing image on either side of a pair fails.
    const size_t pairs = std::min(plain.size(), overlaid.size());
    for (size_t i = 0; i < pairs; ++i) {
        const Image before = plain.at(i);
        const Image after = overlaid.at(i);
        if (!before || !after || !samePixels(*before, *after))
            return false;
    }
    return true;
}

bool nonGaitMetadataUnchanged(const NestDecodedPack &pack)
{
    const NestManifest &manifest = pack.ready.manifest;
    for (auto it = manifest.animations.constBegin(); it != manifest.animations.constEnd(); ++it) {
        // Walk and run are the animations the overlay may change; any other one that the overlay
        // redefines with a different frame list fails.
        if (it.key() == QLatin1String("walk") || it.key() == QLatin1String("run"))
            continue;
        const std::optional<NestAnimation> effective = effectiveAnimation(pack, it.key());
        if (!effective || effective->frames != it->frames)
            return false;
    }
    return true;
}

bool missingGarmentRefused(const NestReadyPack &ready,
                           const std::function<std::optional<LocalDesktopGait>(const NestReadyPack &)> &load)
{
    // A copy is changed, so the caller's pack stays as it was, and its outfit is set to one that
    // has no sheet.
    NestReadyPack missing = ready;
    missing.outfit = QStringLiteral("missing-garment");
    missing.leftWalk.reset();
    missing.leftRun.reset();
    // Any exception counts as a refusal; a normal return, whatever its value, counts as a fallback
    // and fails.
    try {
        load(missing);
    } catch (...) {
        return true;
    }
    return false;
}

bool newFramesMatchSheet(const QImage &sheet, const NestDecodedPack &pack, int cell)
{
    const qint64 base = pack.ready.manifest.frameCount;
    for (qint64 i = 0; i < overlayFrames; ++i) {
        const qint64 index = base + i;
        // An overlay index outside the frame list gives no frame, which fails the check.
        const Image frame = index >= 0 && index < qint64(pack.frames.size()) ? pack.frames.at(size_t(index)) : nullptr;
        if (!frame)
            return false;
        // Cell i sits in column i mod 8 and row i div 8: with 384-pixel cells, i = 20 gives the
        // square at x 1536, y 768, and the 28 cells fill three full rows and half of a fourth.
        const QRect rect(int(i % sheetColumns) * cell, int(i / sheetColumns) * cell, cell, cell);
        // A sheet too small to hold a cell fails rather than being cut short.
        if (!sheet.rect().contains(rect))
            return false;
        const QImage cut = sheet.copy(rect);
        if (cut.isNull())
            return false;
        if (!samePixels(cut, *frame))
            return false;
    }
    return true;
}

QList<double> caseSizes(const QString &outfit)
{
    // The natural outfit is drawn at three sizes, every other outfit at 200 only.
    if (outfit == naturalOutfit)
        return {110, 200, 260};
    return {200};
}

QString caseName(const QString &prefix, const QString &action, double size, double direction)
{
    // The size is truncated to a whole number and a direction of zero counts as right; prefix p,
    // action walk, size 110.0 and direction -1 give p-walk-110-left.
    return QStringList{prefix, action, QString::number(qint64(size)),
                       direction < 0 ? QStringLiteral("left") : QStringLiteral("right")}
        .join(QLatin1Char('-'));
}

int cycles(const QString &action)
{
    // Any action other than walk gets two cycles.
    return action == QLatin1String("walk") ? 3 : 2;
}

void DrawRecord::record(double time, qint64 index, const NestDecodedPack &pack, qint64 baseCount,
                        const QImage *drawnImage, bool mirrored, double direction)
{
    // The first draw only sets the time; each later draw adds its distance from the previous one,
    // in seconds.
    if (previous)
        gaps.append(time - *previous);
    previous = time;
    drawn.insert(index);
    // A base frame, an index outside the pack, an image that is not the pack's own image object
    // (compared by address) or mirroring that does not match the direction clears imagesMatch, and
    // once cleared it stays cleared for the rest of the case.
    const bool valid = index >= baseCount && index >= 0 && index < qint64(pack.frames.size());
    imagesMatch = imagesMatch && valid && drawnImage == pack.frames.at(size_t(index)).get()
                  && mirrored == (direction < 0);
}

double DrawRecord::maxGapMilliseconds() const
{
    if (gaps.isEmpty())
        return 0;
    // Gaps are kept in seconds, so gaps of 0.016 and 0.05 give 50.
    return *std::max_element(gaps.begin(), gaps.end()) * 1000;
}

QList<qint64> DrawRecord::drawnFrames() const
{
    // The set holds each frame once, so repeats across cycles collapse and the list comes out in
    // ascending order.
    QList<qint64> frames = drawn.values();
    std::sort(frames.begin(), frames.end());
    return frames;
}

bool caseHolds(const DrawRecord &record, const NestAnimation &animation, const QString &actionNow,
               const QString &action)
{
    // The frames are compared as sets, so draw order and repeats do not matter, but a drawn frame
    // outside the animation, or one never drawn, fails.
    const QSet<qint64> expected(animation.frames.begin(), animation.frames.end());
    return record.imagesMatch && record.drawn == expected && actionNow == action;
}

QJsonObject report(const CaseReport &facts, const DrawRecord &record)
{
    QJsonArray drawn;
    for (const qint64 frame : record.drawnFrames())
        drawn.append(frame);
    QJsonArray expected;
    for (const qint64 frame : facts.expectedFrames)
        expected.append(frame);
    // An absent outfit digest is written as an empty string, and initialDrawObserved is always
    // written as true here.
    return QJsonObject{
        {QStringLiteral("case"), facts.name},
        {QStringLiteral("drawnFrames"), drawn},
        {QStringLiteral("expectedFrames"), expected},
        {QStringLiteral("maxDrawGapMS"), record.maxGapMilliseconds()},
        {QStringLiteral("displayAwake"), facts.displayAwake},
        {QStringLiteral("appActive"), facts.appActive},
        {QStringLiteral("normalMenu"), facts.menuTitle},
        {QStringLiteral("outfitSHA256"), facts.outfitSHA256.value_or(QString())},
        {QStringLiteral("imagesMatch"), record.imagesMatch},
        {QStringLiteral("initialDrawObserved"), true},
    };
}

} // namespace pebbo::DesktopGaitChecks
