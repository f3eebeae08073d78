#pragma once

#include "core/date.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pebbo {

class NestDesktopPet;
class PetStore;
class PetStoreClock;

// Two nest pets on the desktop now and then walk towards each other, greet and lie down a little apart.
// A pair play is a fixed timeline of two delayed steps on the store clock; it lives only in the pets'
// `coordinated` flags, so anything that clears a flag (a manual action, quiet mode from the menu, a
// closed pet) ends it for the steps still to come. Main thread only.
class NestPairPlay {
public:
    struct Hooks {
        // The signed-in account's store, or none.
        std::function<PetStore *()> store;
        // The pets on the desktop.
        std::function<QList<NestDesktopPet *>()> pets;
        // The ids of the visiting guests.
        std::function<QSet<QString>()> guests;
        // Ends the fetch games: of one pet, or every one without an id.
        std::function<void(const std::optional<QString> &)> cancelFetch;
        // A uniform draw in [low, high].
        std::function<double(double low, double high)> random;
    };

    static constexpr double minimumInterval = 100;
    static constexpr double maximumInterval = 200;
    static constexpr double firstDelay = 70;
    static constexpr double meetingDistance = 135;
    static constexpr double greetingDelay = 8;
    static constexpr double restDelay = 16;

    // The first automatic pair play is due 70 s after `created`.
    NestPairPlay(Hooks hooks, std::shared_ptr<PetStoreClock> clock, Date created);

    // Once a second: ends fetch games in quiet mode or asleep, and starts a pair play when one is due.
    void check();
    // Starts a pair play now, when two free pets are on the desktop.
    void start(bool automatic);

    Date nextPair() const { return m_nextPair; }
    void setNextPair(Date date) { m_nextPair = date; }

private:
    static void greet(QPointer<NestDesktopPet> first, QPointer<NestDesktopPet> second, PetStore *store);
    static void rest(QPointer<NestDesktopPet> first, QPointer<NestDesktopPet> second);
    PetStore *store() const;

    Hooks m_hooks;
    std::shared_ptr<PetStoreClock> m_clock;
    Date m_nextPair;
    // Steps scheduled on the clock run only while this object lives.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace pebbo
