#pragma once

#include "artgen/dog_rig.h"
#include "artgen/outfit_look.h"
#include "artgen/sheet_writer.h"

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

namespace pebbo::artgen {

enum class Pet { Pebbo, Dusto };

// One built-in outfit as the program lists it, plus the print the generator gives its garment.
struct OutfitEntry {
    QString id;
    QString style;
    QString primary;
    QString accent;
    GarmentPattern pattern = GarmentPattern::Plain;
};

const std::vector<OutfitEntry> &pebboOutfits();
const std::vector<OutfitEntry> &dustoOutfits();
const OutfitEntry *findOutfit(Pet pet, const QString &id);

// The rig of a pet dressed in an outfit; an outfit of style "none" recolours the coat instead.
DogRig dressedRig(Pet pet, const OutfitEntry &outfit);

// The cell pictures of a pet atlas: 80 for the first pet's extended atlas, 96 for the second pet's.
std::vector<QImage> renderCells(const DogRig &rig, int count);
// Only the named cells, in the order given.
std::vector<QImage> renderCells(const DogRig &rig, const std::vector<int> &indices);

// One picture file of the generated resources.
struct ArtFile {
    QString path;                   // relative to the output folder, e.g. "Realistic/natural.png"
    QString contactName;            // contact sheet name, empty when the file gets none
    std::function<QImage()> render;
};

struct RenderedArt {
    QImage image;
    QImage contact;                 // null when the file has no contact sheet
};

// Every picture file of the local edition, in a fixed order.
std::vector<ArtFile> localEditionArt();
// Draws one file; with a contact sheet of thumbnails of the given size when the file has one.
RenderedArt renderArtFile(const ArtFile &file, int thumbSize = 128);

// The legacy pose order of the drawn 4 by 5 sheet, as cells of an extended atlas.
const std::vector<int> &legacyCells();
// Row boundaries of the drawn sheet, as fractions of its height from the top.
const std::vector<double> &drawnRowBoundaries();

} // namespace pebbo::artgen
