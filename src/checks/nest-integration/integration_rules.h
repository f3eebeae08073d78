#pragma once

#include "core/nest_snapshot.h"
#include "store/image.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace pebbo {

// What the integration run's checks compute, apart from the application: letters, the walk report, the
// cache count, the reminder latency, which guests to switch on and the guest cache listing.
namespace IntegrationRules {

// The outfits every pack of the service offers.
inline const QStringList publicOutfits{QStringLiteral("sunny"), QStringLiteral("strawberry"),
                                       QStringLiteral("stripe")};

// At least one letter for the pet that nobody has read ("read_at" absent; any time, 0 too, is a read).
bool hasUnreadLetter(const QList<NestLetterRecord> &letters, const QString &petID);
// Every pet has an unread letter in the state; false without a state.
bool lettersStillUnread(const std::optional<NestSnapshot> &state, const QStringList &petIDs);
// The state's own pets are exactly these (order and repeats aside); false without a state.
bool ownsExactly(const std::optional<NestSnapshot> &state, const QStringList &petIDs);

// One walk as the observer saw it: the frame images drawn (by object, so an equal copy is another
// image) and the time between its wake-ups.
class WalkTally {
public:
    void addFrame(const Image &image);
    void addInterval(double seconds) { m_intervals.append(seconds); }
    qsizetype distinctFrames() const { return m_frames.size(); }
    const QList<double> &intervals() const { return m_intervals; }
    // The interval at index 95 of the ascending order (the last one for fewer), in milliseconds; 0
    // without intervals.
    double observerP95ms() const;
    // {"distance", "distinctFrames", "observerP95ms"}.
    QJsonObject report(double distance) const;

private:
    QSet<const QImage *> m_frames;
    QList<double> m_intervals;
};

// More than 30 points covered in the walking direction (+1 right, -1 left).
bool movedInDirection(double startX, double endX, double direction);
// More than 7 distinct pictures.
bool animated(qsizetype distinctFrames);
// "right" or "left".
QString directionWord(double direction);

// The cache folder holds the one atlas of the outfit and its left strips, and no other picture.
bool onlyOutfitCached(const QStringList &entryNames, bool hasLeftWalk, bool hasLeftRun);
// Every public outfit is among the keys.
bool allPublicOutfits(const QStringList &outfitKeys);

// From 0 s included to 1 s excluded, and only once the reminder was listed.
bool deliveredWithinOneSecond(bool listed, double latencySeconds);

// The visiting pets to switch on: those not yet wanted on the desktop, shown or loading. The application
// puts arriving guests on its desktop list by itself, and switching such a pet takes it off again.
QStringList guestsToSwitchOn(const QStringList &guestIDs, const QStringList &active, const QSet<QString> &shown,
                             const QSet<QString> &loading);

// Whether the cache folder holds no entry; none when it cannot be listed (missing or unreadable).
std::optional<bool> cacheEmpty(const QString &folder);

} // namespace IntegrationRules

} // namespace pebbo
