// The delegate's side of the fetch game: the pets' fetch entries, why a pet cannot play now, the start
// (the art prepared off the main thread, then a round on the pet) and the cancel.
#include "nest-app/nest_app_delegate.h"

#include "fetch/fetch_art.h"
#include "fetch/fetch_ball_art.h"
#include "fetch/nest_fetch_session.h"
#include "nest-app/nest_fetch_rules.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "platform/floating_panel.h"

#include <algorithm>

namespace pebbo {

NestFetchRules::PetFacts NestAppDelegate::fetchFacts(const NestDesktopPet *pet) const
{
    NestFetchRules::PetFacts facts;
    // Quiet is true when there is no store at all, as well as in quiet mode or while the store is
    // not awake.
    facts.suspendedForPlaza = pet->suspendedForPlaza();
    facts.isCharacter = FetchArt::character(pet->pack()).has_value();
    // A pet counts as a guest if it is among the active guests or still carries a guest expiry.
    facts.guest = activeGuestIDs().contains(pet->id()) || pet->guestUntil().has_value();
    facts.supportsOutfit = FetchArt::supportsOutfit(pet->pack());
    facts.quiet = !m_store || m_store->settings().dnd || !m_store->awake();
    facts.loading = m_downloads.contains(pet->id());
    facts.visibleFrame = pet->visibleFrame();
    return facts;
}

std::optional<QString> NestAppDelegate::fetchBlockReason(const NestDesktopPet *pet) const
{
    return NestFetchRules::blockReason(fetchFacts(pet));
}

// Only one fetch can happen across all pets: either a preparation is pending or some pet already
// has a round.
bool NestAppDelegate::fetchBusy() const
{
    return m_pendingFetchID.has_value()
           || std::any_of(m_pets.cbegin(), m_pets.cend(), [](const NestDesktopPet *pet) { return pet->hasFetch(); });
}

void NestAppDelegate::addFetchItem(MenuModel &menu, NestDesktopPet *pet, bool tray)
{
    if (!pet)
        return;
    NestFetchRules::EntryFacts facts;
    facts.isCharacter = FetchArt::character(pet->pack()).has_value();
    facts.guest = activeGuestIDs().contains(pet->id()) || pet->guestUntil().has_value();
    facts.playing = pet->hasFetch();
    facts.pending = m_pendingFetchID == pet->id();
    facts.supportsOutfit = FetchArt::supportsOutfit(pet->pack());
    facts.tray = tray;
    facts.name = pet->pack().ready.manifest.name;
    facts.busy = fetchBusy();
    // The block reason is evaluated only for own character pets that are neither playing nor
    // pending. The optional converts to true when a reason exists.
    facts.blocked = facts.isCharacter && !facts.guest && !facts.playing && !facts.pending && fetchBlockReason(pet);
    const std::optional<NestFetchRules::Entry> entry = NestFetchRules::entry(facts);
    if (!entry)
        return;
    // The entry decides between the stop action and the start action. Both carry the pet id as the
    // item value.
    MenuItem added = entry->stops ? item(entry->title, &NestAppDelegate::menuStopFetch, pet->id())
                                  : item(entry->title, &NestAppDelegate::menuFetch, pet->id());
    added.enabled = entry->enabled;
    menu.append(added);
}

void NestAppDelegate::menuFetch(const MenuItem &chosen)
{
    if (chosen.value)
        startFetch(*chosen.value);
}

void NestAppDelegate::menuStopFetch(const MenuItem &chosen)
{
    if (chosen.value)
        cancelFetch(*chosen.value);
}

void NestAppDelegate::startFetch(const QString &petID)
{
    NestDesktopPet *pet = m_pets.value(petID);
    // A missing pet, or any other fetch already running, ends the call silently. Unavailability
    // ends it silently too, while a block reason is reported to the user.
    if (!pet || fetchBusy())
        return;
    const QList<NestPetRecord> available = availablePets(!online());
    if (std::none_of(available.cbegin(), available.cend(), [&](const NestPetRecord &record) { return record.id == petID; }))
        return;
    if (const std::optional<QString> reason = fetchBlockReason(pet)) {
        send(QStringLiteral("notify"), *reason);
        return;
    }
    // A fresh request id marks this preparation as the current one. prepareFetch compares it again
    // when the art is ready.
    const QUuid request = QUuid::createUuid();
    std::optional<QString> account;
    if (m_state)
        account = m_state->account.id;
    m_fetchRequest = request;
    m_pendingFetchID = petID;
    pet->setPreparingFetch(true);
    sendStatus();
    // The previous preparation's token is cancelled and replaced, so an older preparation observes
    // its cancellation.
    m_fetchPreparation.cancel();
    m_fetchPreparation = CancelToken();
    // The coroutine's result is ignored. Its effects happen through the delegate's state.
    QCoro::connect(prepareFetch(QPointer<NestAppDelegate>(this), QPointer<NestDesktopPet>(pet), request, account,
                                pet->pack(), m_fetchPreparation),
                   this, [] {});
}

// Parameters are taken by value so they outlive the caller across suspension. The QPointers reveal
// whether the delegate or pet was destroyed meanwhile.
Task<> NestAppDelegate::prepareFetch(QPointer<NestAppDelegate> self, QPointer<NestDesktopPet> pet, QUuid request,
                                     std::optional<QString> account, NestDecodedPack pack, CancelToken cancel)
{
    if (!self || !pet)
        co_return;
    const QString petID = pet->id();
    // An injected fetchArt loader from the environment is preferred over FetchArt::load.
    const auto load = self->m_environment.fetchArt ? self->m_environment.fetchArt
                                                   : std::function<FetchPreparedArt(const NestDecodedPack &)>(
                                                         [](const NestDecodedPack &copy) { return FetchArt::load(copy); });
    std::optional<FetchPreparedArt> art;
    // The art is built on another thread from a moved copy of the pack. Any exception simply
    // leaves no art.
    try {
        Task<FetchPreparedArt> loading = runDetached([load, pack = std::move(pack)] { return load(pack); });
        art.emplace(co_await std::move(loading));
    } catch (...) {
        art.reset();
    }
    if (!self)
        co_return;
    // Whether the request is still current is noted now, and is used only to decide whether a
    // failure is reported.
    const bool current = self->m_fetchRequest == request;
    if (art) {
        NestDesktopPet *now = self->m_pets.value(petID);
        NestFetchRules::Start start{request, account, pet.data(), art->pack.ready.outfit,
                                    art->pack.ready.manifest.revision};
        NestFetchRules::Now observed;
        observed.cancelled = cancel.isCancelled();
        observed.request = self->m_fetchRequest;
        if (self->m_state)
            observed.accountID = self->m_state->account.id;
        // observed.pet is null once the original pet object is gone. Otherwise it is whatever pet
        // now holds that id, which lets staleness detect a replaced panel.
        observed.pet = pet ? static_cast<const void *>(now) : nullptr;
        if (now) {
            observed.outfit = now->pack().ready.outfit;
            observed.revision = now->pack().ready.manifest.revision;
            observed.blockReason = self->fetchBlockReason(now);
        }
        observed.hasBall = bool(FetchBallArt::image());
        if (!NestFetchRules::staleness(start, observed))
            self->beginRound(now, std::move(*art));
    } else if (current) {
        self->send(QStringLiteral("notify"), NestFetchRules::artFailedText);
    }
    // Only the current request clears the pending state. A superseded preparation leaves the state
    // of the newer one alone.
    if (self->m_fetchRequest == request) {
        self->m_fetchRequest.reset();
        self->m_pendingFetchID.reset();
        self->m_fetchPreparation = CancelToken();
        if (NestDesktopPet *waiting = self->m_pets.value(petID))
            waiting->setPreparingFetch(false);
        self->sendStatus();
    }
}

void NestAppDelegate::beginRound(NestDesktopPet *pet, FetchPreparedArt art)
{
    const QPointer<NestAppDelegate> self(this);
    // The session is parented to the delegate. Its callback refreshes status and shows any pending
    // release hint, but only if the delegate still exists.
    auto *session = new NestFetchSession(pet, std::move(art), [self] {
        if (!self)
            return;
        self->sendStatus();
        self->showPendingReleaseHint();
    }, m_sleepMonitor.get(), this);
    const QString id = pet->id();
    m_fetchSessions.insert(id, session);
    // On close, the table entry is removed only if it still points to this session, so a newer
    // session under the same id survives. The session is deleted after its signal returns.
    connect(session, &NestFetchSession::closed, this, [this, id, session] {
        if (m_fetchSessions.value(id) == session)
            m_fetchSessions.remove(id);
        session->deleteLater();
    });
    sendStatus();
}

NestFetchSession *NestAppDelegate::fetchSession(const QString &petID) const
{
    return m_fetchSessions.value(petID);
}

void NestAppDelegate::cancelFetch(const std::optional<QString> &petID)
{
    // A null petID means all pets. The pending preparation is cancelled when no id is given, or
    // when the id matches the pending one.
    if (!petID || petID == m_pendingFetchID) {
        if (m_pendingFetchID) {
            if (NestDesktopPet *pending = m_pets.value(*m_pendingFetchID))
                pending->setPreparingFetch(false);
        }
        m_fetchPreparation.cancel();
        m_fetchPreparation = CancelToken();
        m_pendingFetchID.reset();
        m_fetchRequest.reset();
    }
    // Stopping a round removes it from the table: go over a copy.
    const QHash<QString, QPointer<NestFetchSession>> sessions = m_fetchSessions;
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
        if (it.value() && (!petID || it.key() == *petID))
            it.value()->stop(false, true);
    }
}

} // namespace pebbo
