#pragma once

#include <QPointF>

namespace pebbo::artgen {

// The two pets that can play fetch, with the mouth positions the game paints the ball at: the game's own
// character tables, so that the drawn mouths and the game's anchors cannot drift apart.
enum class FetchPet { Pebbo, Dusto };

struct FetchAnchors {
    // Where the mouth is on a frame, as fractions of the frame (x from the left, y from the top).
    static QPointF mouth(FetchPet pet, int frame);
    // How far the mouth moves on a walk frame (24...39) from the first one, as fractions; 0 elsewhere.
    static QPointF walkOffset(FetchPet pet, int frame);
};

} // namespace pebbo::artgen
