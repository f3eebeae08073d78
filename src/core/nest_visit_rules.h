#pragma once

#include "core/nest_preferences.h"
#include "core/nest_snapshot.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace pebbo {

// What the desktop makes of friends' visits, worked out from an account state alone. Times are Unix
// seconds, as the service writes them; a visit is unexpired while `expires` lies strictly ahead.
namespace NestVisitRules {

bool isUnexpired(const NestVisitRecord &visit, double now);
// Waits for this account's answer: its owner is the account, "pending", unexpired.
bool isWaitingInvitation(const NestVisitRecord &visit, const QString &accountID, double now);
// Friends' pets staying with this account: its host is the account, "active", unexpired.
bool isHostedVisit(const NestVisitRecord &visit, const QString &accountID, double now);
// The account's own pets away at a friend's: its owner is the account, "active", unexpired.
bool isTravellingVisit(const NestVisitRecord &visit, const QString &accountID, double now);
// Names one pet's arrival on one visit.
QString arrivalKey(const QString &visitID, const QString &petID);

// The "active" pets of the hosted visits: the guests this state brings, online or not.
QSet<QString> guestPetIDs(const NestSnapshot &snapshot, double now);
// The "active" pets of the travelling visits.
QSet<QString> travellingPetIDs(const NestSnapshot &snapshot, double now);

// What one reconciliation changes. The caller closes the panels, shows the invitations one after
// another in order (each stacked below those open), takes the put-off set, and, when `preferences` is
// set, stores and saves them and takes the evicted own pets off the desktop (their load cancelled).
struct Changes {
    QStringList closedPanels;
    QList<NestVisitRecord> invitations;
    QSet<QString> dismissedInvitations;
    std::optional<NestPreferences> preferences;
    QStringList evicted;
};

// One applied account state: invitation panels for the waiting invitations (none offline), guests put
// on the desktop list once per arrival and taken off when they left, own pets that left on a visit from
// the desktop brought back when they return, keeping at most two own pets at home on the list.
// `openPanels` are the visits with an invitation panel; `putOff` the invitations put off or answered;
// `currentGuests` the guests the application counts now (none offline). Offline, only panels close.
Changes reconcile(const NestSnapshot &snapshot, const NestPreferences &preferences, const QStringList &openPanels,
                  const QSet<QString> &putOff, const QSet<QString> &currentGuests, double now, bool offline);

// The outfit each pet of a visit leaves in, by pet id: the desktop preference's, else the one of the
// account's own pet record, else "natural".
QMap<QString, QString> answerOutfits(const NestVisitRecord &visit, const NestSnapshot &snapshot,
                                     const NestPreferences &preferences);
// The answer's body: {"outfits":{pet: outfit}} to accept, {} to decline; compact JSON.
QByteArray answerBody(bool accept, const QMap<QString, QString> &outfits);

} // namespace NestVisitRules

} // namespace pebbo
