#include "nest_configuration.h"

#include "platform/bundle.h"

#include <QJsonValue>

namespace pebbo {

namespace {

// Scheme and host exactly as written. QUrl lowercases hosts and rewrites short IPv4 forms such as
// "127.1", which would let a differently written address pass the loopback rule.
struct WrittenAuthority {
    QString scheme;
    QString host;
    bool hasUserInfo = false;
};

WrittenAuthority writtenAuthority(const QString &text)
{
    WrittenAuthority result;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return result;
    result.scheme = text.left(colon);
    if (!text.mid(colon + 1).startsWith(QLatin1String("//")))
        return result;
    const qsizetype start = colon + 3;
    qsizetype end = start;
    while (end < text.size() && text[end] != QLatin1Char('/') && text[end] != QLatin1Char('?')
           && text[end] != QLatin1Char('#'))
        ++end;
    QString authority = text.mid(start, end - start);
    // Everything up to the last '@' is user info.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        result.hasUserInfo = true;
        authority = authority.mid(at + 1);
    }
    // A bracketed IPv6 host keeps its brackets ("[::1]:80" gives "[::1]"); without a closing
    // bracket the whole authority stays. Otherwise the last colon starts the port.
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        result.host = close < 0 ? authority : authority.left(close + 1);
    } else {
        const qsizetype portColon = authority.lastIndexOf(QLatin1Char(':'));
        result.host = portColon < 0 ? authority : authority.left(portColon);
    }
    return result;
}

bool isBase64Alphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Standard padded Base64 with no tolerance: a blank, a line break, a missing pad or any character
// outside the alphabet fails.
std::optional<QByteArray> strictBase64(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    // A 32-byte key encodes as 44 characters ending in a single '=', which passes the length test.
    if (bytes.size() != text.size() || bytes.isEmpty() || bytes.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    // Padding is only recognised at the end; an '=' anywhere else fails the alphabet loop.
    if (bytes.endsWith("=="))
        padding = 2;
    else if (bytes.endsWith('='))
        padding = 1;
    for (qsizetype i = 0; i < bytes.size() - padding; ++i) {
        if (!isBase64Alphabet(bytes[i]))
            return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

std::optional<NestConfiguration> NestConfiguration::load()
{
    return load(Bundle::main().info());
}

std::optional<NestConfiguration> NestConfiguration::load(const QJsonObject &info)
{
    const QJsonValue address = info.value(QStringLiteral("NestServiceURL"));
    if (!address.isString())
        return std::nullopt;
    const QString text = address.toString();
    const QUrl origin(text, QUrl::StrictMode);
    if (!origin.isValid() || origin.isRelative())
        return std::nullopt;

    const QJsonValue keyText = info.value(QStringLiteral("NestResourceKey"));
    if (!keyText.isString())
        return std::nullopt;
    const std::optional<QByteArray> key = strictBase64(keyText.toString());
    if (!key || key->size() != 32)
        return std::nullopt;

    const QJsonValue preview = info.value(QStringLiteral("PebboLocalPreview"));
    // Only a JSON true counts; the string "true" or the number 1 does not.
    const bool development = preview.isBool() && preview.toBool();

    const WrittenAuthority written = writtenAuthority(text);
    // A service address without a host can never be reached; refusing it here keeps the origin test
    // of requests and page navigation meaningful.
    if (written.host.isEmpty() || origin.host().isEmpty())
        return std::nullopt;
    const bool secure = written.scheme == QLatin1String("https");
    const bool loopback = development && written.scheme == QLatin1String("http")
        && written.host == QLatin1String("127.0.0.1");
    if (!secure && !loopback)
        return std::nullopt;

    // User info is checked in both the written text and the parsed URL.
    if (written.hasUserInfo || !origin.userInfo().isEmpty() || origin.hasQuery() || origin.hasFragment())
        return std::nullopt;

    return NestConfiguration{origin, *key, development, text};
}

bool NestConfiguration::permits(const QUrl &url) const
{
    const QString scheme = url.scheme();
    const QString ownScheme = origin.scheme();
    if (scheme.isEmpty() != ownScheme.isEmpty() || scheme != ownScheme)
        return false;
    const QString host = url.host(QUrl::FullyEncoded);
    const QString ownHost = origin.host(QUrl::FullyEncoded);
    if (host.isEmpty() != ownHost.isEmpty() || host != ownHost)
        return false;
    // port() is -1 when none is written, so -1 never equals 443.
    return url.port() == origin.port();
}

} // namespace pebbo
