/*
 * Reduces an account snapshot to the pets the desktop may show: own pets minus those away on
 * visits, then hosted guests, then administrator test pets. It also offers per-pet lookups for the
 * outfit, guest expiry, guest phrases and unread letters. Visits count as away visits when their
 * owner is the account, and as guest visits when their host is. Every function only reads the
 * snapshot and preferences it is given.
 */
#include "nest-app/nest_roster.h"

#include <algorithm>

namespace pebbo::NestRoster {

namespace {

// The one state value that visits and pets share.
const QString active = QStringLiteral("active");

bool contains(const QList<NestPetRecord> &records, const QString &id)
{
    return std::any_of(records.begin(), records.end(), [&id](const NestPetRecord &record) { return record.id == id; });
}

} // namespace

bool isActiveVisit(const NestVisitRecord &visit, double now)
{
    // The comparison is strict: a visit that expires exactly at now is already over.
    return visit.state == active && visit.expires > now;
}

bool takesPart(const NestPetRecord &pet)
{
    return pet.state == active;
}

QSet<QString> awayPetIDs(const NestSnapshot &snapshot, double now)
{
    QSet<QString> away;
    for (const NestVisitRecord &visit : snapshot.visits) {
        // Only visits the account sent out count here; the pets of a hosted visit are guests
        // instead.
        if (visit.owner != snapshot.account.id || !isActiveVisit(visit, now))
            continue;
        for (const NestPetRecord &pet : visit.pets) {
            if (takesPart(pet))
                away.insert(pet.id);
        }
    }
    return away;
}

QSet<QString> guestIDs(const NestSnapshot &snapshot, double now)
{
    QSet<QString> guests;
    for (const NestVisitRecord &visit : snapshot.visits) {
        if (visit.host != snapshot.account.id || !isActiveVisit(visit, now))
            continue;
        for (const NestPetRecord &pet : visit.pets) {
            if (takesPart(pet))
                guests.insert(pet.id);
        }
    }
    return guests;
}

QList<NestPetRecord> availablePets(const std::optional<NestSnapshot> &snapshot, double now, bool offline,
                                   bool online)
{
    if (!snapshot)
        return {};
    const QSet<QString> away = awayPetIDs(*snapshot, now);
    QList<NestPetRecord> result;
    for (const NestPetRecord &pet : snapshot->pets) {
        // Own pets keep the snapshot's order, and guests and test pets follow them.
        if (!away.contains(pet.id))
            result.append(pet);
    }
    // When offline, guests and test pets are left out whatever online says.
    if (offline)
        return result;
    for (const NestVisitRecord &visit : snapshot->visits) {
        if (visit.host != snapshot->account.id || !isActiveVisit(visit, now))
            continue;
        for (const NestPetRecord &pet : visit.pets) {
            if (takesPart(pet))
                result.append(pet);
        }
    }
    if (online && snapshot->account.role == QLatin1String("admin") && snapshot->testPets) {
        for (const NestPetRecord &pet : *snapshot->testPets) {
            // A test pet already listed as an own pet or a guest, or one that is away, is not
            // added again.
            if (!contains(result, pet.id) && !away.contains(pet.id))
                result.append(pet);
        }
    }
    return result;
}

QString desiredOutfit(const NestPetRecord &record, const NestPreferences &preferences, const QSet<QString> &guests)
{
    // A guest ignores the host's saved preferences, so a preference stored under the same id
    // cannot restyle it.
    if (!guests.contains(record.id)) {
        const auto preference = preferences.pets.constFind(record.id);
        if (preference != preferences.pets.constEnd())
            return preference->outfit;
    }
    // With no preference and no outfit on the record, the pet wears "natural".
    return record.outfit.value_or(QStringLiteral("natural"));
}

std::optional<Date> guestExpiry(const std::optional<NestSnapshot> &snapshot, const QString &petID)
{
    if (!snapshot)
        return std::nullopt;
    for (const NestVisitRecord &visit : snapshot->visits) {
        // Unlike the other lookups this ignores the expiry time, so a visit that is past its
        // expiry but still marked active still answers.
        if (visit.host != snapshot->account.id || visit.state != active)
            continue;
        for (const NestPetRecord &pet : visit.pets) {
            if (pet.id == petID && takesPart(pet))
                return Date::fromUnixSeconds(visit.expires);
        }
    }
    return std::nullopt;
}

QStringList guestPhrases(const NestSnapshot &snapshot, const QString &petID, double now)
{
    for (const NestVisitRecord &visit : snapshot.visits) {
        if (visit.host != snapshot.account.id || !isActiveVisit(visit, now))
            continue;
        for (const NestPetRecord &pet : visit.pets) {
            if (pet.id == petID && takesPart(pet))
                return visit.speech.value_or(QStringList());
        }
    }
    return {};
}

QList<NestLetterRecord> unreadLetters(const NestSnapshot &snapshot, const QString &petID)
{
    QList<NestLetterRecord> unread;
    for (const NestLetterRecord &letter : snapshot.letters) {
        // A letter stays unread while it has no read time.
        if (letter.pet == petID && !letter.readAt)
            unread.append(letter);
    }
    return unread;
}

qint64 outfitCode(const QString &outfit)
{
    static const QStringList outfits{QStringLiteral("natural"), QStringLiteral("sunny"), QStringLiteral("strawberry"),
                                     QStringLiteral("stripe")};
    const qsizetype index = outfits.indexOf(outfit);
    // "sunny" gives 1, "stripe" gives 3, and an unknown outfit gives 5.
    return index >= 0 ? index : 5;
}

qint64 actionCode(const QString &action)
{
    static const QStringList actions{
        QStringLiteral("sit"),  QStringLiteral("lie"),   QStringLiteral("belly"),   QStringLiteral("glass"),
        QStringLiteral("wave"), QStringLiteral("bark"),  QStringLiteral("sleep"),   QStringLiteral("walk"),
        QStringLiteral("lick"), QStringLiteral("scratch"), QStringLiteral("stretch"), QStringLiteral("shake"),
        QStringLiteral("run"),
    };
    const qsizetype index = actions.indexOf(action);
    // "sit" gives 0 and "run" gives 12; any other action, "toy" included, gives 20.
    return index >= 0 ? index : 20;
}

} // namespace pebbo::NestRoster
