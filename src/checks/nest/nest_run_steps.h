#pragma once

#include "nest-service/nest_configuration.h"
#include "platform/task.h"

#include <QByteArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace pebbo {

class NestAppDelegate;

// The two ways a check run signs an account in. The control run signs in on top of whoever is signed
// in and keeps the hub page on screen until its pets tab shows; the visit run signs the current
// account out first and hides the window afterwards.
enum class LoginStyle { control, visit };

// The sign-in and service-call steps of the check runs that work against real service accounts. A
// token handed in stays in memory: it goes into the session, the page's cookie and the request's
// header only, never into the keychain, a file, a log, an address or a result.
namespace NestRunSteps {

constexpr qint64 postReplyLimit = 65536;
constexpr qint64 requestReplyLimit = 2097152;
constexpr int controlAccountWaits = 200;
constexpr int visitAccountWaits = 150;
constexpr int petsTabAttempts = 100;
constexpr int settleWaits = 400;
inline const QString petsTab = QStringLiteral("!!document.querySelector('[data-page=pets]')");

// Signs the account in as the hub page's own login would leave it: the session token, the login
// cookie, the hub page, a state refresh; waits for the account; NestHTTPError `login` when no account
// store came of it. Then the store's quiet mode, wandering, idle behaviour and health hints go off.
Task<> login(QPointer<NestAppDelegate> delegate, QString token, LoginStyle style);
// Waits until no pet loads and no state refresh runs, about 40 s at most.
Task<> settled(QPointer<NestAppDelegate> delegate);

// "/api/nest" + path, POST with the body, reply up to 64 KiB; JSON that is no object gives {}.
Task<QJsonObject> post(NestConfiguration config, QString path, QJsonObject body, QString token);
// "/api/nest" + path: POST with a body, GET without one; reply up to 2 MiB.
Task<QJsonObject> request(NestConfiguration config, QString path, std::optional<QJsonObject> body,
                          QString token);
// The reply's top-level object; JSON that is not an object gives {}. A parse error throws.
QJsonObject replyObject(const QByteArray &reply);

} // namespace NestRunSteps

} // namespace pebbo
