#include "nest-desktop/nest_desktop_pet.h"

#include "core/pet_speech.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "platform/floating_panel.h"
#include "store/pet_store.h"


#include <algorithm>
#include <cmath>

namespace pebbo {

using namespace NestPetRules;

void NestDesktopPet::tick()
{
    if (m_closed || !m_store)
        return;
    // A hook inside the frame (a letter card closing, a bubble clicked away) asks for a redraw: the
    // frame draws once more at its end instead of starting over.
    if (m_inTick) {
        m_redrawAfterTick = true;
        return;
    }
    if (m_suspendedForPlaza)
        return;
    if (onFetchTick) {
        const auto fetchTick = onFetchTick;
        fetchTick();
        return;
    }
    m_inTick = true;
    double dt = 0;
    if (!gate(m_store->clock().uptime(), dt)) {
        m_inTick = false;
        return;
    }
    const double uptime = m_lastTime;
    const Date now = m_store->clock().now();
    rest(now);
    if (!m_canvas->dragging()) {
        if (isLocomotion(m_action) && m_destination)
            move(dt, now);
        else
            decide(now);
    }
    // An automatic letter card goes when quiet mode comes; the envelope stays.
    if (m_letterCard && settings().dnd && m_letterCard->expires())
        dismissLetter();
    drawFrame(uptime);
    if (m_letterCard)
        m_letterCard->follow();
    if (m_redrawAfterTick && !m_closed)
        drawFrame(uptime);
    m_redrawAfterTick = false;
    m_inTick = false;
}

// Expiries, the frame time, sleep and the guest's visit; false when the frame ends here.
bool NestDesktopPet::gate(double uptime, double &dt)
{
    const PetSettings current = settings();
    if (current.dnd || uptime >= m_releaseHintUntil) {
        m_releaseHintLine.reset();
        m_onReleaseHint = {};
    }
    uptime = m_store->clock().uptime();
    if (uptime >= m_speechUntil || !current.speech.value_or(PetSpeechSettings()).enabled)
        m_spokenLine.reset();
    uptime = m_store->clock().uptime();
    dt = uptime - m_lastTime;
    m_lastTime = uptime;
    if (!m_store->awake())
        return false;
    const Date now = m_store->clock().now();
    if (m_guestUntil && now >= *m_guestUntil) {
        close();
        m_inTick = false;
        if (onExpired)
            onExpired();
        return false;
    }
    // A sleep the pet planned counts in full (a slow animation keeps its pace); a late frame does not.
    const double cap = std::max(maximumFrameSeconds, m_plannedInterval);
    dt = std::isnan(dt) ? maximumFrameSeconds : std::clamp(dt, 0.0, cap);

    const QSizeF target = panelSize(m_size);
    if (m_placement.size() != target) {
        m_placement.setSize(target);
        clamp();
    }
    // The pictures of an action never run ahead of the time since it began, even when the action was
    // started between two frames far apart.
    m_elapsed = std::min(m_elapsed + dt, std::max(0.0, uptime - m_actionUptime));
    return true;
}

void NestDesktopPet::rest(Date now)
{
    if (!settings().dnd) {
        m_quiet.reset();
        return;
    }
    if (m_envelope || now < m_manualUntil)
        return;
    const QString pose = rawValue(m_quiet.action(now));
    if (pose != m_action)
        perform(pose, false);
}

std::optional<double> NestDesktopPet::walkSpeed() const
{
    const auto overlay = m_pack.localGaitAnimations.constFind(m_action);
    if (overlay != m_pack.localGaitAnimations.constEnd()) {
        if (!overlay->strideLength)
            return 0.0;
        return *overlay->strideLength * imageSide(m_size, overlay->displayScale.value_or(1)) / overlay->duration();
    }
    const auto found = m_pack.ready.manifest.animations.constFind(m_action);
    if (found != m_pack.ready.manifest.animations.constEnd())
        return found->authoredSpeed(m_size);
    return std::nullopt;
}

void NestDesktopPet::move(double dt, Date now)
{
    const QPointF delta = *m_destination - m_position;
    const double distance = std::hypot(delta.x(), delta.y());
    if (distance < 3 || now >= m_deadline) {
        perform(QStringLiteral("sit"), false);
        if (onMove)
            onMove(m_position);
        return;
    }
    const double step = m_cycle.advance(dt, m_size, m_action == QLatin1String("run"), walkSpeed());
    m_position += std::min(step, distance) * delta / distance;
    if (std::abs(delta.x()) > 0.1)
        m_direction = delta.x() > 0 ? 1 : -1;
    m_placement.setOrigin(m_position);
}

void NestDesktopPet::decide(Date now)
{
    const PetSettings current = settings();
    if (current.dnd)
        return;
    if (now >= m_deadline)
        perform(QStringLiteral("sit"), false);
    if (m_coordinated || m_envelope)
        return;
    // A pending reminder or hint keeps the pets in place.
    if (m_store->hint() || !m_store->dueIDs().isEmpty())
        return;
    if (current.wander && now >= m_nextWander) {
        const bool mayRun = current.running.value_or(true);
        const bool run = mayRun && std::uniform_int_distribution<int>(0, 3)(m_random) == 0;
        perform(run ? QStringLiteral("run") : QStringLiteral("walk"), false);
        return;
    }
    if (current.idleBehavior && now >= m_nextIdle && isResting(m_action)) {
        // The manifest's own animations only: the development overlay adds walks, never idles.
        QStringList present;
        for (const QString &name : idleNames()) {
            if (m_pack.ready.manifest.animations.contains(name))
                present.append(name);
        }
        if (present.isEmpty())
            perform(QStringLiteral("sit"), false);
        else
            perform(present.at(std::uniform_int_distribution<qsizetype>(0, present.size() - 1)(m_random)), false);
    }
}

void NestDesktopPet::drawFrame(double uptime)
{
    const NestAnimation anim =
        animation(m_action).value_or(m_pack.ready.manifest.animations.value(QStringLiteral("sit")));
    std::optional<double> phase;
    const bool locomotion = isLocomotion(m_action);
    if (locomotion) {
        std::optional<double> stride;
        if (anim.strideLength)
            stride = *anim.strideLength * imageSide(m_size, anim.displayScale.value_or(1));
        phase = m_cycle.phase(m_size, m_action == QLatin1String("run"), stride);
    }
    const qint64 frameIndex = anim.frame(m_elapsed, phase);
    // Moving left, a pet draws from its left strip, or mirrors without one.
    const NestFrameList *strip = nullptr;
    bool mirror = false;
    if (locomotion && m_direction < 0) {
        const NestFrameList &left = m_action == QLatin1String("run") ? m_pack.leftRun : m_pack.leftWalk;
        strip = left.empty() ? nullptr : &left;
        mirror = !strip;
    }
    holdFrames(anim, strip);
    m_canvas->setWalking(locomotion);
    Image image;
    if (strip) {
        const auto count = qint64(strip->size());
        image = strip->at(size_t(std::clamp(qint64(double(count) * *phase), qint64(0), count - 1)));
    } else {
        image = frame(frameIndex);
    }
    holdFrame(image);
    m_canvas->setFrameIndex(frameIndex);
    m_canvas->update(image, mirror, anim.displayScale.value_or(1));
    if (m_onFramePrepared)
        m_onFramePrepared(uptime, frameIndex);
    if (locomotion && m_onMotionTick)
        m_onMotionTick(uptime, anim.frame(m_elapsed, phase), m_position);
}

Image NestDesktopPet::frame(qint64 index) const
{
    return index >= 0 && index < qint64(m_pack.frames.size()) ? m_pack.frames.at(size_t(index)) : Image();
}

// The pack makes a frame again whenever nobody holds it, so the current action's frames are held while
// it plays, each from when it is first drawn: made one at a time, a new action's frames never hold up a
// drawn frame together. The frames a new action shares with the last one stay the same images.
void NestDesktopPet::holdFrames(const NestAnimation &anim, const NestFrameList *strip)
{
    const QString heldFor = strip ? m_action + QStringLiteral("|left") : m_action;
    if (heldFor == m_heldFor)
        return;
    const NestFrameList &list = strip ? *strip : m_pack.frames;
    std::vector<Image> kept;
    for (Image &image : m_heldFrames) {
        const std::optional<std::size_t> index = list.indexOf(image.get());
        if (index && (strip || anim.frames.contains(qint64(*index))))
            kept.push_back(std::move(image));
    }
    m_heldFrames.swap(kept);
    m_heldFor = heldFor;
}

void NestDesktopPet::holdFrame(const Image &image)
{
    if (image && std::none_of(m_heldFrames.begin(), m_heldFrames.end(),
                              [&](const Image &held) { return held.get() == image.get(); }))
        m_heldFrames.push_back(image);
}

std::optional<double> NestDesktopPet::planNextFrame()
{
    m_plannedInterval = 0;
    if (m_closed || !m_store)
        return std::nullopt;
    const double uptime = m_store->clock().uptime();
    const std::optional<double> due = nextWake(uptime, m_store->clock().now());
    if (due)
        m_plannedInterval = std::max(0.0, *due - m_lastTime);
    return due;
}

// When the next frame is needed: at once while something moves every frame, else at the earliest of
// the animation's next picture and the timed events the frame step acts on. Only events that lie
// ahead count; one that has passed acted already or waits for a change that asks for a frame itself.
std::optional<double> NestDesktopPet::nextWake(double uptime, Date now) const
{
    if (m_suspendedForPlaza || !m_store->awake())
        return std::nullopt;
    // Now: the clock delivers the next frame of its grid.
    if (hasFetch() || hasProbes() || m_canvas->dragging() || m_canvas->isPressed() ||
        (isLocomotion(m_action) && m_destination))
        return uptime;

    // A hair past the moment, so rounding never wakes the pet just before an event.
    constexpr double margin = 1e-6;
    std::optional<double> earliest;
    const auto consider = [&](std::optional<double> seconds) {
        if (seconds && std::isfinite(*seconds) && *seconds >= 0 && (!earliest || *seconds < *earliest))
            earliest = *seconds;
    };
    const auto until = [&](Date date) -> std::optional<double> {
        const double seconds = date - now;
        return seconds > 0 ? std::optional<double>(seconds + margin) : std::nullopt;
    };
    const auto untilUptime = [&](double when) -> std::optional<double> {
        const double seconds = when - uptime;
        return seconds > 0 ? std::optional<double>(seconds + margin) : std::nullopt;
    };

    const NestAnimation anim =
        animation(m_action).value_or(m_pack.ready.manifest.animations.value(QStringLiteral("sit")));
    if (const std::optional<double> change = nextFrameChange(anim, m_elapsed))
        consider(*change + margin);

    const PetSettings current = settings();
    if (m_deadline != distantFuture && !current.dnd)
        consider(until(m_deadline));
    const bool mayStart = !current.dnd && !m_coordinated && !m_envelope && !m_store->hint() &&
                          m_store->dueIDs().isEmpty();
    if (mayStart && current.wander)
        consider(until(m_nextWander));
    if (mayStart && current.idleBehavior && isResting(m_action))
        consider(until(m_nextIdle));
    if (current.dnd && !m_envelope) {
        if (now < m_manualUntil)
            consider(until(m_manualUntil));
        else
            consider(quietSwitchIn(m_quiet, now) + margin);
    }
    if (m_guestUntil)
        consider(until(*m_guestUntil));
    if (m_spokenLine)
        consider(untilUptime(m_speechUntil));
    if (m_releaseHintLine)
        consider(untilUptime(m_releaseHintUntil));
    if (m_letterCard) {
        if (const std::optional<Date> expires = m_letterCard->expires())
            consider(until(*expires));
    }
    if (!earliest)
        return std::nullopt;
    return uptime + *earliest;
}

} // namespace pebbo
