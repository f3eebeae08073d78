#pragma once

#include "core/nest_release_hint.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace pebbo {

class NestDesktopPet;
class PetStore;

// Release notices from the hub page: a valid notice for a newer application or new nest content waits
// until the desktop allows it, then shows once, for 8 seconds, as a bubble on one free desktop pet; a
// click on the bubble opens the hub's updates. Each notice id shows once per account. The application
// owns one and reaches its state only through the hooks.
class NestReleaseNotices : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The applied account state's account id; none before the first.
        std::function<std::optional<QString>()> accountID;
        std::function<PetStore *()> store;
        // The pets on the desktop, in any order.
        std::function<QList<NestDesktopPet *>()> pets;
        // A visit invitation card or the break card is open.
        std::function<bool()> cardOpen;
        // Whether the notice id was shown already for this account.
        std::function<bool(const QString &id)> seen;
        // Records the id as shown and saves the preferences.
        std::function<void(const QString &id)> markSeen;
        // The bubble was clicked: the hub window comes forward and the page opens its updates.
        std::function<void()> openUpdates;
    };

    static constexpr double bubbleSeconds = 8;

    // `version` and `build` are the running application's.
    NestReleaseNotices(QString version, QString build, Hooks hooks, QObject *parent = nullptr);

    // The hub page's "release-notice" message: {"accountId", "notice"}.
    void receive(const QJsonObject &message);
    // Shows the pending notice when the desktop allows it; otherwise it keeps waiting.
    void showPending();
    // Logout or a change of account.
    void clear() { m_pending.reset(); }

    const std::optional<NestReleaseHint> &pending() const { return m_pending; }
    const QString &version() const { return m_version; }
    const QString &build() const { return m_build; }

private:
    NestDesktopPet *freePet() const;

    QString m_version;
    QString m_build;
    Hooks m_hooks;
    std::optional<NestReleaseHint> m_pending;
};

} // namespace pebbo
