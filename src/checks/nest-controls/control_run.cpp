/*
 * Runs a scripted check of the admin test-pet pool and per-pet sizes against the live application,
 * recording each result through `m_frame`. `start` makes a shared `ControlRun` whose frame
 * launches `run`, which awaits `scenario` and then writes the document. `scenario` reads the
 * fixture and runs four phases in a fixed order, and later phases depend on earlier ones:
 * `testPets` sets `m_first` and `m_second`, `sizeControls` leaves sizes of 110 and 260 that
 * `offlineAndReopen` expects back, and `ownersView` expects none of them in the owner's
 * preferences. Every wait can outlive the delegate, so code after a pause checks `alive()` before
 * touching it.
 */
#include "checks/nest-controls/control_run.h"

#include "checks/nest/nest_check_error.h"
#include "checks/nest/nest_fixture.h"
#include "checks/nest/nest_page_script.h"
#include "checks/nest/nest_run_steps.h"
#include "core/nest_preferences.h"
#include "core/nest_snapshot.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-app/nest_session.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-service/nest_http_error.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pebbo {

namespace {

// True once an enabled `#pet-size` element exists; polled before the slider is moved.
const QString sliderReady = QStringLiteral("!!document.querySelector('#pet-size:not(:disabled)')");
// Setting `value` alone fires no DOM event, so a bubbling `input` event is dispatched for the
// page's listeners to see the change.
const QString sliderTo110 =
    QStringLiteral("const s=document.querySelector('#pet-size');s.value='110';s.dispatchEvent(new "
                   "Event('input',{bubbles:true}));");
// Stands for "no pet" in `sizeOf` and for an invalid size given to `setPetSize`. NaN compares
// unequal to every number, so a size check against a missing pet fails.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// A missing key or a non-string value goes to `NestCheckError::invalid()`.
QString textOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        NestCheckError::invalid();
    return value.toString();
}

// Repaints first so `dogRect()` reflects the current size. A null pet gives 0, which
// `drawnAtSliderSize` rejects as a starting width.
double widthOf(NestDesktopPet *pet)
{
    if (!pet)
        return 0;
    pet->canvas()->repaint();
    return pet->canvas()->dogRect().width();
}

} // namespace

// `pets` must be an array of exactly two strings, because `first()` and `second()` index 0 and 1
// without bounds checks.
ControlRun::Fixture ControlRun::Fixture::from(const QJsonObject &object)
{
    Fixture fixture;
    fixture.adminToken = textOf(object, QStringLiteral("adminToken"));
    fixture.ownerToken = textOf(object, QStringLiteral("ownerToken"));
    const QJsonValue pets = object.value(QStringLiteral("pets"));
    if (!pets.isArray() || pets.toArray().size() != 2)
        NestCheckError::invalid();
    for (const QJsonValue &pet : pets.toArray()) {
        if (!pet.isString())
            NestCheckError::invalid();
        fixture.pets.append(pet.toString());
    }
    return fixture;
}

// Takes the first top-level item with the size title, then the first child with the large title,
// and returns a copy of it.
std::optional<MenuItem> ControlRun::largeSizeItem(const MenuModel &menu)
{
    const auto sizes = std::find_if(menu.cbegin(), menu.cend(),
                                    [](const MenuItem &item) { return item.title == sizeMenuTitle; });
    if (sizes == menu.cend())
        return std::nullopt;
    const auto large = std::find_if(sizes->children.cbegin(), sizes->children.cend(),
                                    [](const MenuItem &item) { return item.title == largeSizeTitle; });
    if (large == sizes->children.cend() || !large->action)
        return std::nullopt;
    return *large;
}

// The size must equal `minimumSize` exactly, and `!(widthBefore > 0)` also rejects NaN. Example:
// widthBefore 200 and width 110 give a ratio of 0.55 and pass. A width of 112 gives 0.56, a
// difference of 0.01 that is not below 0.01, so it fails.
bool ControlRun::drawnAtSliderSize(double size, double width, double widthBefore)
{
    if (size != NestPetPreference::minimumSize || !(widthBefore > 0))
        return false;
    return std::abs(width / widthBefore - 0.55) < 0.01;
}

// ---- Start and end ----

ControlRun::ControlRun(NestAppDelegate &delegate)
    : m_frame(delegate, *NestRunRow::of(NestCheckRun::control))
{
}

// The lambda holds `self`, which keeps the run alive while the frame keeps the lambda and while
// the coroutine is suspended.
void ControlRun::start(NestAppDelegate &delegate)
{
    const std::shared_ptr<ControlRun> self(new ControlRun(delegate));
    self->m_frame.launch([self](QString fixturePath) { return run(self, std::move(fixturePath)); });
}

