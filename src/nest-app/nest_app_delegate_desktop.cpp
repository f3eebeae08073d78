// The delegate's desktop: applying an account state to the pets on the desktop, the roster, outfits,
// sizes and quiet mode, and taking everything off the desktop again.
#include "nest-app/nest_app_delegate.h"

#include "core/nest_decoration.h"
#include "nest-app/nest_roster.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_desktop_visits.h"
#include "nest-desktop/nest_head_letters.h"
#include "nest-desktop/nest_release_notices.h"
#include "nest-desktop/nest_speech_sync.h"
#include "nest-service/nest_resources.h"
#include "platform/floating_panel.h"
#include "store/pet_store.h"
#include "store/telemetry_service.h"
#include "tools/local_gait_controller.h"
#include "tools/local_plaza_controller.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace pebbo {

namespace {

const QString natural = QStringLiteral("natural");

// Returns a pointer into the given list, so it stays valid only while that list lives unchanged.
// If ids repeat, the first match wins; if none matches, the result is nullptr.
const NestPetRecord *find(const QList<NestPetRecord> &records, const QString &id)
{
    const auto found =
        std::find_if(records.begin(), records.end(), [&id](const NestPetRecord &record) { return record.id == id; });
    return found != records.end() ? &*found : nullptr;
}

// Without a snapshot the set is empty. Callers pass this set to `retain`, so then only the pets
// added beside it are kept.
QSet<QString> ownIDs(const std::optional<NestSnapshot> &snapshot)
{
    QSet<QString> ids;
    if (snapshot) {
        for (const NestPetRecord &pet : snapshot->pets)
            ids.insert(pet.id);
    }
    return ids;
}

} // namespace

double NestAppDelegate::unixNow() const
{
    return m_clock->now().unixSeconds();
}

ScreenSpace NestAppDelegate::screens() const
{
    // An injected screens function in the environment takes precedence over the live screen
    // layout.
    return m_environment.screens ? m_environment.screens() : ScreenSpace::current();
}

// ---- Who may be on the desktop ----

QList<NestPetRecord> NestAppDelegate::availablePets(bool offline) const
{
    return NestRoster::availablePets(m_state, unixNow(), offline, online());
}

QSet<QString> NestAppDelegate::activeGuestIDs() const
{
    // With no state, or while offline, nobody counts as a guest. This turns off the guest outfit
    // lock, the guest slots and the guest letters and phrases that depend on this set.
    if (!m_state || !online())
        return {};
    return NestRoster::guestIDs(*m_state, unixNow());
}

QString NestAppDelegate::desiredOutfit(const NestPetRecord &record) const
{
    return NestRoster::desiredOutfit(record, m_preferences, activeGuestIDs());
}

std::optional<Date> NestAppDelegate::guestExpiry(const QString &petID) const
{
    return NestRoster::guestExpiry(m_state, petID);
}

// Only pets whose panel is visible count. Sorting makes the order independent of hash iteration
// order.
QStringList NestAppDelegate::visiblePetIDs() const
{
    QStringList ids;
    for (auto it = m_pets.begin(); it != m_pets.end(); ++it) {
        if (it.value()->panel()->isVisible())
            ids.append(it.key());
    }
    ids.sort();
    return ids;
}

// ---- Applying: the desktop half ----

void NestAppDelegate::reconcileDesktop(const NestSnapshot &snapshot, bool offline)
{
    // A pending preview selection replaces the active list. Only ids that are the account's own
    // pets survive, and at most the first two are kept. For example, preview [a, g, b, c] with g
    // not owned gives active [a, b]. The preview list is then cleared, so this happens once.
    if (!m_previewPets.isEmpty()) {
        QStringList own;
        for (const QString &id : std::as_const(m_previewPets)) {
            if (find(snapshot.pets, id))
                own.append(id);
        }
        m_preferences.active = own.mid(0, 2);
        m_previewPets.clear();
    }
    if (!offline)
        syncOwnerSpeech();
    reconcileDesktopVisits(snapshot, offline);
    if (m_store)
        decorate(snapshot.home);
    // Roster reconciliation runs before the per-pet update, so dropped pets are already out of
    // m_pets when speech, guest and letter state is pushed to the remaining ones.
    reconcileRoster(snapshot, offline);
    updateDesktopPets(snapshot);
    // Letters for pets outside the active list are marked delivered now. Showing such a pet later
    // therefore does not pop the letter open automatically, because updateDesktopPets auto-shows
    // only undelivered letters.
    for (const NestLetterRecord &letter : snapshot.letters) {
        if (!m_preferences.active.contains(letter.pet))
            m_preferences.deliveredLetters.insert(letter.id);
    }
}

