// The delegate's pet loads: one task per pet prepares the signed pack in the account's cache, decodes it
// on the thread pool, commits it and shows the pet; and the owner's outfit choice, posted in call order.
#include "nest-app/nest_app_delegate.h"

#include "core/json_coding.h"
#include "nest-app/nest_roster.h"
#include "nest-app/nest_session.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-service/local_desktop_gait.h"
#include "nest-service/nest_decoded_pack.h"
#include "nest-service/nest_http.h"
#include "nest-service/nest_http_error.h"
#include "nest-service/nest_resources.h"
#include "platform/bundle.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QTimer>

namespace pebbo {

// What a load was started with; never read again from the delegate.
struct NestAppDelegate::LoadContext {
    NestPetRecord record;
    QString outfit;
    bool offline = false;
    // A fresh id for each load. isCurrent and finishLoad compare it with m_downloadIDs, so an
    // older load of the same pet is ignored.
    QUuid id;
    std::shared_ptr<NestResources> resources;
    QString token;
    QString accountID;
    // This token is the one stored in m_downloads, which other methods cancel to stop the load.
    CancelToken cancel;
};

void NestAppDelegate::loadPet(const NestPetRecord &record, const QString &outfit, bool offline)
{
    // A pet has at most one load at a time, so a second request while one runs is dropped. Callers
    // such as togglePet check m_downloads afterwards to learn whether a load started.
    if (m_downloads.contains(record.id))
        return;
    const std::optional<QString> &token = m_session->token();
    if (!m_resources || !token || !m_state)
        return;
    auto context = std::make_shared<LoadContext>(
        LoadContext{record, outfit, offline, QUuid::createUuid(), m_resources, *token, m_state->account.id, {}});
    m_downloadIDs.insert(record.id, context->id);
    m_loadErrors.remove(record.id);
    m_downloads.insert(record.id, context->cancel);
    QCoro::connect(runLoad(QPointer<NestAppDelegate>(this), context), this, [] {});
    sendStatus();
}

bool NestAppDelegate::isCurrent(const LoadContext &context) const
{
    // A load is current only if it is the newest one for its pet and the account has not changed.
    // For example, once a reload stores a new id, the older task answers false.
    const auto stored = m_downloadIDs.constFind(context.record.id);
    return stored != m_downloadIDs.constEnd() && *stored == context.id && m_state &&
           m_state->account.id == context.accountID;
}

Task<> NestAppDelegate::runLoad(QPointer<NestAppDelegate> self, std::shared_ptr<const LoadContext> context)
{
    // Like any task started from here, the load begins once the caller is done.
    {
        QTimer later;
        later.setSingleShot(true);
        later.start(0);
        co_await later;
    }
    if (!self)
        co_return;
    const LoadContext &load = *context;
    const QString &id = load.record.id;
    std::optional<NestReadyPack> ready;
    std::optional<NestDecodedPack> decoded;
    std::exception_ptr failure;
    try {
        // Guests must get exactly the requested outfit. Own pets accept a fallback to the natural
        // one.
        const NestOutfitRule rule =
            self->activeGuestIDs().contains(id) ? NestOutfitRule::required : NestOutfitRule::orNatural;
        Task<NestReadyPack> preparing =
            load.resources->prepare(id, load.outfit, load.token, load.record.revision,
                                    load.offline ? NestCacheMode::offline : NestCacheMode::online, rule, load.cancel);
        ready = co_await std::move(preparing);
        if (!self)
            co_return;
        // A guest whose prepared outfit still differs is turned into a guest-outfit error.
        if (self->activeGuestIDs().contains(id) && ready->outfit != load.outfit)
            throw NestHTTPError(NestHTTPError::Kind::guestOutfit);
        // A stale load stops before decoding. finishLoad then clears the records only if this
        // load's id is still the stored one.
        if (!self->isCurrent(load)) {
            self->finishLoad(load);
            co_return;
        }
        // Values are read on the main thread before the decode runs on the pool. A resources
        // folder is passed only when the bundle root is non-empty.
        const bool preview = self->previewHub();
        const QUrl origin = self->m_config->origin;
        const QString bundleRoot = Bundle::main().root();
        const std::optional<QString> resourcesFolder =
            bundleRoot.isEmpty() ? std::nullopt : std::optional<QString>(Bundle::main().resourcesPath());
        Task<NestDecodedPack> decoding = runDetached([pack = *ready, preview, origin, resourcesFolder] {
            const std::optional<LocalDesktopGait> gait = LocalDesktopGait::load(pack, preview, origin, resourcesFolder);
            return NestDecodedPack::decode(pack, gait);
        });
        decoded = co_await std::move(decoding);
        if (!self)
            co_return;
        // Cancellation is checked after decoding and before commit, so a cancelled load never
        // commits its pack.
        load.cancel.throwIfCancelled();
        load.resources->commit(*ready, load.cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Exactly one of loadFailed or showLoadedPet runs, then finishLoad releases this pet's load
    // records.
    if (failure)
        self->loadFailed(load, failure);
    else
        self->showLoadedPet(load, *ready, std::move(*decoded));
    self->finishLoad(load);
}

void NestAppDelegate::showLoadedPet(const LoadContext &load, const NestReadyPack &ready, NestDecodedPack pack)
{
    const QString &id = load.record.id;
    if (load.cancel.isCancelled() || !isCurrent(load) || !m_store)
        return;
    const QList<NestPetRecord> available = availablePets(load.offline);
    if (std::none_of(available.begin(), available.end(), [&id](const NestPetRecord &r) { return r.id == id; }))
        return;
    // A pet already shown just installs the new pack. A new panel needs the pet to be active and a
    // free slot, computed as in reconcileRoster.
    if (NestDesktopPet *shown = m_pets.value(id)) {
        shown->install(std::move(pack));
    } else {
        if (!m_preferences.active.contains(id) ||
            m_pets.size() >= 2 + std::min<qsizetype>(activeGuestIDs().size(), 2))
            return;
        const auto saved = m_preferences.pets.constFind(id);
        const double size = saved != m_preferences.pets.constEnd() ? saved->size : NestPetPreference().size;
        // The saved position is used only if both x and y are stored. Otherwise the pet gets the
        // next default slot.
        const QPointF position = saved != m_preferences.pets.constEnd() && saved->x && saved->y
                                     ? QPointF(*saved->x, *saved->y)
                                     : defaultPosition();
        NestDesktopPet::Options options;
        options.randomSeed = m_environment.petSeed;
        options.screens = m_environment.screens;
        auto *pet = new NestDesktopPet(std::move(pack), m_store.get(), position, size, options);
        pet->setParent(this);
        installPetHooks(pet);
        m_pets.insert(id, pet);
    }
    suspendOnlinePlazaPet();
    // The outfit actually prepared is recorded, which for own pets may be the natural fallback.
    preference(id).outfit = ready.outfit;
    savePreferences();
    if (online())
        syncOwnerOutfit(id, ready.outfit);
    recordUsage(MetricName::outfit, NestRoster::outfitCode(ready.outfit));
    // Applied as the session stands now, not as it stood when the load began: an online application
    // while the session is offline reads no guests and would take each one off the desktop list for the
    // rest of its visit.
    if (m_state) {
        const NestSnapshot snapshot = *m_state;
        apply(snapshot, !online());
    }
}

// New pets stand side by side from the bottom right of the main screen.
QPointF NestAppDelegate::defaultPosition() const
{
    const qsizetype shown = m_pets.size();
    if (const auto main = screens().mainScreen())
        return QPointF(main->visibleFrame.right() - 350 - 280.0 * shown, main->visibleFrame.top() + 12);
    return QPointF(850 - 280.0 * shown, 12);
}

void NestAppDelegate::installPetHooks(NestDesktopPet *pet)
{
    const QPointer<NestAppDelegate> self(this);
    const QString id = pet->id();
    // Every hook captures a QPointer and the id, so a hook firing after the delegate is gone does
    // nothing.
    pet->onMove = [self, id](QPointF origin) {
        if (!self)
            return;
        NestPetPreference &saved = self->preference(id);
        saved.x = origin.x();
        saved.y = origin.y();
        self->savePreferences();
    };
    pet->onMenu = [self, id] { return self ? self->petMenu(id) : MenuModel(); };
    pet->onLetter = [self, id] {
        if (self)
            self->showHeadLetter(id, false);
    };
    pet->onReminder = [self] {
        if (self)
            self->showLocal(QStringLiteral("reminders"));
    };
    pet->onAction = [self](const QString &name) {
        if (self && self->m_store)
            self->recordUsage(MetricName::action, NestRoster::actionCode(name));
    };
    // The guest's time is over and it closed itself inside its own frame step.
    pet->onExpired = [self, id] {
        if (!self)
            return;
        if (self->m_downloads.contains(id))
            self->m_downloads.value(id).cancel();
        // The pet is only scheduled for deletion, not closed, because it closed itself while still
        // running.
        if (NestDesktopPet *expired = self->m_pets.take(id))
            expired->deleteLater();
        QTimer::singleShot(0, self, [resources = self->m_resources, id] {
            if (resources)
                resources->removeGuest(id);
        });
        self->refreshState();
    };
}

void NestAppDelegate::loadFailed(const LoadContext &load, const std::exception_ptr &failure)
{
    const QString &id = load.record.id;
    // A stale load reports nothing.
    if (!isCurrent(load))
        return;
    // Without a panel the pet leaves the active list, even when cancelled. A cancelled load stops
    // there without a message.
    if (!m_pets.contains(id)) {
        removeFromActive(id);
        savePreferences();
    }
    if (load.cancel.isCancelled())
        return;
    // An HTTP error supplies its own description. Any other failure keeps the generic text.
    QString text = loadFailedText;
    try {
        std::rethrow_exception(failure);
    } catch (const NestHTTPError &error) {
        text = error.description();
    } catch (...) {
    }
    m_loadErrors.insert(id, text);
    send(QStringLiteral("notify"), load.record.name + QStringLiteral("：") + text);
}

void NestAppDelegate::finishLoad(const LoadContext &load)
{
    const QString &id = load.record.id;
    const auto stored = m_downloadIDs.constFind(id);
    // Only the load whose id is still stored clears the records, so a newer load of the same pet
    // keeps its entries.
    if (stored == m_downloadIDs.constEnd() || *stored != load.id)
        return;
    m_downloads.remove(id);
    m_downloadIDs.remove(id);
    if (!m_pets.contains(id)) {
        removeFromActive(id);
        savePreferences();
    }
    sendStatus();
}

// ---- The owner's outfit choice ----

void NestAppDelegate::syncOwnerOutfit(const QString &petID, const QString &outfit)
{
    // Only the account's own pets are posted.
    if (!m_state)
        return;
    const QList<NestPetRecord> &own = m_state->pets;
    if (std::none_of(own.begin(), own.end(), [&petID](const NestPetRecord &pet) { return pet.id == petID; }))
        return;
    const auto synced = m_syncedOutfits.constFind(petID);
    // Nothing is posted when this outfit is the last one synced.
    if (synced != m_syncedOutfits.constEnd() && *synced == outfit)
        return;
    const std::optional<QString> &token = m_session->token();
    if (!token)
        return;
    std::optional<QFuture<void>> previous;
    if (m_outfitSyncTasks.contains(petID))
        previous = m_outfitSyncTasks.value(petID).done;
    // The outfit is marked synced before the request. It is removed again only if the request
    // fails, allowing a retry.
    m_syncedOutfits.insert(petID, outfit);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // The future lets the next sync of this pet wait for this one, so posts reach the service in
    // call order.
    const OutfitSync sync{CancelToken(), done->future()};
    m_outfitSyncTasks.insert(petID, sync);
    QCoro::connect(runOutfitSync(QPointer<NestAppDelegate>(this), previous, *token, petID, outfit, sync.cancel, done),
                   this, [] {});
}

Task<> NestAppDelegate::runOutfitSync(QPointer<NestAppDelegate> self, std::optional<QFuture<void>> previous,
                                      QString token, QString petID, QString outfit, CancelToken cancel,
                                      std::shared_ptr<QPromise<void>> done)
{
    // The next sync of this pet waits for this one, however it ends.
    struct Finish {
        std::shared_ptr<QPromise<void>> promise;
        // The destructor finishes the promise on every exit path, including early returns and
        // exceptions.
        ~Finish() { promise->finish(); }
    } finish{done};
    if (previous && !previous->isFinished()) {
        QFuture<void> waiting = *previous;
        co_await waiting;
    }
    // The post is skipped after a token change, a cancel, or the delegate's destruction.
    if (!self || self->m_session->token() != token || cancel.isCancelled())
        co_return;
    bool failed = false;
    try {
        const QString path = QStringLiteral("/api/nest/pets/") + NestHTTP::segment(petID) + QStringLiteral("/outfit");
        const QByteArray body = compactJson(QJsonObject{{QStringLiteral("outfit"), outfit}});
        Task<QByteArray> request =
            NestHTTP::get(path, token, *self->m_config, 4096, QStringLiteral("POST"), body, cancel);
        co_await std::move(request);
    } catch (...) {
        failed = true;
    }
    if (!failed || !self || self->m_session->token() != token)
        co_return;
    // The synced mark is cleared only if it still holds this outfit, so a newer choice made
    // meanwhile is not lost.
    const auto synced = self->m_syncedOutfits.constFind(petID);
    if (synced != self->m_syncedOutfits.constEnd() && *synced == outfit)
        self->m_syncedOutfits.remove(petID);
}

} // namespace pebbo
