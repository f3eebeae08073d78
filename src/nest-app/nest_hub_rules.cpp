/*
 * Implements the hub page's rules as stateless functions of the configuration and an address or
 * value. hubAddress and isHubPath fix where the hub lives on the origin, and navigation and
 * acceptsDownload build on isHubPath together with config.permits. sessionCookie builds the login
 * cookie for the origin's host. acceptsSender compares scheme, host and effective port.
 * messageScript turns a named message into a call on the page's native object.
 */
#include "nest-app/nest_hub_rules.h"

#include "nest-app/nest_session.h"
#include "nest-service/nest_configuration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace pebbo {

QUrl NestHubRules::hubAddress(const NestConfiguration &config)
{
    QUrl address = config.origin;
    QString path = address.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    address.setPath(path + QStringLiteral("nest/"));
    return address;
}

bool NestHubRules::isHubPath(const QString &path)
{
    // Plain prefix tests: "/nest/x" passes, while "/nestling" and a bare "/api/nest" fail.
    return path == QLatin1String("/nest") || path.startsWith(QLatin1String("/nest/"))
        || path.startsWith(QLatin1String("/api/nest/"));
}

NestNavigation NestHubRules::navigation(const NestConfiguration &config, const QUrl &address, bool userActivatedLink)
{
    if (address.isEmpty())
        return NestNavigation::cancel;
    // Allow is tested first, so a permitted hub address never becomes a download or a browser
    // link; the path is compared in encoded form.
    if (config.permits(address) && isHubPath(address.path(QUrl::FullyEncoded)))
        return NestNavigation::allow;
    // A blob address downloads whatever origin it came from.
    if (address.scheme() == QLatin1String("blob"))
        return NestNavigation::download;
    // An http link, or an https one the user did not activate, falls through to cancel.
    if (userActivatedLink && address.scheme() == QLatin1String("https"))
        return NestNavigation::openInBrowser;
    return NestNavigation::cancel;
}

bool NestHubRules::acceptsDownload(const NestConfiguration &config, const QUrl &address)
{
    if (address.scheme() == QLatin1String("blob"))
        return true;
    return config.permits(address) && isHubPath(address.path(QUrl::FullyEncoded));
}

QString NestHubRules::proposedFileName(const QString &suggestedName)
{
    QString name = suggestedName;
    // Example: "a/b/photo.png/" loses its trailing slash and gives "photo.png". A name without any
    // slash comes back whole, since lastIndexOf gives -1. A name of only slashes gives an empty
    // string.
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<QNetworkCookie> NestHubRules::sessionCookie(const NestConfiguration &config, const QString &token,
                                                          const QDateTime &now)
{
    const QString host = config.origin.host();
    if (host.isEmpty() || !NestSession::acceptsToken(token))
        return std::nullopt;
    QNetworkCookie cookie(cookieName.toLatin1(), token.toUtf8());
    cookie.setDomain(host);
    cookie.setPath(QStringLiteral("/"));
    // The cookie expires 2,592,000 s, that is 30 days, after now.
    cookie.setExpirationDate(now.addSecs(cookieLifetimeSeconds));
    cookie.setHttpOnly(true);
    // Secure only when the origin is https, so an http development origin still gets the cookie.
    cookie.setSecure(config.origin.scheme() == QLatin1String("https"));
    return cookie;
}

namespace {

int effectivePort(const QUrl &url)
{
    const int port = url.port();
    if (port > 0)
        return port;
    // A port of 0 or below, including the -1 of a missing port, counts as the scheme's default.
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

} // namespace

bool NestHubRules::acceptsSender(const QUrl &origin, bool isMainFrame, const QUrl &frameAddress)
{
    return isMainFrame && frameAddress.isValid() && frameAddress.scheme() == origin.scheme()
        && frameAddress.host() == origin.host() && effectivePort(frameAddress) == effectivePort(origin);
}

std::optional<QString> NestHubRules::messageScript(const QString &name, const QJsonValue &payload)
{
    // A letter followed by letters or digits, so the name stays a single property name on the page
    // object.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z][A-Za-z0-9]*$"));
    if (!identifier.match(name).hasMatch() || payload.isUndefined())
        return std::nullopt;
    // Wrapping the payload in an array lets JSON hold any value, including a bare string or
    // number, and the trailing [0] takes it out again. Example: name "status" with payload 3 gives
    // window.nestNative?.status([3][0]).
    const QByteArray json = QJsonDocument(QJsonArray{payload}).toJson(QJsonDocument::Compact);
    return QStringLiteral("window.nestNative?.") + name + QLatin1Char('(') + QString::fromUtf8(json)
        + QStringLiteral("[0])");
}

const QString NestHubRules::offlinePage = QStringLiteral(
    "<!doctype html><meta charset=utf-8><style>body{background:#faf5eb;color:#614834;font:18px -apple-system;"
    "padding:70px;line-height:1.8}</style><h1>暂时连接不上 Velko</h1><p>已经下载的自家宠物可以继续陪伴。<br>便签和待办"
    "可以从菜单栏的小爪子打开。</p><p>恢复网络后，关闭并重新打开小窝窗口即可重试。</p>");

const QString NestHubRules::plazaCloseScript = QStringLiteral(
    "document.querySelector('#online-plaza')?.contentWindow?.postMessage({velkoPlaza:true,kind:'close'},"
    "location.origin)");

} // namespace pebbo
