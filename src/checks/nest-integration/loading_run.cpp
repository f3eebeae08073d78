/*
 * Runs the loading scenario as one coroutine chain against the app delegate and writes a single
 * result document. start creates a shared LoadingRun and gives the frame a launcher whose lambda
 * keeps the object alive. run awaits scenario, which goes through set-up, the unavailable pet, the
 * hub page, the second pet, native cancellation, the owned-pet comparison and the downloads, in
 * that order. Each phase uses the token and pet ids stored by set-up. An exception from any phase
 * is recorded as an early stop and the document is written without the closing check; otherwise
 * closeAndWrite adds that check and writes.
 */
#include "checks/nest-integration/loading_run.h"

#include "checks/nest-integration/loading_downloads.h"
#include "checks/nest-integration/loading_rules.h"
#include "checks/nest/nest_check_error.h"
#include "checks/nest/nest_fixture.h"
#include "checks/nest/nest_page_script.h"
#include "checks/nest/nest_run_steps.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-app/nest_hub.h"
#include "nest-app/nest_session.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-desktop/nest_pet_clock.h"
#include "nest-service/nest_http.h"
#include "nest-service/nest_resources.h"

#include <QJsonObject>

#include <chrono>
#include <memory>

namespace pebbo {

namespace {

const QString statePath = QStringLiteral("/api/nest/state");
const QString petsPageClick = QStringLiteral("document.querySelector('[data-page=pets]').click()");
const QString diagnosticsKey = QStringLiteral("diagnostics");
// Attempt counts for polls and waits. Each attempt spans one poll step, 0.05 s when the row sets
// none, so 200 attempts allow about ten seconds.
constexpr int petsTabAttempts = 200;
constexpr int buttonAttempts = 100;
constexpr int labelReads = 100;
constexpr int releaseWaits = 100;
constexpr int allLoadsWaits = 1000;
constexpr int loadWaits = 400;
// The size the probe pet is created with.
constexpr double probeSize = 200;

QString textOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // A missing or non-text value stops the run with invalid rather than giving an empty token.
    if (!value.isString())
        NestCheckError::invalid();
    return value.toString();
}

} // namespace

LoadingRun::LoadingRun(NestAppDelegate &delegate)
    : m_frame(delegate, *NestRunRow::of(NestCheckRun::loading))
{
}

void LoadingRun::start(NestAppDelegate &delegate)
{
    // The launcher lambda copies self, and run holds its own copy, so the object outlives start
    // for as long as the coroutine runs.
    const std::shared_ptr<LoadingRun> self(new LoadingRun(delegate));
    self->m_frame.launch([self](QString fixturePath) { return run(self, std::move(fixturePath)); });
}

Task<> LoadingRun::run(std::shared_ptr<LoadingRun> self, QString fixturePath)
{
    // The result document always carries its diagnostics, empty until the counts are set.
    self->m_frame.section(diagnosticsKey);
    try {
        Task<> scenario = self->scenario(std::move(fixturePath));
        co_await std::move(scenario);
    } catch (...) {
        // The exception goes into the document that finish then writes. closeAndWrite is skipped,
        // so no closing check follows an early stop.
        self->m_frame.recordEarlyStop(std::current_exception());
        self->finish();
        co_return;
    }
    self->closeAndWrite();
}

NestAppDelegate &LoadingRun::delegate() const
{
    // Every phase reaches the app through here, so a delegate that disappears mid-run becomes an
    // invalid error, which run catches.
    if (!m_frame.delegate())
        NestCheckError::invalid();
    return *m_frame.delegate();
}

QPointer<NestAppDelegate> LoadingRun::pointer() const
{
    return m_frame.delegate();
}

void LoadingRun::finish()
{
    m_frame.write(m_frame.document());
    // end is called only when it is set.
    if (m_frame.end)
        m_frame.end();
}

Task<> LoadingRun::scenario(QString fixturePath)
{
    Task<> settingUp = setUp(fixturePath);
    co_await std::move(settingUp);
    Task<> third = unavailablePet();
    co_await std::move(third);
    Task<> page = hubPage();
    co_await std::move(page);
    Task<> second = secondPet();
    co_await std::move(second);
    Task<> cancelling = nativeCancellation();
    co_await std::move(cancelling);
    Task<QByteArray> asking = stateReply();
    const QByteArray reply = co_await std::move(asking);
    // Without a usable download fixture the downloads are skipped; the checks already recorded
    // stay, and closing still follows in run.
    if (!ownedPetsAndFixture(reply, fixturePath))
        co_return;
    Task<> downloading = downloads();
    co_await std::move(downloading);
}

// ---- Steps shared by the phases ----

