#pragma once

#include <QImage>
#include <QList>
#include <QString>

namespace pebbo {

// Writes an animated, looping GIF. GIF delays are whole hundredths of a second; pixels less than
// half opaque become transparent.
class GifWriter {
public:
    static bool write(const QString &path, const QList<QImage> &frames, int delayHundredths);
};

} // namespace pebbo
