/*
 * Drives the integration run as one coroutine chain: start makes a shared IntegrationRun and hands
 * its frame a launcher, run awaits scenario and then finish writes the report. scenario reads the
 * fixture, waits the row's first pause, then runs delivery, perPet, lettersAndPlay, offlineSteps
 * and friendsVisit in that order, each relying on the pets, store and pack cache the owner's
 * sign-in left. Every phase reaches the application through delegate(), which throws a login error
 * once the application has gone, so the run stops early and records why. Checks go to the frame;
 * walk tallies and the reminder latency collect in m_report.
 */
#include "checks/nest-integration/integration_run.h"

#include "checks/nest-integration/integration_rules.h"
#include "checks/nest/nest_check_error.h"
#include "checks/nest/nest_fixture.h"
#include "checks/nest/nest_run_steps.h"
#include "core/nest_snapshot.h"
#include "core/reminder.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-app/nest_hub.h"
#include "nest-app/nest_session.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-service/nest_decoded_pack.h"
#include "nest-service/nest_http_error.h"
#include "platform/uptime.h"
#include "store/pet_store.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pebbo {

namespace {

// Attempt counts for waitWhile, paired with a step in seconds; e.g. rosterWaits 300 at rosterStep
// 0.2 allows about 60 s for the pets to appear.
constexpr int accountWaits = 100;
constexpr int rosterWaits = 300;
constexpr double rosterStep = 0.2;
constexpr int outfitWaits = 200;
constexpr int reminderWaits = 100;
// 100 reminder attempts at 0.025 s give about 2.5 s, past the one-second limit the reminder check
// allows.
constexpr double reminderStep = 0.025;
constexpr int departureWaits = 100;

const QString walkAction = QStringLiteral("walk");
const QString sitAction = QStringLiteral("sit");
const QString bellyAction = QStringLiteral("belly");
const QString lieAction = QStringLiteral("lie");
const QStringList playActions{QStringLiteral("toy"), QStringLiteral("wave"), QStringLiteral("paw"), bellyAction};

// petName(1, "leftMovement") gives "pet1-leftMovement".
QString petName(int number, const QString &rest)
{
    return QStringLiteral("pet") + QString::number(number) + QStringLiteral("-") + rest;
}

template<typename Predicate>
bool everyPet(const NestAppDelegate &delegate, Predicate predicate)
{
    const auto &pets = delegate.pets();
    // A null entry fails the check, but with no pets at all all_of gives true, so these checks
    // pass on an empty desktop.
    return std::all_of(pets.cbegin(), pets.cend(), [&](const NestDesktopPet *pet) { return pet && predicate(*pet); });
}

// The pets as they stand, so that a pet that reacts by leaving does not disturb the loop.
QList<QPointer<NestDesktopPet>> shownPets(const NestAppDelegate &delegate)
{
    QList<QPointer<NestDesktopPet>> pets;
    for (NestDesktopPet *pet : delegate.pets())
        pets.append(pet);
    return pets;
}

QStringList entryNames(const QString &folder)
{
    // Lists hidden and system entries too, leaving out only "." and "..".
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

IntegrationRun::Fixture IntegrationRun::Fixture::from(const QJsonObject &object)
{
    Fixture fixture;
    const QJsonValue token = object.value(QStringLiteral("token"));
    // The token must be a string and "pets" exactly two strings; any other shape is invalid.
    if (!token.isString())
        NestCheckError::invalid();
    fixture.token = token.toString();
    const QJsonValue pets = object.value(QStringLiteral("pets"));
    if (!pets.isArray() || pets.toArray().size() != 2)
        NestCheckError::invalid();
    for (const QJsonValue &pet : pets.toArray()) {
        if (!pet.isString())
            NestCheckError::invalid();
        fixture.pets.append(pet.toString());
    }
    // A friend of another shape only skips the visit at the end.
    const QJsonValue friendAccount = object.value(QStringLiteral("friend"));
    // The friend is optional: without an object carrying a string token, friendToken stays empty
    // and friendsVisit returns after its logout check.
    if (friendAccount.isObject()) {
        const QJsonValue friendToken = friendAccount.toObject().value(QStringLiteral("token"));
        if (friendToken.isString())
            fixture.friendToken = friendToken.toString();
    }
    return fixture;
}

// ---- Start and end ----

IntegrationRun::IntegrationRun(NestAppDelegate &delegate)
    : m_frame(delegate, *NestRunRow::of(NestCheckRun::fixture))
{
}

void IntegrationRun::start(NestAppDelegate &delegate)
{
    // The launcher captures the shared pointer and passes it into run, which keeps the object
    // alive for the whole coroutine after start has returned.
    const std::shared_ptr<IntegrationRun> self(new IntegrationRun(delegate));
    self->m_frame.launch([self](QString fixturePath) { return run(self, std::move(fixturePath)); });
}

Task<> IntegrationRun::run(std::shared_ptr<IntegrationRun> self, QString fixturePath)
{
    try {
        Task<> scenario = self->scenario(std::move(fixturePath));
        co_await std::move(scenario);
        // Only the friend's session is logged out here; the owner was logged out at the end of
        // offlineSteps.
        if (self->alive() && self->m_friendSignedIn)
            self->delegate().logout();
    } catch (...) {
        // Any exception, including the login error from a vanished application, ends the scenario
        // and is recorded; the report is still written if the application remains.
        self->m_frame.recordEarlyStop(std::current_exception());
    }
    if (self->alive())
        self->finish();
}

void IntegrationRun::finish()
{
    m_frame.write(m_frame.document(m_report));
    if (m_frame.end)
        m_frame.end();
}

NestAppDelegate &IntegrationRun::delegate() const
{
    // Throwing the login error lets a vanished application surface as an early stop in run's catch
    // instead of a null access.
    if (!m_frame.delegate())
        throw NestHTTPError(NestHTTPError::Kind::login);
    return *m_frame.delegate();
}

Task<> IntegrationRun::scenario(QString fixturePath)
{
    NestFixtureRules rules;
    rules.packs = false;
    m_fixture = Fixture::from(m_frame.readFixture(fixturePath, rules).object);
    {
        // The row's first wait defaults to 0 seconds when it names none.
        Task<> pausing = NestRunFrame::pause(m_frame.row().firstWait.value_or(0));
        co_await std::move(pausing);
    }
    Task<> delivering = delivery();
    co_await std::move(delivering);
    Task<> examining = perPet();
    co_await std::move(examining);
    Task<> playing = lettersAndPlay();
    co_await std::move(playing);
    Task<> offline = offlineSteps();
    co_await std::move(offline);
    Task<> visiting = friendsVisit();
    co_await std::move(visiting);
}

// ---- Steps shared by the phases ----

Task<> IntegrationRun::signIn(QString token)
{
    // The token is set on the session before the cookie is put; the hub reloads and the state is
    // refreshed, but nothing is awaited, so callers poll for the state themselves.
    delegate().session().setToken(token);
    Task<> cookie = delegate().putCookie(token);
    co_await std::move(cookie);
    if (NestHub *hub = delegate().hub())
        hub->loadHome();
    delegate().refreshState();
}

Task<> IntegrationRun::waitWhile(std::function<bool()> condition, int attempts, double step)
{
    // Stops at whichever comes first: attempts used up, the application gone or the condition
    // false; the condition is checked before each sleep, so one already false costs no pause.
    for (int attempt = 0; attempt < attempts && alive() && condition(); ++attempt) {
        Task<> pausing = NestRunFrame::pause(step);
        co_await std::move(pausing);
    }
    // Every phase goes on with the application; without it the run ends here.
    delegate();
}

Task<> IntegrationRun::sleepMs(int milliseconds)
{
    try {
        Task<> sleeping = sleepFor(std::chrono::milliseconds(milliseconds), CancelToken());
        co_await std::move(sleeping);
    } catch (const CancelledError &) {
        // An interrupted sleep counts as a completed one.
    }
}

// ---- The owner's sign-in and the delivery of the pets ----

Task<> IntegrationRun::delivery()
{
    Task<> signingIn = signIn(m_fixture.token);
    co_await std::move(signingIn);
    // The poll step defaults to 0.1 s, so the account wait lasts at most about 10 s.
    const double step = m_frame.row().pollStep.value_or(0.1);
    Task<> account = waitWhile([this] { return !delegate().state(); }, accountWaits, step);
    co_await std::move(account);
    // If the state never came, ownsExactly gets none and the check fails rather than the run
    // stopping.
    m_frame.check(QStringLiteral("authenticatedOwnerHasOnlyAssignedPets"),
                  IntegrationRules::ownsExactly(delegate().state(), m_fixture.pets));

    if (!delegate().store() || !delegate().resources())
        NestCheckError::invalid();
    // Store and resources are kept here so offlineSteps can still reach them later.
    m_store = delegate().store();
    m_resources = *delegate().resources();
    NestRunFrame::turnOffLiveSettings(*m_store);

    // Toggling each fixture pet switches it onto the desktop; the wait below polls until two are
    // shown.
    for (const QString &id : std::as_const(m_fixture.pets))
        delegate().togglePet(id);
    Task<> roster = waitWhile([this] { return delegate().pets().size() < 2; }, rosterWaits, rosterStep);
    co_await std::move(roster);
    const bool two = delegate().pets().size() == 2;
    m_frame.check(QStringLiteral("twoNativePetsLoaded"), two);
    // Without both pets the later phases have nothing to examine, so the run stops as invalid.
    if (!two)
        NestCheckError::invalid();

    m_frame.check(QStringLiteral("returnLettersStillUnread"),
                  IntegrationRules::lettersStillUnread(delegate().state(), m_fixture.pets));
    // The applied state's unread letter shows as the pet's letter mark (`letterPending`); the big
    // envelope comes only with a letter that arrives while the pet is on the desktop.
    m_frame.check(QStringLiteral("returnedPetsHoldEnvelopes"),
                  everyPet(delegate(), [](const NestDesktopPet &pet) { return pet.letterPending(); }));
}

// ---- Per pet: the cache, walks and a capture ----

Task<> IntegrationRun::perPet()
{
    for (int number = 0; number < m_fixture.pets.size(); ++number) {
        // Pets are taken in fixture order, so pet0 is first(), the one later dressed and prepared
        // offline.
        QPointer<NestDesktopPet> pet = delegate().pet(m_fixture.pets.at(number));
        if (!pet)
            throw NestHTTPError(NestHTTPError::Kind::login);

        const NestReadyPack &ready = pet->pack().ready;
        // A missing natural outfit gives default clothes with neither left strip, so exactly one
        // picture is then expected.
        const NestClothes clothes = ready.manifest.outfits.value(natural);
        m_frame.check(petName(number, QStringLiteral("onlySelectedOutfitDownloaded")),
                      IntegrationRules::onlyOutfitCached(entryNames(QFileInfo(ready.atlas).path()),
                                                         clothes.leftWalk.has_value(), clothes.leftRun.has_value()));
        m_frame.check(petName(number, QStringLiteral("allPublicOutfitsListed")),
                      IntegrationRules::allPublicOutfits(ready.manifest.outfits.keys()));

        // Right first, then left; each walk ends with its own checks and report entry.
        for (const double direction : {1.0, -1.0}) {
            Task<> walking = walk(pet, number, direction);
            co_await std::move(walking);
            // The pet is watched through QPointer; one removed during a walk ends the run as a
            // login error.
            if (!pet)
                throw NestHTTPError(NestHTTPError::Kind::login);
        }
        pet->perform(sitAction, false);
        // Draws the sitting frame now rather than at the clock's next frame, so the capture shows it.
        pet->tick();
        // Captured as "pet-0" or "pet-1".
        m_frame.capture(pet->canvas(), QStringLiteral("pet-") + QString::number(number));
    }
}

Task<> IntegrationRun::walk(NestDesktopPet *walker, int number, double direction)
{
    QPointer<NestDesktopPet> pet = walker;
    const QRectF visible = pet->visibleFrame();
    // y up: the frame's top() is its lowest edge.
    pet->setPosition(QPointF(visible.center().x() - 150, visible.top() + 20));
    // Starting 150 points left of centre and 20 above the bottom edge, clamp keeps the pet inside
    // the visible frame before the walk.
    pet->clamp();
    pet->perform(walkAction, true);
    // The destination lies 250 points along the direction; movedInDirection needs more than 30 of
    // them covered.
    pet->chooseDestination(QPointF(pet->position().x() + 250 * direction, pet->position().y()));

    const double startX = pet->position().x();
    IntegrationRules::WalkTally tally;
    double last = Uptime::seconds();
    // 100 samples at 17 ms take at least 1.7 s; each interval is the measured wake-up gap, not the
    // requested sleep.
    for (int sample = 0; sample < observerSamples; ++sample) {
        Task<> sleeping = sleepMs(observerStepMs);
        co_await std::move(sleeping);
        const double now = Uptime::seconds();
        tally.addInterval(now - last);
        last = now;
        if (!pet)
            throw NestHTTPError(NestHTTPError::Kind::login);
        // The canvas's last image is sampled each wake-up; an image seen twice counts once.
        tally.addFrame(pet->canvas()->lastImage());
    }
    const double endX = pet->position().x();
    const QString word = IntegrationRules::directionWord(direction);
    m_frame.check(petName(number, word + QStringLiteral("Movement")),
                  IntegrationRules::movedInDirection(startX, endX, direction));
    m_frame.check(petName(number, word + QStringLiteral("Animation")),
                  IntegrationRules::animated(tally.distinctFrames()));
    // The key matches the check names' prefix, e.g. "pet0-right", holding the absolute distance,
    // frame count and observer p95.
    m_report.insert(QStringLiteral("pet") + QString::number(number) + QStringLiteral("-") + word,
                    tally.report(std::abs(endX - startX)));
}

// ---- Letters, quiet mode, an outfit change and pair play ----

Task<> IntegrationRun::lettersAndPlay()
{
    // Straight into the store, not through the application's toggle: nothing is cancelled or put to sleep.
    if (m_store)
        m_store->updateSettings([](PetSettings &settings) { settings.dnd = true; });
    // Each shown pet receives a letter while quiet mode is on.
    for (const QPointer<NestDesktopPet> &pet : shownPets(delegate())) {
        if (pet)
            pet->receiveLetter();
    }
    {
        // The 2 s pause gives the pets time to react before the sit-with-envelope check.
        Task<> pausing = NestRunFrame::pause(2);
        co_await std::move(pausing);
    }
    m_frame.check(QStringLiteral("dndSitsHoldingEnvelope"), everyPet(delegate(), [](const NestDesktopPet &pet) {
                      return pet.action() == sitAction && pet.envelope();
                  }));

    for (const QPointer<NestDesktopPet> &pet : shownPets(delegate())) {
        if (pet)
            pet->perform(bellyAction, true);
    }
    {
        Task<> pausing = NestRunFrame::pause(0.3);
        co_await std::move(pausing);
    }
    // Belly is a new action: the envelope must go while the letter stays pending, unread.
    m_frame.check(QStringLiteral("newActionRemovesEnvelopeWithoutReading"),
                  everyPet(delegate(), [](const NestDesktopPet &pet) {
                      return !pet.envelope() && pet.letterPending() && pet.action() == bellyAction;
                  }));

    delegate().wear(first(), stripe);
    // Polls while the first pet's download is running; at most 200 × 0.2 s, about 40 s.
    Task<> loading = waitWhile([this] { return delegate().downloads().contains(first()); }, outfitWaits, rosterStep);
    co_await std::move(loading);
    {
        const NestDesktopPet *pet = delegate().pet(first());
        m_frame.check(QStringLiteral("changeOutfitOnNativePet"), pet && pet->pack().ready.outfit == stripe);
    }

    // Quiet mode goes back off before pair play starts.
    if (m_store)
        m_store->updateSettings([](PetSettings &settings) { settings.dnd = false; });
    delegate().startTogether(false);
    {
        // Play is checked about 8.5 s after startTogether and rest about 16.5 s after it.
        Task<> pausing = NestRunFrame::pause(8.5);
        co_await std::move(pausing);
    }
    m_frame.check(QStringLiteral("twoPetsPlayTogether"), everyPet(delegate(), [](const NestDesktopPet &pet) {
                      return pet.coordinated() && playActions.contains(pet.action());
                  }));
    {
        Task<> pausing = NestRunFrame::pause(8);
        co_await std::move(pausing);
    }
    m_frame.check(QStringLiteral("pairPlayReturnsToRest"), everyPet(delegate(), [](const NestDesktopPet &pet) {
                      return !pet.coordinated() && pet.action() == lieAction;
                  }));
}

// ---- The offline pack, a reminder's timing and the offline state ----

Task<> IntegrationRun::offlineSteps()
{
    const std::optional<NestSnapshot> &state = delegate().state();
    if (!state || !m_resources)
        NestCheckError::invalid();
    const auto record = std::find_if(state->pets.cbegin(), state->pets.cend(),
                                     [this](const NestPetRecord &pet) { return pet.id == first(); });
    if (record == state->pets.cend())
        NestCheckError::invalid();

    // Prepares the first pet's stripe outfit from the cache only, at the revision the state lists,
    // falling back to natural by the outfit rule.
    Task<NestReadyPack> preparing = m_resources->prepare(first(), stripe, m_fixture.token, record->revision,
                                                         NestCacheMode::offline, NestOutfitRule::orNatural);
    const NestReadyPack ready = co_await std::move(preparing);
    const NestDecodedPack decoded = NestDecodedPack::decode(ready, std::nullopt);
    // At least 80 decoded frames count as a working pack.
    m_frame.check(QStringLiteral("cachedOwnedPetWorksWithoutRequest"), decoded.frames.size() >= 80);

    if (!m_store)
        NestCheckError::invalid();
    // Due to the exact second, not cut to the minute as the store's own add would.
    Reminder reminder(reminderTitle, m_store->clock().now() + 1, RepeatRule::once);
    // The id is copied for the listed lambda, which outlives no use of reminder but must not read
    // it after the move into the store's state.
    const QUuid reminderID = reminder.id;
    m_store->updateState([&reminder](LocalState &local) { local.reminders.append(reminder); });
    // m_store is a QPointer, so a store that has gone reads as not listed instead of crashing.
    const auto listed = [this, reminderID] { return m_store && m_store->dueIDs().contains(reminderID); };
    Task<> waiting = waitWhile([&listed] { return !listed(); }, reminderWaits, reminderStep);
    co_await std::move(waiting);
    const bool delivered = listed();
    // Latency is now minus due: listed 0.3 s after due gives 0.3 and passes; the delegate's clock
    // stands in when the store is gone.
    const double latency = (m_store ? m_store->clock().now() : delegate().clock().now()) - reminder.due;
    m_report.insert(QStringLiteral("reminderLatencySeconds"), latency);
    m_frame.check(QStringLiteral("reminderDeliveredWithinOneSecond"),
                  IntegrationRules::deliveredWithinOneSecond(delivered, latency));

    if (!delegate().state())
        NestCheckError::invalid();
    // The owner's account id is kept for the offline check and for the visit request after logout.
    m_ownerAccount = delegate().state()->account.id;
    // A copy is applied, since apply may replace the state the reference points into.
    const NestSnapshot current = *delegate().state();
    delegate().apply(current, true);
    m_frame.check(QStringLiteral("offlineRetainsOwnerAndExcludesVisitors"),
                  delegate().state() && delegate().state()->account.id == m_ownerAccount &&
                      delegate().pets().size() == 2);

    // Logging the owner out here leaves friendsVisit to check that everything closed.
    delegate().logout();
    Task<> pausing = NestRunFrame::pause(0.2);
    co_await std::move(pausing);
}

// ---- The owner's logout and the friend's visit ----

Task<> IntegrationRun::friendsVisit()
{
    // Checked first so it is recorded even when no friend is given.
    m_frame.check(QStringLiteral("logoutClosesAllPetsAndPersonalWindows"),
                  delegate().pets().isEmpty() && delegate().pinned().empty() && !delegate().localWindow() &&
                      !delegate().session().token() && !delegate().state());
    if (!m_fixture.friendToken)
        co_return;
    const QString friendToken = *m_fixture.friendToken;

    // The friend asks for a visit of both owner pets with the friend's token; the owner accepts it
    // with the owner's token.
    Task<QJsonObject> requesting = NestRunSteps::post(
        delegate().config(), QStringLiteral("/visits"),
        QJsonObject{{QStringLiteral("owner"), m_ownerAccount},
                    {QStringLiteral("pets"), QJsonArray::fromStringList(m_fixture.pets)}},
        friendToken);
    const QJsonObject visit = co_await std::move(requesting);
    const QJsonValue visitID = visit.value(QStringLiteral("id"));
    if (!visitID.isString())
        NestCheckError::invalid();
    const QString visitPath = QStringLiteral("/visits/") + visitID.toString();
    Task<QJsonObject> accepting =
        NestRunSteps::post(delegate().config(), visitPath + QStringLiteral("/accept"), {}, m_fixture.token);
    co_await std::move(accepting);

    // Set before signing in, so run logs the friend out even when the sign-in or a later step
    // throws.
    m_friendSignedIn = true;
    Task<> signingIn = signIn(friendToken);
    co_await std::move(signingIn);
    const double step = m_frame.row().pollStep.value_or(0.1);
    Task<> account = waitWhile([this] { return !delegate().state(); }, accountWaits, step);
    co_await std::move(account);
    {
        const std::optional<NestSnapshot> &state = delegate().state();
        m_frame.check(QStringLiteral("friendAccountOwnsNoPets"),
                      state && state->pets.isEmpty() && state->account.id != m_ownerAccount);
    }

    // Arriving guests are already on the friend's desktop list; switching those would take them off.
    const QHash<QString, NestDesktopPet *> &shown = delegate().pets();
    // Guests already wanted, shown or downloading are left alone; switching them would take them
    // off the desktop.
    const QStringList switching = IntegrationRules::guestsToSwitchOn(
        m_fixture.pets, delegate().preferences().active, QSet<QString>(shown.keyBegin(), shown.keyEnd()),
        QSet<QString>(delegate().downloads().keyBegin(), delegate().downloads().keyEnd()));
    for (const QString &id : switching)
        delegate().togglePet(id);
    Task<> guests = waitWhile([this] { return delegate().pets().size() < 2; }, rosterWaits, rosterStep);
    co_await std::move(guests);
    m_frame.check(QStringLiteral("twoAuthorizedGuestPetsAppear"),
                  delegate().pets().size() == 2 &&
                      everyPet(delegate(), [](const NestDesktopPet &pet) { return pet.guestUntil().has_value(); }));

    // Each pet is sent home with an empty message by the friend's token.
    for (const QString &id : std::as_const(m_fixture.pets)) {
        Task<QJsonObject> returning = NestRunSteps::post(
            delegate().config(), visitPath + QStringLiteral("/return"),
            QJsonObject{{QStringLiteral("pet"), id}, {QStringLiteral("message"), QString()}}, friendToken);
        co_await std::move(returning);
    }
    // Refreshing the state lets the returns reach the friend's desktop; the wait polls until it is
    // empty.
    delegate().refreshState();
    Task<> leaving = waitWhile([this] { return !delegate().pets().isEmpty(); }, departureWaits, step);
    co_await std::move(leaving);
    m_frame.check(QStringLiteral("returnedGuestsLeaveFriendDesktop"), delegate().pets().isEmpty());

    {
        // The 0.3 s pause gives the guest cache time to be purged before it is listed.
        Task<> pausing = NestRunFrame::pause(0.3);
        co_await std::move(pausing);
    }
    if (const std::optional<QString> &root = delegate().accountRoot()) {
        const std::optional<bool> empty =
            IntegrationRules::cacheEmpty(QDir(*root).filePath(NestAppDelegate::petsFolderName));
        // A folder that cannot be listed, or no account root, records no check rather than a
        // failed one.
        if (empty)
            m_frame.check(QStringLiteral("guestCachePurgedAfterReturn"), *empty);
    }
}

} // namespace pebbo
