/*
 * Turns the shared dog rig into three cats. catBreed gives cat proportions and coat colours.
 * CatRig lays out a 156-cell atlas: DogAnimator's shared cells 0 to 79, then its own toy, nibble,
 * treat and drink cells, then in-between cells. cellPose resolves a cell either to a key pose or,
 * for an in-between cell, to an even blend of its two neighbouring keys. keyPose routes each cell
 * range to its pose builder, and catlike reshapes the poses that come from DogAnimator. paintCell
 * draws the body, whiskers and any bowl or treat, and cells renders a list of cell indices to
 * images.
 */
#include "artgen/cat_rig.h"

#include "artgen/paint_kit.h"
#include "artgen/sheet_writer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pebbo::artgen {

// All three coats share one body and differ only in colours. Wumi and Tamba also set a nose
// colour, while Zell keeps the one DogBreed starts with; the eye colour after the switch is the
// same for every coat.
DogBreed catBreed(CatCoat coat)
{
    DogBreed b;
    b.hipRadius = 34;
    b.chestRadius = 35;
    b.spineLength = 108;
    b.neckLength = 24;
    b.neckWidth = 30;
    b.headRadius = 50;
    b.muzzleLength = 0.34;
    b.frontUpper = 40;
    b.frontLower = 38;
    b.hindUpper = 46;
    b.hindLower = 38;
    b.legWidth = 16;
    b.pawRadius = 11;
    b.haunchRadius = 33;
    b.tailLength = 112;
    b.tailWidth = 12;
    b.earLength = 0.6;
    b.earWidth = 0.5;
    b.ears = EarShape::Pointed;
    b.tail = TailShape::Plume;
    switch (coat) {
    case CatCoat::Zell:   // silver tabby
        b.coat = QColor(0x9A, 0xA1, 0xA8);
        b.markings = QColor(0xF1, 0xF0, 0xEC);
        b.outline = QColor(0x3E, 0x44, 0x4B);
        b.innerEar = QColor(0xF0, 0xB4, 0xB8);
        break;
    case CatCoat::Wumi:   // black and white
        b.coat = QColor(0x33, 0x30, 0x33);
        b.markings = QColor(0xF5, 0xF2, 0xEC);
        b.outline = QColor(0x16, 0x14, 0x16);
        b.innerEar = QColor(0xE7, 0x9E, 0xA8);
        b.nose = QColor(0xD9, 0x7B, 0x8A);
        break;
    case CatCoat::Tamba:  // ginger
        b.coat = QColor(0xDC, 0x86, 0x3E);
        b.markings = QColor(0xFA, 0xE3, 0xC4);
        b.outline = QColor(0x6B, 0x36, 0x15);
        b.innerEar = QColor(0xF2, 0xA9, 0x9A);
        b.nose = QColor(0xD8, 0x6E, 0x6E);
        break;
    }
    b.eye = QColor(0x2E, 0x3A, 0x22);
    return b;
}

// Any coat that is neither Zell nor Wumi falls through to Tamba; catFolder follows the same rule.
const char *catName(CatCoat coat)
{
    return coat == CatCoat::Zell ? "Zell" : coat == CatCoat::Wumi ? "Wumi" : "Tamba";
}

const char *catFolder(CatCoat coat)
{
    return coat == CatCoat::Zell ? "zell" : coat == CatCoat::Wumi ? "wumi" : "tamba";
}

