/*
 * Decides, from one account snapshot and the desktop's stored preferences, which invitation panels
 * close or open, which guest and own pets go on or off the desktop list, and what answer body an
 * invitation gets. The visit predicates classify each visit by owner or host, state and expiry.
 * guestPetIDs and travellingPetIDs gather the active pets of matching visits. reconcile only reads
 * the given preferences and returns the next ones inside Changes. Its seen arrivals, guests,
 * travelling pets and return flags are the baseline of the following call, so the caller must
 * store them before reconciling again.
 */
#include "core/nest_visit_rules.h"

#include "core/json_coding.h"

#include <algorithm>

namespace pebbo::NestVisitRules {

namespace {

// Compared against both visit states and pet states below.
const QString pending = QStringLiteral("pending");
const QString active = QStringLiteral("active");

// The "active" pets of the visits that pass the test.
template <typename Test> QSet<QString> activePetsOf(const NestSnapshot &snapshot, Test test)
{
    QSet<QString> ids;
    for (const NestVisitRecord &visit : snapshot.visits) {
        if (!test(visit))
            continue;
        for (const NestPetRecord &pet : visit.pets) {
            // pet.state is optional; an empty optional never equals "active", so pets without a
            // state are never counted.
            if (pet.state == active)
                ids.insert(pet.id);
        }
    }
    return ids;
}

QSet<QString> ownPetIDs(const NestSnapshot &snapshot)
{
    QSet<QString> ids;
    for (const NestPetRecord &pet : snapshot.pets)
        ids.insert(pet.id);
    return ids;
}

// Puts the returning own pets back on the desktop list in id order; where two other own pets at home
// are listed already, the first of them that is not itself coming home makes room. Returns the pets
// taken off.
QStringList bringHome(QStringList &desktop, const QSet<QString> &returningNow, const QSet<QString> &own,
                      const QSet<QString> &travellingNow)
{
    QStringList evicted;
    // Sorted so the order of returns, and so which pet makes room, does not depend on QSet
    // iteration order.
    QStringList order(returningNow.cbegin(), returningNow.cend());
    std::sort(order.begin(), order.end());
    for (const QString &id : order) {
        QStringList others;
        // others holds own pets already listed that are not this pet and are not away on a visit.
        for (const QString &listed : std::as_const(desktop)) {
            if (listed != id && own.contains(listed) && !travellingNow.contains(listed))
                others.append(listed);
        }
        // Example: desktop [a, b] with both own and at home, and c returning: others is [a, b], a
        // is the first not returning, so a is evicted and the list becomes [b, c]. If every other
        // is also returning, nothing is evicted.
        if (others.size() >= 2) {
            const auto room = std::find_if(others.cbegin(), others.cend(),
                                           [&](const QString &other) { return !returningNow.contains(other); });
            if (room != others.cend()) {
                const QString leaving = *room;
                desktop.removeAll(leaving);
                evicted.append(leaving);
            }
        }
        // Appends only when absent, so a returning pet that is still listed is not duplicated.
        if (!desktop.contains(id))
            desktop.append(id);
    }
    return evicted;
}

} // namespace

bool isUnexpired(const NestVisitRecord &visit, double now)
{
    // Strictly greater: a visit whose expires equals now already counts as expired.
    return visit.expires > now;
}

bool isWaitingInvitation(const NestVisitRecord &visit, const QString &accountID, double now)
{
    return visit.owner == accountID && visit.state == pending && isUnexpired(visit, now);
}

bool isHostedVisit(const NestVisitRecord &visit, const QString &accountID, double now)
{
    return visit.host == accountID && visit.state == active && isUnexpired(visit, now);
}

bool isTravellingVisit(const NestVisitRecord &visit, const QString &accountID, double now)
{
    return visit.owner == accountID && visit.state == active && isUnexpired(visit, now);
}

QString arrivalKey(const QString &visitID, const QString &petID)
{
    // For example, visit "v1" and pet "p2" give "v1:p2".
    return visitID + QLatin1Char(':') + petID;
}

QSet<QString> guestPetIDs(const NestSnapshot &snapshot, double now)
{
    return activePetsOf(snapshot, [&](const NestVisitRecord &visit) {
        return isHostedVisit(visit, snapshot.account.id, now);
    });
}

QSet<QString> travellingPetIDs(const NestSnapshot &snapshot, double now)
{
    return activePetsOf(snapshot, [&](const NestVisitRecord &visit) {
        return isTravellingVisit(visit, snapshot.account.id, now);
    });
}

Changes reconcile(const NestSnapshot &snapshot, const NestPreferences &preferences, const QStringList &openPanels,
                  const QSet<QString> &putOff, const QSet<QString> &currentGuests, double now, bool offline)
{
    const QString &account = snapshot.account.id;
    Changes changes;
    QSet<QString> waiting;
    QList<NestVisitRecord> invitations;
    // Keeps the waiting invitations in snapshot order, with their ids in a set for lookups.
    for (const NestVisitRecord &visit : snapshot.visits) {
        if (isWaitingInvitation(visit, account, now)) {
            invitations.append(visit);
            waiting.insert(visit.id);
        }
    }
    QSet<QString> open;
    for (const QString &id : openPanels) {
        // A panel closes when offline or when its visit no longer waits, for example because it
        // expired or was answered.
        if (offline || !waiting.contains(id))
            changes.closedPanels.append(id);
        else
            open.insert(id);
    }
    // Offline, the put-off set passes through untouched and no preferences are set, so the caller
    // stores nothing.
    changes.dismissedInvitations = putOff;
    if (offline)
        return changes;

    // Online, put-off ids whose visits no longer wait are dropped, so the set does not keep stale
    // ids.
    changes.dismissedInvitations = putOff & waiting;
    for (const NestVisitRecord &visit : std::as_const(invitations)) {
        if (!open.contains(visit.id) && !changes.dismissedInvitations.contains(visit.id)) {
            changes.invitations.append(visit);
            // Marking the new panel open stops a second snapshot entry with the same visit id from
            // opening twice.
            open.insert(visit.id);
        }
    }

    NestPreferences next = preferences;
    const QSet<QString> own = ownPetIDs(snapshot);
    const QSet<QString> previousGuests = preferences.guestIDs.value_or(QSet<QString>());
    // Removes guests that were counted last time but have left, while own pets are always kept.
    next.active.removeIf([&](const QString &id) {
        return previousGuests.contains(id) && !currentGuests.contains(id) && !own.contains(id);
    });

    QSet<QString> seen = preferences.seenArrivals.value_or(QSet<QString>());
    for (const NestVisitRecord &visit : snapshot.visits) {
        if (!isHostedVisit(visit, account, now))
            continue;
        for (const NestPetRecord &pet : visit.pets) {
            if (pet.state != active)
                continue;
            const QString key = arrivalKey(visit.id, pet.id);
            // An arrival counts once per visit and pet, so a guest the user took off the list is
            // not put back while the same visit lasts.
            const bool arrived = !seen.contains(key);
            seen.insert(key);
            if (arrived && !next.active.contains(pet.id))
                next.active.append(pet.id);
        }
    }

    const QSet<QString> travellingNow = travellingPetIDs(snapshot, now);
    const QSet<QString> previousTravelling = preferences.travelingPets.value_or(QSet<QString>());
    const QSet<QString> listed(next.active.cbegin(), next.active.cend());
    // Without stored return flags, pets that were travelling and are listed count as returning.
    // Pets that have just left while listed are added, since they left from the desktop.
    QSet<QString> returning = preferences.returnDesktopPets.value_or(previousTravelling & listed);
    returning |= (travellingNow - previousTravelling) & listed;
    // Example: p was listed and starts travelling, so it joins returning and is stored in
    // returnDesktopPets. On a later call, with p in previousTravelling but no longer travelling, p
    // is in returningNow and is brought home.
    const QSet<QString> returningNow = returning & own & (previousTravelling - travellingNow);
    changes.evicted = bringHome(next.active, returningNow, own, travellingNow);

    QSet<QString> stillActive;
    // Keys of any active visit, without checking expiry or host, so seen drops only arrivals whose
    // visit is no longer active.
    for (const NestVisitRecord &visit : snapshot.visits) {
        if (visit.state != active)
            continue;
        for (const NestPetRecord &pet : visit.pets)
            stillActive.insert(arrivalKey(visit.id, pet.id));
    }
    next.seenArrivals = seen & stillActive;
    next.guestIDs = currentGuests;
    next.travelingPets = travellingNow;
    // Only pets still away keep their return flag for the next call.
    next.returnDesktopPets = travellingNow & returning;
    changes.preferences = next;
    return changes;
}

QMap<QString, QString> answerOutfits(const NestVisitRecord &visit, const NestSnapshot &snapshot,
                                     const NestPreferences &preferences)
{
    QMap<QString, QString> outfits;
    for (const NestPetRecord &pet : visit.pets) {
        // When a pet id repeats in the visit, the first entry decides.
        if (outfits.contains(pet.id))
            continue;
        const auto preference = preferences.pets.constFind(pet.id);
        if (preference != preferences.pets.constEnd()) {
            outfits.insert(pet.id, preference->outfit);
            continue;
        }
        const auto own = std::find_if(snapshot.pets.cbegin(), snapshot.pets.cend(),
                                      [&](const NestPetRecord &record) { return record.id == pet.id; });
        // Preference first, then the account's own record outfit if set, else "natural". A
        // friend's pet with no preference therefore gets "natural".
        outfits.insert(pet.id, own != snapshot.pets.cend() && own->outfit ? *own->outfit : QStringLiteral("natural"));
    }
    return outfits;
}

QByteArray answerBody(bool accept, const QMap<QString, QString> &outfits)
{
    // A decline sends an empty object.
    if (!accept)
        return compactJson(QJsonObject());
    QJsonObject map;
    for (auto it = outfits.cbegin(); it != outfits.cend(); ++it)
        map.insert(it.key(), it.value());
    return compactJson(QJsonObject{{QStringLiteral("outfits"), map}});
}

} // namespace pebbo::NestVisitRules
