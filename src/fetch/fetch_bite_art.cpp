/*
 * Builds a character's carry frames and ball grips from its bite layout. readLayout reads and
 * checks "layout.json", and targets maps each of its eight patch indexes to the frames that patch
 * covers. For each of those frames, load draws the patch into a copy of the base or pick-up frame
 * through a feathered mask, deciding pixel by pixel with blend. loadGrips walks the same layout
 * and gives each target frame the entry's rect and ball centre, plus a mask shared across that
 * entry's frames. Every failed check goes through FetchFiles::refuse, and the maps are returned
 * only once they are complete.
 */
#include "fetch/fetch_bite_art.h"

#include "core/json_coding.h"
#include "fetch/fetch_ball_art.h"
#include "fetch/fetch_files.h"
#include "store/sprite_sheet.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <set>

namespace pebbo {

namespace FetchBiteArt {

namespace {

// Frames are square, so one side scales every canvas and every fractional rect; here it is 384
// pixels.
constexpr int side = FetchFiles::frameSide;

// Strictly between 0 and 1: zero, one, NaN and infinities all fail, so a zero-width rect or an
// edge sitting on the frame border is refused.
bool isFraction(double value)
{
    return std::isfinite(value) && value > 0 && value < 1;
}

// Four fractions whose right edge x + w and bottom edge y + h stay inside the frame. For example
// {0.5, 0.2, 0.4, 0.3} passes, while {0.7, 0.2, 0.4, 0.3} fails because 0.7 + 0.4 > 1. The walk
// offset that load adds later is not part of this check.
void checkRect(const QList<double> &rect)
{
    if (rect.size() != 4 || !std::all_of(rect.begin(), rect.end(), isFraction) || rect[0] + rect[2] > 1
        || rect[1] + rect[3] > 1)
        FetchFiles::refuse();
}

// A patch or grip mask: small, decodable, at most 256 pixels each way.
QImage readSmallImage(const QString &path)
{
    // The byte cap applies before decoding and the pixel cap after it, so an oversized file is
    // refused without being decoded.
    QImage image = FetchFiles::decode(FetchFiles::read(path, patchByteLimit));
    if (image.width() > patchSideLimit || image.height() > patchSideLimit)
        FetchFiles::refuse();
    return image;
}

// A frame-sized, transparent, premultiplied RGBA canvas; its byte order r, g, b, a is what Pixel
// and compose's scanline indexing assume. A null image or missing pixel buffer is refused rather
// than painted into.
QImage canvas()
{
    QImage image(side, side, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull() || !image.bits())
        FetchFiles::refuse();
    image.fill(Qt::transparent);
    return image;
}

// Alpha rises in 32 steps from 1/32 at the rectangle's edge to full 7.75 pixels inside it.
QImage featherMask(const QRectF &rect)
{
    QImage mask = canvas();
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    // Source mode overwrites instead of accumulating. Each smaller rectangle replaces the ring
    // inside it, so every 0.25-pixel ring keeps its own step: 1/32 at the edge and 32/32 from 7.75
    // pixels in.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (int i = 0; i < 32; ++i) {
        const double inset = i * 0.25;
        painter.fillRect(rect.adjusted(inset, inset, -inset, -inset), QColor::fromRgbF(1, 1, 1, (i + 1) / 32.0));
    }
    painter.end();
    return mask;
}

// The thresholds compare premultiplied bytes against each other and against a, and only pixels
// with alpha above 150 qualify. Example: (200, 180, 150, 255) is cream, since 200 > 132.6, 180 >
// 160 and 150 > 130.
bool isGarment(const Pixel &p)
{
    const double r = p[0], g = p[1], b = p[2], a = p[3];
    if (a <= 150)
        return false;
    const bool cream = r > 0.52 * a && g > 0.8 * r && b > 0.65 * r;
    const bool red = r > 0.45 * a && g < 0.45 * r && b < 0.5 * r;
    return cream || red;
}

// Frames below 80 come from the atlas; 80 and above index pickup at frame - 80, so frame 83 is
// pickup[3]. A missing or null image is refused.
const Image &targetBase(const Frames &base, const Frames &pickup, int frame)
{
    const Frames &list = frame < 80 ? base : pickup;
    const size_t index = size_t(frame < 80 ? frame : frame - 80);
    if (index >= list.size() || !list[index] || list[index]->isNull())
        FetchFiles::refuse();
    return list[index];
}

} // namespace

Patch Patch::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    Patch patch;
    patch.index = reader.get<int>(QStringLiteral("index"));
    patch.rect = reader.get<QList<double>>(QStringLiteral("rect"));
    // ballCenter may stay empty here; only loadGrips insists on it.
    patch.ballCenter = reader.optional<QList<double>>(QStringLiteral("ballCenter"));
    return patch;
}

