#pragma once

#include <QImage>

#include <memory>
#include <vector>

namespace pebbo {

// A frame of a pet or of any other sprite. Always QImage::Format_RGBA8888_Premultiplied; where the
// program asks whether two frames are the same picture it compares the pointers.
using Image = std::shared_ptr<const QImage>;

// The frames of one sheet, cell k at index k.
using Frames = std::vector<Image>;

} // namespace pebbo
