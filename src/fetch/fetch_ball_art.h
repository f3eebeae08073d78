#pragma once

#include "store/image.h"

#include <QString>

namespace pebbo {

// The one ball picture of every fetch view and check: "Fetch/tennis-ball.png" of the main bundle,
// read on first use, once per process and thread-safely. A picture that is missing or does not
// decode then stays missing for the life of the process, even if the file appears later.
class FetchBallArt {
public:
    static constexpr qint64 byteLimit = 2097151;

    // The ball, or nullptr.
    static Image image();

    // Reads a ball picture from a file: nullptr when it is missing, over the limit or undecodable.
    static Image load(const QString &path);
};

} // namespace pebbo
