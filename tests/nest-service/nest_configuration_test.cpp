#include "nest-service/nest_configuration.h"

#include <gtest/gtest.h>

#include <QJsonObject>

using namespace pebbo;

namespace {

// Base64 of n copies of one byte. Thirty-two bytes give 44 characters ending in one padding sign,
// which "key without padding" drops with left(43).
QString keyOf(int bytes)
{
    return QString::fromLatin1(QByteArray(bytes, '\x5a').toBase64());
}

// An Undefined argument leaves the key out entirely, so a case can tell a missing value apart from
// one of the wrong type.
QJsonObject info(const QJsonValue &url, const QJsonValue &key, const QJsonValue &preview = QJsonValue::Undefined)
{
    QJsonObject result;
    if (!url.isUndefined())
        result.insert(QStringLiteral("NestServiceURL"), url);
    if (!key.isUndefined())
        result.insert(QStringLiteral("NestResourceKey"), key);
    if (!preview.isUndefined())
        result.insert(QStringLiteral("PebboLocalPreview"), preview);
    return result;
}

struct LoadCase {
    const char *name;
    QJsonObject info;
    bool loads;
    // development is only checked for cases that load.
    bool development = false;
};

} // namespace

TEST(NestConfiguration, LoadRules)
{
    const QString key = keyOf(32);
    const QJsonValue missing = QJsonValue::Undefined;
    // "loopback with text preview" holds the string "true", so only a JSON boolean true turns
    // development on.
    const LoadCase cases[] = {
        {"https without preview", info(QStringLiteral("https://nest.example.com"), key), true, false},
        {"https with a port", info(QStringLiteral("https://nest.example.com:8443"), key), true, false},
        {"https in development", info(QStringLiteral("https://nest.example.com"), key, true), true, true},
        {"loopback in development", info(QStringLiteral("http://127.0.0.1:48330"), key, true), true, true},
        {"loopback without preview", info(QStringLiteral("http://127.0.0.1:48330"), key), false},
        {"loopback with text preview", info(QStringLiteral("http://127.0.0.1:48330"), key, QStringLiteral("true")), false},
        {"loopback with preview false", info(QStringLiteral("http://127.0.0.1:48330"), key, false), false},
        {"loopback by name", info(QStringLiteral("http://localhost:48330"), key, true), false},
        {"loopback shortened", info(QStringLiteral("http://127.1:48330"), key, true), false},
        {"loopback with leading zero", info(QStringLiteral("http://127.0.0.01:48330"), key, true), false},
        {"http elsewhere", info(QStringLiteral("http://nest.example.com"), key, true), false},
        {"scheme in capitals", info(QStringLiteral("HTTPS://nest.example.com"), key), false},
        {"origin with a path", info(QStringLiteral("https://nest.example.com/base/"), key), true, false},
        {"empty query", info(QStringLiteral("https://nest.example.com/?"), key), false},
        {"query", info(QStringLiteral("https://nest.example.com/?a=b"), key), false},
        {"fragment", info(QStringLiteral("https://nest.example.com/#top"), key), false},
        {"user", info(QStringLiteral("https://user@nest.example.com"), key), false},
        {"user and password", info(QStringLiteral("https://user:pw@nest.example.com"), key), false},
        {"no host", info(QStringLiteral("https:///api"), key), false},
        {"not a url", info(QStringLiteral("https://nest example.com"), key), false},
        {"url missing", info(missing, key), false},
        {"url not text", info(42, key), false},
        {"key of 31 bytes", info(QStringLiteral("https://nest.example.com"), keyOf(31)), false},
        {"key of 33 bytes", info(QStringLiteral("https://nest.example.com"), keyOf(33)), false},
        {"key with a line break", info(QStringLiteral("https://nest.example.com"), key.left(20) + QLatin1Char('\n') + key.mid(20)), false},
        {"key with a blank", info(QStringLiteral("https://nest.example.com"), key + QLatin1Char(' ')), false},
        {"key without padding", info(QStringLiteral("https://nest.example.com"), key.left(43)), false},
        {"key in url alphabet", info(QStringLiteral("https://nest.example.com"), QString::fromLatin1(QByteArray(32, '\xfb').toBase64(QByteArray::Base64UrlEncoding))), false},
        {"key missing", info(QStringLiteral("https://nest.example.com"), missing), false},
        {"key not text", info(QStringLiteral("https://nest.example.com"), 7), false},
    };
    // A loaded configuration must also carry the decoded 32-byte key and the origin exactly as
    // given, path included.
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto config = NestConfiguration::load(c.info);
        ASSERT_EQ(config.has_value(), c.loads);
        if (config) {
            EXPECT_EQ(config->development, c.development);
            EXPECT_EQ(config->publicKey, QByteArray(32, '\x5a'));
            EXPECT_EQ(config->origin, QUrl(c.info.value(QStringLiteral("NestServiceURL")).toString()));
        }
    }
}

TEST(NestConfiguration, PermitsOnlyTheOrigin)
{
    // permits is expected to compare scheme, host and port only. Paths, queries, fragments and a
    // user part on the checked URL are ignored. An explicit :443 against an origin given without a
    // port is refused, as is a host that merely starts with the origin's host.
    const auto secure = NestConfiguration::load(info(QStringLiteral("https://nest.example.com/base"), keyOf(32)));
    const auto loopback = NestConfiguration::load(info(QStringLiteral("http://127.0.0.1:48330"), keyOf(32), true));
    ASSERT_TRUE(secure && loopback);
    struct Case {
        const NestConfiguration &config;
        const char *url;
        bool permitted;
    };
    const Case cases[] = {
        {*secure, "https://nest.example.com/api/nest/state", true},
        {*secure, "https://nest.example.com/", true},
        {*secure, "https://nest.example.com/any/path?x=1#y", true},
        {*secure, "https://user@nest.example.com/x", true},
        {*secure, "https://other.example.com/api/nest/state", false},
        {*secure, "http://nest.example.com/api/nest/state", false},
        {*secure, "https://nest.example.com:443/api/nest/state", false},
        {*secure, "https://nest.example.com.evil.example/api", false},
        {*loopback, "http://127.0.0.1:48330/nest/", true},
        {*loopback, "http://127.0.0.1:48331/nest/", false},
        {*loopback, "http://127.0.0.1/nest/", false},
        {*loopback, "https://127.0.0.1:48330/nest/", false},
        {*loopback, "/nest/", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        // A relative URL has no scheme or host, so it is expected never to be permitted.
        EXPECT_EQ(c.config.permits(QUrl(QString::fromLatin1(c.url))), c.permitted);
    }
}
