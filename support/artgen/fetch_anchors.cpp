/*
 * Answers fetch anchor queries by mapping each artgen pet to the game's fetch character and
 * reading the game's own character table.
 */
#include "artgen/fetch_anchors.h"

#include "core/fetch_character.h"

namespace pebbo::artgen {

namespace {

FetchCharacter character(FetchPet pet)
{
    // Any pet other than Pebbo maps to dusto.
    return pet == FetchPet::Pebbo ? FetchCharacter::pebbo : FetchCharacter::dusto;
}

} // namespace

QPointF FetchAnchors::walkOffset(FetchPet pet, int frame)
{
    return FetchCharacterTable::walkOffset(character(pet), frame);
}

QPointF FetchAnchors::mouth(FetchPet pet, int frame)
{
    return FetchCharacterTable::mouthAnchor(character(pet), frame);
}

} // namespace pebbo::artgen