// An exception from any phase is recorded as an early stop. Logout happens only after the whole
// scenario completes, and nothing is written if the delegate is gone.
Task<> ControlRun::run(std::shared_ptr<ControlRun> self, QString fixturePath)
{
    try {
        Task<> scenario = self->scenario(std::move(fixturePath));
        co_await std::move(scenario);
        if (self->alive())
            self->delegate().logout();
    } catch (...) {
        self->m_frame.recordEarlyStop(std::current_exception());
    }
    if (self->alive())
        self->finish();
}

void ControlRun::finish()
{
    m_frame.write(m_frame.document());
    // `end` is optional and is called only after the document is written.
    if (m_frame.end)
        m_frame.end();
}

Task<> ControlRun::scenario(QString fixturePath)
{
    NestFixtureRules rules;
    rules.packs = false;
    m_fixture = Fixture::from(m_frame.readFixture(fixturePath, rules).object);
    // The row's `firstWait` defaults to no pause.
    Task<> pausing = NestRunFrame::pause(m_frame.row().firstWait.value_or(0));
    co_await std::move(pausing);
    // Every phase looks whether the application is still there after its waits.
    Task<> admin = testPets();
    co_await std::move(admin);
    Task<> sizes = sizeControls();
    co_await std::move(sizes);
    Task<> offline = offlineAndReopen();
    co_await std::move(offline);
    Task<> owner = ownersView();
    co_await std::move(owner);
}

// ---- Steps shared by the phases ----

QPointer<NestAppDelegate> ControlRun::pointer() const
{
    return m_frame.delegate();
}

Task<> ControlRun::login(QString token)
{
    Task<> signingIn = NestRunSteps::login(pointer(), std::move(token), LoginStyle::control);
    co_await std::move(signingIn);
}

// Fails as a login error when the delegate is gone, because `logout` would dereference it.
Task<> ControlRun::signOutAndIn(QString token)
{
    if (!alive())
        throw NestHTTPError(NestHTTPError::Kind::login);
    delegate().logout();
    {
        Task<> pausing = NestRunFrame::pause(0.3);
        co_await std::move(pausing);
    }
    Task<> signingIn = login(std::move(token));
    co_await std::move(signingIn);
}

Task<> ControlRun::waitWhile(std::function<bool()> condition, int attempts)
{
    // The condition is tested before each 0.1 s pause, so 400 attempts wait about 40 s at most.
    // The loop does not report whether the condition cleared, so callers check again afterwards.
    for (int attempt = 0; attempt < attempts && alive() && condition(); ++attempt) {
        Task<> pausing = NestRunFrame::pause(0.1);
        co_await std::move(pausing);
    }
}

double ControlRun::sizeOf(const QString &petID) const
{
    const NestDesktopPet *pet = alive() ? delegate().pet(petID) : nullptr;
    return pet ? pet->size() : notANumber;
}

// ---- Phase 1: the administrator's test pets ----

Task<> ControlRun::testPets()
{
    Task<> signingIn = login(m_fixture.adminToken);
    co_await std::move(signingIn);
    {
        const std::optional<NestSnapshot> &state = delegate().state();
        // Holds only for the admin role with a test pool where each fixture pet is missing from
        // the owned pets and present among the test pets.
        bool separate = state && state->account.role == QStringLiteral("admin") && state->testPets;
        if (separate) {
            for (const QString &id : std::as_const(m_fixture.pets)) {
                const auto owns = [&id](const NestPetRecord &record) { return record.id == id; };
                separate = separate && std::none_of(state->pets.cbegin(), state->pets.cend(), owns) &&
                           std::any_of(state->testPets->cbegin(), state->testPets->cend(), owns);
            }
        }
        m_frame.check(QStringLiteral("adminTestPetsAreSeparateFromOwnedPets"), separate);
    }

    // The 0.5 s pause gives the testing page time to render before its `h1` is read.
    Task<QVariant> clicking = NestPageScript::value(
        pointer(), QStringLiteral("document.querySelector('[data-page=testing]').click()"));
    co_await std::move(clicking);
    {
        Task<> pausing = NestRunFrame::pause(0.5);
        co_await std::move(pausing);
    }
    Task<QVariant> reading =
        NestPageScript::value(pointer(), QStringLiteral("document.querySelector('h1')?.textContent"));
    const QVariant heading = co_await std::move(reading);
    m_frame.check(QStringLiteral("adminTestingPageVisible"),
                  heading.typeId() == QMetaType::QString && heading.toString() == testingHeading);

    // Puts each fixture pet on the desktop, then waits up to 400 looks for both to appear.
    for (const QString &id : std::as_const(m_fixture.pets)) {
        Task<QVariant> putting = NestPageScript::value(
            pointer(), NestPageScript::elementWithID(QStringLiteral("[data-act=desktop]"), id) +
                           QStringLiteral(".click()"));
        co_await std::move(putting);
    }
    Task<> waiting = waitWhile([this] { return delegate().pets().size() < 2; }, 400);
    co_await std::move(waiting);
    if (!alive())
        co_return;
    m_frame.check(QStringLiteral("adminCanLoadTwoOtherOwnersPets"), delegate().pets().size() == 2);

    // These are `QPointer`s, so they turn null if a pet is destroyed, and later phases test them
    // before use.
    m_first = delegate().pet(first());
    m_second = delegate().pet(second());
    if (!m_first || !m_second)
        NestCheckError::invalid();
    // Both pets sit before the size phase measures the first pet's drawn width.
    m_first->perform(QStringLiteral("sit"), false);
    m_second->perform(QStringLiteral("sit"), false);
    {
        Task<> pausing = NestRunFrame::pause(0.1);
        co_await std::move(pausing);
    }
}