Task<> LoadingRun::waitWhile(std::function<bool()> condition, int attempts)
{
    const double step = m_frame.row().pollStep.value_or(0.05);
    // The loop also ends once the delegate is gone, so a closed app does not keep the run polling.
    for (int attempt = 0; attempt < attempts && alive() && condition(); ++attempt) {
        Task<> pausing = NestRunFrame::pause(step);
        co_await std::move(pausing);
    }
}

bool LoadingRun::onDesktopList(const QString &petID) const
{
    return delegate().preferences().active.contains(petID);
}

bool LoadingRun::loading(const QString &petID) const
{
    return delegate().downloads().contains(petID);
}

bool LoadingRun::shown(const QString &petID) const
{
    return delegate().pet(petID) != nullptr;
}

Task<> LoadingRun::click(QString expression)
{
    Task<QVariant> clicking = NestPageScript::value(pointer(), std::move(expression));
    co_await std::move(clicking);
}

Task<QByteArray> LoadingRun::stateReply()
{
    Task<QByteArray> asking = NestHTTP::get(statePath, m_token, delegate().config(), NestRunSteps::requestReplyLimit);
    QByteArray reply = co_await std::move(asking);
    co_return reply;
}

// ---- Set-up and the unavailable third pet ----

Task<> LoadingRun::setUp(QString fixturePath)
{
    m_frame.quiet();
    NestFixtureRules rules;
    rules.packs = false;
    // The fixture is read with pack checking turned off, and its ownerToken must be text.
    m_token = textOf(m_frame.readFixture(fixturePath, rules).object, QStringLiteral("ownerToken"));
    {
        Task<> pausing = NestRunFrame::pause(m_frame.row().firstWait.value_or(0));
        co_await std::move(pausing);
    }

    delegate().session().setToken(m_token);
    {
        Task<> cookie = delegate().putCookie(m_token);
        co_await std::move(cookie);
    }
    if (NestHub *hub = delegate().hub())
        hub->loadHome();
    {
        Task<bool> polling = NestPageScript::poll(pointer(), NestRunSteps::petsTab, petsTabAttempts,
                                                  m_frame.row().pollStep.value_or(0.05));
        co_await std::move(polling);
    }
    delegate().session().cancelRefresh();

    Task<QByteArray> asking = stateReply();
    const QByteArray reply = co_await std::move(asking);
    const NestSnapshot returned = NestSnapshot::decode(reply);
    // At least two owned pets are required, because the first two ids are read by index below.
    if (returned.pets.size() < 2)
        NestCheckError::invalid();
    m_owned = LoadingRules::petIDs(returned);
    m_first = m_owned.at(0);
    m_second = m_owned.at(1);

    delegate().session().setOnline(true);
    // The applied state adds the unavailable pet, which gives the later toggles a pet the service
    // never delivers.
    delegate().apply(LoadingRules::testState(returned), false);
    PetStore *store = delegate().store();
    if (!store)
        NestCheckError::invalid();
    // One state write each, so the store's change handling and delayed save run for every one.
    store->updateSettings([](PetSettings &settings) { settings.wander = false; });
    store->updateSettings([](PetSettings &settings) { settings.idleBehavior = false; });
    store->updateSettings([](PetSettings &settings) { settings.health = false; });
}

Task<> LoadingRun::unavailablePet()
{
    const QString &id = LoadingRules::unavailablePetID;
    {
        // Without a pack cache no load can start; the request and the reading follow without a wait.
        std::shared_ptr<NestResources> kept = delegate().takeResources();
        // With the resources taken away, the toggle must fail at once: no desktop slot, no
        // download, and a load error for the id. The resources are restored before the next
        // toggle.
        delegate().togglePet(id);
        m_frame.check(QStringLiteral("unavailableResourcesDoNotReserveSlot"),
                      !onDesktopList(id) && !loading(id) && delegate().loadErrors().contains(id));
        delegate().restoreResources(std::move(kept));
    }
    // This toggle runs with resources, so a download can start and must fail; up to 400 steps are
    // allowed for it to end.
    delegate().togglePet(id);
    Task<> waiting = waitWhile([this, id] { return loading(id); }, loadWaits);
    co_await std::move(waiting);
    m_frame.check(QStringLiteral("failedDownloadReleasesActiveSlot"),
                  !onDesktopList(id) && !shown(id) && !loading(id));
}

// ---- Desktop slots through the hub page ----

