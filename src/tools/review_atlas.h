#pragma once

#include "tools/review_clip.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace pebbo {

// The manifest of a gait review sheet ("manifest.json"): square cells of `frameSize` pixels, read row
// by row in `columns` per row, and the clips over them. The review plays "walk" and "run".
struct ReviewAtlas {
    static inline const QStringList playedClips{QStringLiteral("walk"), QStringLiteral("run")};

    qint64 frameSize = 0;
    qint64 columns = 0;
    qint64 frameCount = 0;
    QMap<QString, ReviewClip> animations;

    // Strict decoding: every key is required, other keys are ignored. Throws JsonDecodingError.
    static ReviewAtlas fromJson(const QJsonValue &json);
    static ReviewAtlas decode(const QByteArray &bytes);

    // Everything the review needs: positive sizes, both played clips playable, every cell they name
    // among the sheet's cells.
    bool valid() const;
    // The sheet holds every cell.
    bool fits(QSize sheet) const;
    // The played clip of that name; a valid atlas has both.
    const ReviewClip *clip(const QString &name) const;

    bool operator==(const ReviewAtlas &) const = default;
};

} // namespace pebbo