// ---- Phase 2: per-pet sizes ----

Task<> ControlRun::sizeControls()
{
    if (!alive())
        co_return;
    // Measured before the slider moves, so the ratio in `drawnAtSliderSize` compares the new width
    // against this one.
    const double widthBefore = widthOf(m_first);

    Task<QVariant> selecting = NestPageScript::value(
        pointer(), NestPageScript::elementWithID(QStringLiteral("[data-act=pet-detail]"), first()) +
                       QStringLiteral(".click()"));
    co_await std::move(selecting);
    // The poll allows 200 tries at 0.1 s, and its result is ignored; the slider script runs either
    // way.
    Task<bool> sliding = NestPageScript::poll(pointer(), sliderReady, 200, 0.1);
    co_await std::move(sliding);
    Task<> moving = NestPageScript::run(pointer(), sliderTo110);
    co_await std::move(moving);
    {
        Task<> pausing = NestRunFrame::pause(0.3);
        co_await std::move(pausing);
    }
    if (!alive() || !m_first || !m_second)
        NestCheckError::invalid();

    const double firstSize = m_first->size();
    const double width = widthOf(m_first);
    m_frame.check(QStringLiteral("sliderChangesActualNativeRendering"),
                  drawnAtSliderSize(firstSize, width, widthBefore));
    // 200 is the untouched size, the same default `ownersView` expects for a fresh pet.
    m_frame.check(QStringLiteral("sliderOnlyChangesSelectedPet"), m_second->size() == 200);

    // Uses the second pet's own menu. From 200, the 130% item gives the expected 260, and the
    // first pet must stay at 110.
    const std::optional<MenuItem> large = largeSizeItem(delegate().petMenu(second()));
    if (!large)
        NestCheckError::invalid();
    large->action();
    {
        Task<> pausing = NestRunFrame::pause(0.2);
        co_await std::move(pausing);
    }
    if (!alive() || !m_first || !m_second)
        NestCheckError::invalid();
    m_frame.check(QStringLiteral("rightClickMenuChangesSecondPetIndependently"),
                  m_first->size() == 110 && m_second->size() == 260);

    delegate().wear(first(), stripe);
    // The outfit counts as loaded once the first pet leaves `downloads()`, after up to 300 looks.
    Task<> loading = waitWhile([this] { return delegate().downloads().contains(first()); }, 300);
    co_await std::move(loading);
    if (!alive())
        co_return;
    m_frame.check(QStringLiteral("sizeSurvivesOutfitChange"),
                  m_first && m_first->size() == 110 && m_first->pack().ready.outfit == stripe);

    const QString saved =
        QDir(delegate().accountRoot().value_or(QString())).filePath(NestAppDelegate::preferencesFileName);
    QFile file(saved);
    // Without an account root the path is meaningless, so the run throws before reading. The read
    // is capped at `maximumFileBytes`.
    if (!delegate().accountRoot() || !file.open(QIODevice::ReadOnly))
        throw NestCheckFileError(file.errorString());
    const NestPreferences onDisk = NestPreferences::decode(file.read(NestPreferences::maximumFileBytes));
    m_frame.check(QStringLiteral("independentSizesWrittenToDisk"),
                  onDisk.pets.contains(first()) && onDisk.pets.value(first()).size == 110 &&
                      onDisk.pets.contains(second()) && onDisk.pets.value(second()).size == 260);

    // Both calls must change nothing: the NaN size and the pet outside the fixture.
    delegate().setPetSize(first(), notANumber);
    delegate().setPetSize(unknownPet, 150);
    m_frame.check(QStringLiteral("invalidSizeAndUnknownPetIgnored"),
                  m_first && m_first->size() == 110 && !delegate().preferences().pets.contains(unknownPet));

    // 999 must clamp to 260. The size is then set back to 110, because phase 3 expects 110 after
    // reopening.
    delegate().setPetSize(first(), 999);
    m_frame.check(QStringLiteral("sizeClampedToVisibleRange"), m_first && m_first->size() == 260);
    delegate().setPetSize(first(), 110);
}