const std::vector<CatOutfit> &catOutfits(CatCoat coat)
{
    // Both lists are function-local statics, so the returned reference stays valid for the whole
    // run. Entries are sorted by id, and natural is the only one with style none and no colours.
    static const std::vector<CatOutfit> wardrobe{
        {"berry", "莓果蝴蝶结", "bow", "#C97679", "#F2B7AD"},
        {"bluebow", "蓝天爱心蝴蝶结", "bow", "#B9D6EE", "#EAA9BC", GarmentPattern::Hearts},
        {"forest", "森林小围巾", "scarf", "#51816B", "#C8DBB0"},
        {"mint", "薄荷绒球背心", "vest", "#D3EEDF", "#3E8A68", GarmentPattern::Pompoms},
        {"natural", "原色", "none", {}, {}},
        // Brighter than the dog's collar: a cat's neck is thin and its coat grey or black.
        {"ocean", "海盐小项圈", "collar", "#2F7BC4", "#F5C84A"},
        {"strawberry", "奶油草莓背心", "vest", "#FFF8DB", "#BE2036", GarmentPattern::Strawberries},
        {"stripe", "奶油条纹衫", "vest", "#F5EEDF", "#303033", GarmentPattern::Stripes},
        {"sunny", "奶油背带衣", "overalls", "#E9C98F", "#7A6048"},
    };
    // Tamba's pack is this one-entry list with only the bare coat.
    static const std::vector<CatOutfit> coatOnly{{"natural", "原色", "none", {}, {}}};
    return coat == CatCoat::Tamba ? coatOnly : wardrobe;
}

// The rig owns a DogRig built once from the cat's breed and outfit; every pose, solve and paint
// call goes through it.
CatRig::CatRig(CatCoat coat, const OutfitLook &outfit) : m_body(catBreed(coat), outfit) {}

// Each entry's between field starts where the previous action's in-betweens end. An action with k
// keys owns k-1 in-between cells, so wave takes 116 to 118, meow 119 to 121, and each eight-key
// action seven cells, ending at 155 just under CatCells::count. Wave plays 7 pictures in 4/6 of a
// second, about 10.5 a second. Toy keeps one second instead of 8/6, and only drink loops.
const std::vector<CatTweenedAction> &catTweenedActions()
{
    // As long as their keys alone took at their old pace: the in-betweens add pictures, not speed.
    static const std::vector<CatTweenedAction> actions{
        {"wave", 8, 4, CatCells::between, 4 / 6.0, false},
        {"meow", 12, 4, CatCells::between + 3, 4 / 6.0, false},
        {"belly", 16, 4, CatCells::between + 6, 4 / 6.0, false},
        {"glass", 20, 4, CatCells::between + 9, 4 / 6.0, false},
        {"lick", 40, 8, CatCells::between + 12, 8 / 6.0, false},
        {"stretch", 56, 8, CatCells::between + 19, 8 / 6.0, false},
        {"toy", CatCells::toy, 8, CatCells::between + 26, 1.0, false},
        {"drink", CatCells::drink, 8, CatCells::between + 33, 8 / 6.0, true},
    };
    return actions;
}

// Interleaves keys and in-betweens, so k keys give 2k-1 frames. Wave (first 8, between 116) plays
// 8, 116, 9, 117, 10, 118, 11. No in-between follows the last key, so a looping action like drink
// jumps from its last key straight back to its first.
QList<qint64> tweenedFrames(const CatTweenedAction &action)
{
    QList<qint64> frames;
    for (int k = 0; k < action.keys; ++k) {
        frames.append(action.first + k);
        if (k + 1 < action.keys)
            frames.append(action.between + k);
    }
    return frames;
}

// Steps 0 to 3 lie in the first block and 4 to 9 in the second: step 2 is cell 90, step 7 is 104 +
// 3 = 107. treatCell maps step 7 the same way, to 113.
int nibbleCell(int step)
{
    return step < 4 ? CatCells::nibble + step : CatCells::nibbleMore + step - 4;
}

int treatCell(int step)
{
    return step < 4 ? CatCells::treat + step : CatCells::treatMore + step - 4;
}