// The service holds the home's name and colours unchecked; the store keeps only a decoration it can
// read back at the next launch.
void NestAppDelegate::decorate(const NestHome &home)
{
    // Each field falls back to the NestDecoration default when the service value fails its check.
    // The name is used only if cleanName leaves text, an unknown style becomes original, and each
    // colour is used only if it is valid hex.
    NestDecoration decoration;
    const QString name = NestDecoration::cleanName(home.name);
    if (!name.isEmpty())
        decoration.name = name;
    decoration.style = fromRaw<NestStyle>(home.style).value_or(NestStyle::original);
    if (NestDecoration::validHex(home.sidebar))
        decoration.sidebarHex = home.sidebar;
    if (NestDecoration::validHex(home.page))
        decoration.pageHex = home.page;
    // The stored decoration is replaced whole, so a field that fails its check here also drops a
    // value stored earlier.
    m_store->updateState([&decoration](LocalState &state) { state.decoration = decoration; });
}

void NestAppDelegate::reconcileRoster(const NestSnapshot &snapshot, bool offline)
{
    const QList<NestPetRecord> available = availablePets(offline);
    QSet<QString> availableIDs;
    for (const NestPetRecord &record : available)
        availableIDs.insert(record.id);
    // Downloads for pets that are no longer available are cancelled. Their map entries stay until
    // the load task reaches finishLoad.
    for (auto it = m_downloads.cbegin(); it != m_downloads.cend(); ++it) {
        if (!availableIDs.contains(it.key()))
            it.value().cancel();
    }
    const QSet<QString> own = ownIDs(snapshot);
    if (m_resources) {
        // Deferred to the next event-loop turn. The captured set unites available and own ids, so
        // own pets that are not on the desktop keep their cached packs.
        QTimer::singleShot(0, this, [resources = m_resources, keep = availableIDs + own] { resources->retain(keep); });
    }
    // `keys()` returns a list built before the loop, so dropPet removing entries from m_pets does
    // not disturb the iteration.
    for (const QString &id : m_pets.keys()) {
        if (availableIDs.contains(id))
            continue;
        if (m_downloads.contains(id))
            m_downloads.value(id).cancel();
        dropPet(id);
        // Only pets that are not the account's own lose their cached pack. Own pets dropped from
        // the desktop keep theirs.
        if (!own.contains(id))
            removeGuestLater(id);
    }

    const QSet<QString> guests = activeGuestIDs();
    // There are two own slots plus one per active guest, capped at two guests. With 0 guests the
    // limit is 2; with 3 guests it is 4. Both shown pets and running downloads count against it.
    const qsizetype limit = 2 + std::min<qsizetype>(guests.size(), 2);
    for (const NestPetRecord &record : available) {
        if (!m_preferences.active.contains(record.id))
            continue;
        const QString outfit = desiredOutfit(record);
        // A pet already shown is reloaded only while online. That happens when the service has a
        // newer revision, or when the pet is a guest whose shown outfit differs from the desired
        // one. Such a reload is always an online load.
        if (const NestDesktopPet *pet = m_pets.value(record.id)) {
            const NestReadyPack &shown = pet->pack().ready;
            if (online() && (shown.manifest.revision < record.revision ||
                             (guests.contains(record.id) && shown.outfit != outfit)))
                loadPet(record, outfit, false);
        } else if (m_pets.size() + m_downloads.size() < limit) {
            // New pets load with the snapshot's offline flag, so offline they are prepared from
            // the cache.
            loadPet(record, outfit, offline);
        }
    }
}

