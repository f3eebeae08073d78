/*
 * Pins the rules the hub window applies to its configured origin: where the hub page lives, which
 * navigations stay, open in the browser, download or are cancelled, which downloads and message
 * senders are accepted, what the session cookie looks like, and how a native message becomes a
 * script. Each rule is a static function of NestHubRules that takes a configuration or an origin
 * URL, so the tests call them directly with no window. Table-driven cases print their input on
 * failure so the failing row can be told apart.
 */
#include "nest-app/nest_hub_rules.h"
#include "nest-service/nest_configuration.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace pebbo {
namespace {

// Builds a configuration for an address with a 32-byte key of 'k' and the trailing flag set to
// true; the key's content plays no part in the rules tested here.
NestConfiguration origin(const char *address)
{
    return NestConfiguration{QUrl(QString::fromUtf8(address)), QByteArray(32, 'k'), true};
}

TEST(NestHubRules, TheHubPageIsTheOriginsNestFolder)
{
    // With or without a trailing slash on the origin, the hub ends in exactly one /nest/ segment;
    // the second case shows the slash is not doubled.
    EXPECT_EQ(NestHubRules::hubAddress(origin("http://127.0.0.1:48330")).toString(),
              QStringLiteral("http://127.0.0.1:48330/nest/"));
    EXPECT_EQ(NestHubRules::hubAddress(origin("https://nest.example.com/")).toString(),
              QStringLiteral("https://nest.example.com/nest/"));
}

TEST(NestHubRules, NavigationStaysOnTheHubPathsOfTheOrigin)
{
    const NestConfiguration secure = origin("https://nest.example.com");
    struct Case {
        const char *address;
        bool activated;
        NestNavigation decision;
    };
    // The table marks the boundaries: the /nest and /api/nest prefixes are allowed but /nestx is
    // not, so the match is by whole path segment; scheme, host and port must all equal the
    // origin's; any blob: address downloads whatever origin it names; and among activated links,
    // https ones open in the browser while http, mailto and empty ones are cancelled.
    const QList<Case> cases{
        {"https://nest.example.com/nest", false, NestNavigation::allow},
        {"https://nest.example.com/nest/", false, NestNavigation::allow},
        {"https://nest.example.com/nest/letters?x=1", false, NestNavigation::allow},
        {"https://nest.example.com/api/nest/x", false, NestNavigation::allow},
        {"https://nest.example.com/nestx", false, NestNavigation::cancel},
        {"https://nest.example.com/api/x", false, NestNavigation::cancel},
        {"https://nest.example.com/", false, NestNavigation::cancel},
        {"https://nest.example.com:444/nest/", false, NestNavigation::cancel},
        {"http://nest.example.com/nest/", false, NestNavigation::cancel},
        {"https://other.example.com/nest/", false, NestNavigation::cancel},
        {"blob:https://nest.example.com/5f0e", false, NestNavigation::download},
        {"blob:https://elsewhere.example.org/5f0e", false, NestNavigation::download},
        // A link the user activated leaves for the browser; the same address from a script does not.
        {"https://other.example.com/page", true, NestNavigation::openInBrowser},
        {"https://other.example.com/page", false, NestNavigation::cancel},
        {"http://other.example.com/page", true, NestNavigation::cancel},
        {"https://nest.example.com/elsewhere", true, NestNavigation::openInBrowser},
        {"mailto:a@example.com", true, NestNavigation::cancel},
        {"", true, NestNavigation::cancel},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NestHubRules::navigation(secure, QUrl(QString::fromUtf8(c.address)), c.activated), c.decision)
            << c.address << " activated " << c.activated;
    // The development origin on the loopback address with its port.
    const NestConfiguration loopback = origin("http://127.0.0.1:48330");
    // With the loopback origin the port is part of the match: 48330 is allowed and 48331 is
    // cancelled, just as :444 is for the https origin.
    EXPECT_EQ(NestHubRules::navigation(loopback, QUrl(QStringLiteral("http://127.0.0.1:48330/nest/")), false),
              NestNavigation::allow);
    EXPECT_EQ(NestHubRules::navigation(loopback, QUrl(QStringLiteral("http://127.0.0.1:48331/nest/")), false),
              NestNavigation::cancel);
}

TEST(NestHubRules, DownloadsComeOnlyFromBlobsAndTheHubPaths)
{
    const NestConfiguration secure = origin("https://nest.example.com");
    // Downloads are narrower than navigation: blob addresses and files under /nest or /api/nest
    // pass, while another path on the same host, another host and a data: address are refused.
    EXPECT_TRUE(NestHubRules::acceptsDownload(secure, QUrl(QStringLiteral("blob:https://nest.example.com/1"))));
    EXPECT_TRUE(NestHubRules::acceptsDownload(secure, QUrl(QStringLiteral("https://nest.example.com/nest/card.png"))));
    EXPECT_TRUE(NestHubRules::acceptsDownload(secure, QUrl(QStringLiteral("https://nest.example.com/api/nest/f"))));
    EXPECT_FALSE(NestHubRules::acceptsDownload(secure, QUrl(QStringLiteral("https://nest.example.com/other.png"))));
    EXPECT_FALSE(NestHubRules::acceptsDownload(secure, QUrl(QStringLiteral("https://evil.example.com/nest/x"))));
    EXPECT_FALSE(NestHubRules::acceptsDownload(secure, QUrl(QStringLiteral("data:text/plain,x"))));
    // proposedFileName keeps only the last path component, dropping the ../ segments, and leaves
    // the non-ASCII name intact.
    EXPECT_EQ(NestHubRules::proposedFileName(QStringLiteral("../../etc/cards/团子.png")), QStringLiteral("团子.png"));
    EXPECT_EQ(NestHubRules::proposedFileName(QStringLiteral("plain.png")), QStringLiteral("plain.png"));
}

TEST(NestHubRules, TheLoginCookieIsHttpOnlyAndSecureOnlyOverHttps)
{
    // A fixed UTC instant lets the expiration date be compared exactly.
    const QDateTime now(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    const QString token(64, QLatin1Char('f'));
    // The https origin yields a cookie on the bare host with path / that is both HttpOnly and
    // Secure.
    const auto secure = NestHubRules::sessionCookie(origin("https://nest.example.com"), token, now);
    ASSERT_TRUE(secure.has_value());
    EXPECT_EQ(secure->name(), QByteArray("nest_session"));
    EXPECT_EQ(secure->value(), token.toUtf8());
    EXPECT_EQ(secure->domain(), QStringLiteral("nest.example.com"));
    EXPECT_EQ(secure->path(), QStringLiteral("/"));
    EXPECT_EQ(secure->expirationDate(), now.addSecs(2592000));
    EXPECT_TRUE(secure->isHttpOnly());
    EXPECT_TRUE(secure->isSecure());
    // On the plain-http loopback origin the domain is the bare address without its port, and the
    // cookie keeps HttpOnly but drops Secure, since browsers send Secure cookies only over https.
    const auto loopback = NestHubRules::sessionCookie(origin("http://127.0.0.1:48330"), token, now);
    ASSERT_TRUE(loopback.has_value());
    EXPECT_EQ(loopback->domain(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(loopback->isHttpOnly());
    EXPECT_FALSE(loopback->isSecure());
    // A token that could break the cookie forms none.
    EXPECT_FALSE(NestHubRules::sessionCookie(origin("https://nest.example.com"), token + QStringLiteral(";a=b"), now));
    // A five-character token also forms no cookie, so a length rule applies as well as the
    // character rule.
    EXPECT_FALSE(NestHubRules::sessionCookie(origin("https://nest.example.com"), QStringLiteral("short"), now));
}

TEST(NestHubRules, AcceptsMessagesOnlyFromTheMainFrameOfTheOrigin)
{
    // Three origins: the default https port, an explicit nondefault port, and the loopback
    // development origin.
    const QUrl secure(QStringLiteral("https://nest.example.com"));
    const QUrl withPort(QStringLiteral("https://nest.example.com:8443"));
    const QUrl loopback(QStringLiteral("http://127.0.0.1:48330"));
    struct Case {
        const char *name;
        QUrl origin;
        bool mainFrame;
        const char *frame;
        bool accepted;
    };
    // An omitted port counts as the scheme default, so :443 matches a bare https origin while
    // :8443 and a bare address never match each other; a subframe, a data: offline page and an
    // empty frame URL are refused even where the origin itself would pass.
    const QList<Case> cases{
        {"implicit 443 on both sides", secure, true, "https://nest.example.com/nest/", true},
        {"explicit 443 matches the implicit one", secure, true, "https://nest.example.com:443/nest/", true},
        {"other port", secure, true, "https://nest.example.com:444/nest/", false},
        {"explicit other port against none", withPort, true, "https://nest.example.com/nest/", false},
        {"explicit port", withPort, true, "https://nest.example.com:8443/nest/", true},
        {"subframe", secure, false, "https://nest.example.com/nest/", false},
        {"other scheme", secure, true, "http://nest.example.com/nest/", false},
        {"other host", secure, true, "https://evil.example.com/nest/", false},
        {"loopback", loopback, true, "http://127.0.0.1:48330/nest/", true},
        {"loopback other port", loopback, true, "http://127.0.0.1:48331/nest/", false},
        {"the offline page", loopback, true, "data:text/html;charset=UTF-8,x", false},
        {"no page", loopback, true, "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NestHubRules::acceptsSender(c.origin, c.mainFrame, QUrl(QString::fromUtf8(c.frame))), c.accepted)
            << c.name;
}

TEST(NestHubRules, MessagesAreOneElementArraysSoABareTextIsValid)
{
    // The payload is wrapped in a one-element JSON array and indexed with [0], which turns a bare
    // string or object into a valid JavaScript expression; the optional-chaining call does nothing
    // when the page has no nestNative object.
    EXPECT_EQ(NestHubRules::messageScript(QStringLiteral("notify"), QStringLiteral("图片未能保存，请重试。")),
              QStringLiteral("window.nestNative?.notify([\"图片未能保存，请重试。\"][0])"));
    EXPECT_EQ(NestHubRules::messageScript(QStringLiteral("refresh"), QJsonObject()),
              QStringLiteral("window.nestNative?.refresh([{}][0])"));
    // Quotes and script-looking text stay inside the JSON string.
    EXPECT_EQ(NestHubRules::messageScript(QStringLiteral("notify"), QStringLiteral("\");alert(1);//")),
              QStringLiteral("window.nestNative?.notify([\"\\\");alert(1);//\"][0])"));
    // An undefined value has no JSON form, so no script is produced; a message name containing
    // call syntax is refused too.
    EXPECT_FALSE(NestHubRules::messageScript(QStringLiteral("notify"), QJsonValue(QJsonValue::Undefined)));
    EXPECT_FALSE(NestHubRules::messageScript(QStringLiteral("x();y"), QStringLiteral("t")));
}

} // namespace
} // namespace pebbo
