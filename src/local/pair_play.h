#pragma once

#include "core/date.h"
#include "core/enum_text.h"
#include "core/pet_action.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <optional>
#include <random>

class QTimer;

namespace pebbo {

class DesktopPet;
class PetStore;

// The two local pets playing together: they walk towards each other, one stretches as an invitation,
// they chase along the screen, greet and lie down side by side, then go back to their own lives. While a
// playtime runs it owns both pets (PetRuntime::coordinated) and moves them itself.
class PairPlay : public QObject {
    Q_OBJECT
public:
    enum class Phase { waiting, approach, invite, chase, greet, rest };

    static const QString needBothReason;
    static const QString quietReason;
    static const QString draggingReason;
    static const QString reminderReason;
    static const QString screensReason;
    static const QString narrowStatus;
    static const QString readyStatus;
    static const QString approachStatus;
    static const QString inviteStatus;
    static const QString chaseStatus;
    static const QString greetStatus;
    static const QString restStatus;
    static const QString doneStatus;

    // Without the store's smoke flag, a 0.25 s timer steps it; check runs and tests step it themselves.
    PairPlay(PetStore *store, DesktopPet *pebbo, DesktopPet *dusto, std::optional<quint64> randomSeed = {},
             QObject *parent = nullptr);

    std::optional<QString> unavailableReason() const;
    bool available() const { return !unavailableReason(); }
    void start(Date now, bool automatic);
    void step(Date now);
    void cancel(Date now);
    std::optional<QRectF> sharedBounds() const;

    Phase phase() const { return m_phase; }
    Date until() const { return m_until; }
    Date next() const { return m_next; }
    // When the next automatic invitation may start; check runs set it to make one due.
    void setNext(Date next) { m_next = next; }
    bool automatic() const { return m_automatic; }
    bool hasTimer() const { return m_timer != nullptr; }
    // The distance kept between the pets: 0.9 of the larger size.
    double span() const;

private:
    void chase(Date now);
    void enter(Phase phase, double seconds, const QString &status, PetAction action, Date now);
    void setStatus(const QString &status);

    QPointer<PetStore> m_store;
    QPointer<DesktopPet> m_pebbo;
    QPointer<DesktopPet> m_dusto;
    QTimer *m_timer = nullptr;
    Date m_next;
    Phase m_phase = Phase::waiting;
    Date m_until{-1e300};
    bool m_automatic = false;
    std::mt19937_64 m_random;
};

template <> const QList<PairPlay::Phase> &allCases<PairPlay::Phase>();
QString rawValue(PairPlay::Phase phase);

} // namespace pebbo
