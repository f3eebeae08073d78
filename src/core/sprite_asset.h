#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

namespace pebbo {

// Descriptor of a downloadable PNG sprite sheet.
struct SpriteAsset {
    static inline const QString drawnLayout = QStringLiteral("pebbo-4x5-v2");
    static inline const QString photographicLayout = QStringLiteral("pebbo-4x8-photo-v1");
    static constexpr qint64 maximumBytes = 12582912;

    QUrl url;
    QString sha256;
    qint64 bytes = 0;
    QString layout;

    // https with a host, no user, password, query or fragment, a ".png" path (any case); 64 lower-case
    // hex digits; 1...12582912 bytes; one of the two layouts.
    bool valid() const;

    // Every key is required; a URL text that is not a URL does not decode.
    static SpriteAsset fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

    bool operator==(const SpriteAsset &) const = default;
};

} // namespace pebbo
