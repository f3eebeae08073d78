/*
 * Reads a sprite atlas description from JSON (cell size, column count, frame count and named
 * clips) and checks it before use. valid() bounds the numbers and checks each clip listed in
 * playedClips exists, is valid itself and names cells below frameCount; fits() adds that the grid
 * fits a sheet of the given size. A clip's decoding error is rethrown under its name and
 * "animations".
 */
#include "tools/review_atlas.h"

#include "core/json_coding.h"

namespace pebbo {

ReviewAtlas ReviewAtlas::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    ReviewAtlas atlas;
    atlas.frameSize = reader.get<qint64>(QStringLiteral("frameSize"));
    atlas.columns = reader.get<qint64>(QStringLiteral("columns"));
    atlas.frameCount = reader.get<qint64>(QStringLiteral("frameCount"));
    const JsonObjectReader animations(reader.object().value(QStringLiteral("animations")));
    for (auto it = animations.object().begin(); it != animations.object().end(); ++it) {
        try {
            atlas.animations.insert(it.key(), ReviewClip::fromJson(it.value()));
        } catch (const JsonDecodingError &error) {
            throw error.under(it.key()).under(QStringLiteral("animations"));
        }
    }
    return atlas;
}

ReviewAtlas ReviewAtlas::decode(const QByteArray &bytes)
{
    return fromJson(parseJson(bytes));
}

bool ReviewAtlas::valid() const
{
    // A cell needs its rows to fit in an image: a few thousand pixels a side at most.
    constexpr qint64 largestSide = 1 << 15;
    // Each value is at most 32768, so the products in fits stay far inside qint64.
    if (frameSize <= 0 || columns <= 0 || frameCount <= 0 || frameSize > largestSide || columns > largestSide
        || frameCount > largestSide)
        return false;
    // Only played clips are checked; other clips may be invalid.
    for (const QString &name : playedClips) {
        const auto found = animations.constFind(name);
        if (found == animations.cend() || !found->valid())
            return false;
        for (const qint64 cell : found->frames) {
            if (cell < 0 || cell >= frameCount)
                return false;
        }
    }
    return true;
}

bool ReviewAtlas::fits(QSize sheet) const
{
    if (!valid())
        return false;
    // Rounds up: 10 frames in 4 columns of 64 pixels need 3 rows, so a sheet of at least 256x192;
    // 3 frames use only 3 columns, 192 pixels wide.
    const qint64 rows = (frameCount + columns - 1) / columns;
    const qint64 usedColumns = qMin(columns, frameCount);
    return usedColumns * frameSize <= sheet.width() && rows * frameSize <= sheet.height();
}

const ReviewClip *ReviewAtlas::clip(const QString &name) const
{
    const auto found = animations.constFind(name);
    return found == animations.cend() ? nullptr : &*found;
}

} // namespace pebbo
