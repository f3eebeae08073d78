#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace pebbo {

// One pet's desktop preference on this computer. The defaults are what a new entry gets when code
// asks for a pet without one; decoding "desktop.json" fills in nothing.
struct NestPetPreference {
    static constexpr double minimumSize = 110;
    static constexpr double maximumSize = 260;

    QString outfit = QStringLiteral("natural");
    // The panel's saved origin in screen points, y up.
    std::optional<double> x;
    std::optional<double> y;
    double size = 200;

    static NestPetPreference fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const NestPetPreference &) const = default;
};

// The account's desktop preferences, stored as "desktop.json" in the account's folder.
struct NestPreferences {
    // "desktop.json" is never read beyond this.
    static constexpr qint64 maximumFileBytes = 4 * 1024 * 1024;

    // Pets the user wants on the desktop, in the order they were added; own pets and guests alike.
    QStringList active;
    QMap<QString, NestPetPreference> pets;
    // Letters already announced by an automatic card, or marked so that they never will be.
    QSet<QString> deliveredLetters;
    // Bookkeeping of the visit and release-notice features; absent in files of earlier versions.
    std::optional<QSet<QString>> seenArrivals;
    std::optional<QSet<QString>> guestIDs;
    std::optional<QSet<QString>> travelingPets;
    std::optional<QSet<QString>> returnDesktopPets;
    std::optional<QSet<QString>> seenReleaseHints;

    static NestPreferences fromJson(const QJsonValue &json);
    // Sets are written sorted, so equal preferences give equal files.
    QJsonObject toJson() const;
    // JSON text to preferences; throws JsonDecodingError.
    static NestPreferences decode(const QByteArray &bytes);
    // Compact JSON.
    QByteArray encode() const;

    bool operator==(const NestPreferences &) const = default;
};

} // namespace pebbo
