#pragma once

#include "core/nest_manifest.h"
#include "nest-service/local_desktop_gait.h"
#include "nest-service/nest_ready_pack.h"
#include "store/image.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QRectF>

#include <optional>

namespace pebbo {

// Everything a nest pet needs to be drawn and hit-tested, decoded from a ready pack. Every image is a
// frame of frameSize by frameSize pixels in a bitmap of its own. The two dictionaries are keyed by the
// image object itself: look an image up with the very pointer taken from frames, leftWalk or leftRun.
struct NestDecodedPack {
    static constexpr qint64 sheetLimit = 67108864;
    // A pixel counts for hits when its alpha is above this.
    static constexpr int alphaThreshold = 38;

    NestReadyPack ready;
    // The outfit's frames in atlas order, then, with an overlay, its 28 frames.
    Frames frames;
    // Left-facing strips, entry k matching entry k of the "walk" ("run") animation; empty with an overlay
    // or without strip files, and the pet then mirrors.
    Frames leftWalk;
    Frames leftRun;
    // 1 bit per pixel, rows from the top, bit (i mod 8) of byte (i div 8) for pixel i = y * S + x.
    QHash<const QImage *, QByteArray> hitMasks;
    // Opaque pixels' bounds, top-left origin, y down; (S, S, 0, 0) for a frame with none.
    QHash<const QImage *, QRectF> opaqueBounds;
    // The overlay's "walk" and "run" pointing into frames; looked up before the manifest's animations.
    QMap<QString, NestAnimation> localGaitAnimations;
    std::optional<QString> localGaitSHA256;

    // Pure and thread-safe: runs on the thread pool. Throws NestHTTPError invalid for any refused sheet
    // or frame; file-read errors (PrivateFileError) and TransferError from the resident copies pass
    // through. No partial result.
    static NestDecodedPack decode(const NestReadyPack &ready, const std::optional<LocalDesktopGait> &localGait);

    // The mask and bounds of one frame, as a caller computes them for a pack it builds by hand.
    static QByteArray hitMask(const QImage &frame, qint64 frameSize, QRectF *bounds);
};

} // namespace pebbo
