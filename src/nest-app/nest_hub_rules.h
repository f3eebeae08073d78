#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>

#include <optional>

namespace pebbo {

struct NestConfiguration;

// What the hub web view decides for a navigation.
enum class NestNavigation { allow, download, cancel, openInBrowser };

// The rules of the hub page, as pure functions: where the page may go, what it may download, the
// login cookie, who may talk to the bridge and how the application talks back.
namespace NestHubRules {

inline const QString cookieName = QStringLiteral("nest_session");
constexpr qint64 cookieLifetimeSeconds = 2592000;

// The origin with the path component "nest/" appended.
QUrl hubAddress(const NestConfiguration &config);
// "/nest", below "/nest/" or below "/api/nest/".
bool isHubPath(const QString &path);

// An address on the origin's hub paths loads; "blob" becomes a download; anything else is cancelled,
// and an https link the user activated opens in the browser instead.
NestNavigation navigation(const NestConfiguration &config, const QUrl &address, bool userActivatedLink);

// Downloads are taken only from "blob" addresses and the origin's hub paths.
bool acceptsDownload(const NestConfiguration &config, const QUrl &address);
// The save panel offers the last path component of the suggested name.
QString proposedFileName(const QString &suggestedName);

// The login cookie for the origin's host; nothing for a token that may not become a cookie.
std::optional<QNetworkCookie> sessionCookie(const NestConfiguration &config, const QString &token,
                                            const QDateTime &now);

// A bridge message is taken only from the main frame of the origin; a missing port counts as 443 for
// https and 80 otherwise, on both sides.
bool acceptsSender(const QUrl &origin, bool isMainFrame, const QUrl &frameAddress);

// "window.nestNative?.<name>(<[payload] as compact JSON>[0])"; nothing for a payload JSON cannot hold
// or a name that is not a plain identifier.
std::optional<QString> messageScript(const QString &name, const QJsonValue &payload);

// The page shown when the service cannot be reached.
extern const QString offlinePage;
// Asks the page's online plaza frame to close; run when a main-frame navigation starts.
extern const QString plazaCloseScript;

} // namespace NestHubRules

} // namespace pebbo