void NestAppDelegate::updateDesktopPets(const NestSnapshot &snapshot)
{
    // Sorted so the alphabetically first pet on the desktop is the only one that speaks.
    QStringList ids = m_pets.keys();
    std::sort(ids.begin(), ids.end());
    const double now = unixNow();
    for (const QString &id : std::as_const(ids)) {
        NestDesktopPet *pet = m_pets.value(id);
        if (!pet)
            continue;
        pet->setSpeaks(id == ids.first());
        pet->setGuestUntil(guestExpiry(id));
        pet->setGuestPhrases(NestRoster::guestPhrases(snapshot, id, now));
        const QList<NestLetterRecord> unread = NestRoster::unreadLetters(snapshot, id);
        pet->setLetterPending(!unread.isEmpty());
        // An open letter card is dismissed once its letter is no longer among this pet's unread
        // ones.
        if (const auto &card = pet->letterCard()) {
            const QString shown = card->letterID();
            if (std::none_of(unread.begin(), unread.end(), [&shown](const auto &letter) { return letter.id == shown; }))
                pet->dismissLetter();
        }
        // A letter is shown automatically only if at least one unread letter has never been
        // delivered. All of this pet's unread letters are then marked delivered and saved, so the
        // next apply does not show them again.
        const bool undelivered = std::any_of(unread.begin(), unread.end(), [this](const NestLetterRecord &letter) {
            return !m_preferences.deliveredLetters.contains(letter.id);
        });
        if (undelivered) {
            showHeadLetter(id, true);
            for (const NestLetterRecord &letter : unread)
                m_preferences.deliveredLetters.insert(letter.id);
            savePreferences();
        }
    }
}

// ---- Small shared steps ----

void NestAppDelegate::removeFromActive(const QString &petID)
{
    // Removes every occurrence, so a duplicated id leaves the active list entirely.
    m_preferences.active.removeAll(petID);
}

// Cancels the running load, then erases all three per-pet load records. With the id gone from
// m_downloadIDs, isCurrent is false for the running task, so it neither shows a pet nor reports an
// error.
void NestAppDelegate::forgetLoad(const QString &petID)
{
    if (m_downloads.contains(petID))
        m_downloads.value(petID).cancel();
    m_downloads.remove(petID);
    m_downloadIDs.remove(petID);
    m_loadErrors.remove(petID);
}

// The pet may be in the middle of its own frame step or mouse handler: it is released afterwards.
void NestAppDelegate::dropPet(const QString &petID)
{
    // `take` removes the pet from the map at once, so later lookups miss it. `deleteLater` defers
    // destruction until control returns to the event loop.
    NestDesktopPet *pet = m_pets.take(petID);
    if (!pet)
        return;
    pet->close();
    pet->deleteLater();
}

// Removes a guest's or test pet's cached pack with whatever cache the account has by then.
void NestAppDelegate::removeGuestLater(const QString &petID)
{
    // The QPointer lets the deferred call see whether the delegate is gone. It reads m_resources
    // at run time, not at scheduling time.
    const QPointer<NestAppDelegate> self(this);
    QTimer::singleShot(0, this, [self, petID] {
        if (self && self->m_resources)
            self->m_resources->removeGuest(petID);
    });
}

// On first access a default preference is inserted, so the returned reference always refers to a
// stored entry.
NestPetPreference &NestAppDelegate::preference(const QString &petID)
{
    auto found = m_preferences.pets.find(petID);
    if (found == m_preferences.pets.end())
        found = m_preferences.pets.insert(petID, NestPetPreference());
    return *found;
}

void NestAppDelegate::recordUsage(MetricName name, qint64 code)
{
    // Telemetry is recorded only when a store exists. The third argument is always 0 here.
    if (m_store)
        m_store->telemetry().record(name, code, 0);
}

// ---- The user's switches ----

