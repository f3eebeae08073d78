#pragma once

#include <QColor>
#include <QPointF>

#include <optional>
#include <vector>

namespace pebbo::artgen {

enum class EarShape { Pointed, Floppy };
enum class TailShape { Curled, Plume };

// Proportions (in pixels of a 384-pixel cell) and coat of one dog. The rig reads everything it needs
// to know about a breed from here, so a new dog is a new value, not new drawing code.
struct DogBreed {
    double hipRadius = 40;
    double chestRadius = 46;
    double spineLength = 104;
    double neckLength = 38;
    double neckWidth = 40;
    double headRadius = 52;
    double muzzleLength = 0.62;     // in head radii, seen from the front
    double frontUpper = 42;
    double frontLower = 36;
    double hindUpper = 44;
    double hindLower = 36;
    double legWidth = 21;
    double pawRadius = 14;
    double haunchRadius = 34;
    double tailLength = 62;
    double tailWidth = 18;
    double earLength = 0.62;        // in head radii
    double earWidth = 0.46;
    EarShape ears = EarShape::Pointed;
    TailShape tail = TailShape::Curled;
    bool shaggy = false;            // tufted outline and a beard
    bool eyebrowDots = false;

    QColor coat = QColor(0xBC, 0x79, 0x4D);
    QColor markings = QColor(0xF4, 0xE2, 0xCB);   // chest, muzzle, cheeks
    QColor outline = QColor(0x5A, 0x34, 0x1F);
    QColor nose = QColor(0x35, 0x25, 0x1E);
    QColor eye = QColor(0x2A, 0x1B, 0x14);
    QColor innerEar = QColor(0xE9, 0xA8, 0x92);
    QColor blush = QColor(0xF2, 0x92, 0x7E);

    // For dogs that carry a ball while they walk: where the mouth is on each of the sixteen walk pictures,
    // as fractions of the cell. The walk is posed to put the mouth there, so the ball the fetch game
    // paints at these places sits in it. Empty for the others.
    std::vector<QPointF> walkMouth;
    // Likewise where the mouth is when the dog sits (the game's first frame); none for the others.
    std::optional<QPointF> sitMouth;

    // The first local pet: a compact caramel dog with upright ears, a curled tail and cream cheeks.
    static DogBreed pebbo();
    // The second local pet: a taller, shaggy charcoal dog with floppy ears, a beard and a plume tail.
    static DogBreed dusto();

    // The same dog in a coat of the given colours (an outfit of style "none" recolours the dog).
    DogBreed recoloured(const QColor &coatColour, const QColor &markingColour) const;

    // The same dog drawn larger or smaller.
    DogBreed scaled(double factor) const;

    double frontLength() const { return frontUpper + frontLower; }
    double hindLength() const { return hindUpper + hindLower; }
};

QColor mix(const QColor &a, const QColor &b, double t);

} // namespace pebbo::artgen
