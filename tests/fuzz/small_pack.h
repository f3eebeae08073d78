#pragma once

#include "core/nest_manifest.h"
#include "nest-service/local_desktop_gait.h"

#include <QByteArray>
#include <QImage>

namespace pebbo::fuzz {

// A small real pet pack for the nest targets: 256-pixel frames, four in the atlas, four-frame walk and
// run strips, and frame offsets on the natural outfit. The seeds tool writes the same files.
struct SmallPack {
    static constexpr int frameSize = 256;
    static constexpr int frameCount = 4;
    static constexpr int walkFrames = 4;
    static constexpr int runFrames = 4;

    QByteArray atlas;
    QByteArray leftWalk;
    QByteArray leftRun;
    QByteArray thumbnail;
    // A four-frame overlay sheet in the local walk and run overlay's place.
    QByteArray overlay;

    static const SmallPack &shared();
    NestManifest manifest() const;
    // The overlay's own manifest: walk on its frames 0 and 1, run on 2 and 3.
    LocalDesktopGait::Manifest overlayManifest() const;
};

// A PNG of `count` square cells of `size` pixels over `columns` columns, each with a pet-like blob
// of its own colour on a clear ground.
QImage cellSheet(int columns, int count, int size, int seed);
QByteArray png(QImage image);

} // namespace pebbo::fuzz
