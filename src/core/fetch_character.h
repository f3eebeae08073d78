#pragma once

#include <QPointF>

namespace pebbo {

// The two pets that can play fetch: the first pet (packs of 80 frames) and the second (96 frames).
enum class FetchCharacter { pebbo, dusto };

// Where each fetch character's mouth is on the frames a round shows. Positions are fractions of a
// 384 by 384 frame of the right-facing pet, x from the left edge, y from the top edge. The art
// generator draws the fetch pictures on these same anchors.
namespace FetchCharacterTable {

inline constexpr int frameSize = 384;

// Eight anchor rows: the walk frames 24 to 39 (before their walk offset), every other frame, then one
// row for each of the pick-up frames 80 to 85.
inline constexpr double pebboAnchors[8][2] = {
    {0.824067164179, 0.569078341014}, {0.528294117647, 0.515845559846}, {0.797787958115, 0.479365079365},
    {0.8178, 0.639542857143},         {0.785811688312, 0.800968360499}, {0.802883333333, 0.903847402597},
    {0.800466666667, 0.90674512987},  {0.799983333333, 0.908676948052},
};
inline constexpr double dustoAnchors[8][2] = {
    {0.847092760181, 0.551817857143}, {0.517033898305, 0.55779896574},  {0.73815, 0.533175287532},
    {0.772324324324, 0.644631598212}, {0.748815789474, 0.778370675882}, {0.772542857143, 0.876771693981},
    {0.77775974026, 0.910779257971},  {0.798242424242, 0.907468648855},
};
// The first pet's measured mouth on each walk frame, as fractions; entry 0 is the base the offsets
// are taken from.
inline constexpr double pebboWalkMouth[16][2] = {
    {0.846, 0.563}, {0.848, 0.557}, {0.849, 0.551}, {0.85, 0.557},  {0.856, 0.564}, {0.855, 0.557},
    {0.854, 0.552}, {0.85, 0.556},  {0.846, 0.562}, {0.848, 0.569}, {0.849, 0.574}, {0.85, 0.569},
    {0.852, 0.562}, {0.85, 0.557},  {0.848, 0.552}, {0.846, 0.557},
};
// The second pet's mouth shift on each walk frame, in whole pixels.
inline constexpr int dustoWalkShift[16][2] = {
    {0, 0},   {2, 0},   {6, 0},   {0, 0},   {0, -7},  {-1, -6}, {0, -5},  {-2, -5},
    {-1, -8}, {0, -7},  {-1, -6}, {-3, -6}, {-1, -8}, {-1, -8}, {-1, -8}, {-3, -7},
};

// How far the mouth moves on walk frame 24...39 (fractions); (0, 0) for every other frame.
QPointF walkOffset(FetchCharacter character, int frame);
// The anchor row of the frame plus its walk offset.
QPointF mouthAnchor(FetchCharacter character, int frame);
// The mouth's reach in front of the pet's centre in units of the pet's size, from the last pick-up
// frame: 0.33598133333296 for the first pet, 0.33403151515104 for the second.
double reachRatio(FetchCharacter character);
// 80 or 96.
int frameCount(FetchCharacter character);

} // namespace FetchCharacterTable

} // namespace pebbo
