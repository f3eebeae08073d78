/*
 * Loads the optional online service settings from a private JSON file under the data folder and
 * refuses anything incomplete or unsafe. load() reads the file through PrivateFile::read with a
 * byte cap and decodes three string fields. It then checks the address, the token's length and
 * characters, and the key's decoded length, giving nothing at the first failure. Only a
 * configuration that passed every check reaches endpoint() and authorization(), which build the
 * address and the header of a request.
 */
#include "store/service_configuration.h"

#include "core/crypto.h"
#include "core/json_coding.h"
#include "core/secure_endpoint.h"
#include "core/text_rules.h"
#include "store/private_file.h"

#include <QDir>

namespace pebbo {

namespace {

// The cap handed to PrivateFile::read; a longer file reads as nothing, so load gives nothing.
constexpr qint64 maximumFileBytes = 8191;
constexpr qsizetype minimumTokenCharacters = 32;
constexpr qsizetype maximumTokenCharacters = 256;

// A parse error or any missing or mistyped field surfaces as JsonDecodingError and gives nothing.
// The address is only parsed strictly here; whether it is acceptable is decided in load.
std::optional<ServiceConfiguration> decode(const QByteArray &bytes)
{
    try {
        const JsonObjectReader reader(parseJson(bytes));
        ServiceConfiguration configuration;
        configuration.baseURL = QUrl(reader.get<QString>(QStringLiteral("baseURL")), QUrl::StrictMode);
        configuration.deviceToken = reader.get<QString>(QStringLiteral("deviceToken"));
        configuration.wardrobePublicKey = reader.get<QString>(QStringLiteral("wardrobePublicKey"));
        return configuration;
    } catch (const JsonDecodingError &) {
        return std::nullopt;
    }
}

// The token goes into a request header, where a control character (a line break above all) could
// end the header and start another.
bool fitsInHeader(const QString &token)
{
    for (const QChar c : token) {
        // Below 0x20 covers tab, carriage return and line feed; 0x7f is DEL. Any one of them
        // refuses the whole token.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

} // namespace

std::optional<ServiceConfiguration> ServiceConfiguration::load(const QString &root, bool disabled)
{
    if (disabled)
        return std::nullopt;
    const std::optional<QByteArray> bytes =
        PrivateFile::read(QDir(root).filePath(QStringLiteral("secrets/service.json")), maximumFileBytes);
    if (!bytes)
        return std::nullopt;
    std::optional<ServiceConfiguration> configuration = decode(*bytes);
    if (!configuration || !SecureEndpoint::valid(configuration->baseURL))
        return std::nullopt;
    // Bounds are inclusive and measured by characterCount rather than QString::size: 32 and 256
    // pass, 31 or 257 give nothing.
    const qsizetype tokenLength = characterCount(configuration->deviceToken);
    if (tokenLength < minimumTokenCharacters || tokenLength > maximumTokenCharacters ||
        !fitsInHeader(configuration->deviceToken))
        return std::nullopt;
    // The key must decode from Base64 to exactly Crypto::ed25519PublicKeyBytes bytes; invalid
    // Base64 or any other length refuses the file.
    const std::optional<QByteArray> key = Crypto::decodeBase64(configuration->wardrobePublicKey);
    if (!key || key->size() != Crypto::ed25519PublicKeyBytes)
        return std::nullopt;
    return configuration;
}

// The base path gets a trailing slash before the relative path is joined. For example, base path
// "/api" with "v1/events" gives "/api/v1/events", and an empty base path gives "/v1/events". The
// base URL's host, port and query are kept.
QUrl ServiceConfiguration::endpoint(const QString &relativePath) const
{
    QUrl url = baseURL;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + relativePath);
    return url;
}

// The token's UTF-8 bytes follow "Bearer " unchanged; load already refused control characters that
// could break the header.
QByteArray ServiceConfiguration::authorization() const
{
    return "Bearer " + deviceToken.toUtf8();
}

} // namespace pebbo
