#pragma once

#include "store/image.h"

#include <QList>

namespace pebbo {

// Where the ball sits in the mouth on one carry frame. `rect` (x, y, width, height) and `center`
// (x, y) are fractions of the 384 by 384 frame measured from its top-left corner, before the walk
// offset of the frame; the mask (at most 256 by 256 pixels) is stretched over `rect` and keeps the
// ball only where it is opaque.
struct FetchBallGrip {
    QList<double> rect;
    QList<double> center;
    Image mask;

    bool valid() const { return rect.size() == 4 && center.size() == 2 && mask && !mask->isNull(); }
    bool operator==(const FetchBallGrip &) const = default;
};

} // namespace pebbo
