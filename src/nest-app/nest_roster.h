#pragma once

#include "core/date.h"
#include "core/nest_preferences.h"
#include "core/nest_snapshot.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace pebbo {

// Which pets of an account may be on the desktop and how they are dressed, as pure functions of the
// account state, the preferences and the current time (Unix seconds, as the service writes them).
//
// A visit is active while its state is "active" and it expires after now; its pets take part while their
// own state is "active". Away pets are the taking-part pets of active visits the account owns; guest
// pets those of active visits the account hosts.
namespace NestRoster {

bool isActiveVisit(const NestVisitRecord &visit, double now);
bool takesPart(const NestPetRecord &pet);

QSet<QString> awayPetIDs(const NestSnapshot &snapshot, double now);
// The guest pets' ids; the application empties this set while offline.
QSet<QString> guestIDs(const NestSnapshot &snapshot, double now);

// The pets that may appear: own pets not away, then (unless offline) the guests visit by visit, then
// (unless offline, only while online and for an administrator) the test pets not yet listed or away.
QList<NestPetRecord> availablePets(const std::optional<NestSnapshot> &snapshot, double now, bool offline,
                                   bool online);

// A guest wears its owner's choice (or "natural"); any other pet its saved preference, else its record's.
QString desiredOutfit(const NestPetRecord &record, const NestPreferences &preferences,
                      const QSet<QString> &guests);

// The end of the first hosted visit the pet takes part in, whatever its state in time.
std::optional<Date> guestExpiry(const std::optional<NestSnapshot> &snapshot, const QString &petID);

// The phrases of the first active, unexpired hosted visit the pet takes part in; empty without one.
QStringList guestPhrases(const NestSnapshot &snapshot, const QString &petID, double now);

// The unread letters of one pet, in the snapshot's order.
QList<NestLetterRecord> unreadLetters(const NestSnapshot &snapshot, const QString &petID);

// Usage event codes: the outfit's place among the four public outfits (5 for any other), the action's
// among the thirteen counted ones (20 for any other).
qint64 outfitCode(const QString &outfit);
qint64 actionCode(const QString &action);

} // namespace NestRoster

} // namespace pebbo