QJsonObject Patch::toJson() const
{
    QJsonObject json;
    putJson(json, QStringLiteral("index"), index);
    putJson(json, QStringLiteral("rect"), rect);
    putJson(json, QStringLiteral("ballCenter"), ballCenter);
    return json;
}

// Patch 0 covers the sixteen walk frames 24 to 39, patch 1 covers frame 0, and patches 2 to 7
// cover frames 80 to 85 (for example 5 gives 83). That makes 16 + 1 + 6 = 23 frames, which is
// carryFrameCount.
std::vector<int> targets(int index)
{
    if (index == 0) {
        std::vector<int> walk;
        for (int k = 24; k <= 39; ++k)
            walk.push_back(k);
        return walk;
    }
    if (index == 1)
        return {0};
    return {index + 78};
}

QString folder(FetchCharacter character)
{
    return character == FetchCharacter::pebbo ? QStringLiteral("Fetch/bite") : QStringLiteral("Fetch/dusto/bite");
}

std::vector<Patch> readLayout(FetchCharacter character)
{
    const QString path = FetchFiles::resource(folder(character) + QStringLiteral("/layout.json"));
    const QList<Patch> list = decodeJson<QList<Patch>>(parseJson(FetchFiles::read(path, layoutByteLimit)));
    std::set<int> numbers;
    for (const Patch &patch : list)
        numbers.insert(patch.index);
    // The count and the set are checked together, which rules out duplicates: a repeated index
    // leaves the set with fewer than eight members.
    if (list.size() != 8 || numbers != std::set<int>{0, 1, 2, 3, 4, 5, 6, 7})
        FetchFiles::refuse();
    return std::vector<Patch>(list.begin(), list.end());
}

Pixel blend(Pixel base, Pixel patch, int maskAlpha, double fx, double fy, Options options)
{
    if (maskAlpha == 0)
        return base;
    // f shifts the protected boundary down as fx passes 0.55. At fx 0.65, f is 0.1, so stripes are
    // kept below fy 0.592 and garment pixels below fy 0.575. Neither rule applies from fx 0.72
    // onward.
    const double f = std::max(fx - 0.55, 0.0);
    if (options.preserveStripe && fx < 0.72 && fy > 0.52 + 0.72 * f)
        return base;
    if (options.preserveGarment && fx < 0.72 && fy > 0.51 + 0.65 * f && isGarment(base))
        return base;
    // Each byte is mixed linearly by the mask alpha, which keeps the result a valid premultiplied
    // pixel. At alpha 128, a patch byte of 200 over a base byte of 100 gives round(100.39 + 49.80)
    // = 150.
    const double h = maskAlpha / 255.0;
    Pixel out;
    for (size_t c = 0; c < 4; ++c)
        out[c] = static_cast<unsigned char>(std::round(patch[c] * h + base[c] * (1 - h)));
    return out;
}

