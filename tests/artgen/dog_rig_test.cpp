/*
 * Tests the dog-drawing tools: the joint solver, capsule shapes, garment style names, the mapping
 * of atlas cells to actions and frames, walk and gallop feet, sheet layout, PNG encoding and
 * keyframe sampling. The gait tests run once per breed through a bool parameter, true for pebbo
 * and false for dusto.
 */
#include "artgen/dog_animator.h"
#include "artgen/dog_rig.h"
#include "artgen/outfit_look.h"
#include "artgen/paint_kit.h"
#include "artgen/sheet_writer.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>

using namespace pebbo::artgen;

TEST(PaintKit, SolveJointKeepsBothSegmentLengths)
{
    // The target lies sqrt(30² + 60²) ≈ 67.1 from the root, shorter than 40 + 36 = 76, so a joint
    // that meets both lengths exists for either bend.
    const QPointF root(0, 0), target(30, 60);
    for (double bend : {-1.0, 1.0}) {
        const QPointF joint = solveJoint(root, target, 40, 36, bend);
        EXPECT_NEAR(length(joint - root), 40, 1e-6);
        EXPECT_NEAR(length(target - joint), 36, 1e-6);
    }
    // The two bends put the joint on opposite sides of the line from root to target.
    const QPointF a = solveJoint(root, target, 40, 36, -1), b = solveJoint(root, target, 40, 36, 1);
    // Cross product of the root-to-target direction with p; its sign tells which side of that line
    // p is on, so a negative product means opposite sides.
    const auto side = [&](const QPointF &p) { return target.x() * p.y() - target.y() * p.x(); };
    EXPECT_LT(side(a) * side(b), 0);
}

TEST(PaintKit, CapsuleCoversBothEndCircles)
{
    // Circles of radius 8 at (10,10) and radius 4 at (60,30): (3,10) is 7 from the first centre,
    // (35,20) is the midpoint of the axis, and (60,40) is 10 from the second centre, outside its
    // radius.
    const QPainterPath path = capsule(QPointF(10, 10), 8, QPointF(60, 30), 4);
    EXPECT_TRUE(path.contains(QPointF(10, 10)));
    EXPECT_TRUE(path.contains(QPointF(3, 10)));
    EXPECT_TRUE(path.contains(QPointF(60, 30)));
    EXPECT_TRUE(path.contains(QPointF(35, 20)));
    EXPECT_FALSE(path.contains(QPointF(60, 40)));
}

TEST(OutfitLook, ReadsTheSixStylesAndRefusesOthers)
{
    // "Vest" is refused, so style names must match in exact case; "hat" is not a style at all.
    const struct {
        const char *text;
        std::optional<GarmentStyle> style;
    } cases[] = {{"none", GarmentStyle::None},         {"scarf", GarmentStyle::Scarf},
                 {"overalls", GarmentStyle::Overalls}, {"bow", GarmentStyle::Bow},
                 {"collar", GarmentStyle::Collar},     {"vest", GarmentStyle::Vest},
                 {"Vest", std::nullopt},               {"hat", std::nullopt}};
    for (const auto &c : cases)
        EXPECT_EQ(OutfitLook::styleFromText(c.text), c.style) << c.text;
    const OutfitLook look = OutfitLook::make("bow", "#C97679", "#F2B7AD");
    EXPECT_EQ(look.primary, QColor(0xC9, 0x76, 0x79));
    EXPECT_EQ(look.style, GarmentStyle::Bow);
}

TEST(AtlasCell, CellRangesFollowTheFrameTables)
{
    // Cells on either side of a boundary pin the ranges: 39 is walk frame 15 and 40 is lick frame
    // 0, so lick begins right after the last walk frame.
    const struct {
        int cell;
        ArtAction action;
        int frame;
    } cases[] = {{0, ArtAction::Sit, 0},      {5, ArtAction::Lie, 1},      {6, ArtAction::Sleep, 0},
                 {11, ArtAction::Wave, 3},    {12, ArtAction::Bark, 0},    {19, ArtAction::Belly, 3},
                 {20, ArtAction::Glass, 0},   {39, ArtAction::Walk, 15},   {40, ArtAction::Lick, 0},
                 {55, ArtAction::Scratch, 7}, {56, ArtAction::Stretch, 0}, {71, ArtAction::Shake, 7},
                 {72, ArtAction::Run, 0},     {87, ArtAction::Toy, 7},     {88, ArtAction::Paw, 0},
                 {95, ArtAction::Paw, 7}};
    for (const auto &c : cases) {
        const AtlasCell cell = atlasCell(c.cell);
        EXPECT_EQ(cell.action, c.action) << c.cell;
        EXPECT_EQ(cell.frame, c.frame) << c.cell;
    }
}

