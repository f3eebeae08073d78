#pragma once

#include "core/nest_manifest.h"
#include "nest-service/local_desktop_gait.h"
#include "nest-service/nest_frame_list.h"
#include "nest-service/nest_ready_pack.h"

#include <QByteArray>
#include <QMap>
#include <QRectF>

#include <optional>

namespace pebbo {

// Everything a nest pet needs to be drawn and hit-tested, decoded from a ready pack. Every image is a
// frame of frameSize by frameSize pixels in a bitmap of its own, made from the list's compact cells when
// asked for (see NestFrameList). A frame's hit mask and opaque bounds are looked up by the image object
// itself: the very image taken from frames, leftWalk or leftRun, while it lives.
struct NestDecodedPack {
    static constexpr qint64 sheetLimit = 67108864;
    // A pixel counts for hits when its alpha is above this.
    static constexpr int alphaThreshold = 38;

    NestReadyPack ready;
    // The outfit's frames in atlas order, then, with an overlay, its 28 frames.
    NestFrameList frames;
    // Left-facing strips, entry k matching entry k of the "walk" ("run") animation; empty with an overlay
    // or without strip files, and the pet then mirrors.
    NestFrameList leftWalk;
    NestFrameList leftRun;
    // The overlay's "walk" and "run" pointing into frames; looked up before the manifest's animations.
    QMap<QString, NestAnimation> localGaitAnimations;
    std::optional<QString> localGaitSHA256;

    // The hit mask of an image of frames, leftWalk or leftRun: 1 bit per pixel, rows from the top, bit
    // (i mod 8) of byte (i div 8) for pixel i = y * S + x. Empty for any other image.
    QByteArray hitMaskOf(const QImage *image) const;
    // Its opaque pixels' bounds, top-left origin, y down; (S, S, 0, 0) for a frame with none. Nothing for
    // any other image.
    std::optional<QRectF> opaqueBoundsOf(const QImage *image) const;

    // Pure and thread-safe: runs on the thread pool. Throws NestHTTPError invalid for any refused sheet
    // or frame; file-read errors (PrivateFileError) and TransferError from the resident copies pass
    // through. No partial result.
    static NestDecodedPack decode(const NestReadyPack &ready, const std::optional<LocalDesktopGait> &localGait);

    // The mask and bounds of one frame, as a caller computes them for a pack it builds by hand.
    static QByteArray hitMask(const QImage &frame, qint64 frameSize, QRectF *bounds);
};

} // namespace pebbo
