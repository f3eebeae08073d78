#pragma once

#include "fetch/fetch_ball_grip.h"
#include "nest-service/nest_decoded_pack.h"
#include "store/image.h"

#include <QByteArray>
#include <QHash>

#include <map>

namespace pebbo {

// The fetch images of one pack, ready for a round: every image is 384 by 384 pixels. Left-facing
// entries are stored already mirrored, because the pet view draws every left-facing frame flipped;
// they exist only for the outfit "strawberry".
struct FetchPreparedArt {
    // The pack the art was made for, copied whole.
    NestDecodedPack pack;
    // The pack's frames, made for the round and held for as long as the art lives: the very images the
    // masks name.
    Frames frames;
    // The six pick-up poses, standing for frame indices 80 to 85.
    Frames pickup;
    // The carry frames (0, 24...39, 80...85) with the mouth closed round the ball.
    std::map<int, Image> bites;
    // 1-bit silhouettes keyed by the image object, as the pack's own hit masks: the pack's, then one
    // for every image made here. Every key names an image this value holds.
    QHash<const QImage *, QByteArray> masks;
    std::map<int, FetchBallGrip> grips;
    // Left-facing replacement frames (24...39, 72...79, 80...85) and carry frames.
    std::map<int, Image> leftFrames;
    std::map<int, Image> leftBites;
};

} // namespace pebbo
