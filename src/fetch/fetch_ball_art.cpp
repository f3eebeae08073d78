/*
 * Loads the ball picture. image() caches one result for the whole process, including a failure.
 * load() turns any exception into nullptr, so a bad file only leaves the ball undrawn.
 */
#include "fetch/fetch_ball_art.h"

#include "fetch/fetch_files.h"
#include "store/sprite_sheet.h"

#include <exception>

namespace pebbo {

Image FetchBallArt::image()
{
    static const Image ball = [] {
        try {
            return load(FetchFiles::resource(QStringLiteral("Fetch/tennis-ball.png")));
        } catch (const std::exception &) {
            return Image();
        }
    }();
    return ball;
}

Image FetchBallArt::load(const QString &path)
{
    try {
        const QImage decoded = FetchFiles::decode(FetchFiles::read(path, byteLimit));
        return std::make_shared<const QImage>(SpriteSheet::residentCopy(decoded));
    } catch (const std::exception &) {
        return nullptr;
    }
}

} // namespace pebbo
