#pragma once

#include "dev_pack_store.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace pebbo {

// The answer to one request: a status and a body (JSON unless `contentType` says otherwise).
struct DevReply {
    int status = 200;
    QByteArray body;
    QString contentType = QStringLiteral("application/json");

    static DevReply json(int status, const QJsonObject &object);
    static DevReply error(int status, const QString &text);
};

struct DevAccount {
    QString id;
    QString nickname;
    QString role; // "owner" or "admin"
    QString username;
    QString password;
    QJsonObject home;
    QStringList testPets;
    QSet<QString> friends;
    bool speechEnabled = false;
    QStringList phrases;
    int usageEvents = 0;
    int plazaLeaves = 0;
};

struct DevPet {
    QString id;
    QString owner;
    QString pack;
    QString name;
    QString species;
    QString outfit; // empty while the owner never chose one
    int revision = 1;
};

struct DevVisitPet {
    QString pet;
    QString state; // "invited", "active" or "returned"
    QString outfit;
};

struct DevVisit {
    QString id;
    QString host;
    QString owner;
    QString state; // "pending", "active", "ended" or "cancelled"
    double expires = 0;
    QList<DevVisitPet> pets;
};

struct DevLetter {
    QString id;
    QString account;
    QString pet;
    QString body;
    QString senderName;
    double created = 0;
    std::optional<double> readAt;
};

// Everything the development service knows: accounts and their tokens, pets, friendships, visits and
// letters, and which pack files each account may fetch. Every public operation takes the lock, so the
// HTTP server may call it from any of its threads. Time is Unix seconds from the injected clock.
class DevNestWorld
{
public:
    using Clock = std::function<double()>;

    static constexpr double invitationSeconds = 24 * 3600;
    static constexpr double visitSeconds = 3 * 3600;

    DevNestWorld(const DevPackStore &packs, Clock clock);

    // Building a scenario.
    QString addAccount(const QString &nickname, const QString &role, const QString &username);
    QString issueToken(const QString &accountID);
    // A new pet of a pack, with a random id; the first pet of the packs "zell" and "wumi" gets the fixed id
    // the desktop walk and run review knows that cat by. Empty when there is no such pack.
    QString addPet(const QString &ownerID, const QString &packName, const QString &name = {});
    void addTestPet(const QString &adminID, const QString &petID);
    void makeFriends(const QString &a, const QString &b);
    QString addLetter(const QString &petID, const QString &body, const QString &senderName);
    std::optional<DevAccount> account(const QString &accountID) const;
    std::optional<DevPet> pet(const QString &petID) const;
    std::optional<DevVisit> visit(const QString &visitID) const;
    QList<DevLetter> letters() const;

    // Authentication: the account a token or a hub sign-in stands for.
    std::optional<QString> accountForToken(const QString &token) const;
    std::optional<QString> signIn(const QString &username, const QString &password);
    void revokeSessionToken(const QString &token);
    QString nickname(const QString &accountID) const;

    // The service endpoints, each for the authenticated account.
    DevReply state(const QString &accountID) const;
    DevReply manifest(const QString &accountID, const QString &petID) const;
    DevReply file(const QString &accountID, const QString &assetID) const;
    DevReply setOutfit(const QString &accountID, const QString &petID, const QJsonObject &body);
    DevReply usage(const QString &accountID, const QJsonObject &body);
    DevReply speech(const QString &accountID, const QJsonObject &body);
    DevReply readLetter(const QString &accountID, const QString &letterID);
    DevReply plazaAction(const QString &accountID, const QJsonObject &body);
    DevReply friendCode(const QString &accountID);
    DevReply acceptFriend(const QString &accountID, const QJsonObject &body);
    DevReply createVisit(const QString &accountID, const QJsonObject &body);
    DevReply acceptVisit(const QString &accountID, const QString &visitID, const QJsonObject &body);
    DevReply cancelVisit(const QString &accountID, const QString &visitID);
    DevReply returnVisit(const QString &accountID, const QString &visitID, const QJsonObject &body);

    // The hub page's own view of the account, and the outfit thumbnails it shows.
    DevReply hubView(const QString &accountID) const;
    DevReply thumbnail(const QString &accountID, const QString &petID, const QString &outfit) const;

private:
    bool isActiveNow(const DevVisit &visit) const;
    bool canSee(const QString &accountID, const QString &petID) const;
    bool petIsBusy(const QString &petID) const;
    QJsonObject petRecord(const DevPet &pet) const;
    QJsonObject visitRecord(const DevVisit &visit) const;
    QJsonObject letterRecord(const DevLetter &letter) const;
    QJsonObject snapshot(const QString &accountID) const;
    QString validOutfit(const DevPet &pet, const QString &wanted) const;

    const DevPackStore &m_packs;
    Clock m_clock;
    mutable std::mutex m_lock;
    QHash<QString, DevAccount> m_accounts;
    QHash<QString, QString> m_tokens;        // token -> account id
    QSet<QString> m_sessionTokens;           // tokens made by a hub sign-in (revocable)
    QHash<QString, DevPet> m_pets;
    QStringList m_petOrder;
    QHash<QString, DevVisit> m_visits;
    QStringList m_visitOrder;
    QHash<QString, DevLetter> m_letters;
    QStringList m_letterOrder;
    QHash<QString, QPair<QString, double>> m_friendCodes; // code -> (account id, expiry)
};

} // namespace pebbo
