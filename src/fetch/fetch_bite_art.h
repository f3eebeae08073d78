#pragma once

#include "core/fetch_character.h"
#include "fetch/fetch_ball_grip.h"
#include "store/image.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRectF>
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace pebbo {

// The carry frames of a fetch character: its hand-made bite patches composed into the frames shown
// while the ball is in the mouth (frame 0, the walk frames 24 to 39 and the pick-up frames 80 to 85),
// and the grip of the ball on each of them. The bite art lies in "Fetch/bite" (first pet) or
// "Fetch/dusto/bite" (second pet) of the main bundle's resources and serves all outfits.
//
// Every refusal throws NestHTTPError invalid; a malformed layout throws JsonDecodingError and an
// unreadable file PrivateFileError. A failure leaves nothing behind. Runs off the main thread.
namespace FetchBiteArt {

inline constexpr qint64 patchByteLimit = 249999;
inline constexpr int patchSideLimit = 256;
inline constexpr qint64 layoutByteLimit = 65536;
inline constexpr int carryFrameCount = 23;

// One entry of "layout.json".
struct Patch {
    int index = 0;
    // x, y, width, height as fractions of the frame from its top-left corner.
    QList<double> rect;
    // The ball's centre as fractions; only grips need it.
    std::optional<QList<double>> ballCenter;

    static Patch fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const Patch &) const = default;
};

// Which base pixels a patch must leave alone: the garment of "strawberry", the stripes of "stripe".
struct Options {
    bool preserveGarment = false;
    bool preserveStripe = false;
};

// The four stored bytes of a pixel of Format_RGBA8888_Premultiplied: r, g, b, alpha.
using Pixel = std::array<unsigned char, 4>;

// The frames patch `index` applies to: 24...39 for 0, 0 for 1, index + 78 for 2...7.
std::vector<int> targets(int index);
// "Fetch/bite" or "Fetch/dusto/bite".
QString folder(FetchCharacter character);

// Reads and checks the character's layout: exactly eight entries numbered 0 to 7.
std::vector<Patch> readLayout(FetchCharacter character);

// One composed pixel: `maskAlpha` is the feather mask's alpha byte, fx and fy the pixel's place as
// fractions of the frame (fy from the top).
Pixel blend(Pixel base, Pixel patch, int maskAlpha, double fx, double fy, Options options);

// The patch drawn into `rect` (pixels, rows from the top) of the base with a feathered rim.
Image compose(const QImage &base, const QImage &patch, const QRectF &rect, Options options);

// The 23 carry frames. `base` holds the atlas frames (at least 40), `pickup` the six pick-up poses.
std::map<int, Image> load(const Frames &base, const Frames &pickup, FetchCharacter character, Options options);

// The 23 grips; refused without the ball picture or without every entry's ball centre.
std::map<int, FetchBallGrip> loadGrips(FetchCharacter character);

} // namespace FetchBiteArt

} // namespace pebbo