void NestAppDelegate::togglePet(const QString &petID)
{
    // A pet in the online plaza, or held in a local plaza room, cannot be toggled. The user is
    // notified and nothing changes.
    if (plazaPetID() == petID || (m_localPlaza && m_localPlaza->holdsInRoom(petID))) {
        send(QStringLiteral("notify"), QStringLiteral("它正在大草坪里，离开草坪后会回到桌面。"));
        return;
    }
    // Any fetch round or preparation for this pet is cancelled before its state changes.
    cancelFetch(petID);
    // Availability is always checked in online mode here, whatever the session state.
    const QList<NestPetRecord> available = availablePets(false);
    const NestPetRecord *record = find(available, petID);
    if (!record) {
        send(QStringLiteral("notify"), QStringLiteral("宠物正在做客或还没有交付。"));
        return;
    }
    // Turning a pet off removes it from the active list, cancels and forgets its load, and closes
    // its panel.
    if (m_preferences.active.contains(petID)) {
        removeFromActive(petID);
        forgetLoad(petID);
        dropPet(petID);
    } else {
        // Only active pets that are still available are counted.
        QStringList shown;
        for (const QString &id : std::as_const(m_preferences.active)) {
            if (find(available, id))
                shown.append(id);
        }
        const QSet<QString> guests = activeGuestIDs();
        const bool guest = guests.contains(petID);
        // Own pets and guests are limited separately, to two each. For example, with active [a, b]
        // both own, choosing own pet c gives a count of 2 and is refused. Choosing guest g gives a
        // count of 0 and is allowed.
        const qsizetype count = std::count_if(shown.begin(), shown.end(),
                                              [&](const QString &id) { return guests.contains(id) == guest; });
        if (count >= 2) {
            // When the limit is reached, pets that are active and still downloading without a
            // panel are named. The user can then cancel their preparation to free a slot.
            QStringList preparing;
            for (const NestPetRecord &candidate : available) {
                if (shown.contains(candidate.id) && m_downloads.contains(candidate.id) && !m_pets.contains(candidate.id))
                    preparing.append(candidate.name);
            }
            send(QStringLiteral("notify"),
                 preparing.isEmpty()
                     ? QStringLiteral("自家宠物最多同时陪伴两只，另可接待两位来访朋友。")
                     : QStringLiteral("正在准备") + preparing.join(QStringLiteral("、")) +
                           QStringLiteral("的素材；可以先取消准备，再选择其他宠物。"));
            return;
        }
        m_preferences.active.append(petID);
        const NestPetRecord chosen = *record;
        loadPet(chosen, desiredOutfit(chosen), false);
        // loadPet returns without starting anything when resources, a token or a state are
        // missing. In that case the pet is taken off the active list again and an error is
        // recorded for it.
        if (!m_downloads.contains(petID) && !m_pets.contains(petID)) {
            removeFromActive(petID);
            m_loadErrors.insert(petID, QStringLiteral("暂时无法准备宠物，请稍后重试。"));
        }
    }
    // recordUsage checks the store itself. The code is 1 if the pet ended up active and 0
    // otherwise.
    if (m_store)
        recordUsage(MetricName::visibility, m_preferences.active.contains(petID) ? 1 : 0);
    savePreferences();
    sendStatus();
}

void NestAppDelegate::wear(const QString &petID, const QString &outfit)
{
    if (plazaPetID() == petID) {
        send(QStringLiteral("notify"), QStringLiteral("请先离开草坪，再为它换衣服。"));
        return;
    }
    cancelFetch(petID);
    // Guests keep the outfit their owner chose, so they are refused before anything else is
    // checked.
    if (activeGuestIDs().contains(petID)) {
        send(QStringLiteral("notify"), QStringLiteral("来访宠物穿着主人为它搭配的衣服。"));
        return;
    }
    const QList<NestPetRecord> available = availablePets(false);
    const NestPetRecord *record = find(available, petID);
    if (!record)
        return;
    // The outfit cannot change while a pack is downloading, because loadPet would ignore the new
    // request.
    if (m_downloads.contains(petID)) {
        send(QStringLiteral("notify"), QStringLiteral("宠物正在准备中，请完成后再换衣服。"));
        return;
    }
    // An active pet is reloaded with the chosen outfit. Its preference is updated only once the
    // load is shown, in showLoadedPet.
    if (m_preferences.active.contains(petID)) {
        loadPet(*record, outfit, false);
        return;
    }
    // For an inactive pet, the outfit is stored in its preference first. togglePet then loads the
    // pet with desiredOutfit, which is given m_preferences.
    preference(petID).outfit = outfit;
    togglePet(petID);
}

void NestAppDelegate::perform(const QString &petID, const QString &pose)
{
    if (NestDesktopPet *pet = m_pets.value(petID))
        pet->perform(pose, true);
}

