/*
 * Runs a scripted playtime between the two local pets as a phase machine, stepped by its timer or
 * by callers. While waiting, step publishes the readiness status. Once m_next has passed with
 * nothing blocking and idle behaviour on, step calls start. start checks for room in the pets'
 * shared movement bounds, marks both dogs coordinated and walks them towards a common midpoint.
 * Each later step cancels on any blocking reason, or for automatic runs when the settings turn
 * play off. Otherwise it advances approach, invite, chase, greet and rest on timeouts or when the
 * pets stop moving. cancel hands both pets back to their own routines and sets the next automatic
 * attempt 180 to 360 seconds away.
 */
#include "local/pair_play.h"

#include "core/quiet_rest.h"
#include "local/desktop_pet.h"
#include "store/pet_store.h"

#include <QTimer>

#include <algorithm>

namespace pebbo {

const QString PairPlay::needBothReason = QStringLiteral("让两只都出来，就能邀请它们一起玩。");
const QString PairPlay::quietReason = QStringLiteral("正在安静陪伴，关闭免打扰后再一起玩。");
const QString PairPlay::draggingReason = QStringLiteral("等你放下狗狗，再一起玩。");
const QString PairPlay::reminderReason = QStringLiteral("先看看提醒，稍后再一起玩。");
const QString PairPlay::screensReason = QStringLiteral("把两只放在同一块屏幕，就能一起玩。");
const QString PairPlay::narrowStatus =
    QStringLiteral("这段散步范围有点挤，扩大范围或取消屏幕底部限制后再试。");
const QString PairPlay::readyStatus = QStringLiteral("可以邀请它们一起玩，也会在空闲时偶尔相约。");
const QString PairPlay::approachStatus = QStringLiteral("正在靠近，准备一起玩。");
const QString PairPlay::inviteStatus = QStringLiteral("伸个懒腰，邀请你一起玩。");
const QString PairPlay::chaseStatus = QStringLiteral("你追我赶，玩一小圈。");
const QString PairPlay::greetStatus = QStringLiteral("跑完啦，互相打个招呼。");
const QString PairPlay::restStatus = QStringLiteral("玩累了，一起趴着歇会儿。");
const QString PairPlay::doneStatus = QStringLiteral("玩好啦，休息一会儿再约。");

template <> const QList<PairPlay::Phase> &allCases<PairPlay::Phase>()
{
    using P = PairPlay::Phase;
    // Phases in declaration order, for generic enum iteration.
    static const QList<P> cases{P::waiting, P::approach, P::invite, P::chase, P::greet, P::rest};
    return cases;
}

QString rawValue(PairPlay::Phase phase)
{
    switch (phase) {
    case PairPlay::Phase::waiting:
        return QStringLiteral("waiting");
    case PairPlay::Phase::approach:
        return QStringLiteral("approach");
    case PairPlay::Phase::invite:
        return QStringLiteral("invite");
    case PairPlay::Phase::chase:
        return QStringLiteral("chase");
    case PairPlay::Phase::greet:
        return QStringLiteral("greet");
    case PairPlay::Phase::rest:
        return QStringLiteral("rest");
    }
    // Reached only for a value outside the enumerators, which maps to an empty string.
    return {};
}

PairPlay::PairPlay(PetStore *store, DesktopPet *pebbo, DesktopPet *dusto, std::optional<quint64> randomSeed,
                   QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_pebbo(pebbo)
    , m_dusto(dusto)
    , m_random(randomSeed.value_or(std::random_device{}()))
{
    Q_ASSERT(store && pebbo && dusto);
    // The first automatic invitation comes no earlier than 90 seconds after construction.
    m_next = store->clock().now() + 90;
    if (!store->smoke()) {
        m_timer = new QTimer(this);
        m_timer->setInterval(250);
        connect(m_timer, &QTimer::timeout, this, [this] {
            // The store is held weakly, so each tick checks it before stepping.
            if (m_store)
                step(m_store->clock().now());
        });
        m_timer->start();
    }
}

double PairPlay::span() const
{
    // For example, sizes 150 and 220 give a span of 198.
    return 0.9 * std::max(m_store->settings(PetID::pebbo).size, m_store->settings(PetID::dusto).size);
}

std::optional<QString> PairPlay::unavailableReason() const
{
    // The order of the checks decides which reason is reported when several apply. For example, a
    // hidden pet gives the need-both text even during do-not-disturb.
    if (!m_store || !m_pebbo || !m_dusto)
        return needBothReason;
    if (m_store->family().display != PetDisplay::both || m_store->hidden())
        return needBothReason;
    if (!m_store->awake() || m_store->settings().dnd)
        return quietReason;
    if (m_pebbo->canvas()->dragging() || m_dusto->canvas()->dragging())
        return draggingReason;
    if (!m_store->dueIDs().isEmpty() || m_store->hint())
        return reminderReason;
    // Equal visible frames are taken to mean the same screen.
    if (m_pebbo->visibleFrame() != m_dusto->visibleFrame())
        return screensReason;
    return std::nullopt;
}

std::optional<QRectF> PairPlay::sharedBounds() const
{
    const QRectF a = m_pebbo->movementBounds();
    const QRectF b = m_dusto->movementBounds();
    const QPointF low(std::max(a.left(), b.left()), std::max(a.top(), b.top()));
    const QPointF high(std::min(a.right(), b.right()), std::min(a.bottom(), b.bottom()));
    // The rectangles are intersected. Result is nullopt only when they do not overlap; touching
    // edges give a rectangle of zero width or height.
    if (low.x() > high.x() || low.y() > high.y())
        return std::nullopt;
    return QRectF(low, high);
}

void PairPlay::setStatus(const QString &status)
{
    // Skipping equal text avoids a store write on every 0.25 s tick.
    if (m_store->pairPlayStatus() != status)
        m_store->setPairPlayStatus(status);
}

void PairPlay::start(Date now, bool automatic)
{
    // Ignored while a playtime already runs or when either participant is gone.
    if (m_phase != Phase::waiting || !m_store || !m_pebbo || !m_dusto)
        return;
    if (const auto reason = unavailableReason()) {
        setStatus(*reason);
        return;
    }
    const double distance = span();
    const auto bounds = sharedBounds();
    // The shared width must exceed the span by more than 20; with a span of 198 it must be above
    // 218. The test is negated so that a NaN width also counts as too narrow. Only this failure
    // pushes the next automatic try 90 seconds on; a blocking reason does not.
    if (!bounds || !(bounds->width() > distance + 20)) {
        setStatus(narrowStatus);
        m_next = now + 90;
        return;
    }
    m_automatic = automatic;
    m_store->setPairPlaying(true);
    m_pebbo->dog().setCoordinated(true);
    m_dusto->dog().setCoordinated(true);

    const double half = distance / 2;
    // Lower bound first, so the upper one wins when they cross.
    const double cx =
        std::min(std::max((m_pebbo->origin().x() + m_dusto->origin().x()) / 2, bounds->left() + half),
                 bounds->right() - half);
    const double cy = std::min(std::max((m_pebbo->origin().y() + m_dusto->origin().y()) / 2, bounds->top()),
                               bounds->bottom());
    m_phase = Phase::approach;
    m_until = now + 28;
    setStatus(approachStatus);

    DesktopPet *left = m_pebbo;
    DesktopPet *right = m_dusto;
    // The pet further left goes to the left target, so neither crosses the other. On equal x,
    // Pebbo stays on the left.
    if (m_dusto->origin().x() < m_pebbo->origin().x())
        std::swap(left, right);
    for (const auto &[pet, x] : {std::pair{left, cx - half}, std::pair{right, cx + half}}) {
        pet->dog().perform(PetAction::walk, false, now);
        pet->dog().setManualMovement(true);
        // Approach lasts at most 28 seconds, and both dogs' walks are held until then.
        pet->dog().setActionUntil(m_until);
        pet->beginMovement(QPointF(x, cy));
    }
}

void PairPlay::step(Date now)
{
    if (!m_store || !m_pebbo || !m_dusto)
        return;
    // The reason is computed once per step. It sets the waiting status and also cancels a running
    // playtime.
    const std::optional<QString> reason = unavailableReason();
    const PetSettings &settings = m_store->settings();
    if (m_phase == Phase::waiting) {
        setStatus(reason.value_or(readyStatus));
        if (now < m_next || reason)
            return;
        // An unset pairPlay setting counts as on. Neither dog may be holding an action of its own.
        if (settings.pairPlay.value_or(true) && settings.idleBehavior && !m_pebbo->dog().actionUntil() &&
            !m_dusto->dog().actionUntil())
            start(now, true);
        return;
    }
    if (reason) {
        cancel(now);
        return;
    }
    // A playtime started by hand survives these settings being turned off; an automatic one does
    // not.
    if (m_automatic && (!settings.pairPlay.value_or(true) || !settings.idleBehavior)) {
        cancel(now);
        return;
    }
    // A pet with a destination still counts as moving, so approach and chase end early once both
    // have arrived.
    const bool moving = m_pebbo->destination() || m_dusto->destination();
    const bool timeUp = now >= m_until;
    switch (m_phase) {
    case Phase::approach:
        if (timeUp || !moving)
            enter(Phase::invite, 4.5, inviteStatus, PetAction::stretch, now);
        break;
    case Phase::invite:
        // Invite only waits out its 4.5 seconds, then lays out the chase.
        if (timeUp)
            chase(now);
        break;
    case Phase::chase:
        if (timeUp || !moving)
            enter(Phase::greet, 4, greetStatus, PetAction::wave, now);
        break;
    case Phase::greet:
        if (timeUp)
            enter(Phase::rest, 4, restStatus, PetAction::lie, now);
        break;
    case Phase::rest:
        if (timeUp)
            cancel(now);
        break;
    case Phase::waiting:
        break;
    }
}

void PairPlay::enter(Phase phase, double seconds, const QString &status, PetAction action, Date now)
{
    m_phase = phase;
    m_until = now + seconds;
    setStatus(status);
    for (const auto &[pet, other] :
         {std::pair{m_pebbo.data(), m_dusto.data()}, std::pair{m_dusto.data(), m_pebbo.data()}}) {
        pet->stopMovement();
        // Faces each pet towards the other: 1 when the other's origin is further right, else -1,
        // which includes equal x.
        pet->setInteractionFacing(other->origin().x() > pet->origin().x() ? 1.0 : -1.0);
        pet->dog().perform(action, false, now);
        pet->dog().setActionUntil(m_until);
    }
}

void PairPlay::chase(Date now)
{
    const auto bounds = sharedBounds();
    // Without overlapping bounds the chase cannot be laid out, so the playtime ends.
    if (!bounds) {
        cancel(now);
        return;
    }
    const double distance = span();
    const double mid = (m_pebbo->origin().x() + m_dusto->origin().x()) / 2;
    // Runs towards the side with more room from the pets' midpoint; a tie goes left.
    const bool toRight = bounds->right() - mid > mid - bounds->left();
    DesktopPet *leader = m_pebbo;
    DesktopPet *follower = m_dusto;
    const bool dustoFurtherRight = m_dusto->origin().x() > m_pebbo->origin().x();
    // The pet already further along the run direction leads. When running right with Dusto on the
    // right, the swap makes Dusto lead.
    if (toRight == dustoFurtherRight)
        std::swap(leader, follower);
    const double leaderX = toRight ? bounds->right() : bounds->left();
    // The leader ends at the edge and the follower one span short of it.
    const double followerX = toRight ? bounds->right() - distance : bounds->left() + distance;
    // When the bounds are taller than 80, the run line is offset 55 from Pebbo's y, then clamped
    // into the bounds.
    double y = m_pebbo->origin().y() + (bounds->height() > 80 ? 55 : 0);
    y = std::min(std::max(y, bounds->top()), bounds->bottom());

    m_phase = Phase::chase;
    m_until = now + 9;
    setStatus(chaseStatus);
    // An unset running setting counts as on.
    const PetAction gait = m_store->settings().running.value_or(true) ? PetAction::run : PetAction::walk;
    for (const auto &[pet, x] : {std::pair{leader, leaderX}, std::pair{follower, followerX}}) {
        pet->dog().perform(gait, false, now);
        pet->dog().setManualMovement(true);
        pet->dog().setActionUntil(m_until);
        pet->beginMovement(QPointF(x, y));
    }
}

void PairPlay::cancel(Date now)
{
    // Does nothing while waiting, so repeated cancels do not reschedule.
    if (m_phase == Phase::waiting || !m_store)
        return;
    m_phase = Phase::waiting;
    m_store->setPairPlaying(false);
    // The next automatic attempt falls uniformly 180 to 360 seconds later.
    m_next = now + std::uniform_real_distribution<double>(180, 360)(m_random);
    const bool dnd = m_store->settings().dnd;
    for (DesktopPet *pet : {m_pebbo.data(), m_dusto.data()}) {
        // A destroyed pet is skipped, and the other one is still released.
        if (!pet)
            continue;
        pet->stopMovement();
        pet->setInteractionFacing(std::nullopt);
        PetRuntime &dog = pet->dog();
        dog.setCoordinated(false);
        // Under do-not-disturb the dog takes its quiet-rest action, otherwise it lies down. Its
        // own idle and walk routines may resume after 45 seconds.
        dog.perform(dnd ? dog.quietRest().action(now) : PetAction::lie, false, now);
        dog.setNextIdle(now + 45);
        pet->setNextWalk(now + 45);
    }
    // A remaining blocking reason, such as a drag, is shown instead of the done text.
    setStatus(unavailableReason().value_or(doneStatus));
}

} // namespace pebbo
