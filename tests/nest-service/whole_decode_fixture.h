#pragma once

#include "nest-service/nest_decoded_pack.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace pebbo::testing {

// One frame as decoding its sheet whole gives it: the cell cut out (and moved by its offset) into an
// image of its own, with the hit mask and the opaque bounds worked out pixel by pixel.
struct WholeFrame {
    QImage pixels;
    QByteArray mask;
    QRectF bounds;
};

// A ready pack's sheets (and an overlay's) decoded whole: the reference a decoded pack is held to.
struct WholeDecode {
    std::vector<WholeFrame> frames;
    std::vector<WholeFrame> leftWalk;
    std::vector<WholeFrame> leftRun;

    static WholeDecode of(const NestReadyPack &ready, const std::optional<LocalDesktopGait> &gait = std::nullopt);
};

// The first way a decoded list differs from the whole decode's frames (its pixels, or the mask and
// bounds the pack answers for them), or an empty text when it does not.
QString differenceFromWhole(const NestDecodedPack &pack, const NestFrameList &list,
                            const std::vector<WholeFrame> &whole);

} // namespace pebbo::testing
