/*
 * Looks up the pet's mouth position on a frame. It takes a row of the anchor table chosen by frame
 * range and adds a per-frame walk offset. The first pet's offset comes from its measured
 * positions, the second pet's from its pixel shifts.
 */
#include "core/fetch_character.h"

namespace pebbo::FetchCharacterTable {

namespace {

int anchorRow(int frame)
{
    if (frame >= 24 && frame <= 39)
        return 0;
    // Pick-up frames 80 to 85 map to rows 2 to 7; for example, frame 83 uses row 5.
    if (frame >= 80 && frame <= 85)
        return frame - 78;
    return 1;
}

} // namespace

QPointF walkOffset(FetchCharacter character, int frame)
{
    if (frame < 24 || frame > 39)
        return {};
    const int i = frame - 24;
    if (character == FetchCharacter::pebbo)
        return QPointF(pebboWalkMouth[i][0] - pebboWalkMouth[0][0], pebboWalkMouth[i][1] - pebboWalkMouth[0][1]);
    return QPointF(dustoWalkShift[i][0] / double(frameSize), dustoWalkShift[i][1] / double(frameSize));
}

QPointF mouthAnchor(FetchCharacter character, int frame)
{
    const auto &row = (character == FetchCharacter::pebbo ? pebboAnchors : dustoAnchors)[anchorRow(frame)];
    return QPointF(row[0], row[1]) + walkOffset(character, frame);
}

double reachRatio(FetchCharacter character)
{
    return (mouthAnchor(character, 85).x() - 0.5) * 1.12;
}

int frameCount(FetchCharacter character)
{
    return character == FetchCharacter::pebbo ? 80 : 96;
}

} // namespace pebbo::FetchCharacterTable
