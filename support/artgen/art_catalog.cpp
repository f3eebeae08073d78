/*
 * Lists every generated picture file of the local edition as an ArtFile whose render closure
 * captures its outfit by value, so nothing is drawn until render is called. Outfits live in
 * function-static tables, which keeps findOutfit's pointers valid for the whole program. Atlases
 * render a pet's rig into kCell-sized cells and lay them out with SheetWriter. renderArtFile runs
 * one closure and, for files with a contact name, cuts the result back into cells for a thumbnail
 * contact sheet.
 */
#include "artgen/art_catalog.h"

#include "artgen/brand_art.h"
#include "artgen/dog_animator.h"

#include <QPainter>

namespace pebbo::artgen {

namespace {

// Side in pixels of every atlas cell, also used to cut rendered files back into cells.
constexpr int kCell = 384;

QString atlasPath(Pet pet, const QString &id)
{
    return (pet == Pet::Pebbo ? QStringLiteral("Realistic/") : QStringLiteral("Dusto/")) + id + QStringLiteral(".png");
}

std::vector<QImage> mirroredAll(std::vector<QImage> cells)
{
    // Each cell is mirrored on its own, so a grid keeps the cell order.
    for (QImage &c : cells)
        c = SheetWriter::mirrored(c);
    return cells;
}

std::vector<int> range(int first, int count, int step = 1)
{
    std::vector<int> out;
    // Example: range(24, 8, 2) gives 24, 26, … 38.
    for (int i = 0; i < count; ++i)
        out.push_back(first + i * step);
    return out;
}

QImage atlasArt(Pet pet, const OutfitEntry &outfit)
{
    const DogRig rig = dressedRig(pet, outfit);
    // Both counts are multiples of 8, so count / 8 drops no cell.
    const int count = pet == Pet::Pebbo ? 80 : 96;
    return SheetWriter::grid(GridLayout{8, count / 8, kCell}, renderCells(rig, count));
}

} // namespace

const std::vector<OutfitEntry> &pebboOutfits()
{
    // The first entry is the natural outfit that localEditionArt takes with front().
    static const std::vector<OutfitEntry> outfits{
        {"natural", "none", "#BC794D", "#E5B88C"},
        {"forest", "scarf", "#51816B", "#C8DBB0"},
        {"sunny", "overalls", "#E9C98F", "#7A6048"},
        {"berry", "bow", "#C97679", "#F2B7AD"},
        {"ocean", "collar", "#7294AB", "#F2D488"},
        {"strawberry", "vest", "#FFF3CF", "#A91424", GarmentPattern::Pompoms},
    };
    return outfits;
}

const std::vector<OutfitEntry> &dustoOutfits()
{
    static const std::vector<OutfitEntry> outfits{
        {"natural", "none", "#454447", "#DDD8CE"},
        {"bluebow", "bow", "#B9D6EE", "#EAA9BC", GarmentPattern::Hearts},
        {"stripe", "vest", "#F5EEDF", "#303033", GarmentPattern::Stripes},
        {"strawberry", "vest", "#FFF8DB", "#BE2036", GarmentPattern::Strawberries},
    };
    return outfits;
}

const OutfitEntry *findOutfit(Pet pet, const QString &id)
{
    // Linear search; null when the id is not in that pet's table.
    for (const OutfitEntry &o : pet == Pet::Pebbo ? pebboOutfits() : dustoOutfits())
        if (o.id == id)
            return &o;
    return nullptr;
}

DogRig dressedRig(Pet pet, const OutfitEntry &outfit)
{
    DogBreed breed = pet == Pet::Pebbo ? DogBreed::pebbo() : DogBreed::dusto();
    const OutfitLook look = OutfitLook::make(outfit.style, outfit.primary, outfit.accent, outfit.pattern);
    // Only a look with no garment recolours the coat, with the outfit's primary and accent.
    if (look.style == GarmentStyle::None)
        breed = breed.recoloured(look.primary, look.accent);
    return DogRig(breed, look);
}

std::vector<QImage> renderCells(const DogRig &rig, int count)
{
    return renderCells(rig, range(0, count));
}

std::vector<QImage> renderCells(const DogRig &rig, const std::vector<int> &indices)
{
    // One animator serves every requested cell.
    const DogAnimator animator(rig);
    std::vector<QImage> cells;
    cells.reserve(indices.size());
    for (int i : indices) {
        const DogPose pose = animator.cellPose(i);
        cells.push_back(SheetWriter::cell(kCell, [&](QPainter &p) { rig.paint(p, pose); }));
    }
    return cells;
}

const std::vector<int> &legacyCells()
{
    // 20 entries, one per pose of the drawn 4 by 5 sheet.
    static const std::vector<int> cells{0, 2, 1, 9, 4, 6, 5, 7, 16, 17, 18, 19, 20, 22, 24, 28, 12, 13, 14, 15};
    return cells;
}

const std::vector<double> &drawnRowBoundaries()
{
    // Six boundaries mark five rows.
    static const std::vector<double> rows{0, 0.258, 0.431, 0.637, 0.817, 1.0};
    return rows;
}

std::vector<ArtFile> localEditionArt()
{
    std::vector<ArtFile> files;
    for (const OutfitEntry &o : pebboOutfits())
        files.push_back({atlasPath(Pet::Pebbo, o.id), "pebbo-" + o.id, [o]() { return atlasArt(Pet::Pebbo, o); }});
    for (const OutfitEntry &o : dustoOutfits())
        files.push_back({atlasPath(Pet::Dusto, o.id), "dusto-" + o.id, [o]() { return atlasArt(Pet::Dusto, o); }});

    // "strawberry" is in the first pet's table, so findOutfit returns non-null here.
    const OutfitEntry strawberry = *findOutfit(Pet::Pebbo, "strawberry");
    files.push_back({"Realistic/strawberry-walk-left.png", "pebbo-strawberry-walk-left", [strawberry]() {
                         const DogRig rig = dressedRig(Pet::Pebbo, strawberry);
                         // Cells 24 to 39, mirrored, laid out as a 4 by 4 grid; the run sheet
                         // below takes cells 72 to 79.
                         return SheetWriter::grid({4, 4, kCell}, mirroredAll(renderCells(rig, range(24, 16))));
                     }});
    files.push_back({"Realistic/strawberry-run-left.png", "pebbo-strawberry-run-left", [strawberry]() {
                         const DogRig rig = dressedRig(Pet::Pebbo, strawberry);
                         return SheetWriter::grid({4, 2, kCell}, mirroredAll(renderCells(rig, range(72, 8))));
                     }});

    // Brand files get an empty contact name, so renderArtFile makes no contact sheet for them.
    for (const OutfitEntry &o : pebboOutfits())
        files.push_back({"Brand/" + o.id + ".png", {}, [o]() { return BrandArt(dressedRig(Pet::Pebbo, o)).portrait(); }});
    const OutfitEntry natural = pebboOutfits().front();
    files.push_back({"Brand/icon.png", {}, [natural]() { return BrandArt(dressedRig(Pet::Pebbo, natural)).icon(512); }});
    // The same icon is written under two paths.
    files.push_back({"Pebbo.png", {}, [natural]() { return BrandArt(dressedRig(Pet::Pebbo, natural)).icon(512); }});
    files.push_back({"widget-dog.png", {}, [natural]() {
                         return BrandArt(dressedRig(Pet::Pebbo, natural)).widgetPicture(512);
                     }});

    // The wardrobe pipeline run reads these two from its working folder.
    const OutfitEntry sunny = *findOutfit(Pet::Pebbo, "sunny");
    files.push_back({"wardrobe-fixture/assets/v2/sunny.png", "fixture-sunny-v2", [sunny]() {
                         const DogRig rig = dressedRig(Pet::Pebbo, sunny);
                         // The 20 legacy cells go into a 1536x2048 sheet keyed on magenta, split
                         // at the drawn row boundaries.
                         return SheetWriter::keyedSheet(renderCells(rig, legacyCells()), QSize(1536, 2048),
                                                        drawnRowBoundaries(), QColor(255, 0, 255));
                     }});
    // An outfit absent from both tables; its style "none" recolours the coat.
    const OutfitEntry photo{"qa-photo", "none", "#B17949", "#7A6048"};
    files.push_back({"wardrobe-fixture/Tests/Fixtures/realistic-v1.png", "fixture-realistic-v1", [photo]() {
                         // Cells 0 to 23 plus every second cell from 24 to 38: 32 cells, one per
                         // slot of the 4 by 8 grid.
                         std::vector<int> picks = range(0, 24);
                         for (int i : range(24, 8, 2))
                             picks.push_back(i);
                         return SheetWriter::grid({4, 8, kCell}, renderCells(dressedRig(Pet::Pebbo, photo), picks));
                     }});
    return files;
}

RenderedArt renderArtFile(const ArtFile &file, int thumbSize)
{
    RenderedArt out;
    // The closure runs only here, on each call.
    out.image = file.render();
    if (!file.contactName.isEmpty()) {
        // Cut the written picture back into cells so the review shows exactly what ships.
        const int columns = out.image.width() / kCell;
        const int rows = out.image.height() / kCell;
        std::vector<QImage> cells;
        // Only exact multiples of kCell are cut; anything else becomes one picture scaled to
        // thumbSize * 6 wide, 768 at the default.
        if (out.image.width() % kCell == 0 && out.image.height() % kCell == 0) {
            for (int i = 0; i < columns * rows; ++i)
                cells.push_back(out.image.copy((i % columns) * kCell, (i / columns) * kCell, kCell, kCell));
            out.contact = SheetWriter::contactSheet(cells, 8, thumbSize);
        } else {
            out.contact = out.image.scaledToWidth(thumbSize * 6, Qt::SmoothTransformation);
        }
    }
    return out;
}

} // namespace pebbo::artgen