Task<> LoadingRun::hubPage()
{
    const double step = m_frame.row().pollStep.value_or(0.05);
    Task<> opening = click(petsPageClick);
    co_await std::move(opening);
    {
        Task<bool> polling =
            NestPageScript::poll(pointer(), LoadingRules::buttonPresent(m_first), buttonAttempts, step);
        co_await std::move(polling);
    }
    Task<> asking = click(LoadingRules::buttonClick(m_first));
    co_await std::move(asking);

    const auto label = [this]() -> Task<QString> {
        Task<QVariant> reading = NestPageScript::peek(pointer(), LoadingRules::buttonText(m_first));
        const QVariant text = co_await std::move(reading);
        // A non-string result reads as empty, which never matches the preparing label.
        co_return text.typeId() == QMetaType::QString ? text.toString() : QString();
    };
    // Reads the label up to 100 times with a step between reads, stopping early on the preparing
    // label; the read after the loop decides the check.
    for (int read = 0; read < labelReads; ++read) {
        Task<QString> reading = label();
        if (co_await std::move(reading) == LoadingRules::preparingLabel)
            break;
        Task<> pausing = NestRunFrame::pause(step);
        co_await std::move(pausing);
    }
    Task<QString> reading = label();
    const bool offersCancel = co_await std::move(reading) == LoadingRules::preparingLabel;
    m_frame.check(QStringLiteral("webPreparingButtonOffersCancel"), offersCancel);
    if (!offersCancel)
        co_return;

    // A second click on the same button while preparing is the cancel; the pet must then leave the
    // desktop list.
    Task<> cancelling = click(LoadingRules::buttonClick(m_first));
    co_await std::move(cancelling);
    Task<> waiting = waitWhile([this] { return onDesktopList(m_first); }, releaseWaits);
    co_await std::move(waiting);
    m_frame.check(QStringLiteral("webCancelReleasesNativeSlot"), !onDesktopList(m_first) && !loading(m_first));
    // A third click requests the first pet again, so it is loading when secondPet starts.
    Task<> again = click(LoadingRules::buttonClick(m_first));
    co_await std::move(again);
}

Task<> LoadingRun::secondPet()
{
    delegate().togglePet(m_second);
    // Waits until no download of any pet runs, up to 1000 steps, so both loads have finished or
    // failed before the check.
    Task<> waiting = waitWhile([this] { return !delegate().downloads().isEmpty(); }, allLoadsWaits);
    co_await std::move(waiting);
    m_frame.check(QStringLiteral("twoRealPetsCanAppearAfterFailedThird"), shown(m_first) && shown(m_second));
    NestAppDelegate &app = delegate();
    // The diagnostics section is filled only here, from counts read together; an earlier stop
    // leaves it empty.
    m_frame.section(diagnosticsKey) = LoadingRules::diagnostics(app.preferences().active.size(), app.pets().size(),
                                                                app.downloads().size(), app.loadErrors());
    // The desktop-pet phase runs only when the first pet is shown.
    if (NestDesktopPet *first = app.pet(m_first)) {
        Task<> phase = desktopPet(first);
        co_await std::move(phase);
    }
}

// ---- Wardrobe menu, first frame and the shared clock ----

Task<> LoadingRun::desktopPet(QPointer<NestDesktopPet> shown)
{
    const std::optional<QList<MenuItem>> wardrobe = LoadingRules::wardrobe(delegate().petMenu(m_first));
    m_frame.check(QStringLiteral("rightClickContainsPetSpecificWardrobe"),
                  wardrobe && LoadingRules::wardrobeMatchesOutfits(*wardrobe, shown->pack().ready.manifest.outfits.size()));

    // The probe joins the clock only after drawing its first frame; nothing runs in between.
    auto probe = std::make_unique<NestDesktopPet>(shown->pack(), delegate().store(), QPointF(0, 0), probeSize);
    // The canvas is read straight after construction, before any timer tick can have drawn a
    // frame.
    m_frame.check(QStringLiteral("firstFrameAvailableBeforeFirstTimerTick"), bool(probe->canvas()->lastImage()));
    const QPointer<NestPetClock> clock = shown->timer();
    m_frame.check(QStringLiteral("petsShareRefreshClock"), clock && probe->timer() == clock.data());

    auto frames = std::make_shared<int>(0);
    // Frames are counted through the shown pet's callback during the 250 ms after the probe
    // closes.
    shown->setOnFramePrepared([frames](double, qint64) { ++*frames; });
    probe->close();
    // This is read after close; a probe still holding a clock fails the animating check.
    const bool probeHasClock = probe->timer() != nullptr;
    // The unique_ptr gives up ownership, and the probe is deleted later from the event loop
    // instead of inside this step.
    probe.release()->deleteLater();
    {
        Task<> sleeping = sleepFor(std::chrono::milliseconds(250), CancelToken());
        co_await std::move(sleeping);
    }
    // shown is a QPointer, so a pet destroyed during the sleep is skipped here.
    if (shown)
        shown->setOnFramePrepared({});
    m_frame.check(QStringLiteral("closingOnePetKeepsOthersAnimating"),
                  LoadingRules::keepsAnimating(!clock.isNull(), clock && clock->isValid(), probeHasClock, *frames));

    if (!wardrobe)
        co_return;
    const std::optional<MenuItem> stripe = LoadingRules::wardrobeItem(*wardrobe, LoadingRules::chosenOutfit);
    if (!stripe || !stripe->action)
        co_return;
    // The id is read before the action runs, falling back to m_first when the pet is already gone.
    const QString shownID = shown ? shown->id() : m_first;
    stripe->action();
    Task<> waiting = waitWhile([this, shownID] { return loading(shownID); }, loadWaits);
    co_await std::move(waiting);
    const NestDesktopPet *second = delegate().pet(m_second);
    // The first pet must switch to "stripe" while the second keeps "natural".
    m_frame.check(QStringLiteral("wardrobeMenuChangesOnlySelectedPet"),
                  shown && shown->pack().ready.outfit == LoadingRules::chosenOutfit && second &&
                      second->pack().ready.outfit == LoadingRules::keptOutfit);
}

