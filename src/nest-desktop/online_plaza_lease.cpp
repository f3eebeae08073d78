/*
 * Tracks one lease at a time, keyed by pet id and plaza client. receive() starts or renews it from
 * the hub page's messages, and suspendPet() hides the pet after recording where it stood. check()
 * ends a stale or unseen lease. leave() restores the pet and posts a best-effort leave request for
 * the client; close() first tells the page to close its plaza.
 */
#include "nest-desktop/online_plaza_lease.h"

#include "core/json_coding.h"
#include "core/text_rules.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-service/nest_http.h"
#include "platform/floating_panel.h"

#include <QDateTime>
#include <QPointer>

#include <utility>

namespace pebbo {

// Posts a close message to the page's plaza frame, addressed to the page's own origin.
const QString OnlinePlazaLease::closeScript = QStringLiteral(
    "document.querySelector('#online-plaza')?.contentWindow?.postMessage({velkoPlaza:true,kind:'close'},"
    "location.origin)");
const QString OnlinePlazaLease::actionPath = QStringLiteral("/api/nest/plaza/action");

OnlinePlazaLease::OnlinePlazaLease(Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{
}

Date OnlinePlazaLease::now() const
{
    return m_hooks.now ? m_hooks.now() : Date::fromDateTime(QDateTime::currentDateTimeUtc());
}

NestDesktopPet *OnlinePlazaLease::pet(const QString &id) const
{
    return m_hooks.desktopPet ? m_hooks.desktopPet(id) : nullptr;
}

void OnlinePlazaLease::receive(const QJsonObject &message)
{
    const QJsonValue joined = message.value(QStringLiteral("joined"));
    // Anything but joined: true ends the current lease, including a message with no joined key.
    if (!joined.isBool() || !joined.toBool()) {
        leave();
        return;
    }
    const QJsonValue petValue = message.value(QStringLiteral("petId"));
    const QJsonValue clientValue = message.value(QStringLiteral("client"));
    if (!petValue.isString() || !clientValue.isString())
        return;
    const std::optional<QStringList> own = m_hooks.ownPetIDs ? m_hooks.ownPetIDs() : std::nullopt;
    const QString id = petValue.toString();
    const QString client = clientValue.toString();
    const qsizetype characters = characterCount(client);
    // Ignored, without ending the current lease, unless the pet is the account's own, the client
    // is 16 to 80 characters and the hub window is shown.
    if (!own || !own->contains(id) || characters < minimumClientCharacters || characters > maximumClientCharacters ||
        !(m_hooks.hubWindowVisible && m_hooks.hubWindowVisible()))
        return;
    // A new pet or client first ends the old lease, which restores that pet and reports its client
    // gone.
    if (m_petID != id || m_client != client) {
        leave();
        m_petID = id;
        m_client = client;
    }
    m_heartbeat = now();
    suspendPet();
}

void OnlinePlazaLease::check()
{
    if (!m_petID)
        return;
    const bool visible = m_hooks.hubWindowVisible && m_hooks.hubWindowVisible();
    if (now() - m_heartbeat > heartbeatLimit || !visible) {
        if (m_hooks.evaluateScript)
            m_hooks.evaluateScript(closeScript);
        leave();
    }
}

void OnlinePlazaLease::suspendPet()
{
    if (!m_petID)
        return;
    NestDesktopPet *leased = pet(*m_petID);
    // An already suspended pet keeps the frame and visibility saved when it was first taken off;
    // saving again would record it hidden.
    if (!leased || leased->suspendedForPlaza())
        return;
    if (m_hooks.cancelFetch)
        m_hooks.cancelFetch(*m_petID);
    leased->dismissLetter();
    m_frame = leased->panelFrame();
    m_wasVisible = leased->panel()->isVisible();
    leased->setSuspendedForPlaza(true);
    leased->panel()->hide();
    if (m_hooks.sendStatus)
        m_hooks.sendStatus();
}

void OnlinePlazaLease::leave()
{
    // Taking the client out at once means a second leave() posts no second request.
    const std::optional<QString> client = std::exchange(m_client, std::nullopt);
    if (m_petID) {
        if (const QPointer<NestDesktopPet> leased = pet(*m_petID)) {
            leased->setSuspendedForPlaza(false);
            leased->setDestination(std::nullopt);
            leased->perform(QStringLiteral("sit"), false);
            if (m_frame)
                leased->setPosition(m_frame->topLeft());
            leased->tick();
            // Checked again: the QPointer becomes null if the pet was deleted meanwhile.
            if (leased && m_wasVisible) {
                leased->panel()->show();
            }
        }
    }
    // The state is reset and the status sent even when no lease was held.
    m_petID.reset();
    m_frame.reset();
    m_wasVisible = false;
    if (m_hooks.sendStatus)
        m_hooks.sendStatus();
    if (!client)
        return;
    const std::optional<Session> session = m_hooks.session ? m_hooks.session() : std::nullopt;
    if (!session)
        return;
    const QByteArray body = compactJson(
        QJsonObject{{QStringLiteral("action"), QStringLiteral("leave")}, {QStringLiteral("client"), *client}});
    // Started without awaiting; the empty continuation lets the request run to its end on its own.
    QCoro::connect(postLeave(this, session->token, session->config, body), this, [] {});
}

void OnlinePlazaLease::close()
{
    // The script goes out before leave(), so the page closes its plaza before the pet reappears.
    if (m_hooks.evaluateScript)
        m_hooks.evaluateScript(closeScript);
    leave();
}

// Best effort: the answer and any failure change nothing here.
Task<> OnlinePlazaLease::postLeave(QPointer<OnlinePlazaLease> lease, QString token, NestConfiguration config,
                                   QByteArray body)
{
    try {
        co_await NestHTTP::get(actionPath, token, config, 4096, QStringLiteral("POST"), body);
    } catch (...) {
    }
    if (lease)
        emit lease->leaveRequestFinished();
}

} // namespace pebbo
