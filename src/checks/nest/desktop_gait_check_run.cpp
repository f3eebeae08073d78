/*
 * Runs the desktop gait check of a smoke launch. guard reads the preview session argument, and
 * start keeps the run alive through a shared pointer while its coroutine works. The scenario sets
 * the session token, applies the fetched snapshot, reads the review catalog and switches four
 * store settings off, then tours the folders zell and wumi. For each pet, each outfit is loaded,
 * its pack checked, and walk and run drawn at each case size in both directions while a frame hook
 * records the draws. The pet is then switched back to the natural outfit and reloaded offline. Any
 * exception from the scenario is recorded as an early stop before finish writes the document.
 */
#include "checks/nest/desktop_gait_check_run.h"

#include "checks/nest/desktop_gait_checks.h"
#include "checks/nest/nest_check_error.h"
#include "core/json_coding.h"
#include "core/nest_manifest.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-app/nest_launch.h"
#include "nest-app/nest_session.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-service/nest_decoded_pack.h"
#include "nest-service/nest_file.h"
#include "nest-service/nest_http.h"
#include "platform/bundle.h"
#include "platform/floating_panel.h"
#include "platform/menu_model.h"
#include "store/pet_store.h"
#include "store/sprite_sheet.h"

#include <QCoroTask>
#include <QDir>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>

