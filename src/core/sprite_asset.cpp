/*
 * Checks, reads and writes the description of a downloadable sprite sheet. fromJson rejects text
 * that does not parse as a strict URL and leaves every other check to valid(). valid() requires a
 * secure endpoint whose path ends in ".png", a sha256 that isLowerHex accepts at length 64, a size
 * of 1 to maximumBytes bytes, and one of the two layouts.
 */
#include "core/sprite_asset.h"

#include "core/json_coding.h"
#include "core/secure_endpoint.h"
#include "core/text_rules.h"

namespace pebbo {

namespace {

QString pathExtension(const QString &path)
{
    // Trailing slashes are dropped before the last segment is taken, so "/a/sheet.png/" still
    // yields "png".
    QString last = path;
    while (last.endsWith(u'/'))
        last.chop(1);
    last = last.mid(last.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    // With no dot, or a dot that starts the name as in "/.png", there is no extension.
    // "/x.tar.PNG" gives "PNG", which valid() lower-cases.
    return dot <= 0 ? QString() : last.mid(dot + 1);
}

} // namespace

bool SpriteAsset::valid() const
{
    return SecureEndpoint::valid(url) && pathExtension(url.path()).toLower() == QLatin1String("png") &&
           isLowerHex(sha256, 64) && bytes >= 1 && bytes <= maximumBytes &&
           (layout == drawnLayout || layout == photographicLayout);
}

SpriteAsset SpriteAsset::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    SpriteAsset asset;
    const QString urlText = reader.get<QString>(QStringLiteral("url"));
    asset.url = QUrl(urlText, QUrl::StrictMode);
    if (urlText.isEmpty() || !asset.url.isValid())
        throw JsonDecodingError(QStringLiteral(".url: not a URL"));
    asset.sha256 = reader.get<QString>(QStringLiteral("sha256"));
    asset.bytes = reader.get<qint64>(QStringLiteral("bytes"));
    asset.layout = reader.get<QString>(QStringLiteral("layout"));
    return asset;
}

QJsonObject SpriteAsset::toJson() const
{
    QJsonObject object;
    // The URL is written in fully percent-encoded form.
    putJson(object, QStringLiteral("url"), url.toString(QUrl::FullyEncoded));
    putJson(object, QStringLiteral("sha256"), sha256);
    putJson(object, QStringLiteral("bytes"), bytes);
    putJson(object, QStringLiteral("layout"), layout);
    return object;
}

} // namespace pebbo