void NestAppDelegate::setPetSize(const QString &petID, double size)
{
    // Non-finite sizes are rejected, and the pet must be available in the current online or
    // offline mode.
    if (!std::isfinite(size) || !find(availablePets(!online()), petID))
        return;
    cancelFetch(petID);
    // The clamped size is saved even if the pet is not on the desktop. A panel that exists is
    // resized and given a frame step at once.
    const double clamped = std::clamp(size, NestPetPreference::minimumSize, NestPetPreference::maximumSize);
    preference(petID).size = clamped;
    if (NestDesktopPet *pet = m_pets.value(petID)) {
        pet->setSize(clamped);
        pet->tick();
    }
    savePreferences();
    sendStatus();
}

void NestAppDelegate::toggleDND()
{
    if (m_store) {
        m_store->toggleDND();
        // Turning quiet mode on cancels every fetch, pending or running.
        if (m_store->settings().dnd)
            cancelFetch(std::nullopt);
    }
    // Each pet reads its own store's setting. Pets whose store is now quiet stop coordinating and
    // go to sleep; turning quiet off does nothing to the pets here.
    for (NestDesktopPet *pet : m_pets.values()) {
        const PetStore *store = pet->store();
        if (!store || !store->settings().dnd)
            continue;
        pet->setCoordinated(false);
        pet->perform(QStringLiteral("sleep"), false);
    }
    sendStatus();
}

// ---- Taking everything off the desktop ----

void NestAppDelegate::clearPets()
{
    // Teardown cancels work before closing panels: the plaza, then fetches, then outfit syncs,
    // then loads. Clearing m_syncedOutfits means the next shown outfit is posted again.
    leaveOnlinePlaza();
    cancelFetch(std::nullopt);
    for (const OutfitSync &sync : std::as_const(m_outfitSyncTasks))
        sync.cancel.cancel();
    m_outfitSyncTasks.clear();
    m_syncedOutfits.clear();
    for (const CancelToken &load : std::as_const(m_downloads))
        load.cancel();
    m_downloads.clear();
    m_downloadIDs.clear();
    m_loadErrors.clear();
    if (m_resources) {
        // Keeps only the cached packs of the state's own pets. With no state the set is empty.
        QTimer::singleShot(0, this, [resources = m_resources, keep = ownIDs(m_state)] { resources->retain(keep); });
    }
    for (const QString &id : m_pets.keys())
        dropPet(id);
    for (auto &[id, panel] : m_pinned)
        panel->close();
    m_pinned.clear();
    dropPreviewTools();
    m_speechSync->clear();
    m_visits->clear();
    m_releaseNotices->clear();
}

// ---- Operations the fetch game, the social features and the preview tools fill in ----

void NestAppDelegate::syncOwnerSpeech()
{
    m_speechSync->sync();
}

void NestAppDelegate::reconcileDesktopVisits(const NestSnapshot &snapshot, bool offline)
{
    m_visits->reconcile(snapshot, offline, m_preferences, activeGuestIDs(), unixNow());
}

void NestAppDelegate::showDesktopInvitation(const NestVisitRecord &visit)
{
    m_visits->showInvitation(visit);
}

void NestAppDelegate::showHeadLetter(const QString &petID, bool automatic)
{
    if (NestDesktopPet *pet = m_pets.value(petID))
        m_headLetters->show(pet, automatic);
}

void NestAppDelegate::showPendingReleaseHint()
{
    m_releaseNotices->showPending();
}

void NestAppDelegate::respondToDesktopInvitation(const QString &visitID, bool accept)
{
    m_visits->respond(visitID, accept);
}

void NestAppDelegate::receiveReleaseHint(const QJsonObject &message)
{
    m_releaseNotices->receive(message);
}

void NestAppDelegate::openLocalPlaza(const QJsonObject &viewport)
{
    if (!previewHub() || !m_state)
        return;
    if (!m_localPlaza)
        m_localPlaza = makeLocalPlaza();
    m_localPlaza->open(viewport);
}

void NestAppDelegate::closeLocalPlazaMain()
{
    if (previewHub() && m_localPlaza)
        m_localPlaza->closeMain();
}

void NestAppDelegate::openGaitReview(const QString &pet)
{
    if (!previewHub())
        return;
    if (!m_gaitReview)
        m_gaitReview = makeGaitReview();
    m_gaitReview->open(pet);
}

} // namespace pebbo
