/*
 * Holds at most one pending release notice and shows it as a timed bubble on one desktop pet once
 * the desktop allows it. receive() accepts only messages for the current account and keeps a
 * notice that applies to the running version and build. It then tries showPending() at once;
 * anything else drops the pending notice and clears bubbles already shown. showPending() can be
 * retried later, and it marks the notice seen only once a bubble was actually laid out.
 */
#include "nest-desktop/nest_release_notices.h"

#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "platform/floating_panel.h"
#include "store/pet_store.h"

#include <QPointer>

#include <algorithm>

namespace pebbo {

NestReleaseNotices::NestReleaseNotices(QString version, QString build, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_version(std::move(version))
    , m_build(std::move(build))
    , m_hooks(std::move(hooks))
{
}

void NestReleaseNotices::receive(const QJsonObject &message)
{
    const QJsonValue account = message.value(QStringLiteral("accountId"));
    const std::optional<QString> current = m_hooks.accountID ? m_hooks.accountID() : std::nullopt;
    // A message for another account, or one arriving before any account is known, is ignored
    // without touching the pending notice.
    if (message.isEmpty() || !account.isString() || !current || account.toString() != *current)
        return;
    const QJsonValue notice = message.value(QStringLiteral("notice"));
    const std::optional<NestReleaseHint> hint =
        notice.isObject() ? NestReleaseHint::fromNotice(notice.toObject()) : std::nullopt;
    if (hint && hint->applies(m_version, m_build)) {
        m_pending = hint;
        showPending();
        return;
    }
    // A missing, malformed or non-applying notice withdraws any release bubble already shown.
    m_pending.reset();
    if (!m_hooks.pets)
        return;
    for (NestDesktopPet *pet : m_hooks.pets())
        pet->clearReleaseHint();
}

NestDesktopPet *NestReleaseNotices::freePet() const
{
    QList<NestDesktopPet *> pets = m_hooks.pets ? m_hooks.pets() : QList<NestDesktopPet *>();
    // Sorting by id makes the choice stable: the free pet with the lowest id wins.
    std::sort(pets.begin(), pets.end(), [](const NestDesktopPet *a, const NestDesktopPet *b) { return a->id() < b->id(); });
    for (NestDesktopPet *pet : std::as_const(pets)) {
        // A pet is free when its panel is visible and it is neither fetching, dragged, holding a
        // letter or envelope, nor already speaking.
        const bool free = pet->panel()->isVisible() && !pet->hasFetch() && !pet->preparingFetch() &&
                          !pet->canvas()->dragging() && !pet->letterCard() && !pet->letterPending() &&
                          !pet->envelope() && !pet->spokenLine();
        if (free)
            return pet;
    }
    return nullptr;
}

void NestReleaseNotices::showPending()
{
    PetStore *store = m_hooks.store ? m_hooks.store() : nullptr;
    // This waits while the store is asleep or do-not-disturb is on; the notice stays pending.
    if (!m_pending || !store || !store->awake() || store->settings().dnd)
        return;
    const NestReleaseHint hint = *m_pending;
    if (m_hooks.seen && m_hooks.seen(hint.id))
        return;
    // Another store hint or due letters take precedence; the notice keeps waiting.
    if (store->hint() || !store->dueIDs().isEmpty())
        return;
    if (m_hooks.cardOpen && m_hooks.cardOpen())
        return;
    const QPointer<NestDesktopPet> pet = freePet();
    if (!pet)
        return;
    // The click may come after this object is gone, so the callback holds a weak pointer.
    const QPointer<NestReleaseNotices> self(this);
    pet->showReleaseHint(hint.line(), store->clock().uptime() + bubbleSeconds, [self] {
        if (self && self->m_hooks.openUpdates)
            self->m_hooks.openUpdates();
    });
    // The tick applies the hint at once, and it may close the pet, hence the null check that
    // follows.
    pet->tick();
    if (!pet)
        return;
    pet->canvas()->repaint();
    // The canvas lays its bubble out as soon as it decides to redraw; no room for one leaves the notice
    // waiting, unmarked.
    if (pet->canvas()->speechRect().isEmpty()) {
        pet->clearReleaseHint();
        return;
    }
    // Marked seen only after a bubble actually found room.
    if (m_hooks.markSeen)
        m_hooks.markSeen(hint.id);
}

} // namespace pebbo
