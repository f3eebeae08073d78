/*
 * Drives the visit scenario end to end against the running application and the service, and
 * records each named check on the run frame. start() hands shared ownership of the run to the
 * frame's launch callback, so the object outlives every suspension. run() awaits scenario(), which
 * reads the fixture and then awaits five phases in a fixed order. Each phase relies on what the
 * previous one left: the friendship and first visit id, the owner's acceptance, the host's
 * desktop, the returns, and finally the quiet-mode break. Every service call and wait goes through
 * requireAlive(), so once the delegate is gone the current phase throws and run() records an early
 * stop.
 */
#include "checks/nest-integration/visit_run.h"

#include "checks/nest/nest_check_error.h"
#include "checks/nest/nest_run_steps.h"
#include "core/nest_preferences.h"
#include "core/nest_snapshot.h"
#include "core/pet_speech.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-app/nest_session.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_desktop_visits.h"
#include "nest-desktop/nest_head_letter.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-desktop/nest_speech_sync.h"
#include "nest-service/nest_http_error.h"
#include "platform/floating_panel.h"
#include "store/pet_store.h"

#include <QDir>
#include <QJsonArray>
#include <QMainWindow>

#include <algorithm>

namespace pebbo {

namespace {

// Counts of 0.1 s looks for waitWhile. 150 looks bound the wait for the invitation's answer to
// about 15 s, and 100 looks bound the wait for collecting the letter to about 10 s.
constexpr int answerWaits = 150;
constexpr int letterWaits = 100;

} // namespace

// NestRunRow::of is dereferenced directly, so the visit run must have a row in the run table.
VisitRun::VisitRun(NestAppDelegate &delegate)
    : m_frame(delegate, *NestRunRow::of(NestCheckRun::visit))
{
}

void VisitRun::start(NestAppDelegate &delegate)
{
    // The private constructor means runs only come from here. The lambda captures `self` by value,
    // which keeps the run alive while its coroutine is suspended.
    const std::shared_ptr<VisitRun> self(new VisitRun(delegate));
    self->m_frame.launch([self](QString fixturePath) { return run(self, std::move(fixturePath)); });
}

Task<> VisitRun::run(std::shared_ptr<VisitRun> self, QString fixturePath)
{
    // Any exception from the scenario is recorded as an early stop; this includes the login-kind
    // error requireAlive throws once the application has gone. Logout happens only after a
    // complete scenario.
    try {
        Task<> scenario = self->scenario(std::move(fixturePath));
        co_await std::move(scenario);
        if (self->alive())
            self->delegate().logout();
    } catch (...) {
        self->m_frame.recordEarlyStop(std::current_exception());
    }
    // finish() runs after a complete scenario or an early stop alike, provided the application
    // still exists, so the result document is written in both cases.
    if (self->alive())
        self->finish();
}

void VisitRun::finish()
{
    // Writes the document first and then calls the end callback, if one was set.
    m_frame.write(m_frame.document());
    if (m_frame.end)
        m_frame.end();
}

Task<> VisitRun::scenario(QString fixturePath)
{
    // Pack checks are switched off in the fixture rules. The fixture object must hold two tokens
    // and two pairs of pet ids, or the run stops as invalid. The phases below depend on one
    // another's order: invitation() needs m_firstVisit, guests() needs the accepted visit, and
    // returns() needs m_ownerID and m_firstVisit.
    NestFixtureRules rules;
    rules.packs = false;
    m_fixture = VisitRules::Fixture::from(m_frame.readFixture(fixturePath, rules).object);
    Task<> befriending = befriendAndInvite();
    co_await std::move(befriending);
    Task<> inviting = invitation();
    co_await std::move(inviting);
    Task<> visiting = guests();
    co_await std::move(visiting);
    Task<> returning = returns();
    co_await std::move(returning);
    Task<> resting = breakInQuietMode();
    co_await std::move(resting);
}

// ---- Steps shared by the phases ----

void VisitRun::requireAlive() const
{
    // Throws a login-kind HTTP error, so an application that has gone ends the run through the
    // same catch as a failed call.
    if (!alive())
        throw NestHTTPError(NestHTTPError::Kind::login);
}

Task<QJsonObject> VisitRun::request(QString path, std::optional<QJsonObject> body, QString token)
{
    // Liveness is checked on both sides of the await because the application can go away while the
    // request is in flight. A reply is returned only if the delegate still exists.
    requireAlive();
    Task<QJsonObject> sending =
        NestRunSteps::request(delegate().config(), std::move(path), std::move(body), std::move(token));
    const QJsonObject reply = co_await std::move(sending);
    requireAlive();
    co_return reply;
}

Task<> VisitRun::login(QString token)
{
    // Signs in with the visit login style and waits for the application to settle, so the checks
    // that follow see the new account's desktop.
    Task<> signingIn = NestRunSteps::login(m_frame.delegate(), std::move(token), LoginStyle::visit);
    co_await std::move(signingIn);
    Task<> settling = settled();
    co_await std::move(settling);
}

Task<> VisitRun::settled()
{
    Task<> settling = NestRunSteps::settled(m_frame.delegate());
    co_await std::move(settling);
    requireAlive();
}

Task<> VisitRun::waitWhile(std::function<bool()> condition, int attempts)
{
    // The loop stops when the condition turns false, when the attempts are used up, or when the
    // delegate is gone; the condition is never evaluated after the delegate disappears. Running
    // out of attempts does not throw, so the next check reads whatever state remains. Only a
    // vanished application throws, through the requireAlive() below.
    for (int attempt = 0; attempt < attempts && alive() && condition(); ++attempt) {
        Task<> pausing = NestRunFrame::pause(0.1);
        co_await std::move(pausing);
    }
    requireAlive();
}

Task<> VisitRun::refreshAndSettle()
{
    // Refreshes the account state from the service and then waits for the desktop to reflect it.
    requireAlive();
    delegate().refreshState();
    Task<> settling = settled();
    co_await std::move(settling);
}

NestDesktopPet *VisitRun::pet(const QString &id) const
{
    // Returns null once the application has gone, so shows() and wears() answer false instead of
    // dereferencing a destroyed delegate.
    return alive() ? delegate().pet(id) : nullptr;
}

bool VisitRun::wears(const QString &id) const
{
    const NestDesktopPet *shown = pet(id);
    // Compares the outfit of the pack the pet is actually showing with the fixture's choice for
    // that id.
    return shown && shown->pack().ready.outfit == m_fixture.outfit(id);
}

bool VisitRun::hubHidden() const
{
    const QMainWindow *window = delegate().window();
    // With no main window this is false, so a missing hub never counts as hidden.
    return window && !window->isVisible();
}

QStringList VisitRun::desktopIDs() const
{
    return delegate().pets().keys();
}

void VisitRun::setPhrases(const QString &phrase, std::optional<bool> share)
{
    // Without a store this does nothing.
    PetStore *store = delegate().store();
    if (!store)
        return;
    const PetSpeechSettings current = store->speechOptions();
    PetSpeechSettings speech;
    speech.enabled = current.enabled;
    speech.includeBasic = current.includeBasic;
    speech.phrases = {PetPhrase(phrase)};
    // The phrase list is replaced by the single phrase, while enabled and includeBasic are kept. A
    // given `share` overrides shareWithVisitors; nullopt keeps the current value.
    speech.shareWithVisitors = share ? share : current.shareWithVisitors;
    store->updateSettings([&speech](PetSettings &settings) { settings.speech = speech; });
}

// ---- Friendship, the owner's letters and the visit request, before anyone signs in ----

Task<> VisitRun::befriendAndInvite()
{
    // These calls use the raw tokens before anyone signs in. The owner asks for a friend code, and
    // the host accepts it with its own token.
    Task<QJsonObject> asking = request(QStringLiteral("/friends/code"), QJsonObject(), m_fixture.ownerToken);
    const QString code = VisitRules::text(co_await std::move(asking), QStringLiteral("code"));
    Task<QJsonObject> accepting = request(QStringLiteral("/friends/accept"),
                                          QJsonObject{{QStringLiteral("code"), code}}, m_fixture.hostToken);
    co_await std::move(accepting);

    // Every letter still unread in the owner's state is marked read, one awaited call each in
    // reply order, before the visit begins.
    Task<QJsonObject> reading = request(QStringLiteral("/state"), std::nullopt, m_fixture.ownerToken);
    const QJsonObject state = co_await std::move(reading);
    for (const QString &letter : VisitRules::lettersToMark(state)) {
        Task<QJsonObject> marking = request(QStringLiteral("/letters/") + letter + QStringLiteral("/read"),
                                            QJsonObject(), m_fixture.ownerToken);
        co_await std::move(marking);
    }
    // The owner's account id comes from the same state reply. Both visit requests name it as
    // "owner".
    m_ownerID = VisitRules::accountID(state);

    Task<QJsonObject> inviting =
        request(QStringLiteral("/visits"),
                QJsonObject{{QStringLiteral("owner"), m_ownerID},
                            {QStringLiteral("pets"), QJsonArray::fromStringList(m_fixture.pets)}},
                m_fixture.hostToken);
    // The host asks for both owner pets. The returned id keys the desktop card, the acceptance,
    // and the later return and cancel calls.
    m_firstVisit = VisitRules::text(co_await std::move(inviting), QStringLiteral("id"));
}

// ---- The owner: travel phrase, outfits, the desktop card and its acceptance ----

Task<> VisitRun::invitation()
{
    Task<> signingIn = login(m_fixture.ownerToken);
    co_await std::move(signingIn);
    // The phrase shared with visitors is set only when a store exists. If a speech sync is already
    // running, the run waits for it before continuing.
    if (delegate().store()) {
        setPhrases(VisitRules::ownerPhrase, true);
        if (delegate().speechSync().task().isRunning()) {
            Task<> syncing = delegate().speechSync().wait();
            co_await std::move(syncing);
            requireAlive();
        }
    }
    // Both pets are dressed before settling, so the outfits are in place when the host later shows
    // them.
    for (const QString &id : std::as_const(m_fixture.pets))
        delegate().wear(id, m_fixture.outfit(id));
    Task<> settling = settled();
    co_await std::move(settling);

    NestDesktopVisits &visits = delegate().visits();
    // The card counts as shown only when its panel is visible and the main window is hidden.
    const auto cardShown = [&] {
        const FloatingPanel *panel = visits.panel(m_firstVisit);
        return panel && panel->isVisible() && hubHidden();
    };
    m_frame.check(QStringLiteral("closedHomeStillShowsDesktopInvitation"), cardShown());

    // Quiet mode is switched on, the card is closed, and the last state is applied again. The
    // second check then expects the card to be back, despite quiet mode.
    if (PetStore *store = delegate().store())
        store->updateSettings([](PetSettings &settings) { settings.dnd = true; });
    visits.closePanel(m_firstVisit);
    if (const std::optional<NestSnapshot> state = delegate().state())
        delegate().apply(*state, false);
    m_frame.check(QStringLiteral("quietModeKeepsStaticDesktopInvitation"), cardShown());

    // Accepts on the card and then waits until no visit request is left, for at most answerWaits
    // looks.
    delegate().respondToDesktopInvitation(m_firstVisit, true);
    Task<> answering =
        waitWhile([this] { return !delegate().visits().visitRequests().isEmpty(); }, answerWaits);
    co_await std::move(answering);
    settling = settled();
    co_await std::move(settling);

    // `away` stays false without a state. Otherwise it needs the first visit to be "active" and
    // neither owner pet to be among the available pets.
    bool away = false;
    if (const std::optional<NestSnapshot> &state = delegate().state()) {
        const auto visit =
            std::find_if(state->visits.cbegin(), state->visits.cend(),
                         [this](const NestVisitRecord &record) { return record.id == m_firstVisit; });
        const QList<NestPetRecord> available = delegate().availablePets(false);
        away = visit != state->visits.cend() && visit->state == QLatin1String("active") &&
               std::none_of(available.cbegin(), available.cend(), [this](const NestPetRecord &record) {
                   return m_fixture.pets.contains(record.id);
               });
    }
    m_frame.check(QStringLiteral("desktopAcceptMovesBothPetsAway"), away);
    // After the answer, no panel may remain for the first visit.
    m_frame.check(QStringLiteral("handledInvitationCloses"), !delegate().visits().panel(m_firstVisit));
}

// ---- The host: the two guests beside its own pets ----

Task<> VisitRun::guests()
{
    Task<> signingIn = login(m_fixture.hostToken);
    co_await std::move(signingIn);
    const QString &first = m_fixture.first();
    const QString &second = m_fixture.second();

    // The host sets its own private phrase and leaves the share flag as it is. Each guest's phrase
    // list must then be exactly the owner's phrase.
    setPhrases(VisitRules::hostPhrase, std::nullopt);
    const QStringList carried{VisitRules::ownerPhrase};
    m_frame.check(QStringLiteral("guestsCarryOnlyOwnerPhrases"),
                  std::all_of(m_fixture.pets.cbegin(), m_fixture.pets.cend(), [&](const QString &id) {
                      return shows(id) && pet(id)->guestPhrases() == carried;
                  }));
    // These checks run only with a store and a shown first guest. The guest's speech choices must
    // offer the owner's phrase and never the host's. Then speech is switched off and the guest is
    // asked to speak, which must produce no line. Re-enabling reuses the same copy, so the other
    // speech fields come back unchanged.
    if (PetStore *store = delegate().store(); store && shows(first)) {
        const QStringList choices = store->speechOptions().choices(QStringLiteral("cat"), std::nullopt, true,
                                                                   pet(first)->guestPhrases());
        m_frame.check(QStringLiteral("guestNeverUsesHostPrivatePhrases"),
                      choices.contains(VisitRules::ownerPhrase) && !choices.contains(VisitRules::hostPhrase));
        PetSpeechSettings speech = store->speechOptions();
        speech.enabled = false;
        store->updateSettings([&speech](PetSettings &settings) { settings.speech = speech; });
        pet(first)->saySomething();
        m_frame.check(QStringLiteral("hostCanSilenceGuest"), !pet(first)->spokenLine().has_value());
        speech.enabled = true;
        store->updateSettings([&speech](PetSettings &settings) { settings.speech = speech; });
    }

    // Both guests must be on the desktop with the hub hidden, wearing the owner's outfits, without
    // the host doing anything.
    m_frame.check(QStringLiteral("twoGuestsAppearAutomatically"),
                  shows(first) && shows(second) && hubHidden());
    m_frame.check(QStringLiteral("guestsArriveInOwnerOutfits"), wears(first) && wears(second));
    // For each guest, the pet's folder under the account root must exist. Its entries, hidden and
    // system ones included, are compared by name with the chosen outfit's garments, so any extra
    // png fails. A guest that is not shown, or no account root, ends in invalid. A missing folder
    // throws a file error and stops the run.
    for (const QString &id : std::as_const(m_fixture.pets)) {
        const NestDesktopPet *guest = pet(id);
        if (!guest || !delegate().accountRoot())
            NestCheckError::invalid();
        const QMap<QString, NestClothes> &outfits = guest->pack().ready.manifest.outfits;
        const QString folder =
            QDir(*delegate().accountRoot()).filePath(NestAppDelegate::petsFolderName + QLatin1Char('/') + id);
        const QDir cache(folder);
        if (!cache.exists())
            throw NestCheckFileError(QStringLiteral("The folder %1 does not exist.").arg(folder));
        const QStringList entries =
            cache.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // An outfit the pack does not list cannot have been the one prepared: the check is false.
        const bool only = outfits.contains(m_fixture.outfit(id)) &&
                          VisitRules::foundGarments(entries) ==
                              VisitRules::expectedGarments(outfits.value(m_fixture.outfit(id)));
        m_frame.check(QStringLiteral("onlyChosenGarmentDownloaded-") + id, only);
    }

    // The host tries to put the first guest into "natural". The check expects the owner's outfit
    // to remain.
    delegate().wear(first, QStringLiteral("natural"));
    Task<> settling = settled();
    co_await std::move(settling);
    m_frame.check(QStringLiteral("hostCannotChangeOwnerGuestOutfit"), wears(first));

    // Toggling both host pets onto the desktop should give four pets, at least two of them active
    // guests.
    for (const QString &id : std::as_const(m_fixture.hostPets))
        delegate().togglePet(id);
    settling = settled();
    co_await std::move(settling);
    m_frame.check(QStringLiteral("twoOwnPetsAndTwoGuestsCanCoexist"),
                  delegate().pets().size() == 4 && delegate().activeGuestIDs().size() >= 2);
    // After play together starts, the coordinated ids are gathered. Every pet is then
    // uncoordinated and made to sit, so the later checks start from plain poses.
    delegate().startTogether(false);
    QStringList coordinated;
    for (auto it = delegate().pets().cbegin(); it != delegate().pets().cend(); ++it) {
        if (it.value()->coordinated())
            coordinated.append(it.key());
    }
    m_frame.check(QStringLiteral("guestAndHostCanPlayWithFourOnDesktop"),
                  VisitRules::playsGuestWithHost(coordinated, m_fixture.pets, m_fixture.hostPets));
    for (NestDesktopPet *shown : delegate().pets()) {
        shown->setCoordinated(false);
        shown->perform(QStringLiteral("sit"), false);
    }

    // The first guest is hidden and the state is polled again. The guest must neither reappear nor
    // be listed in the active preferences. Afterwards it is toggled back on.
    delegate().togglePet(first);
    Task<> refreshing = refreshAndSettle();
    co_await std::move(refreshing);
    m_frame.check(QStringLiteral("hiddenGuestDoesNotReappearOnPoll"),
                  !shows(first) && !delegate().preferences().active.contains(first));
    delegate().togglePet(first);
    settling = settled();
    co_await std::move(settling);

    // The session is marked offline and the cached state applied again, which must leave only the
    // host's own pets. The refresh that follows is expected to bring both guests back.
    if (const std::optional<NestSnapshot> state = delegate().state()) {
        delegate().session().setOnline(false);
        delegate().apply(*state, true);
    }
    settling = settled();
    co_await std::move(settling);
    m_frame.check(QStringLiteral("offlineKeepsOwnPetsOnly"),
                  VisitRules::sameIDs(desktopIDs(), m_fixture.hostPets));
    refreshing = refreshAndSettle();
    co_await std::move(refreshing);
    m_frame.check(QStringLiteral("guestsReturnAfterConnectionRecovers"), shows(first) && shows(second));
}

// ---- Home again: returns, the end of the visit and the return letters ----

Task<> VisitRun::returns()
{
    const QString &first = m_fixture.first();
    const QString &second = m_fixture.second();
    const QString firstVisit = QStringLiteral("/visits/") + m_firstVisit;
    // The host returns the first pet with a message. Only that guest may leave; the second guest
    // and both host pets stay.
    Task<QJsonObject> returning =
        request(firstVisit + QStringLiteral("/return"),
                QJsonObject{{QStringLiteral("pet"), first},
                            {QStringLiteral("message"), VisitRules::firstReturnMessage}},
                m_fixture.hostToken);
    co_await std::move(returning);
    Task<> refreshing = refreshAndSettle();
    co_await std::move(refreshing);
    m_frame.check(QStringLiteral("returnRemovesOnlyThatGuest"),
                  !shows(first) && shows(second) &&
                      std::all_of(m_fixture.hostPets.cbegin(), m_fixture.hostPets.cend(),
                                  [this](const QString &id) { return shows(id); }));

    // Cancelling the first visit must leave exactly the host's own pets on the desktop.
    Task<QJsonObject> ending =
        request(firstVisit + QStringLiteral("/cancel"), QJsonObject(), m_fixture.hostToken);
    co_await std::move(ending);
    refreshing = refreshAndSettle();
    co_await std::move(refreshing);
    m_frame.check(QStringLiteral("endVisitRemovesRemainingGuest"),
                  VisitRules::sameIDs(desktopIDs(), m_fixture.hostPets));

    // Signing in as the owner must bring both pets home in the outfits the owner chose.
    Task<> signingIn = login(m_fixture.ownerToken);
    co_await std::move(signingIn);
    m_frame.check(QStringLiteral("returnedPetsComeBackToOwnerDesktop"), shows(first) && shows(second));
    m_frame.check(QStringLiteral("returnPreservesOwnerOutfits"), wears(first) && wears(second));
    // These checks are recorded only if the first pet is shown. If its letter card is a
    // NestHeadLetter, it is marked read, and the run waits up to letterWaits looks for the pending
    // flag to clear. The pet must then have no card and nothing pending, and the state must hold
    // the first message as read.
    if (NestDesktopPet *returned = pet(first)) {
        const std::shared_ptr<NestHeadLetter> card =
            std::dynamic_pointer_cast<NestHeadLetter>(returned->letterCard());
        m_frame.check(QStringLiteral("returnLetterAppearsAbovePet"), returned->letterCard() != nullptr);
        if (card) {
            card->markRead();
            Task<> collecting =
                waitWhile([this, &first] { return pet(first) && pet(first)->letterPending(); }, letterWaits);
            co_await std::move(collecting);
        }
        const NestDesktopPet *after = pet(first);
        const std::optional<NestSnapshot> &state = delegate().state();
        m_frame.check(QStringLiteral("collectLetterMarksReadAndKeepsHistory"),
                      after && !after->letterCard() && !after->letterPending() && state &&
                          VisitRules::holdsLetter(*state, first, VisitRules::firstReturnMessage, true));
    }
    // The first pet is hidden from the owner's desktop before the second visit, so its return
    // lands while it is off the desktop.
    delegate().togglePet(first);
    Task<> settling = settled();
    co_await std::move(settling);

    // The second visit asks for the first pet only. The owner accepts it directly through the
    // service, with no card involved.
    Task<QJsonObject> inviting = request(
        QStringLiteral("/visits"),
        QJsonObject{{QStringLiteral("owner"), m_ownerID}, {QStringLiteral("pets"), QJsonArray{first}}},
        m_fixture.hostToken);
    m_secondVisit = VisitRules::text(co_await std::move(inviting), QStringLiteral("id"));
    const QString secondVisit = QStringLiteral("/visits/") + m_secondVisit;
    Task<QJsonObject> accepting =
        request(secondVisit + QStringLiteral("/accept"), QJsonObject(), m_fixture.ownerToken);
    co_await std::move(accepting);
    refreshing = refreshAndSettle();
    co_await std::move(refreshing);
    // The return arrives while the pet is hidden. The pet must stay off the desktop and out of the
    // active list, while the state holds the second message unread.
    returning = request(secondVisit + QStringLiteral("/return"),
                        QJsonObject{{QStringLiteral("pet"), first},
                                    {QStringLiteral("message"), VisitRules::secondReturnMessage}},
                        m_fixture.hostToken);
    co_await std::move(returning);
    refreshing = refreshAndSettle();
    co_await std::move(refreshing);
    {
        const std::optional<NestSnapshot> &state = delegate().state();
        m_frame.check(QStringLiteral("hiddenPetReturnStaysInApp"),
                      !shows(first) && !delegate().preferences().active.contains(first) && state &&
                          VisitRules::holdsLetter(*state, first, VisitRules::secondReturnMessage, false));
    }
    // The first pet is shown again, so the closing checks find it on the desktop.
    delegate().togglePet(first);
    settling = settled();
    co_await std::move(settling);
}

// ---- The break in quiet mode and the closing checks ----

Task<> VisitRun::breakInQuietMode()
{
    requireAlive();
    const QString &first = m_fixture.first();
    // A break starts only when a store exists. The short pause lets it take effect before anything
    // is read.
    if (delegate().store()) {
        delegate().store()->startBreak();
        Task<> pausing = NestRunFrame::pause(0.1);
        co_await std::move(pausing);
        requireAlive();
    }
    // From here on nothing waits: what the checks read changes only through the run's own calls.
    if (PetStore *store = delegate().store()) {
        // Each pet dismisses its letter, ticks twice and repaints, so bubble rectangles reflect
        // the break. Exactly one pet may show a bubble; there must be no break panel, and the
        // store must be resting.
        for (NestDesktopPet *shown : delegate().pets()) {
            shown->dismissLetter();
            shown->tick();
            shown->tick();
            shown->canvas()->repaint();
        }
        const auto bubbles = std::count_if(
            delegate().pets().cbegin(), delegate().pets().cend(),
            [](const NestDesktopPet *shown) { return !shown->canvas()->bubbleRect().isNull(); });
        m_frame.check(QStringLiteral("manualBreakUsesSingleHeadBubble"),
                      !delegate().breakPanel() && store->breakResting() && bubbles == 1);
        // Quiet mode is toggled on here and off again before the break is finished. While it is
        // on, it must close the break card and keep a new break from opening one.
        delegate().toggleDND();
        m_frame.check(QStringLiteral("quietModeClosesBreakCard"), !delegate().breakPanel());
        store->startBreak();
        m_frame.check(QStringLiteral("quietModeNeverOpensBreakCard"), !delegate().breakPanel());
        delegate().toggleDND();
        store->finishBreak();
        // After finishing, the store must not be resting and must report a remaining time of 3600.
        m_frame.check(QStringLiteral("finishingBreakRestartsWorkCycle"),
                      !store->breakResting() && store->breakRemaining() == 3600);
        // Opens the local "breaks" window, checks that it is visible, then closes it.
        delegate().showLocal(QStringLiteral("breaks"));
        QWidget *local = delegate().localWindow();
        m_frame.check(QStringLiteral("breakSettingsCanOpen"), local && local->isVisible());
        if (local)
            local->close();
    }
    const NestDesktopPet *returned = pet(first);
    // After the dismissals above, the first pet must still have a pending letter.
    m_frame.check(QStringLiteral("returnLetterEnvelopeIsAvailable"), returned && returned->letterPending());
    const std::optional<NestSnapshot> &state = delegate().state();
    // The owner's account, signed in since returns(), must still own exactly both of its pets.
    m_frame.check(QStringLiteral("testNeverTransfersOwnership"),
                  state && VisitRules::ownsExactly(*state, m_fixture.pets));
}

} // namespace pebbo
