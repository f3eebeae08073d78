#pragma once

#include "artgen/dog_rig.h"
#include "artgen/fetch_anchors.h"
#include "artgen/pack_writer.h"

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <vector>

namespace pebbo::artgen {

// One entry of a bite layout: the patch's place on the frame and the ball's centre, as fractions.
struct BitePatch {
    int index = 0;
    QRectF rect;
    QPointF ballCenter;
    QImage patch;       // at most 256 by 256 pixels
    QImage gripMask;    // at most 256 by 256 pixels, opaque where the ball shows
};

class FetchArtPainter {
public:
    FetchArtPainter(const DogRig &rig, FetchPet pet);

    // The tennis ball, drawn square on a transparent ground.
    static QImage tennisBall(int size = 128);
    // The six pick-up poses, 384 by 384, head lowered step by step to the ball on the ground, the mouth on
    // the anchors of frames 80 to 85.
    std::vector<QImage> pickupPoses() const;
    // The eight bite patches (walk, first frame, the six pick-up poses) with their grips.
    std::vector<BitePatch> bitePatches() const;
    // The compact "layout.json" of patches.
    static QByteArray layoutJson(const std::vector<BitePatch> &patches);

    // The pose of pick-up frame n (0...5), mouth open by `mouth`.
    DogPose pickupPose(int n, double mouth) const;

private:
    const DogRig &m_rig;
    FetchPet m_pet;
};

// A carry frame as the game shows it, for review and checks: the patch composed into the base frame with
// its feathered rim (shifted by `offset`, fractions), then the ball painted at the grip through its mask.
QImage carryFrame(const QImage &base, const BitePatch &bite, QPointF offset, const QImage &ball, double ballSize = 0.12);

// Every file of the fetch tree below "Fetch/", for a character's rigs.
struct FetchTreeInput {
    const DogRig *pebboNatural = nullptr;
    const DogRig *pebboStrawberry = nullptr;
    const DogRig *dustoNatural = nullptr;
    const DogRig *dustoStripe = nullptr;
};
std::vector<PackFile> fetchTree(const FetchTreeInput &input);

} // namespace pebbo::artgen