namespace {

constexpr double kTau = 6.28318530717958647692;

// Inverse of nibbleCell: the step 0 to 9 for a nibble cell, -1 for every other cell. keyPose and
// paintCell use it as the test for a nibble.
int nibbleStep(int cell)
{
    if (cell >= CatCells::nibble && cell < CatCells::nibble + 4)
        return cell - CatCells::nibble;
    if (cell >= CatCells::nibbleMore && cell < CatCells::nibbleMore + 6)
        return cell - CatCells::nibbleMore + 4;
    return -1;
}

// Same as nibbleStep for the treat blocks 92 to 95 and 110 to 115.
int treatStep(int cell)
{
    if (cell >= CatCells::treat && cell < CatCells::treat + 4)
        return cell - CatCells::treat;
    if (cell >= CatCells::treatMore && cell < CatCells::treatMore + 6)
        return cell - CatCells::treatMore + 4;
    return -1;
}

// Finds the action whose in-between range (keys-1 cells long) holds the cell and writes the offset
// to k. In-between k lies between keys first+k and first+k+1, so cell 117 gives wave with k 1.
// Returns null for key cells and leaves k unchanged.
const CatTweenedAction *tweenOf(int cell, int *k)
{
    for (const CatTweenedAction &action : catTweenedActions()) {
        if (cell >= action.between && cell < action.between + action.keys - 1) {
            *k = cell - action.between;
            return &action;
        }
    }
    return nullptr;
}

// True for the lapping keys 96 to 103 and for drink's in-betweens 149 to 155, so every picture of
// the lapping loop gets the water bowl.
bool drinks(int cell)
{
    int k = 0;
    const CatTweenedAction *tween = tweenOf(cell, &k);
    return (cell >= CatCells::drink && cell < CatCells::drink + 8) || (tween && tween->first == CatCells::drink);
}

} // namespace

// An in-between cell is an even blend of the keys on either side; cell 117 mixes keys 9 and 10.
DogPose CatRig::cellPose(int cell) const
{
    int k = 0;
    if (const CatTweenedAction *tween = tweenOf(cell, &k))
        return blend(keyPose(tween->first + k), keyPose(tween->first + k + 1), 0.5);
    return keyPose(cell);
}

// Cells below 80 reuse DogAnimator's pose for the same cell, reshaped by catlike with that cell's
// own action. Cells 80 to 87 take toy frames 0 to 7.
DogPose CatRig::keyPose(int cell) const
{
    const DogAnimator animator(m_body);
    if (cell < CatCells::toy)
        return catlike(animator.cellPose(cell), atlasCell(cell).action);
    if (cell < CatCells::nibble)
        return catlike(animator.pose(ArtAction::Toy, cell - CatCells::toy, 8), ArtAction::Toy);
    if (const int step = nibbleStep(cell); step >= 0)
        return nibblePose(step);
    if (const int step = treatStep(cell); step >= 0)
        return treatPose(step);
    // Crouched at the bowl, tongue in and out.
    const int f = cell - CatCells::drink;
    // Starts from standing, passed to catlike as Walk so the tail is carried high. Odd frames open
    // the mouth to 0.25 with tongue 0.5 and even frames nearly close it, so the cells alternate
    // lap and pause. The tongue is set after catlike, so catlike's 0.4 scaling does not shrink it.
    // Any cell not claimed above also lands here.
    DogPose p = catlike(animator.stand(), ArtAction::Walk);
    p.pitch = -8;
    p.neck = -40;
    p.headTilt = -30;
    p.mouth = f % 2 ? 0.25 : 0.1;
    p.tongue = f % 2 ? 0.5 : 0.15;
    p.eyes = 0.4;
    return p;
}

DogPose CatRig::nibblePose(int step) const
{
    // Head down over the bowl, the jaw opening and closing once over the steps, the head bobbing with it.
    const DogAnimator animator(m_body);
    // One full cosine period over the ten steps: the jaw, 0.02 + 0.28·(1 - cos)/2, is shut at step
    // 0 and widest, 0.30, at step 5, so step 9 leads smoothly back to step 0.
    const double phase = kTau * step / CatCells::steps;
    DogPose p = catlike(animator.stand(), ArtAction::Walk);
    p.pitch = -4;
    p.neck = -28 + 2 * std::sin(phase);
    p.headTilt = -22 + 3 * std::sin(phase);
    p.mouth = 0.02 + 0.28 * (0.5 - 0.5 * std::cos(phase));
    p.eyes = 0.55;
    p.ears = 0.2;
    return p;
}