// ---- Phase 3: offline and reopening ----

Task<> ControlRun::offlineAndReopen()
{
    if (!alive())
        co_return;
    // The offline apply, its check and the sign-out follow each other without a wait, so the state
    // poll cannot bring the account back online in between.
    delegate().session().setOnline(false);
    // The last snapshot is reapplied after going offline, and the check reads the result in the
    // same turn, before any other update can arrive.
    if (const std::optional<NestSnapshot> state = delegate().state())
        delegate().apply(*state, true);
    m_frame.check(QStringLiteral("offlineRemovesAdminTestPets"),
                  delegate().pets().isEmpty() && delegate().availablePets(true).isEmpty());
    Task<> reopening = signOutAndIn(m_fixture.adminToken);
    co_await std::move(reopening);

    // After reopening, both test pets must come back before their saved sizes are compared.
    Task<> waiting = waitWhile([this] { return delegate().pets().size() < 2; }, 400);
    co_await std::move(waiting);
    if (!alive())
        co_return;
    m_frame.check(QStringLiteral("savedSizesReloadAfterAccountReopen"),
                  sizeOf(first()) == 110 && sizeOf(second()) == 260);
}

// ---- Phase 4: the owner's view ----

Task<> ControlRun::ownersView()
{
    if (!alive())
        co_return;
    Task<> signingIn = signOutAndIn(m_fixture.ownerToken);
    co_await std::move(signingIn);
    {
        // Holds when the role is `owner` and the test pool is absent or empty.
        const std::optional<NestSnapshot> &state = delegate().state();
        m_frame.check(QStringLiteral("ownerDoesNotGetAdminTestPool"),
                      state && state->account.role == QStringLiteral("owner") &&
                          (!state->testPets || state->testPets->isEmpty()));
    }

    // The sign-in waits for a pets tab, which the administrator's page still showing also has: on a
    // busy machine the owner's page may come a while later, so the navigation is read until it has no
    // testing entry or the page has had time enough to load.
    QVariant noTesting;
    for (int attempt = 0; attempt < NestRunSteps::petsTabAttempts && alive(); ++attempt) {
        Task<QVariant> reading = NestPageScript::value(
            pointer(), QStringLiteral("document.querySelector('[data-page=testing]')===null"));
        noTesting = co_await std::move(reading);
        // Only a boolean `true` ends the loop early; any other value keeps polling until the
        // attempts run out.
        if (noTesting.typeId() == QMetaType::Bool && noTesting.toBool())
            break;
        Task<> pausing = NestRunFrame::pause(0.1);
        co_await std::move(pausing);
    }
    if (!alive())
        co_return;
    m_frame.check(QStringLiteral("ownerHasNoAdminTestingNavigation"),
                  noTesting.typeId() == QMetaType::Bool && noTesting.toBool());
    // The sizes set as admin are keyed by these pet ids, so their absence shows the owner's
    // preferences stayed separate.
    m_frame.check(QStringLiteral("adminTestsDidNotChangeOwnerPreferences"),
                  !delegate().preferences().pets.contains(first()) &&
                      !delegate().preferences().pets.contains(second()));

    // Shows the first pet as owner and waits up to 300 looks for it; a pet that never appears
    // reads as NaN and fails the next check.
    delegate().togglePet(first());
    Task<> waiting = waitWhile([this] { return !delegate().pet(first()); }, 300);
    co_await std::move(waiting);
    if (!alive())
        co_return;
    m_frame.check(QStringLiteral("ownerPetStillLoadsAtDefaultSize"), sizeOf(first()) == 200);

    // Sets 150, then checks that it survives a full sign-out and sign-in.
    delegate().setPetSize(first(), 150);
    Task<> reopening = signOutAndIn(m_fixture.ownerToken);
    co_await std::move(reopening);
    waiting = waitWhile([this] { return !delegate().pet(first()); }, 300);
    co_await std::move(waiting);
    if (!alive())
        co_return;
    m_frame.check(QStringLiteral("ownerSizePersistsAfterReopen"), sizeOf(first()) == 150);
    // Compared as sets, so order does not matter and duplicate ids collapse; a missing snapshot
    // leaves the set empty and fails the check.
    QSet<QString> owned;
    if (const std::optional<NestSnapshot> &state = delegate().state()) {
        for (const NestPetRecord &record : state->pets)
            owned.insert(record.id);
    }
    m_frame.check(QStringLiteral("ownershipUnchanged"),
                  owned == QSet<QString>(m_fixture.pets.cbegin(), m_fixture.pets.cend()));
}

} // namespace pebbo