class Gait : public ::testing::TestWithParam<bool> {};

// While a foot is on the ground it moves back by exactly one sixteenth of the stride per picture,
// which is what the pet's movement on the screen adds back: the foot stays planted.
TEST_P(Gait, WalkingFeetStayPlanted)
{
    const DogRig rig(GetParam() ? DogBreed::pebbo() : DogBreed::dusto());
    const DogAnimator animator(rig);
    int plantedSteps = 0;
    // The next phase wraps with (k + 1) % 16, so frame 15 is compared with frame 0 and the loop is
    // checked where it closes.
    for (int k = 0; k < 16; ++k) {
        const DogPose a = animator.walk(k / 16.0), b = animator.walk(((k + 1) % 16) / 16.0);
        EXPECT_DOUBLE_EQ(a.groundY, DogAnimator::kGround);
        for (int leg = 0; leg < 4; ++leg) {
            // A leg counts as planted only when its foot sits exactly on the ground in both
            // pictures; its x must then drop by kWalkStride / 16.
            if (a.feet[leg].y() == a.groundY && b.feet[leg].y() == b.groundY) {
                EXPECT_NEAR(a.feet[leg].x() - b.feet[leg].x(), DogAnimator::kWalkStride / 16, 1e-6) << k << " " << leg;
                ++plantedSteps;
            }
            EXPECT_LE(a.feet[leg].y(), a.groundY);
        }
    }
    EXPECT_GE(plantedSteps, 16);
}

TEST_P(Gait, GallopingFeetStayPlanted)
{
    const DogRig rig(GetParam() ? DogBreed::pebbo() : DogBreed::dusto());
    const DogAnimator animator(rig);
    int plantedSteps = 0;
    for (int k = 0; k < 8; ++k) {
        // The run has eight phases, so a planted foot must move back kRunStride / 8 per picture
        // once the hip's own shift is taken out.
        const DogPose a = animator.run(k / 8.0), b = animator.run(((k + 1) % 8) / 8.0);
        for (int leg = 0; leg < 4; ++leg) {
            if (a.feet[leg].y() == a.groundY && b.feet[leg].y() == b.groundY) {
                // Positions are relative to the moving hip, so compare against the root's own motion.
                const double rootShift = rig.legRoot(a, Leg(leg)).x() - rig.legRoot(b, Leg(leg)).x();
                EXPECT_NEAR(a.feet[leg].x() - b.feet[leg].x() - rootShift, DogAnimator::kRunStride / 8, 1e-6)
                    << k << " " << leg;
                ++plantedSteps;
            }
        }
    }
    EXPECT_GE(plantedSteps, 4);
}