// ---- Native cancellation ----

Task<> LoadingRun::nativeCancellation()
{
    // Requests and readings follow one another without a wait: no load task runs in between.
    NestAppDelegate &app = delegate();
    // The four toggles are checked in turn: after the second the pet must be loading, the third
    // must drop the load and slot at once, and the fourth starts a new request that the cancelled
    // one must not remove.
    app.togglePet(m_first);
    app.togglePet(m_first);
    m_frame.check(QStringLiteral("preparingPetCanBeCancelled"), loading(m_first));
    app.togglePet(m_first);
    m_frame.check(QStringLiteral("cancelImmediatelyReleasesSlot"), !loading(m_first) && !onDesktopList(m_first));
    app.togglePet(m_first);
    Task<> waiting = waitWhile([this] { return loading(m_first); }, loadWaits);
    co_await std::move(waiting);
    m_frame.check(QStringLiteral("cancelledRequestCannotRemoveNewRequest"),
                  shown(m_first) && !loading(m_first) && onDesktopList(m_first));
}

// ---- Owned pets and the download fixture ----

bool LoadingRun::ownedPetsAndFixture(const QByteArray &stateReply, const QString &fixturePath)
{
    const NestSnapshot now = NestSnapshot::decode(stateReply);
    // The owned ids must equal those read at set-up, in any order, so applying the test state and
    // the failed loads left the service's pets unchanged.
    m_frame.check(QStringLiteral("failedLoadDoesNotChangeOwnedPets"),
                  LoadingRules::sameOwnedPets(m_owned, LoadingRules::petIDs(now)));

    const std::optional<QByteArray> bytes =
        LoadingRules::readCapped(LoadingRules::downloadFixturePath(fixturePath), NestFixtureRules::hardLimit);
    const std::optional<QUrl> origin = LoadingRules::downloadOrigin(bytes, m_frame.row().markerKey);
    if (!origin) {
        m_frame.check(QStringLiteral("downloadFixturePresent"), false);
        return false;
    }
    // Downloads go to the fixture's origin, keeping the app's public key.
    m_downloadConfig = NestConfiguration{*origin, delegate().config().publicKey, true};
    return true;
}

// ---- Bounded downloads ----

Task<> LoadingRun::downloads()
{
    Task<> downloading =
        LoadingDownloads::run(LoadingDownloads::client(m_downloadConfig),
                              [this](const QString &check, bool passed) { m_frame.check(check, passed); });
    co_await std::move(downloading);
}

// ---- Closing ----

void LoadingRun::closeAndWrite()
{
    if (NestAppDelegate *app = m_frame.delegate()) {
        // Taking the clock, closing every pet and reading the clock follow without a wait.
        if (app->pets().isEmpty()) {
            // With no pets there is no clock to read; the pets are still cleared and the check is
            // recorded as failed.
            app->clearPets();
            m_frame.check(QStringLiteral("closingAllPetsStopsRefreshClock"), false);
        } else {
            // The clock is taken from the first remaining pet before clearing. After clearing, it
            // must be invalid and no pet may remain.
            const QPointer<NestPetClock> clock = app->pets().cbegin().value()->timer();
            app->clearPets();
            m_frame.check(QStringLiteral("closingAllPetsStopsRefreshClock"),
                          clock && !clock->isValid() && app->pets().isEmpty());
        }
    }
    finish();
}

} // namespace pebbo
