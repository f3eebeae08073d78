/*
 * Checks the FetchCharacterTable lookups for the two pets: the mouth anchor of an animation frame
 * as a fraction of the frame, the walk offset added to it, the reach ratio and the frame count.
 * Frames 80 and 85 have their own anchor rows, walk frames use the walk row shifted by their
 * offset, and other frames, including negative ones and those past the count, fall back to the
 * pet's other row.
 */
#include "core/fetch_character.h"

#include <gtest/gtest.h>

namespace pebbo {
namespace {

using namespace FetchCharacterTable;

TEST(FetchCharacterTest, AnchorRowsFollowTheFrameIndex)
{
    struct Case {
        FetchCharacter character;
        int frame;
        QPointF anchor;
    };
    // Anchors are compared with EXPECT_EQ, so the table's doubles must match these literals
    // exactly.
    const QPointF pebboOther(0.528294117647, 0.515845559846);
    const QPointF dustoOther(0.517033898305, 0.55779896574);
    const Case cases[] = {
        // The first walk frame's offset is exactly zero, so the walk row stands as it is.
        {FetchCharacter::pebbo, 24, QPointF(0.824067164179, 0.569078341014)},
        {FetchCharacter::pebbo, 0, pebboOther},
        {FetchCharacter::pebbo, 40, pebboOther},
        {FetchCharacter::pebbo, 79, pebboOther},
        {FetchCharacter::pebbo, 86, pebboOther},
        {FetchCharacter::pebbo, -1, pebboOther},
        {FetchCharacter::pebbo, 80, QPointF(0.797787958115, 0.479365079365)},
        {FetchCharacter::pebbo, 85, QPointF(0.799983333333, 0.908676948052)},
        {FetchCharacter::dusto, 23, dustoOther},
        {FetchCharacter::dusto, 80, QPointF(0.73815, 0.533175287532)},
        {FetchCharacter::dusto, 85, QPointF(0.798242424242, 0.907468648855)},
        {FetchCharacter::dusto, 95, dustoOther},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mouthAnchor(c.character, c.frame), c.anchor) << c.frame;
}

TEST(FetchCharacterTest, WalkOffsetsShiftTheWalkRowOnly)
{
    // The second pet's frame 29 moves 1 pixel left and 6 towards the top.
    EXPECT_EQ(walkOffset(FetchCharacter::dusto, 29), QPointF(-1 / 384.0, -6 / 384.0));
    // The dusto walk anchor plus its frame-29 offset, exactly as mouthAnchor combines them.
    EXPECT_EQ(mouthAnchor(FetchCharacter::dusto, 29),
              QPointF(0.847092760181, 0.551817857143) + QPointF(-1 / 384.0, -6 / 384.0));
    // The first pet's offsets are its measured mouth less walk frame 24's.
    EXPECT_NEAR(walkOffset(FetchCharacter::pebbo, 28).x(), 0.856 - 0.846, 1e-12);
    // Compared only to 1e-12 because subtracting the measured values leaves rounding error.
    EXPECT_NEAR(walkOffset(FetchCharacter::pebbo, 34).y(), 0.574 - 0.563, 1e-12);
    // Frames outside the walk range, 80 and 85 included, get no offset.
    for (int frame : {0, 23, 40, 80, 85})
        for (FetchCharacter c : {FetchCharacter::pebbo, FetchCharacter::dusto})
            EXPECT_EQ(walkOffset(c, frame), QPointF()) << frame;
}

TEST(FetchCharacterTest, ReachComesFromTheLastPickupFrame)
{
    EXPECT_NEAR(reachRatio(FetchCharacter::pebbo), 0.33598133333296, 1e-12);
    EXPECT_NEAR(reachRatio(FetchCharacter::dusto), 0.33403151515104, 1e-12);
    EXPECT_EQ(frameCount(FetchCharacter::pebbo), 80);
    EXPECT_EQ(frameCount(FetchCharacter::dusto), 96);
}

} // namespace
} // namespace pebbo