DogPose CatRig::treatPose(int step) const
{
    // Sitting: looks up at the falling treat, snaps it, then chews with a happy face and little hearts.
    struct Key {
        double tilt, lookUp, mouth, eyes, smile, hearts;
    };
    // One row per step: tilt, look-up, mouth, eyes, smile, hearts. Steps 0 to 2 look up and snap
    // the mouth open to 0.6, and steps 3 and 4 bring the head down. From step 5 the eyes close
    // happily while chewing, and hearts appear on steps 8 and 9.
    static const Key keys[CatCells::steps] = {
        {16, 1, 0, 1, 0, 0},      {17, 1, 0.15, 1, 0, 0}, {18, 1, 0.6, 1, 0, 0},   {14, 0.5, 0.35, 1, 0, 0},
        {9, 0, 0.15, 0.6, 0, 0},  {4, 0, 0.15, 0, 1, 0},  {4, 0, 0.05, 0, 1, 0},   {5, 0, 0.2, 0, 1, 0},
        {4, 0, 0.05, 0, 1, 0.2},  {4, 0, 0, 0, 1, 0.8},
    };
    const DogAnimator animator(m_body);
    // Steps out of range are clamped to the first or last row.
    const Key &key = keys[std::clamp(step, 0, CatCells::steps - 1)];
    DogPose p = catlike(animator.sit(), ArtAction::Sit);
    p.headTilt = key.tilt;
    p.lookUp = key.lookUp;
    p.mouth = key.mouth;
    p.eyes = key.eyes;
    p.smile = key.smile;
    p.ears = 0.8;
    p.hearts = key.hearts;
    return p;
}

DogPose CatRig::gaitPose(bool run, double phase) const
{
    const DogAnimator animator(m_body);
    // Gait poses pass through catlike like the atlas cells, so walk and run cycles also carry the
    // raised cat tail.
    return catlike(run ? animator.run(phase) : animator.walk(phase), run ? ArtAction::Run : ArtAction::Walk);
}

DogPose CatRig::catlike(DogPose p, ArtAction action) const
{
    // Cats carry the tail up with the tip turned over, except when curled up asleep or lying down.
    if (action != ArtAction::Sleep && action != ArtAction::Lie && action != ArtAction::Belly) {
        // Pulls the dog's tail angle halfway towards 150, then shifts it to 96: a stand tail of
        // 132 becomes 96 + (132 - 150)·0.5 = 87, and a sit tail of 225 becomes 133.5.
        p.tail = 96 + (p.tail - 150) * 0.5;
        p.tailCurl = -70;
    } else {
        // Lying down the long tail rises from the hip and curls forward over the flank, so it stays
        // inside the cell instead of stretching out along the ground.
        p.tail = 100;
        p.tailCurl = -170;
    }
    // A sitting cat holds its head high, so the head turns, blinks and smiles above the paws and the tail
    // without touching them: the lower part of a sitting cat stays the same in every sit picture.
    if (action == ArtAction::Sit || action == ArtAction::Wave)
        p.neckStretch *= 1.8;
    // Every pose built here keeps only 0.4 of its tongue; poses that set the tongue after this
    // call, like the drink, are not scaled.
    p.tongue *= 0.4;
    return p;
}

