/*
 * Turns messages posted by the hub web page into calls on the delegate. receive first checks the
 * sender and the message shape, then route handles the session and app-level actions itself.
 * Anything else goes to routePets and then routeTools; each returns false for an action it does
 * not know, so the next one can try, and an action neither knows ends silently. Each field is
 * type-checked before use, and one bad field drops the whole action.
 */
#include "nest-app/nest_bridge.h"

#include "nest-app/nest_app_delegate.h"
#include "nest-app/nest_hub_rules.h"
#include "nest-app/nest_session.h"

namespace pebbo {

namespace {

// A text field, or the default when it is missing or not a text.
QString textOr(const QJsonObject &body, const QString &key, const QString &fallback)
{
    // Only a JSON string counts: a body of {"page": 3} gives the fallback, not "3".
    const QJsonValue value = body.value(key);
    return value.isString() ? value.toString() : fallback;
}

bool hasText(const QJsonObject &body, const QString &key)
{
    return body.value(key).isString();
}

} // namespace

NestBridge::NestBridge(NestAppDelegate &delegate)
    : m_delegate(delegate)
{
}

void NestBridge::receive(const QJsonValue &body, bool isMainFrame, const QUrl &frameAddress)
{
    // The sender is checked before the body is looked at, so a message from another frame or
    // origin has no effect at all.
    if (!NestHubRules::acceptsSender(m_delegate.config().origin, isMainFrame, frameAddress))
        return;
    if (!body.isObject())
        return;
    const QJsonObject message = body.toObject();
    const QJsonValue action = message.value(QStringLiteral("action"));
    if (!action.isString())
        return;
    route(action.toString(), message);
}

void NestBridge::route(const QString &action, const QJsonObject &body)
{
    // Each branch returns the delegate call's void result, which ends routing at the first match.
    if (action == QLatin1String("session"))
        return m_delegate.session().signIn(body);
    if (action == QLatin1String("saved-login"))
        return m_delegate.session().answerSavedLogin();
    if (action == QLatin1String("state"))
        return m_delegate.refreshState();
    if (action == QLatin1String("logout"))
        return m_delegate.logout();
    if (action == QLatin1String("update"))
        return m_delegate.checkUpdate();
    // routeTools's result is ignored here: an unknown action simply does nothing.
    if (routePets(action, body))
        return;
    routeTools(action, body);
}

bool NestBridge::routePets(const QString &action, const QJsonObject &body)
{
    const QString pet = QStringLiteral("petId");
    if (action == QLatin1String("desktop")) {
        if (hasText(body, pet))
            m_delegate.togglePet(body.value(pet).toString());
    } else if (action == QLatin1String("wear")) {
        if (hasText(body, pet) && hasText(body, QStringLiteral("outfit")))
            m_delegate.wear(body.value(pet).toString(), body.value(QStringLiteral("outfit")).toString());
    } else if (action == QLatin1String("perform")) {
        if (hasText(body, pet) && hasText(body, QStringLiteral("pose"))) {
            const QString id = body.value(pet).toString();
            // The pet's fetch is cancelled before the pose starts, in the same order as the pet
            // menu's pose items.
            m_delegate.cancelFetch(id);
            m_delegate.perform(id, body.value(QStringLiteral("pose")).toString());
        }
    } else if (action == QLatin1String("size")) {
        // The size must be a JSON number; a numeric string such as "1.5" is dropped.
        if (hasText(body, pet) && body.value(QStringLiteral("size")).isDouble())
            m_delegate.setPetSize(body.value(pet).toString(), body.value(QStringLiteral("size")).toDouble());
    } else if (action == QLatin1String("dnd")) {
        m_delegate.toggleDND();
    } else if (action == QLatin1String("local")) {
        m_delegate.showLocal(textOr(body, QStringLiteral("page"), QStringLiteral("notes")));
    } else if (action == QLatin1String("together")) {
        m_delegate.startTogether(false);
    } else if (action == QLatin1String("visit-response")) {
        // accept must be a real JSON bool; 1 or "true" drops the response.
        if (hasText(body, QStringLiteral("visitId")) && body.value(QStringLiteral("accept")).isBool())
            m_delegate.respondToDesktopInvitation(body.value(QStringLiteral("visitId")).toString(),
                                                  body.value(QStringLiteral("accept")).toBool());
    } else {
        return false;
    }
    return true;
}

bool NestBridge::routeTools(const QString &action, const QJsonObject &body)
{
    if (action == QLatin1String("online-plaza")) {
        m_delegate.receiveOnlinePlaza(body);
    } else if (action == QLatin1String("release-notice")) {
        m_delegate.receiveReleaseHint(body);
    } else if (action == QLatin1String("plaza")) {
        if (body.value(QStringLiteral("viewport")).isObject())
            m_delegate.openLocalPlaza(body.value(QStringLiteral("viewport")).toObject());
    } else if (action == QLatin1String("plaza-close")) {
        // The close request takes effect only when previewHub() is true; otherwise it is ignored.
        if (m_delegate.previewHub())
            m_delegate.closeLocalPlazaMain();
    } else if (action == QLatin1String("gait-review")) {
        // A missing or non-text pet field falls back to the fixed default pet ID.
        m_delegate.openGaitReview(textOr(body, QStringLiteral("pet"), QStringLiteral("zell")));
    } else {
        return false;
    }
    return true;
}

} // namespace pebbo
