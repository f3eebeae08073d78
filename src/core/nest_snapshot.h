#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pebbo {

// The account state the nest service sends in reply to its state request, and the records it is made
// of. Decoding is strict and checks no text form or range: callers test what they rely on. Times are
// Unix seconds as the service writes them, never Date.

// The signed-in account.
struct NestOwner {
    // Usable only when it is 32 lower-case hexadecimal digits: it names the account's folder.
    QString id;
    QString nickname;
    // "admin" lets the account see the service's test pets.
    std::optional<QString> role;

    static NestOwner fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const NestOwner &) const = default;
};

// The account's nest: its name and colours as the service holds them, unchecked.
struct NestHome {
    QString name;
    QString style;
    QString sidebar;
    QString page;

    static NestHome fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const NestHome &) const = default;
};

// One pet as the service knows it.
struct NestPetRecord {
    QString id;
    QString name;
    QString species;
    // The lowest pack revision the service accepts for this pet.
    qint64 revision = 0;
    // Inside a visit's pet list, "active" marks a pet taking part.
    std::optional<QString> state;
    std::optional<QString> outfit;

    static NestPetRecord fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const NestPetRecord &) const = default;
};

// One visit between two accounts.
struct NestVisitRecord {
    QString id;
    QString host;
    QString owner;
    QString state;
    double expires = 0;
    QList<NestPetRecord> pets;
    std::optional<QString> ownerName;
    std::optional<QString> hostName;
    std::optional<QStringList> speech;

    static NestVisitRecord fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const NestVisitRecord &) const = default;
};

// One letter carried by one of the account's own pets.
struct NestLetterRecord {
    QString id;
    QString pet;
    double created = 0;
    // "read_at" in JSON; absent means unread.
    std::optional<double> readAt;
    std::optional<QString> body;
    std::optional<QString> senderName;

    static NestLetterRecord fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const NestLetterRecord &) const = default;
};

// The whole account state: the reply to the state request and the content of "last-account.json".
struct NestSnapshot {
    NestOwner account;
    NestHome home;
    QList<NestPetRecord> pets;
    QList<NestVisitRecord> visits;
    QList<NestLetterRecord> letters;
    std::optional<QList<NestPetRecord>> testPets;
    std::optional<bool> speechTravel;

    // Exactly 32 lower-case hexadecimal digits, the only account ids the application takes.
    static bool isAccountID(const QString &id);

    static NestSnapshot fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    // JSON text to snapshot; throws JsonDecodingError.
    static NestSnapshot decode(const QByteArray &bytes);
    // Compact JSON.
    QByteArray encode() const;

    bool operator==(const NestSnapshot &) const = default;
};

} // namespace pebbo