namespace pebbo {

namespace {

// These strings form the menu item value and pick the animation from the pack.
const QString walkAction = QStringLiteral("walk");
const QString runAction = QStringLiteral("run");

} // namespace

DesktopGaitCheckRun::DesktopGaitCheckRun(NestAppDelegate &delegate)
    : m_frame(delegate, *NestRunRow::of(NestCheckRun::desktopGait))
{
    // With an empty bundle root there is no resources path, and catalog and overlay lookups get
    // none.
    resources = [] {
        return Bundle::main().root().isEmpty() ? std::nullopt : std::optional<QString>(Bundle::main().resourcesPath());
    };
}

std::optional<QString> DesktopGaitCheckRun::guard(const NestAppDelegate &delegate)
{
    // Outside a smoke launch with a configuration and a preview hub there is nothing to run.
    if (!delegate.smoke() || !delegate.hasConfiguration() || !delegate.previewHub())
        return std::nullopt;
    // The development configuration with its origin written on 127.0.0.1, as a preview session needs.
    if (!NestLaunch::takesPreviewSession(false, delegate.config()) || !delegate.smokeRoot())
        return std::nullopt;
    // The session path is the argument that follows the preview session flag; without it nothing
    // starts.
    return NestLaunch::argumentAfter(delegate.arguments(), NestLaunch::previewSessionFlag);
}

void DesktopGaitCheckRun::start(NestAppDelegate &delegate)
{
    const std::optional<QString> session = guard(delegate);
    if (!session)
        return;
    // The coroutine holds `self`, so the run outlives this call until its task ends. The empty
    // callback only binds the task to the delegate as its context.
    const std::shared_ptr<DesktopGaitCheckRun> self(new DesktopGaitCheckRun(delegate));
    QCoro::connect(run(self, *session), &delegate, [] {});
}

Task<> DesktopGaitCheckRun::run(std::shared_ptr<DesktopGaitCheckRun> self, QString sessionPath)
{
    // Any exception from the scenario becomes an early stop, and finish still writes the document
    // afterwards.
    try {
        Task<> scenario = self->scenario(std::move(sessionPath));
        co_await std::move(scenario);
    } catch (...) {
        self->m_frame.recordEarlyStop(std::current_exception());
    }
    if (self->alive())
        self->finish();
}

void DesktopGaitCheckRun::finish()
{
    m_frame.list(QStringLiteral("reports"));
    // naturalnessApproved is written as false in every document.
    const QJsonObject own{{QStringLiteral("scope"), scope}, {QStringLiteral("naturalnessApproved"), false}};
    m_frame.write(m_frame.document(own));
    if (m_frame.end)
        m_frame.end();
}

Task<> DesktopGaitCheckRun::waitForLoad(QPointer<NestAppDelegate> delegate, QString petID, int polls, int intervalMs)
{
    // Polls until the pet's download entry is gone or the delegate is destroyed, sleeping
    // intervalMs between looks.
    for (int look = 0; look < polls; ++look) {
        if (!delegate || !delegate->downloads().contains(petID))
            break;
        Task<> sleeping = sleepFor(std::chrono::milliseconds(intervalMs), CancelToken());
        co_await std::move(sleeping);
    }
    // Still downloading after the last poll, no pet, or a load error for the pet makes the run
    // invalid.
    if (!delegate || delegate->downloads().contains(petID) || !delegate->pet(petID)
        || delegate->loadErrors().contains(petID))
        NestCheckError::invalid();
}

// ---- Start ----

Task<> DesktopGaitCheckRun::scenario(QString sessionPath)
{
    // The state fetch needs the token set at 659, and the snapshot must be applied before the
    // catalog lookups and pet loads that read it.
    m_frame.quiet();
    m_frame.list(QStringLiteral("reports"));
    NestFixtureRules rules;
    rules.packs = false;
    const NestFixture session = m_frame.readFixture(sessionPath, rules);
    const NestConfiguration config = delegate().config();
    const QString token = DesktopGaitChecks::sessionToken(session.object, config.writtenOrigin());
    delegate().session().setToken(token);

    Task<QByteArray> asking = NestHTTP::get(NestSession::statePath, token, config, NestSession::stateCeiling);
    const QByteArray state = co_await std::move(asking);
    // Every await is followed by this alive() check before any member is touched.
    if (!alive())
        co_return;
    m_snapshot = NestSnapshot::decode(state);
    delegate().apply(m_snapshot, true);
    delegate().session().setOnline(false);

    const QString catalogPath = QDir(resources().value_or(QString())).filePath(reviewCatalogName);
    const QByteArray catalog = NestFile::readCapped(catalogPath, LocalDesktopGait::catalogLimit);
    // A catalog longer than its limit makes the run invalid.
    if (catalog.size() > LocalDesktopGait::catalogLimit)
        NestCheckError::invalid();
    m_catalog = LocalDesktopGait::Catalog::fromJson(parseJson(catalog));

    PetStore *store = delegate().store();
    if (!store)
        NestCheckError::invalid();
    // Wander, idle behaviour, health and dnd are switched off before any pet loads.
    store->updateSettings([](PetSettings &settings) { settings.wander = false; });
    store->updateSettings([](PetSettings &settings) { settings.idleBehavior = false; });
    store->updateSettings([](PetSettings &settings) { settings.health = false; });
    store->updateSettings([](PetSettings &settings) { settings.dnd = false; });

    // The two folders run in this fixed order, each fully before the next.
    for (const QString &folder : {QStringLiteral("zell"), QStringLiteral("wumi")}) {
        Task<> touring = runPet(folder);
        co_await std::move(touring);
        if (!alive())
            co_return;
    }
    // The gait review window must not exist once both pets are done.
    m_frame.check(QStringLiteral("reviewWindowNeverOpened"), delegate().gaitReview() == nullptr);
}

// ---- One pet ----

DesktopGaitCheckRun::TestPet DesktopGaitCheckRun::testPet(const QString &folder) const
{
    TestPet pet;
    pet.folder = folder;
    // The id is found by searching the catalog for the folder; when several ids map to it, the
    // first in hash order wins.
    for (auto it = m_catalog.desktopGaitPets.constBegin(); it != m_catalog.desktopGaitPets.constEnd(); ++it) {
        if (it.value() == folder) {
            pet.id = it.key();
            break;
        }
    }
    const auto record = std::find_if(m_snapshot.pets.begin(), m_snapshot.pets.end(),
                                     [&pet](const NestPetRecord &entry) { return entry.id == pet.id; });
    const auto outfits = m_catalog.desktopGaitSHA256.constFind(folder);
    // A folder with no catalog id, no snapshot record or no outfit digests makes the run invalid.
    if (pet.id.isEmpty() || record == m_snapshot.pets.end() || outfits == m_catalog.desktopGaitSHA256.constEnd())
        NestCheckError::invalid();
    pet.record = *record;
    pet.outfits = *outfits;
    return pet;
}

Task<> DesktopGaitCheckRun::load(TestPet pet, QString outfit, bool offline)
{
    delegate().loadPet(pet.record, outfit, offline);
    // The guarded pointer lets the wait notice if the delegate is destroyed mid-poll.
    Task<> waiting = waitForLoad(QPointer<NestAppDelegate>(m_frame.delegate()), pet.id);
    co_await std::move(waiting);
}

Task<> DesktopGaitCheckRun::runPet(QString folder)
{
    const TestPet pet = testPet(folder);
    // All loaded pets are dropped, and only this pet stays active, so each check sees a single
    // pet.
    for (const QString &id : delegate().pets().keys())
        delegate().dropPet(id);
    NestPreferences &preferences = delegate().preferences();
    preferences.active = QStringList{pet.id};
    preferences.pets.insert(pet.id, NestPetPreference());

    bool first = true;
    QPointer<NestDesktopPet> previous;
    for (const QString &outfit : DesktopGaitChecks::outfitOrder(pet.outfits)) {
        Task<> loading = load(pet, outfit, false);
        co_await std::move(loading);
        if (!alive())
            co_return;
        // After the first outfit, a wardrobe change must keep the same pet object rather than
        // build a new panel.
        if (!first)
            m_frame.check(pet.folder + QLatin1Char('-') + outfit + QStringLiteral("-samePanelOnWardrobeChange"),
                          previous && previous.data() == delegate().pet(pet.id));
        first = false;
        Task<> checking = checkPack(pet, outfit);
        co_await std::move(checking);
        if (!alive())
            co_return;
        Task<> drawing = drawCases(pet, outfit);
        co_await std::move(drawing);
        if (!alive())
            co_return;
        // previous records the pet object that drew this outfit, for the next outfit's comparison
        // and for endChecks.
        previous = delegate().pet(pet.id);
    }

    // Switching back to the natural outfit online comes before endChecks, which compares the shown
    // pet with the last outfit's pet.
    Task<> switching = load(pet, DesktopGaitChecks::naturalOutfit, false);
    co_await std::move(switching);
    if (!alive())
        co_return;
    endChecks(pet, previous.data());
    if (!alive())
        co_return;
    Task<> reloading = load(pet, DesktopGaitChecks::naturalOutfit, true);
    co_await std::move(reloading);
    if (!alive())
        co_return;

    // With no natural entry the digest is nullopt, and sameDigest decides how that compares.
    const std::optional<QString> natural = pet.outfits.contains(DesktopGaitChecks::naturalOutfit)
                                               ? std::optional<QString>(pet.outfits.value(DesktopGaitChecks::naturalOutfit))
                                               : std::nullopt;
    NestDesktopPet *reloaded = delegate().pet(pet.id);
    m_frame.check(pet.folder + QStringLiteral("-offlineReloadUsesNewGait"),
                  DesktopGaitChecks::sameDigest(reloaded ? reloaded->pack().localGaitSHA256 : std::nullopt, natural));
    // Exactly one pet, no review window and a visible panel on the reloaded pet.
    const bool onePanel = delegate().pets().size() == 1 && !delegate().gaitReview() && reloaded
                          && reloaded->panel() && reloaded->panel()->isVisible();
    m_frame.check(pet.folder + QStringLiteral("-onlyOneRealDesktopPanel"), onePanel);
}

void DesktopGaitCheckRun::endChecks(const TestPet &pet, NestDesktopPet *last)
{
    const std::optional<QString> natural = pet.outfits.contains(DesktopGaitChecks::naturalOutfit)
                                               ? std::optional<QString>(pet.outfits.value(DesktopGaitChecks::naturalOutfit))
                                               : std::nullopt;
    NestDesktopPet *shown = delegate().pet(pet.id);
    m_frame.check(pet.folder + QStringLiteral("-switchBackRestoresNewGait"),
                  shown && shown == last && DesktopGaitChecks::sameDigest(shown->pack().localGaitSHA256, natural));
    // The pet is dropped after the check, so the offline load that follows builds it again.
    delegate().dropPet(pet.id);
}

// ---- The pack checks of one outfit ----

std::optional<LocalDesktopGait> DesktopGaitCheckRun::overlay(const NestReadyPack &ready, bool enabled,
                                                             const QString &origin) const
{
    // The overlay is loaded with the given enable flag and origin, using the bundle resources when
    // there are any.
    return LocalDesktopGait::load(ready, enabled, QUrl(origin), resources());
}

Task<> DesktopGaitCheckRun::checkPack(TestPet pet, QString outfit)
{
    using namespace DesktopGaitChecks;
    NestDesktopPet *shown = delegate().pet(pet.id);
    if (!shown)
        NestCheckError::invalid();
    const NestDecodedPack pack = shown->pack();
    // base is the loaded manifest's frame count; the signed manifest verified from the envelope
    // must report the same count.
    const qint64 base = pack.ready.manifest.frameCount;
    const QString prefix = pet.folder + QLatin1Char('-') + outfit;
    const NestConfiguration config = delegate().config();
    const QString origin = config.origin.toString();

    m_frame.check(prefix + QStringLiteral("-normalLoaderUsesMatchingOutfit"), usesMatchingOutfit(pack, outfit, pet.outfits));
    m_frame.check(prefix + QStringLiteral("-walk16Run12NoLegacyFrames"), walk16Run12(pack));
    const NestManifest signedManifest = NestManifest::verify(pack.ready.envelope, config.publicKey, pet.id, 0);
    m_frame.check(prefix + QStringLiteral("-signedBaseUnmodified"), signedManifest.frameCount == base);

    // The ready pack is copied into the detached job and decoded with no overlay, giving the plain
    // pack to compare with the shown one.
    Task<NestDecodedPack> decoding =
        runDetached([ready = pack.ready] { return NestDecodedPack::decode(ready, std::nullopt); });
    const NestDecodedPack plain = co_await std::move(decoding);
    if (!alive())
        co_return;
    m_frame.check(prefix + QStringLiteral("-allDailyPixelsUnchanged"), dailyPixelsUnchanged(plain.frames, pack.frames));
    m_frame.check(prefix + QStringLiteral("-nonGaitMetadataUnchanged"), nonGaitMetadataUnchanged(pack));
    // A disabled overlay, or the production origin, must yield no overlay at all.
    m_frame.check(prefix + QStringLiteral("-disabledPreviewKeepsOldPack"), !overlay(pack.ready, false, origin));
    m_frame.check(prefix + QStringLiteral("-remoteServiceCannotUsePreview"),
                  !overlay(pack.ready, true, productionOrigin));
    m_frame.check(prefix + QStringLiteral("-missingGarmentNeverFallsBack"),
                  missingGarmentRefused(pack.ready, [this, &origin](const NestReadyPack &ready) {
                      return overlay(ready, true, origin);
                  }));

    // The loader applied an overlay to this very pack: one that is gone now, or a sheet without a
    // picture, is a fault of the run's own inputs.
    const std::optional<LocalDesktopGait> sheetOverlay = overlay(pack.ready, true, origin);
    if (!sheetOverlay)
        NestCheckError::invalid();
    // An oversized sheet or bytes that do not decode as PNG make the run invalid.
    const QByteArray bytes = NestFile::readCapped(sheetOverlay->atlas, LocalDesktopGait::sheetLimit);
    if (bytes.size() > LocalDesktopGait::sheetLimit)
        NestCheckError::invalid();
    const QImage picture = QImage::fromData(bytes, "PNG");
    if (picture.isNull())
        NestCheckError::invalid();
    const QImage sheet = SpriteSheet::residentCopy(picture);
    m_frame.check(prefix + QStringLiteral("-newFramesMatchExactGarmentPixels"), newFramesMatchSheet(sheet, pack));
}

// ---- Drawn walk and run cases ----

Task<> DesktopGaitCheckRun::drawCases(TestPet pet, QString outfit)
{
    const QString prefix = pet.folder + QLatin1Char('-') + outfit;
    // For each size the pet is resized and ticked, then walk and run are each drawn going left and
    // then right: four cases per size.
    for (const double size : DesktopGaitChecks::caseSizes(outfit)) {
        NestDesktopPet *shown = delegate().pet(pet.id);
        if (!shown)
            NestCheckError::invalid();
        shown->setSize(size);
        shown->tick();
        for (const QString &action : {walkAction, runAction}) {
            for (const double direction : {-1.0, 1.0}) {
                Task<> drawing = drawCase(pet, DesktopGaitChecks::caseName(prefix, action, size, direction), action,
                                          direction);
                co_await std::move(drawing);
                if (!alive())
                    co_return;
            }
        }
    }
}

Task<> DesktopGaitCheckRun::drawCase(TestPet pet, QString name, QString action, double direction)
{
    using namespace DesktopGaitChecks;
    const QPointer<NestDesktopPet> shown(delegate().pet(pet.id));
    if (!shown)
        NestCheckError::invalid();

    const QRectF visible = shown->visibleFrame();
    const double width = shown->panelFrame().width();
    // Example: visible left 0, right 1000, panel 200 wide, going left: start 770, target 30.
    const double startX = direction < 0 ? visible.right() - width - 30 : visible.left() + 30;
    // Points are y up: the visible frame's y is its bottom edge.
    shown->setPosition(QPointF(startX, visible.y() + 30));

    // The menu item value is the pet id and action joined by '|'; a menu without it makes the run
    // invalid.
    const QString value = pet.id + QLatin1Char('|') + action;
    const MenuModel menu = delegate().petMenu(pet.id);
    const auto item = std::find_if(menu.begin(), menu.end(), [&value](const MenuItem &entry) {
        return entry.kind == MenuItem::Kind::action && entry.value == value;
    });
    if (item == menu.end())
        NestCheckError::invalid();
    delegate().menuPose(*item);

    const double targetX = direction < 0 ? visible.left() + 30 : visible.right() - width - 30;
    shown->chooseDestination(QPointF(targetX, shown->position().y()));

    // The pack is held in a shared pointer so the draw hook keeps it after this frame ends.
    const auto pack = std::make_shared<const NestDecodedPack>(shown->pack());
    const std::optional<NestAnimation> animation = effectiveAnimation(*pack, action);
    if (!animation)
        NestCheckError::invalid();
    // The case lasts the animation's duration times cycles(action).
    const double length = animation->duration() * cycles(action);
    PetStore *store = shown->store();
    if (!store)
        NestCheckError::invalid();
    const double start = store->clock().uptime();
    // The deadline runs 2 s past the case length; last time is set to the start so the first tick
    // measures from it.
    shown->setDeadline(store->clock().now() + length + 2);
    shown->setLastTime(start);

    const auto record = std::make_shared<DrawRecord>();
    const qint64 base = pack->ready.manifest.frameCount;
    const QPointer<NestPetCanvas> canvas(shown->canvas());
    // Each draw records the canvas's last image, or an empty one once the canvas is gone, together
    // with the mirror state.
    shown->setOnFrameDraw([record, pack, base, canvas, direction](double time, qint64 index) {
        const Image drawn = canvas ? canvas->lastImage() : Image();
        record->record(time, index, *pack, base, drawn.get(), canvas && canvas->mirror(), direction);
    });
    shown->tick();
    canvas->repaint();

    // Waits in 16 ms steps until the case length has passed on the store clock; losing the pet or
    // the run makes the run invalid.
    while (store->clock().uptime() - start < length) {
        Task<> sleeping = sleepFor(std::chrono::milliseconds(16), CancelToken());
        co_await std::move(sleeping);
        if (!shown || !alive())
            NestCheckError::invalid();
    }
    // The hook is cleared before judging, so the record no longer changes.
    shown->setOnFrameDraw({});

    m_frame.check(name, caseHolds(*record, *animation, shown->action(), action));
    CaseReport facts;
    facts.name = name;
    facts.expectedFrames = animation->frames;
    facts.displayAwake = !m_frame.display().isAsleep();
    facts.appActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    facts.menuTitle = item->title;
    facts.outfitSHA256 = pack->localGaitSHA256;
    // Each case appends one report to the reports list that finish writes.
    m_frame.list(QStringLiteral("reports")).append(report(facts, *record));
    // The pet is set to sit after each case.
    shown->perform(QStringLiteral("sit"), false);
}

} // namespace pebbo
