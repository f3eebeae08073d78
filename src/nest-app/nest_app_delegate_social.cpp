// The delegate's social features: friends' visits, head letters, release notices and the owner's
// travel phrases. Each lives in its own object from nest-desktop that reaches the delegate's state only
// through the hooks made here.
#include "nest-app/nest_app_delegate.h"

#include "nest-app/nest_session.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_desktop_visits.h"
#include "nest-desktop/nest_head_letters.h"
#include "nest-desktop/nest_login.h"
#include "nest-desktop/nest_release_notices.h"
#include "nest-desktop/nest_speech_sync.h"
#include "platform/bundle.h"
#include "platform/floating_panel.h"
#include "store/pet_store.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTask>
#include <QMainWindow>

#include <algorithm>

namespace pebbo {

namespace {

// Ends once the running state refresh, if any, has ended.
Task<> refreshEnded(QPointer<NestSession> session)
{
    // Returns at once when the session is gone or no refresh is running; otherwise it suspends
    // until the session emits refreshFinished.
    if (!session || !session->isRefreshing())
        co_return;
    co_await qCoro(session.data(), &NestSession::refreshFinished);
}

Task<> futureEnded(QFuture<void> future)
{
    // The await is skipped when the future has already finished.
    if (!future.isFinished())
        co_await future;
}

} // namespace

std::optional<NestLogin> NestAppDelegate::login() const
{
    // A login exists only when both a config and a session token are present.
    if (!m_config || !m_session->token())
        return std::nullopt;
    return NestLogin{*m_session->token(), *m_config};
}

void NestAppDelegate::createSocial()
{
    // Every hook captures a QPointer rather than this, so a hook called after the delegate is
    // destroyed returns an empty value or does nothing.
    const QPointer<NestAppDelegate> self(this);
    const auto login = [self] { return self ? self->login() : std::optional<NestLogin>(); };
    // Null whenever there is no snapshot yet.
    const auto state = [self]() -> const NestSnapshot * { return self && self->m_state ? &*self->m_state : nullptr; };
    const auto store = [self] { return self ? self->store() : nullptr; };
    const auto waitForRefresh = [self] {
        // A null session pointer makes refreshEnded finish at once.
        return refreshEnded(self ? QPointer<NestSession>(self->m_session.get()) : QPointer<NestSession>());
    };
    const auto refresh = [self] {
        if (self)
            self->refreshState();
    };
    const auto send = [self](const QString &name, const QJsonValue &payload) {
        if (self)
            self->send(name, payload);
    };

    // The hooks dereference m_speechSync and m_visits when called, so these objects are created in
    // this order: speech, visits, letters, notices. The visit hooks need speech sync, and the
    // release notices' cardOpen needs visits.
    NestSpeechSync::Hooks speechHooks;
    speechHooks.online = [self] { return self && self->online(); };
    speechHooks.login = login;
    speechHooks.state = state;
    speechHooks.store = store;
    m_speechSync = std::make_unique<NestSpeechSync>(speechHooks);

    NestDesktopVisits::Hooks visitHooks;
    visitHooks.login = login;
    visitHooks.state = state;
    visitHooks.preferences = [self]() -> const NestPreferences * { return self ? &self->m_preferences : nullptr; };
    visitHooks.quiet = [self] { return self && self->m_store && self->m_store->settings().dnd; };
    // A pet counts as loading while its ID is in m_downloads.
    visitHooks.isLoading = [self](const QString &id) { return self && self->m_downloads.contains(id); };
    visitHooks.waitForOutfitSync = [self](QString id) {
        // For an ID with no outfit sync task, value() returns a default entry, and its done future
        // is what gets awaited.
        return futureEnded(self ? self->m_outfitSyncTasks.value(id).done : QFuture<void>());
    };
    visitHooks.syncSpeech = [self] {
        if (self)
            self->syncOwnerSpeech();
    };
    // Once the delegate is gone, the hook waits on a freshly made SharedTask instead.
    visitHooks.waitForSpeechSync = [self] { return self ? self->m_speechSync->wait() : SharedTask().wait(); };
    visitHooks.confirmedSpeech = [self] {
        return self ? self->m_speechSync->confirmed() : std::optional<NestTravelSpeech>();
    };
    visitHooks.currentSpeech = [self] { return self ? self->m_speechSync->current() : std::optional<NestTravelSpeech>(); };
    visitHooks.waitForRefresh = waitForRefresh;
    visitHooks.refreshState = refresh;
    visitHooks.send = send;
    visitHooks.savePreferences = [self] {
        if (self)
            self->savePreferences();
    };
    // The pet's load is forgotten before the pet itself is dropped.
    visitHooks.evict = [self](const QString &id) {
        if (!self)
            return;
        self->forgetLoad(id);
        self->dropPet(id);
    };
    // The screens are copied now, not read through the delegate at call time.
    visitHooks.screens = m_environment.screens;
    m_visits = std::make_unique<NestDesktopVisits>(visitHooks);

    NestHeadLetters::Hooks letterHooks;
    letterHooks.login = login;
    letterHooks.state = state;
    letterHooks.store = store;
    letterHooks.cancelFetch = [self](const QString &id) {
        if (self)
            self->cancelFetch(id);
    };
    letterHooks.waitForRefresh = waitForRefresh;
    letterHooks.refreshState = refresh;
    letterHooks.send = send;
    m_headLetters = std::make_unique<NestHeadLetters>(letterHooks);

    NestReleaseNotices::Hooks noticeHooks;
    noticeHooks.accountID = [self]() -> std::optional<QString> {
        if (!self || !self->m_state)
            return std::nullopt;
        return self->m_state->account.id;
    };
    noticeHooks.store = store;
    noticeHooks.pets = [self] { return self ? self->m_pets.values() : QList<NestDesktopPet *>(); };
    // True while a visit panel or the break card is showing.
    noticeHooks.cardOpen = [self] { return self && (self->m_visits->hasPanels() || self->breakPanel()); };
    noticeHooks.seen = [self](const QString &id) {
        return self && self->m_preferences.seenReleaseHints && self->m_preferences.seenReleaseHints->contains(id);
    };
    noticeHooks.markSeen = [self](const QString &id) {
        if (!self)
            return;
        // seenReleaseHints is optional and is created empty on the first mark. Preferences are
        // saved right after each insert, so a hint stays seen across launches.
        if (!self->m_preferences.seenReleaseHints)
            self->m_preferences.seenReleaseHints = QSet<QString>();
        self->m_preferences.seenReleaseHints->insert(id);
        self->savePreferences();
    };
    noticeHooks.openUpdates = [self] {
        if (!self)
            return;
        // The hub is opened before openUpdates is sent to it.
        self->openHome();
        self->send(QStringLiteral("openUpdates"), QJsonObject());
    };
    const Bundle &bundle = Bundle::main();
    // The version strings come from the main bundle once, at creation.
    m_releaseNotices = std::make_unique<NestReleaseNotices>(bundle.shortVersion(), bundle.buildVersion(), noticeHooks);
}

} // namespace pebbo