TEST_P(Gait, StillPosesStandOnOneBaseline)
{
    const DogRig rig(GetParam() ? DogBreed::pebbo() : DogBreed::dusto());
    const DogAnimator animator(rig);
    for (ArtAction action : {ArtAction::Sit, ArtAction::Bark, ArtAction::Stretch, ArtAction::Shake}) {
        for (int f = 0; f < 4; ++f) {
            const DogPose p = animator.pose(action, f, 8);
            // At least one paw touches the common ground line and none goes below it.
            bool touching = false;
            for (const QPointF &foot : p.feet) {
                EXPECT_LE(foot.y(), DogAnimator::kGround + 1e-9) << actionName(action) << f;
                touching = touching || std::abs(foot.y() - DogAnimator::kGround) < 1e-9;
            }
            EXPECT_TRUE(touching) << actionName(action) << f;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Dogs, Gait, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Pebbo" : "Dusto"; });

TEST(DogRig, TwoDogsLookDifferentInTheSamePose)
{
    const DogRig pebbo(DogBreed::pebbo()), dusto(DogBreed::dusto());
    const DogPose pose = DogAnimator(pebbo).sit();
    const QImage a = SheetWriter::cell(384, [&](QPainter &p) { pebbo.paint(p, pose); });
    const QImage b = SheetWriter::cell(384, [&](QPainter &p) { dusto.paint(p, DogAnimator(dusto).sit()); });
    EXPECT_NE(a, b);
    EXPECT_FALSE(SheetWriter::visibleBounds(a).isEmpty());
    // The coats differ: sample the middle of each dog.
    const QRect va = SheetWriter::visibleBounds(a), vb = SheetWriter::visibleBounds(b);
    // Integer division puts lightness into bands of 40: 90 and 110 both fall in band 2 and would
    // fail, so the two coats must differ by a whole band.
    EXPECT_NE(a.pixelColor(va.center()).lightness() / 40, b.pixelColor(vb.center()).lightness() / 40);
}

TEST(SheetWriter, GridPlacesCellsRowByRow)
{
    // Four columns and two rows of 16-pixel cells give 64 by 32; cell 5 is column 1 of row 1, so
    // its rectangle starts at (16,16).
    const GridLayout layout{4, 2, 16};
    EXPECT_EQ(layout.size(), QSize(64, 32));
    EXPECT_EQ(layout.cellRect(5), QRect(16, 16, 16, 16));
    const QImage grid = SheetWriter::grid(layout, [](QPainter &p, int i) {
        if (i == 5)
            p.fillRect(QRect(0, 0, 100, 100), Qt::red);   // clipped to its own cell
    });
    // (20,20) lies in cell 5 and is painted, while (40,20) in cell 6 and (20,5) in cell 1 stay
    // transparent: the 100-pixel fill stayed inside its own cell.
    EXPECT_EQ(qAlpha(grid.pixel(20, 20)), 255);
    EXPECT_EQ(qAlpha(grid.pixel(40, 20)), 0);
    EXPECT_EQ(qAlpha(grid.pixel(20, 5)), 0);
}

TEST(SheetWriter, KeyedSheetFitsPosesToTheBottomOfTheirRows)
{
    QImage pose(100, 100, QImage::Format_ARGB32_Premultiplied);
    pose.fill(Qt::transparent);
    QPainter(&pose).fillRect(QRect(40, 20, 20, 60), Qt::blue);
    const QImage sheet = SheetWriter::keyedSheet({pose}, QSize(400, 500), {0, 0.5, 1.0}, QColor(255, 0, 255));
    EXPECT_FALSE(sheet.hasAlphaChannel());
    EXPECT_EQ(sheet.pixel(0, 0), qRgb(255, 0, 255));
    QImage blue = sheet.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < blue.height(); ++y)
        for (int x = 0; x < blue.width(); ++x)
            if (qBlue(blue.pixel(x, y)) > 200 && qRed(blue.pixel(x, y)) < 60)
                blue.setPixel(x, y, qRgba(0, 0, 255, 255));
            else
                blue.setPixel(x, y, 0);
    const QRect box = SheetWriter::visibleBounds(blue);
    // The 60-pixel-tall rectangle must end between rows 235 and 250 of the 500-high sheet, grow
    // past 200 pixels and centre within 2 pixels of x = 50.
    EXPECT_LE(box.bottom(), 250);
    EXPECT_GE(box.bottom(), 235);
    EXPECT_GT(box.height(), 200);
    EXPECT_NEAR(box.center().x(), 50, 2);
}

TEST(SheetWriter, EncodingIsRepeatable)
{
    const DogRig rig(DogBreed::dusto());
    const DogPose pose = DogAnimator(rig).cellPose(14);
    const QImage a = SheetWriter::cell(384, [&](QPainter &p) { rig.paint(p, pose); });
    const QImage b = SheetWriter::cell(384, [&](QPainter &p) { rig.paint(p, pose); });
    // Two paintings of cell pose 14 must encode to identical PNG bytes, and sha256Hex must give
    // the lower-case digest of "abc".
    EXPECT_EQ(SheetWriter::encodePng(a), SheetWriter::encodePng(b));
    EXPECT_EQ(SheetWriter::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(DogPose, KeyframesAreHitExactlyAndEasedBetween)
{
    DogPose a, b;
    a.pitch = 0;
    b.pitch = 40;
    a.bellyUp = false;
    b.bellyUp = true;
    const std::vector<Keyframe> keys{{0.0, a}, {0.5, b}, {1.0, a}};
    EXPECT_DOUBLE_EQ(sample(keys, 0.0).pitch, 0);
    EXPECT_DOUBLE_EQ(sample(keys, 0.5).pitch, 40);
    EXPECT_DOUBLE_EQ(sample(keys, 1.0).pitch, 0);
    // 0.25 is halfway between the keys at 0 and 0.5, so 20 is the middle of 0 and 40; at 0.1, a
    // fifth of the way, the pitch stays below a fifth of 40.
    EXPECT_DOUBLE_EQ(sample(keys, 0.25).pitch, 20);              // eased curves meet the midpoint
    EXPECT_LT(sample(keys, 0.1).pitch, 0.2 * 40);                // and start slowly
    // bellyUp is not blended: it is already true at 0.3 and still false at 0.2.
    EXPECT_TRUE(sample(keys, 0.3).bellyUp);
    EXPECT_FALSE(sample(keys, 0.2).bellyUp);
    // Times outside the keys give the end values: both -1 and 2 give pitch 0.
    EXPECT_DOUBLE_EQ(sample(keys, -1).pitch, 0);
    EXPECT_DOUBLE_EQ(sample(keys, 2).pitch, 0);
}