Image compose(const QImage &base, const QImage &patch, const QRectF &rect, Options options)
{
    if (base.isNull() || patch.isNull())
        FetchFiles::refuse();
    // The base is scaled to fill result, while the patch is scaled into rect on a separate layer.
    // This lets blend see base and patch pixels apart instead of getting a painter's composite.
    QImage result = canvas();
    QImage layer = canvas();
    {
        QPainter painter(&result);
        painter.drawImage(QRectF(0, 0, side, side), base);
    }
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect, patch);
    }
    const QImage mask = featherMask(rect);
    // The feather mask is clear outside the rectangle, so only its pixels can change.
    const QRect area = rect.toAlignedRect().intersected(QRect(0, 0, side, side));
    // QRect's bottom() and right() are inclusive, hence <=.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        uchar *out = result.scanLine(y);
        const uchar *in = layer.constScanLine(y);
        const uchar *feather = mask.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x) {
            // Byte 3 of each RGBA8888 pixel is alpha.
            const int alpha = feather[4 * x + 3];
            if (alpha == 0)
                continue;
            uchar *r = out + 4 * x;
            const Pixel mixed = blend(Pixel{r[0], r[1], r[2], r[3]},
                                      Pixel{in[4 * x], in[4 * x + 1], in[4 * x + 2], in[4 * x + 3]}, alpha,
                                      double(x) / side, double(y) / side, options);
            std::copy(mixed.begin(), mixed.end(), r);
        }
    }
    return std::make_shared<const QImage>(std::move(result));
}

std::map<int, Image> load(const Frames &base, const Frames &pickup, FetchCharacter character, Options options)
{
    const QString dir = FetchFiles::resource(folder(character));
    std::map<int, Image> composed;
    for (const Patch &entry : readLayout(character)) {
        checkRect(entry.rect);
        // Each patch is read once and composed into all of its target frames.
        const QImage patch = readSmallImage(dir + QLatin1Char('/') + FetchFiles::numbered(entry.index));
        for (int frame : targets(entry.index)) {
            const Image &target = targetBase(base, pickup, frame);
            const QPointF offset = FetchCharacterTable::walkOffset(character, frame);
            // The walk offset is in frame fractions and is added before scaling. Example: rect x
            // 0.4 with offset x 0.02 gives 0.42 × 384 = 161.28 pixels.
            const QRectF rect((entry.rect[0] + offset.x()) * side, (entry.rect[1] + offset.y()) * side,
                              entry.rect[2] * side, entry.rect[3] * side);
            composed[frame] = compose(*target, patch, rect, options);
        }
    }
    // Duplicate target frames would overwrite each other, so this count confirms that 23 distinct
    // frames were made.
    if (composed.size() != carryFrameCount)
        FetchFiles::refuse();
    return composed;
}

// The ball picture must already be loaded. Each entry needs a two-fraction ballCenter and a
// four-value rect, though the rect's values are not range-checked here as they are in load.
std::map<int, FetchBallGrip> loadGrips(FetchCharacter character)
{
    if (!FetchBallArt::image())
        FetchFiles::refuse();
    const QString dir = FetchFiles::resource(folder(character));
    std::map<int, FetchBallGrip> grips;
    for (const Patch &entry : readLayout(character)) {
        const bool centred = entry.ballCenter && entry.ballCenter->size() == 2
                             && std::all_of(entry.ballCenter->begin(), entry.ballCenter->end(), isFraction);
        if (!centred || entry.rect.size() != 4)
            FetchFiles::refuse();
        // Entry 3, for example, reads "003-mask.png".
        const QImage decoded = readSmallImage(dir + QLatin1Char('/') + FetchFiles::numbered(entry.index, QStringLiteral("-mask")));
        const Image mask = std::make_shared<const QImage>(SpriteSheet::residentCopy(decoded));
        // All target frames of one entry share the same mask image, so patch 0's sixteen walk
        // frames hold one pointer.
        for (int frame : targets(entry.index))
            grips[frame] = FetchBallGrip{entry.rect, *entry.ballCenter, mask};
    }
    return grips;
}

} // namespace FetchBiteArt

} // namespace pebbo
