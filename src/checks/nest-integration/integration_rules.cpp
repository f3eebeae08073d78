/*
 * Computes the integration run's verdicts from plain values, apart from the application: letter
 * and ownership tests over an optional snapshot, a tally of one walk's frame images and observer
 * wake-up intervals, the movement, animation and cache-listing tests, the reminder latency window,
 * the choice of guests to switch on, and a directory probe for an empty cache. The free functions
 * share no state; only WalkTally accumulates, through addFrame and addInterval, before
 * observerP95ms and report read it.
 */
#include "checks/nest-integration/integration_rules.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>

namespace pebbo {

namespace IntegrationRules {

bool hasUnreadLetter(const QList<NestLetterRecord> &letters, const QString &petID)
{
    return std::any_of(letters.cbegin(), letters.cend(),
                       [&petID](const NestLetterRecord &letter) { return letter.pet == petID && !letter.readAt; });
}

bool lettersStillUnread(const std::optional<NestSnapshot> &state, const QStringList &petIDs)
{
    if (!state)
        return false;
    return std::all_of(petIDs.cbegin(), petIDs.cend(),
                       [&state](const QString &id) { return hasUnreadLetter(state->letters, id); });
}

bool ownsExactly(const std::optional<NestSnapshot> &state, const QStringList &petIDs)
{
    if (!state)
        return false;
    // Sets compare membership only, so order and repeats in petIDs do not matter: owned pets {a,
    // b} against ["b", "a", "a"] give true, while a third owned pet gives false.
    QSet<QString> owned;
    for (const NestPetRecord &record : state->pets)
        owned.insert(record.id);
    return owned == QSet<QString>(petIDs.cbegin(), petIDs.cend());
}

void WalkTally::addFrame(const Image &image)
{
    // A null image adds nothing; frames are kept by pointer, so drawing the same image object
    // again leaves the count unchanged.
    if (image)
        m_frames.insert(image.get());
}

double WalkTally::observerP95ms() const
{
    if (m_intervals.isEmpty())
        return 0;
    QList<double> sorted = m_intervals;
    std::sort(sorted.begin(), sorted.end());
    // The index is capped at the last element: with 40 intervals it reads index 39, the largest;
    // with 200 it reads the 96th smallest. Multiplying by 1000 turns seconds into milliseconds.
    return sorted.at(std::min<qsizetype>(95, sorted.size() - 1)) * 1000;
}

QJsonObject WalkTally::report(double distance) const
{
    return QJsonObject{{QStringLiteral("distance"), distance},
                       {QStringLiteral("distinctFrames"), qint64(distinctFrames())},
                       {QStringLiteral("observerP95ms"), observerP95ms()}};
}

bool movedInDirection(double startX, double endX, double direction)
{
    // The signed product makes one test serve both ways: walking left (-1) from 500 to 460 gives
    // (-40)(-1) = 40 > 30, true; any move against the direction gives a negative value.
    return (endX - startX) * direction > 30;
}

bool animated(qsizetype distinctFrames)
{
    return distinctFrames > 7;
}

QString directionWord(double direction)
{
    return direction > 0 ? QStringLiteral("right") : QStringLiteral("left");
}

bool onlyOutfitCached(const QStringList &entryNames, bool hasLeftWalk, bool hasLeftRun)
{
    const qsizetype pictures = std::count_if(entryNames.cbegin(), entryNames.cend(), [](const QString &name) {
        return name.endsWith(QLatin1String(".png"));
    });
    // Only names ending in ".png" count, so other files are ignored; with a left walk strip and no
    // left run strip, exactly two pictures must be present.
    return pictures == 1 + (hasLeftWalk ? 1 : 0) + (hasLeftRun ? 1 : 0);
}

bool allPublicOutfits(const QStringList &outfitKeys)
{
    return std::all_of(publicOutfits.cbegin(), publicOutfits.cend(),
                       [&outfitKeys](const QString &outfit) { return outfitKeys.contains(outfit); });
}

bool deliveredWithinOneSecond(bool listed, double latencySeconds)
{
    return listed && latencySeconds >= 0 && latencySeconds < 1;
}

QStringList guestsToSwitchOn(const QStringList &guestIDs, const QStringList &active, const QSet<QString> &shown,
                             const QSet<QString> &loading)
{
    QStringList result;
    for (const QString &id : guestIDs) {
        // The guest list's order is kept, and an id found in any of the three collections is left
        // out.
        if (!active.contains(id) && !shown.contains(id) && !loading.contains(id))
            result.append(id);
    }
    return result;
}

std::optional<bool> cacheEmpty(const QString &folder)
{
    // QDir cannot tell an unreadable folder from an empty one; opendir can.
    DIR *directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        return std::nullopt;
    bool empty = true;
    // Resetting errno lets the loop's end be told apart: readdir returns null both at the end and
    // on error, and only an error sets errno.
    errno = 0;
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    // An error matters only while no entry has been found; once one is seen the folder is known
    // not to be empty.
    const bool failed = empty && errno != 0;
    ::closedir(directory);
    if (failed)
        return std::nullopt;
    return empty;
}

} // namespace IntegrationRules

} // namespace pebbo
