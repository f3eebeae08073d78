#pragma once

#include <QImage>
#include <QString>

namespace pebbo {

// Reads text back from a captured image (Simplified Chinese and English), for self-checks that ask
// whether a person could read what the program drew.
class TextRecognizer {
public:
    // Recognised text with whitespace removed, or an empty string when nothing could be read or the
    // language data is missing.
    static QString recognize(const QImage &image);
};

} // namespace pebbo
