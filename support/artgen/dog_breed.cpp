/*
 * Builds the two local pet breeds from DogBreed's defaults and supplies the copy-returning helpers
 * they use. Each factory first sets its proportions and fixed colours. It then chains scaled and
 * recoloured, each of which returns a modified copy. Only after that does it fill the walk and sit
 * mouth anchors from FetchAnchors, so scaling never touches them. mix blends two colours channel
 * by channel, alpha included, and the rig uses it too.
 */
#include "artgen/dog_breed.h"

#include "artgen/fetch_anchors.h"

#include <algorithm>

namespace pebbo::artgen {

namespace {

// The mouth anchors of the walk frames (24 to 39) the fetch game carries the ball at.
std::vector<QPointF> carriedBallTrack(FetchPet pet)
{
    // Frames 24 to 39 give sixteen anchors, one for each walk picture that walkMouth describes.
    std::vector<QPointF> track;
    for (int frame = 24; frame < 40; ++frame)
        track.push_back(FetchAnchors::mouth(pet, frame));
    return track;
}

} // namespace

QColor mix(const QColor &a, const QColor &b, double t)
{
    // Clamping keeps the result between the two colours. Adding 0.5 before the int cast rounds to
    // the nearest value: a channel of 100 mixed toward 255 at t = 0.35 gives 100 + 155 * 0.35 =
    // 154.25, which becomes 154.
    t = std::clamp(t, 0.0, 1.0);
    auto channel = [t](int x, int y) { return int(x + (y - x) * t + 0.5); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()),
                  channel(a.alpha(), b.alpha()));
}

DogBreed DogBreed::pebbo()
{
    DogBreed b;
    b.eyebrowDots = true;
    // eyebrowDots is set before the chain and survives it, because scaled and recoloured both
    // start from a copy of *this.
    b = b.scaled(1.12).recoloured(QColor(0xBC, 0x79, 0x4D), QColor(0xE5, 0xB8, 0x8C));
    // The anchors are fractions of the cell, so they are set after scaling and must not be scaled
    // with the body.
    b.walkMouth = carriedBallTrack(FetchPet::Pebbo);
    b.sitMouth = FetchAnchors::mouth(FetchPet::Pebbo, 0);
    return b;
}

DogBreed DogBreed::dusto()
{
    DogBreed b;
    b.hipRadius = 35;
    b.chestRadius = 42;
    b.spineLength = 116;
    b.neckLength = 46;
    b.neckWidth = 34;
    b.headRadius = 48;
    b.muzzleLength = 0.78;
    b.frontUpper = 50;
    b.frontLower = 44;
    b.hindUpper = 52;
    b.hindLower = 44;
    b.legWidth = 17;
    b.pawRadius = 12.5;
    b.haunchRadius = 31;
    b.tailLength = 64;
    b.tailWidth = 15;
    b.earLength = 1.05;
    b.earWidth = 0.5;
    b.ears = EarShape::Floppy;
    b.tail = TailShape::Plume;
    b.shaggy = true;
    b.eyebrowDots = false;
    b.outline = QColor(0x1C, 0x1B, 0x1E);
    b.nose = QColor(0x14, 0x13, 0x15);
    b.eye = QColor(0x1A, 0x14, 0x12);
    b.innerEar = QColor(0x5C, 0x5A, 0x5E);
    b.blush = QColor(0xE8, 0x8E, 0x90);
    b = b.scaled(1.06).recoloured(QColor(0x45, 0x44, 0x47), QColor(0xDD, 0xD8, 0xCE));
    b.walkMouth = carriedBallTrack(FetchPet::Dusto);
    b.sitMouth = FetchAnchors::mouth(FetchPet::Dusto, 0);
    return b;
}

DogBreed DogBreed::scaled(double f) const
{
    DogBreed b = *this;
    // Only these fifteen pixel lengths are scaled. muzzleLength, earLength and earWidth are
    // measured in head radii, so they follow headRadius without being listed.
    for (double *v : {&b.hipRadius, &b.chestRadius, &b.spineLength, &b.neckLength, &b.neckWidth, &b.headRadius,
                      &b.frontUpper, &b.frontLower, &b.hindUpper, &b.hindLower, &b.legWidth, &b.pawRadius,
                      &b.haunchRadius, &b.tailLength, &b.tailWidth})
        *v *= f;
    return b;
}

DogBreed DogBreed::recoloured(const QColor &coatColour, const QColor &markingColour) const
{
    DogBreed b = *this;
    b.coat = coatColour;
    // Markings are lightened 35% toward white. The outline is the coat pulled toward a fixed dark
    // colour, by 0.75 when the coat's lightness is under 0.35 and by 0.62 otherwise.
    b.markings = mix(markingColour, Qt::white, 0.35);
    b.outline = mix(coatColour, QColor(0x14, 0x0C, 0x08), coatColour.lightnessF() < 0.35 ? 0.75 : 0.62);
    return b;
}

} // namespace pebbo::artgen
