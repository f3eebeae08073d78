#pragma once

#include "core/date.h"
#include "nest-service/nest_configuration.h"
#include "platform/task.h"

#include <QJsonObject>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pebbo {

class NestDesktopPet;

// The lease of the online plaza: while the hub page keeps one of the account's own pets on the plaza
// shown inside it, the pet is off the desktop. The page confirms every few seconds; when the
// confirmations stop for more than 25 s, the hub window is hidden or closed, the page navigates or says
// the pet left, the lease ends, the pet comes back where it was and the service hears that the page's
// plaza client left. The application owns one and reaches its state only through the hooks.
class OnlinePlazaLease : public QObject {
    Q_OBJECT
public:
    // The login a leave request is sent with.
    struct Session {
        QString token;
        NestConfiguration config;
    };

    struct Hooks {
        // The ids of the account's own pets; none while no account state was applied.
        std::function<std::optional<QStringList>()> ownPetIDs;
        // The pet of that id on the desktop, if any.
        std::function<NestDesktopPet *(const QString &id)> desktopPet;
        // Whether the hub window is shown (a minimised window is not).
        std::function<bool()> hubWindowVisible;
        // Evaluates the close script in the hub web view, when there is one.
        std::function<void(const QString &script)> evaluateScript;
        // Ends a fetch round being prepared or played with the pet.
        std::function<void(const QString &id)> cancelFetch;
        // Sends the hub page the "status" message.
        std::function<void()> sendStatus;
        // The login and configuration, when signed in.
        std::function<std::optional<Session>()> session;
        // The wall clock; the system's when empty.
        std::function<Date()> now;
    };

    static constexpr double heartbeatLimit = 25;
    static constexpr qsizetype minimumClientCharacters = 16;
    static constexpr qsizetype maximumClientCharacters = 80;
    static const QString closeScript;
    static const QString actionPath;

    explicit OnlinePlazaLease(Hooks hooks, QObject *parent = nullptr);

    // The hub page's "online-plaza" message: {"joined", "petId", "client"}.
    void receive(const QJsonObject &message);
    // Every second: ends a lease whose heartbeat is too old or whose hub window is gone.
    void check();
    // Takes the leased pet off the desktop; also after the application made that pet anew.
    void suspendPet();
    // Ends the lease: the pet comes back and the page's client is reported gone. Safe without a lease.
    void leave();
    // The hub window closes: the page's plaza closes, then the lease ends.
    void close();

    const std::optional<QString> &petID() const { return m_petID; }
    const std::optional<QString> &client() const { return m_client; }
    const std::optional<QRectF> &frame() const { return m_frame; }
    bool wasVisible() const { return m_wasVisible; }
    Date heartbeat() const { return m_heartbeat; }

signals:
    // A leave request got its answer or failed (it changes nothing either way).
    void leaveRequestFinished();

private:
    static Task<> postLeave(QPointer<OnlinePlazaLease> lease, QString token, NestConfiguration config,
                            QByteArray body);
    Date now() const;
    NestDesktopPet *pet(const QString &id) const;

    Hooks m_hooks;
    std::optional<QString> m_petID;
    std::optional<QString> m_client;
    std::optional<QRectF> m_frame;
    bool m_wasVisible = false;
    Date m_heartbeat;
};

} // namespace pebbo
