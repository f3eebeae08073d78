#pragma once

#include "artgen/dog_animator.h"
#include "artgen/dog_rig.h"

#include <QImage>
#include <QList>
#include <QString>

#include <vector>

namespace pebbo::artgen {

// The cats of the nest edition's test packs.
enum class CatCoat { Zell, Wumi, Tamba };

// Proportions of a cat in the dog rig's terms: a slim body, small round muzzle, upright triangular ears,
// thin legs and a long tail carried high.
DogBreed catBreed(CatCoat coat);
const char *catName(CatCoat coat);      // "Zell", "Wumi", "Tamba"
const char *catFolder(CatCoat coat);    // "zell", "wumi", "tamba"

// One outfit of a cat's pack: its id and shown name, and the garment the rig paints ("none" for the
// cat's own coat).
struct CatOutfit {
    QString id;
    QString name;
    QString style;
    QString primary;
    QString accent;
    GarmentPattern pattern = GarmentPattern::Plain;

    OutfitLook look() const { return OutfitLook::make(style, primary, accent, pattern); }
};

// The outfits of a cat's pack in id order: Zell and Wumi, whose walk and run are reviewed in every
// garment, wear the natural coat and eight garments; Tamba has only its coat.
const std::vector<CatOutfit> &catOutfits(CatCoat coat);

// A cat's atlas: the shared 80 cells (cells 12 to 15 show a meow), then its daily actions, then the
// in-between cells that let each daily action play at least ten different pictures a second.
struct CatCells {
    static constexpr int toy = 80;          // 8 cells
    static constexpr int nibble = 88;       // steps 0 to 3 of a chew at a bowl
    static constexpr int treat = 92;        // steps 0 to 3 of a treat caught and chewed
    static constexpr int drink = 96;        // 8 cells, lapping from a bowl
    static constexpr int nibbleMore = 104;  // steps 4 to 9 of the chew
    static constexpr int treatMore = 110;   // steps 4 to 9 of the treat
    static constexpr int steps = 10;        // steps of the nibble and of the treat
    // One cell half-way between each two neighbouring keys of the actions below, in this order.
    static constexpr int between = 116;
    static constexpr int count = 156;
};

// An action drawn as key cells in a row, played with a cell half-way between every two of them.
struct CatTweenedAction {
    const char *name;
    int first;   // the first key cell
    int keys;    // how many key cells
    int between; // the first of its in-between cells
    double seconds; // how long it plays
    bool loop;
};
const std::vector<CatTweenedAction> &catTweenedActions();
// The action's frames in play order: key, in-between, key, ..., key.
QList<qint64> tweenedFrames(const CatTweenedAction &action);
// The cells of the nibble and the treat, step by step.
int nibbleCell(int step);
int treatCell(int step);

// A cat drawn with the shared rig, plus whiskers and a tail raised in a question mark.
class CatRig {
public:
    explicit CatRig(CatCoat coat, const OutfitLook &outfit = {});

    const DogRig &body() const { return m_body; }
    // The cat's version of an atlas cell's pose.
    DogPose cellPose(int cell) const;
    // A walk (run false) or gallop pose at a phase 0...1 of the cycle.
    DogPose gaitPose(bool run, double phase) const;
    void paint(QPainter &painter, const DogPose &pose) const;
    // One atlas cell with its props (bowl, treat).
    void paintCell(QPainter &painter, int cell) const;
    // The cat's atlas cells in order.
    std::vector<QImage> cells(int count = CatCells::count) const;
    std::vector<QImage> cells(const std::vector<int> &indices) const;

private:
    DogPose catlike(DogPose pose, ArtAction action) const;
    DogPose keyPose(int cell) const;
    DogPose nibblePose(int step) const;
    DogPose treatPose(int step) const;

    DogRig m_body;
};

} // namespace pebbo::artgen