void CatRig::paint(QPainter &painter, const DogPose &pose) const
{
    // The shared rig paints body and outfit first; whiskers go on top, except on belly-up poses.
    m_body.paint(painter, pose);
    if (pose.bellyUp)
        return;
    // Whiskers are drawn in the solved head's own space, so they follow the head's position and
    // tilt.
    const DogSkeleton s = m_body.solve(pose);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(s.headSpace, true);
    QColor ink = m_body.breed().outline;
    ink.setAlphaF(0.75);
    painter.setPen(QPen(ink, 2.2 / m_body.breed().headRadius, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // The whisker roots follow the face sideways by 0.62 of the yaw, then sit 0.2 to either side
    // of that point.
    const double fx = pose.yaw * 0.42 + pose.yaw * 0.2;
    for (int side = -1; side <= 1; side += 2) {
        const double root = fx + side * 0.2;
        // Three whiskers per side, rooted 0.07 apart downward. Each curves 0.85 outward, and the
        // end heights run from 0.1 above the root to 0.14 below, so the three fan out.
        for (int i = 0; i < 3; ++i) {
            const double y = 0.42 + i * 0.07;
            QPainterPath w;
            w.moveTo(root, y);
            w.quadTo(root + side * 0.45, y - 0.06 + i * 0.04, root + side * 0.85, y - 0.1 + i * 0.12);
            painter.drawPath(w);
        }
    }
    painter.restore();
}

void CatRig::paintCell(QPainter &painter, int cell) const
{
    // The pose is solved again here so the props sit against the mouth and ground of the same
    // picture.
    const DogPose pose = cellPose(cell);
    paint(painter, pose);
    const DogSkeleton s = m_body.solve(pose);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor line = m_body.breed().outline;
    const bool water = drinks(cell);
    // The bowl is centred 4 ahead of the mouth and 10 above the ground line. Drink cells fill it
    // with water and nibble cells with a brown fill.
    if (water || nibbleStep(cell) >= 0) {
        // A shallow bowl on the ground in front of the mouth.
        const QPointF c(s.mouth.x() + 4, pose.groundY - 10);
        QPainterPath bowl;
        bowl.moveTo(c + QPointF(-34, -14));
        bowl.lineTo(c + QPointF(34, -14));
        bowl.quadTo(c + QPointF(30, 10), c + QPointF(0, 10));
        bowl.quadTo(c + QPointF(-30, 10), c + QPointF(-34, -14));
        painter.setPen(QPen(line, 3));
        painter.setBrush(QColor(0x7F, 0xB7, 0xD9));
        painter.drawPath(bowl);
        painter.setBrush(water ? QColor(0xCF, 0xEA, 0xF7) : QColor(0xB9, 0x7A, 0x4A));
        painter.drawPath(ellipse(c + QPointF(0, -14), 32, 5));
    }
    const int step = treatStep(cell);
    // Steps 0 to 2 draw a falling treat at shrinking offsets above and ahead of the mouth, and
    // steps 3 and 4 draw a smaller one at the mouth. From step 5 the treat is eaten and nothing is
    // drawn.
    if (step >= 0 && step < 5) {
        // The treat: falling towards the raised face, clear of the ears at first, then between the teeth.
        static const QPointF falls[] = {QPointF(36, -112), QPointF(28, -78), QPointF(18, -44)};
        const bool falling = step < 3;
        const QPointF at = falling ? s.mouth + falls[step] : s.mouth;
        painter.setPen(QPen(line, 2.5));
        painter.setBrush(QColor(0xE8, 0xA8, 0x5C));
        painter.drawPath(ellipse(at, falling ? 14 : 11, falling ? 9 : 7, 20));
        if (falling) {
            // Two short strokes above it: it is falling.
            painter.setPen(QPen(line, 2.2, Qt::SolidLine, Qt::RoundCap));
            for (const double dx : {-7.0, 7.0})
                painter.drawLine(at + QPointF(dx, -16), at + QPointF(dx, -26));
        }
    }
    painter.restore();
}

std::vector<QImage> CatRig::cells(const std::vector<int> &indices) const
{
    std::vector<QImage> out;
    out.reserve(indices.size());
    // Each requested cell is rendered on its own at 384 through SheetWriter::cell, in the order
    // given, so repeated indices give repeated images.
    for (int i : indices)
        out.push_back(SheetWriter::cell(384, [&](QPainter &p) { paintCell(p, i); }));
    return out;
}

// Renders cells 0 to count-1; a count of zero or less yields an empty list.
std::vector<QImage> CatRig::cells(int count) const
{
    std::vector<int> indices;
    for (int i = 0; i < count; ++i)
        indices.push_back(i);
    return cells(indices);
}

} // namespace pebbo::artgen
