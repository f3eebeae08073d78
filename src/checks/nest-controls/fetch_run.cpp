/*
 * Runs an end-to-end check of the fetch game inside the desktop app, reporting each result as a
 * named check. start() creates a shared FetchRun whose coroutine scenario does the work in order:
 * it loads signed fixture packs, installs a records store and a desktop pet, and starts a game
 * through the pet menu. It then plays one round frame by frame while sampling contact, captures
 * and the pat response, and ends with a series of interruptions. Nearly every co_await is followed
 * by an alive() test, because the run can end while a coroutine is suspended. m_pet, m_store and
 * m_companion point into objects handed to the delegate. Round ties one started game's session to
 * a copy of its last game state, taken when the session closes.
 */
#include "checks/nest-controls/fetch_run.h"

#include "checks/local/check_files.h"
#include "checks/nest/nest_check_error.h"
#include "checks/nest/nest_fixture_pack.h"
#include "core/fetch_character.h"
#include "core/nest_preferences.h"
#include "core/nest_snapshot.h"
#include "fetch/fetch_pet_view.h"
#include "fetch/nest_fetch_session.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-desktop/nest_pet_clock.h"
#include "platform/display_state.h"
#include "platform/floating_panel.h"
#include "platform/menu_model.h"
#include "platform/screen_space.h"
#include "platform/uptime.h"
#include "store/pet_store.h"

#include <QFile>

#include <chrono>
#include <cmath>

namespace pebbo {

namespace {

using Stage = FetchGame::Stage;

// Both pets start at this size; resize() later moves the fetch pet to 260, and the following steps
// rely on that.
constexpr double petSize = 200;
const QPointF fetchPetPosition(400, 100);
const QPointF companionPosition(120, 100);
// The preparation loads the fetch art off the main thread; a loaded machine may take a while.
constexpr int preparationWaits = 1500;
// Preparation waiting is bounded by preparationWaits pauses of preparationStep each (1500 × 0.02 =
// 30 in NestRunFrame::pause units) and stops early once nothing is pending.
constexpr double preparationStep = 0.02;

// Used only for the start of a round; recordRound tests just the asleep flag for the end.
bool awakeNow()
{
    const DisplayState display = DisplayState::main();
    return display.isActive() && !display.isAsleep();
}

bool hasItem(const MenuModel &menu, const QString &title)
{
    // Items are matched by title, so a menu with the same title under another action still counts
    // as present.
    return findMenuItem(menu, title) != nullptr;
}

// Review images and captures are written plainly, with the default permissions.
void writePlain(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write is treated like a failed open; the thrown NestCheckFileError reaches run()'s
    // catch and is recorded as an early stop.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw NestCheckFileError(file.errorString());
}

QList<QImage> images(const Frames &frames)
{
    QList<QImage> list;
    // Null entries become null QImages so every frame keeps its position in the sheet.
    for (const Image &image : frames)
        list.append(image ? *image : QImage());
    return list;
}

QList<QImage> images(const std::map<int, Image> &frames, int first, int last)
{
    QList<QImage> list;
    // The range is inclusive, so images(bites, 80, 85) yields up to six images; absent keys are
    // skipped, while present but null ones become null QImages.
    for (int index = first; index <= last; ++index) {
        const auto found = frames.find(index);
        if (found != frames.end())
            list.append(found->second ? *found->second : QImage());
    }
    return list;
}

NestSnapshot testSnapshot(const QString &petID, const NestManifest &manifest)
{
    // Builds a one-pet snapshot whose record takes its name and revision from the verified
    // manifest, so the delegate's state matches the installed pack.
    NestSnapshot snapshot;
    snapshot.account.id = QString(32, QLatin1Char('a'));
    snapshot.account.nickname = QStringLiteral("捡球合成测试");
    snapshot.account.role = QStringLiteral("admin");
    snapshot.home.name = QStringLiteral("验收小窝");
    snapshot.home.style = QStringLiteral("original");
    snapshot.home.sidebar = QStringLiteral("#fff");
    snapshot.home.page = QStringLiteral("#fff");
    NestPetRecord record;
    record.id = petID;
    record.name = manifest.name;
    record.species = QStringLiteral("dog");
    record.revision = manifest.revision;
    snapshot.pets = {record};
    return snapshot;
}

// The pet panel's frame origin in y-up screen points, where the round placed it: on X11 the window's
// own geometry follows a move only once the server answers, which a stepped frame does not wait for.
QPointF panelOrigin(const NestFetchSession &session, const QWidget &view)
{
    // Converts the requested origin to Qt coordinates, rounds it to whole pixels as a window
    // position would be (a left of 100.4 becomes 100), then converts it back.
    const ScreenSpace screens = ScreenSpace::current();
    const QRectF asked = screens.toQt(QRectF(session.panelOrigin(), QSizeF(view.size())));
    const QPointF placed(std::lround(asked.left()), std::lround(asked.top()));
    return screens.fromQt(QRectF(placed, asked.size())).topLeft();
}

} // namespace

// ---- Rounds ----

const FetchGame *FetchRun::Round::game() const
{
    // A live session's game wins; after the session is gone the copy saved by the closed handler
    // is used, and without either the result is null.
    if (session && session->game())
        return session->game();
    return ended ? &*ended : nullptr;
}

bool FetchRun::Round::ballHidden() const
{
    // No session or no ball panel counts as hidden, so checks after a session ends still pass this
    // test.
    return !session || !session->ballPanel() || !session->ballPanel()->isVisible();
}

QWidget *FetchRun::contentView(const QWidget *panel)
{
    if (!panel)
        return nullptr;
    // Only direct children are searched, and the first one not hidden is taken; checks use this to
    // tell whether the panel shows the fetch view or the pet's canvas.
    for (QWidget *child : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isHidden())
            return child;
    }
    return nullptr;
}

bool FetchRun::hasGame() const
{
    return m_pet && m_pet->hasFetch();
}

Task<> FetchRun::awaitPreparation()
{
    // A timeout raises no error here; callers find out through the checks that follow.
    for (int wait = 0; wait < preparationWaits && pending(); ++wait) {
        Task<> pause = NestRunFrame::pause(preparationStep);
        co_await std::move(pause);
    }
}

bool FetchRun::pending() const
{
    // A preparation is pending while the delegate holds a pending fetch ID; with no delegate
    // nothing counts as pending.
    return m_frame.delegate() && m_frame.delegate()->pendingFetchID().has_value();
}

// ---- Start and end ----

FetchRun::FetchRun(NestAppDelegate &delegate)
    : m_frame(delegate, *NestRunRow::of(NestCheckRun::fetch))
{
}

void FetchRun::start(NestAppDelegate &delegate)
{
    // The lambda captures the shared pointer, so the run stays alive as long as the frame keeps
    // the launcher, and run() takes its own copy across suspensions.
    const std::shared_ptr<FetchRun> self(new FetchRun(delegate));
    self->m_frame.launch([self](QString fixturePath) { return run(self, std::move(fixturePath)); });
}

Task<> FetchRun::run(std::shared_ptr<FetchRun> self, QString fixturePath)
{
    // Any exception from the scenario, including file and check errors, is recorded as an early
    // stop instead of propagating out of the coroutine.
    try {
        Task<> scenario = self->scenario(std::move(fixturePath));
        co_await std::move(scenario);
    } catch (...) {
        self->m_frame.recordEarlyStop(std::current_exception());
    }
    // finish still runs after an early stop, writing whatever results were gathered.
    if (self->alive())
        self->finish();
}

void FetchRun::finish()
{
    NestAppDelegate *delegate = m_frame.delegate();
    // m_round is set only by recordRound, so a run that stopped before the round writes whatever
    // value m_round holds.
    m_frame.write(m_frame.document(FetchRunRules::ownKeys(m_frame.row().markerKey, m_flags.realtime, m_round)));
    delegate->clearPets();
    // The store is finished before end() is called, so its records are settled when the frame
    // ends.
    if (PetStore *store = delegate->store())
        store->finish();
    if (m_frame.end)
        m_frame.end();
}

Task<> FetchRun::scenario(QString fixturePath)
{
    m_frame.quiet();
    // Order matters here: flags come from the arguments, the fixture is read next, and the pet ID
    // and outfit are taken from both.
    m_flags = FetchRunRules::Flags::from(m_frame.delegate()->arguments());
    m_fixture = m_frame.readFixture(fixturePath, NestFixtureRules());
    m_petID = FetchRunRules::entryID(m_fixture, m_flags.directory());
    m_outfit = m_flags.outfit();
    // strips is true for the fetch pet, so left-facing walk and run strips are requested when the
    // manifest has them.
    Task<NestDecodedPack> loading = loadPack(m_flags.directory(), m_petID, m_outfit, true);
    NestDecodedPack pack = co_await std::move(loading);
    if (!alive())
        co_return;
    setUp(std::move(pack));
    menuChecks();

    // The first start, and what it made.
    watchMoves();
    Task<std::shared_ptr<Round>> starting = startGame();
    std::shared_ptr<Round> first = co_await std::move(starting);
    if (!alive())
        co_return;
    // Without a first session the later steps have nothing to act on, so NestCheckError::invalid
    // is called instead.
    if (!first->session)
        NestCheckError::invalid();
    startChecks(*first);

    // The companion.
    const QString companionID = FetchRunRules::entryID(m_fixture, companionDirectory);
    // The companion uses the natural outfit and no left strips; it only needs to stay put while
    // the fetch pet plays.
    Task<NestDecodedPack> companionLoading =
        loadPack(companionDirectory, companionID, QStringLiteral("natural"), false);
    NestDecodedPack companionPack = co_await std::move(companionLoading);
    // The first session is tested again because the pack load suspended the coroutine.
    if (!alive() || !m_store || !m_pet || !first->session)
        NestCheckError::invalid();
    addCompanion(std::move(companionPack), companionID, *first);

    // The round.
    throwBall(*first->session);
    Task<> playing = playRound(first);
    co_await std::move(playing);
    if (!alive())
        co_return;
    afterRound(*first);

    // The interruptions run only after the round checks, because each interruption starts a fresh
    // game on the same pet.
    Task<> interrupting = interruptions();
    co_await std::move(interrupting);
}

// ---- Set-up ----

Task<NestDecodedPack> FetchRun::loadPack(QString directory, QString petID, QString outfit, bool strips)
{
    NestFixturePackRequest request;
    // The pack is read from the fixture's folder for this directory, verified against the
    // fixture's public key for this pet ID with a minimum revision of 0, and only then decoded.
    request.folder = m_fixture.packFolder(directory);
    request.petID = petID;
    request.outfit = outfit;
    request.minimumRevision = 0;
    const QByteArray envelope = NestFixturePack::readSigned(request.folder);
    const NestManifest manifest = NestFixturePack::verify(envelope, m_fixture.publicKey, petID, 0);
    const auto clothes = manifest.outfits.constFind(outfit);
    // An outfit the manifest does not list cannot be loaded, so the run stops as invalid.
    if (clothes == manifest.outfits.constEnd())
        NestCheckError::invalid();
    if (strips && clothes->leftWalk)
        request.leftWalk = outfit + QStringLiteral("-walk-left.png");
    if (strips && clothes->leftRun)
        request.leftRun = outfit + QStringLiteral("-run-left.png");
    Task<NestDecodedPack> decoding = NestFixturePack::decode(NestFixturePack::ready(request, manifest, envelope));
    co_return co_await std::move(decoding);
}

void FetchRun::setUp(NestDecodedPack pack)
{
    NestAppDelegate &delegate = *m_frame.delegate();
    // Wander, idle behaviour, health and quiet mode are all turned off so that nothing but the
    // check moves or interrupts the pet.
    auto store = std::make_unique<PetStore>(m_frame.path(QStringLiteral("records")), true);
    store->updateSettings([](PetSettings &settings) { settings.wander = false; });
    store->updateSettings([](PetSettings &settings) { settings.idleBehavior = false; });
    store->updateSettings([](PetSettings &settings) { settings.health = false; });
    store->updateSettings([](PetSettings &settings) { settings.dnd = false; });
    // The raw pointer is taken before ownership moves to the delegate.
    m_store = store.get();
    delegate.setStore(std::move(store));
    delegate.setAccountRoot(m_frame.path(QStringLiteral("records")));
    delegate.setState(testSnapshot(m_petID, pack.ready.manifest));

    // A copy of the pack is kept before the pack moves into the pet; menuChecks reads its name,
    // and outfitWithoutFetchArt reinstalls it.
    m_pack = pack;
    auto *pet = new NestDesktopPet(std::move(pack), m_store, fetchPetPosition, petSize, &delegate);
    // The frame adopts the fetch pet, and the active list is reduced to just this pet, which
    // startChecks later tests.
    m_frame.adoptPet(m_petID, pet);
    delegate.preferences().active = QStringList{m_petID};
    m_pet = pet;
}

// From the first start on, where the pet is put goes into the desktop preferences.
void FetchRun::watchMoves()
{
    // QPointer lets the callback notice a deleted delegate, and the ID is copied by value so the
    // callback does not depend on this run.
    const QPointer<NestAppDelegate> weak(m_frame.delegate());
    const QString id = m_petID;
    m_pet->onMove = [weak, id](QPointF position) {
        if (!weak)
            return;
        NestPreferences &preferences = weak->preferences();
        // The first move creates the pet's preference entry, and every move saves the preferences;
        // finish-saves-current-position relies on this.
        if (!preferences.pets.contains(id))
            preferences.pets.insert(id, NestPetPreference());
        preferences.pets[id].x = position.x();
        preferences.pets[id].y = position.y();
        weak->savePreferences();
    };
}

void FetchRun::addCompanion(NestDecodedPack pack, const QString &companionID, const Round &first)
{
    NestAppDelegate &delegate = *m_frame.delegate();
    // The companion shares the fetch pet's store but is adopted by the delegate directly.
    auto *companion = new NestDesktopPet(std::move(pack), m_store, companionPosition, petSize, &delegate);
    delegate.adoptPet(companionID, companion);
    delegate.preferences().active.append(companionID);
    m_companion = companion;
    // Baseline position and elapsed time are taken here; settledChecks and recordRound compare the
    // companion against them.
    m_companionPosition = companion->position();
    m_companionElapsed = companion->elapsed();
    check(QStringLiteral("second-pet-does-not-get-unapproved-game"), !hasItem(delegate.petMenu(companionID), playTitle));
    // A second start while the first game is attached.
    delegate.startFetch(m_petID);
    check(QStringLiteral("second-start-does-not-duplicate"), delegate.fetchSession(m_petID) == first.session);
}

void FetchRun::menuChecks()
{
    NestAppDelegate &delegate = *m_frame.delegate();
    check(QStringLiteral("right-click-has-fetch-entry"), hasItem(delegate.petMenu(m_petID), playTitle));
    // The tray entry's title is built from the manifest name, so a pack with another name needs a
    // different title.
    const QString trayTitle = QStringLiteral("和 ") + m_pack->ready.manifest.name + QStringLiteral(" 玩捡球");
    check(QStringLiteral("tray-has-fetch-entry"), hasItem(delegate.menuNeedsUpdate(), trayTitle));
}

Task<std::shared_ptr<FetchRun::Round>> FetchRun::startGame()
{
    // A round is returned even when start fails; its session stays null, and callers test it.
    auto round = std::make_shared<Round>();
    NestAppDelegate *delegate = m_frame.delegate();
    if (!delegate)
        co_return round;
    const MenuModel menu = delegate->petMenu(m_petID);
    const MenuItem *offered = findMenuItem(menu, playTitle);
    // An offered item is used as is; otherwise one is built, so the start still goes through
    // menuFetch.
    const MenuItem item = offered ? *offered : delegate->item(playTitle, &NestAppDelegate::menuFetch, m_petID);
    delegate->menuFetch(item);
    Task<> preparing = awaitPreparation();
    co_await std::move(preparing);
    // The delegate is read again because it can go away during the wait.
    delegate = m_frame.delegate();
    if (!delegate)
        co_return round;
    NestFetchSession *session = delegate->fetchSession(m_petID);
    const QString name = QStringLiteral("all-start-requests-succeeded");
    // A value already recorded as false keeps this check failing on later starts, while a missing
    // key lets it pass.
    check(name, m_frame.checks().value(name) != QJsonValue(false) && session != nullptr);
    round->session = session;
    if (session) {
        // The session goes once the event loop runs after its end; its game's last state stays here.
        const std::weak_ptr<Round> weak = round;
        // The session is the connection's context, so the handler dies with it; the weak pointer
        // keeps the handler from keeping a finished Round alive.
        QObject::connect(session, &NestFetchSession::closed, session, [weak, session] {
            if (const std::shared_ptr<Round> ended = weak.lock()) {
                ended->closed = true;
                if (session->game())
                    ended->ended = *session->game();
            }
        });
    }
    co_return round;
}

// ---- Start checks, review sheets and the contact sweep ----

void FetchRun::startChecks(const Round &round)
{
    NestAppDelegate &delegate = *m_frame.delegate();
    NestFetchSession &session = *round.session;
    const FetchPreparedArt &art = session.art();
    // The dusto flag selects which character's art must have been prepared.
    const FetchCharacter expected = m_flags.dusto ? FetchCharacter::dusto : FetchCharacter::pebbo;
    check(QStringLiteral("character-specific-art-selected"),
          session.view() && session.view()->art().character == expected && art.pickup.size() == 6
              && art.bites.size() == 23);
    check(QStringLiteral("selected-outfit-preserved-at-start"), art.pack.ready.outfit == m_outfit);
    // Only the strawberry outfit is required to come with separate left-facing art, 30 frames and
    // 23 bites.
    if (m_outfit == QLatin1String("strawberry"))
        check(QStringLiteral("independent-left-art-ready"), art.leftFrames.size() == 30 && art.leftBites.size() == 23);
    // Sheets and the contact sweep come before the panel checks; the sweep reconfigures the view
    // and renders the session again at its end.
    writeSheets(session);
    contactSweep(session);
    check(QStringLiteral("starts-in-existing-pet-panel"),
          m_pet && session.view() && contentView(m_pet->panel()) == session.view() && delegate.pets().size() == 1
              && delegate.preferences().active == QStringList{m_petID});
    check(QStringLiteral("ball-is-visible-and-stoppable"),
          session.ballPanel() && session.ballPanel()->isVisible() && hasItem(delegate.petMenu(m_petID), stopTitle));
}

void FetchRun::writeSheets(const NestFetchSession &session)
{
    const FetchPreparedArt &art = session.art();
    // Four sheets: all pickup frames, bites 80–85, bites 24–39 and left bites 24–39.
    const QList<QList<QImage>> sheets{images(art.pickup), images(art.bites, 80, 85), images(art.bites, 24, 39),
                                      images(art.leftBites, 24, 39)};
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        // Empty sheets are skipped but keep their index, so missing left bites mean no art-3.png
        // while art-0 to art-2 are still written.
        if (sheets.at(i).isEmpty())
            continue;
        const QByteArray png = CheckFiles::png(FetchRunRules::sheet(sheets.at(i)));
        writePlain(m_frame.path(QStringLiteral("art-%1.png").arg(i)), png);
    }
}

void FetchRun::contactSweep(NestFetchSession &session)
{
    FetchPetView *view = session.view();
    // With no view or pet the check fails without any trials.
    bool all = view != nullptr && m_pet;
    if (all) {
        const double reachRatio = FetchCharacterTable::reachRatio(view->art().character);
        // Each trial game is applied to the real view with the pet's pack, and the mouth point is
        // then read back from the view.
        const auto mouth = [this, view](const FetchGame &game) {
            view->configure(game, m_pet->pack());
            return view->mouth();
        };
        // Every trial runs, also after one has failed.
        for (const double size : {110.0, 200.0, 260.0}) {
            for (const double direction : {-1.0, 1.0})
                all = FetchRunRules::contactTrial(size, direction, reachRatio, view->bounds().width(), mouth) && all;
        }
    }
    check(QStringLiteral("contact-both-directions-all-sizes"), all);
    // Rendering again lets the view show the session after the trials have configured it.
    session.render();
}

// ---- The round ----

void FetchRun::throwBall(NestFetchSession &session)
{
    // Without a game there is no ball to drag, and the samples are not reset.
    if (!session.game())
        return;
    const FetchGame::Point ball = session.game()->ball();
    const double t = Uptime::seconds();
    // A simulated drag: it grabs the ball, moves by (18, 22) after 0.025 seconds and releases at
    // (30, 34) after 0.04 seconds.
    session.beginBall(QPointF(ball.x, ball.y), t);
    session.moveBall(QPointF(ball.x + 18, ball.y + 22), t + 0.025);
    session.releaseBall(QPointF(ball.x + 30, ball.y + 34), t + 0.04);
    // The samples are reset after the throw, so the round's duration counts from the release.
    m_samples = Samples();
    m_samples.start = Uptime::seconds();
    m_samples.record.displayAwakeAtStart = awakeNow();
}

Task<> FetchRun::playRound(std::shared_ptr<Round> round)
{
    const int limit = m_flags.frames();
    // The loop ends when the pet's game ends or the frame limit is reached.
    while (m_pet && m_pet->hasFetch()) {
        if (m_flags.realtime) {
            // In realtime mode the app's own clock drives the game and the loop only waits about
            // one frame.
            Task<> sleeping = sleepFor(std::chrono::milliseconds(16), CancelToken());
            co_await std::move(sleeping);
        } else if (round->session) {
            // Otherwise the last time is set 1/60 second back before the tick, so each iteration
            // advances the game by about one frame regardless of wall time.
            round->session->setLastTime(Uptime::seconds() - 1.0 / 60);
            m_pet->tick();
        }
        if (!alive())
            co_return;
        sample(*round);
        // Every 60th frame (0, 60, 120 …) yields to the event loop so that queued window and
        // signal work can run.
        if (m_samples.frame % 60 == 0) {
            Task<> yielding = NestRunFrame::pause(0);
            co_await std::move(yielding);
        }
        // With a limit of 600, frames 0 to 599 are sampled, and the loop breaks after the 600th
        // sample.
        if (m_samples.frame + 1 >= limit)
            break;
        ++m_samples.frame;
    }
}

void FetchRun::sample(Round &round)
{
    // Stages are recorded from the saved copy even after the session closes; the view-based
    // samples below need an open session.
    const FetchGame *game = round.game();
    if (!game)
        return;
    m_samples.record.stages.insert(game->stage());
    NestFetchSession *session = round.session;
    FetchPetView *view = session ? session->view() : nullptr;
    if (!view || session->isClosed() || !m_pet)
        return;
    const Frame frame{round, *session, *view, *game, game->stage(), view->frameIndex()};
    sampleContact(frame);
    sampleCaptures(frame);
    sampleCarriedBall(frame);
    // The head is patted only once, on the first frame that waits for a pat.
    if (frame.stage == Stage::waitingForPat && !m_samples.patted)
        patHead(frame);
    if (frame.stage == Stage::celebrating)
        sampleCelebration(frame);
}

void FetchRun::sampleContact(const Frame &frame)
{
    // Frame 85 while lowering is the one in which the mouth meets the ball.
    if (frame.stage != Stage::lowering || frame.index != 85)
        return;
    // The error is the distance between the mouth, in screen points (panel origin plus the view's
    // mouth), and the game's ball; only the largest is kept for settledChecks.
    ++m_samples.record.contactSamples;
    const QPointF mouth = panelOrigin(frame.session, frame.view) + frame.view.mouth();
    m_samples.largestContactError =
        std::max(m_samples.largestContactError, FetchRunRules::distance(mouth, frame.game.ball()));
}

void FetchRun::sampleCaptures(const Frame &frame)
{
    // The flag is set before the capture, so the carry picture is tried only on the first
    // returning frame, even if that capture fails.
    if (frame.stage == Stage::returning && !m_samples.carryCaptured) {
        m_samples.carryCaptured = true;
        capture(&frame.view, QStringLiteral("in-app-carry.png"));
    }
    QString label;
    if (frame.stage == Stage::lowering && frame.index == 85)
        label = QStringLiteral("before-bite");
    else if (frame.stage == Stage::lifting && frame.index == 85)
        label = QStringLiteral("after-bite");
    else if (frame.stage == Stage::celebrating && frame.index == 10)
        label = QStringLiteral("happy");
    // A frame that gave no picture is tried again on the next matching one.
    if (!label.isEmpty() && !m_samples.captured.contains(label) && capture(&frame.view, label + QStringLiteral(".png")))
        m_samples.captured.insert(label);
}

void FetchRun::sampleCarriedBall(const Frame &frame)
{
    const QString carried = QStringLiteral("carried-ball-keeps-source-radius-and-rotation");
    // Once this check has been recorded as false it is no longer evaluated, so the first failure
    // stands.
    if (!frame.game.carriesBall() || m_frame.checks().value(carried) == QJsonValue(false))
        return;
    // The current frame must be a grip frame, and the radius must equal size × ballRadiusRatio
    // exactly.
    check(carried, frame.view.art().grips.count(frame.index) > 0
                       && frame.view.ballRadius() == frame.game.size() * FetchGame::ballRadiusRatio
                       && frame.view.ballRotation() == frame.game.ballRotation());
}

void FetchRun::patHead(const Frame &frame)
{
    NestFetchSession &session = frame.session;
    const FetchGame &game = frame.game;
    // A pat at (0, 0) misses the head, so the game must still accept a pat afterwards.
    session.pat(QPointF(0, 0));
    check(QStringLiteral("outside-head-does-not-reward"), game.canPat());
    // The pet's x at pat time is the reference for the in-place, no-walk and saved-position checks
    // later.
    m_samples.patX = game.petX();
    const QPointF head = frame.view.headRect().center();
    session.pat(head);
    check(QStringLiteral("head-pat-starts-happy-response"),
          !session.isClosed() && game.stage() == Stage::celebrating
              && m_frame.delegate()->fetchSession(m_petID) == &session && frame.round.ballHidden());
    // No tick happens between the two pats, so a stageTime of 0 shows the celebration was not
    // started again.
    session.pat(head);
    check(QStringLiteral("repeat-pat-does-not-restart-response"),
          game.stageTime() == 0 && game.stage() == Stage::celebrating);
    m_samples.patted = true;
}

void FetchRun::sampleCelebration(const Frame &frame)
{
    // Records which celebration frames appeared and the longest time spent celebrating, for
    // roundChecks.
    m_samples.record.celebrationFrames.insert(frame.index);
    m_samples.record.celebrationSeconds = std::max(m_samples.record.celebrationSeconds, frame.game.stageTime());
    const QString inPlace = QStringLiteral("happy-response-stays-in-place");
    // Once recorded as false this check is no longer evaluated, so one drift keeps it failed.
    if (m_frame.checks().value(inPlace) != QJsonValue(false))
        check(inPlace, std::abs(frame.game.petX() - m_samples.patX) < 0.01 && frame.round.ballHidden());
}

bool FetchRun::capture(QWidget *view, const QString &fileName)
{
    const QByteArray png = CheckFiles::png(CheckFiles::render(view));
    // An empty PNG writes nothing and returns false, which lets sampleCaptures try the label
    // again.
    if (png.isEmpty())
        return false;
    writePlain(m_frame.path(fileName), png);
    return true;
}

// ---- After the round ----

void FetchRun::afterRound(const Round &round)
{
    // Recording and round checks come first, then a pair-play attempt, and settledChecks verifies
    // that the attempt left the pet alone.
    recordRound(round);
    roundChecks(round);
    m_frame.delegate()->startTogether(true);
    settledChecks(round);
}

void FetchRun::recordRound(const Round &round)
{
    const FetchGame *game = round.game();
    FetchRunRules::RoundRecord &record = m_samples.record;
    record.displayAwakeAtEnd = !DisplayState::main().isAsleep();
    record.seconds = Uptime::seconds() - m_samples.start;
    if (game) {
        record.stage = game->stage();
        record.stageTime = game->stageTime();
    }
    // Counts only the companion time that has passed since it was added.
    record.companionElapsed = m_companion ? m_companion->elapsed() - m_companionElapsed : 0;
    record.timerValid = NestPetClock::shared().isValid();
    // A round counts as closed if the closed signal was seen or the session still reports closed.
    record.closed = round.closed || (round.session && round.session->isClosed());
    // The summary stored here is what finish writes into the document.
    m_round = FetchRunRules::round(record);
}

bool FetchRun::resting() const
{
    // Resting means sitting, with no destination and not coordinated with another pet.
    return m_pet && m_pet->action() == QLatin1String("sit") && !m_pet->destination() && !m_pet->coordinated();
}

void FetchRun::roundChecks(const Round &round)
{
    const FetchGame *game = round.game();
    const FetchRunRules::RoundRecord &record = m_samples.record;
    const auto seen = [&record](Stage stage) { return record.stages.count(stage) > 0; };
    check(QStringLiteral("bite-and-happy-frames-captured"),
          m_samples.captured.contains(QStringLiteral("before-bite"))
              && m_samples.captured.contains(QStringLiteral("after-bite"))
              && m_samples.captured.contains(QStringLiteral("happy")));
    // All seven stages must have been seen, the pat must have happened, and the game must be gone.
    check(QStringLiteral("full-in-app-fetch-round"),
          seen(Stage::chasing) && seen(Stage::lowering) && seen(Stage::lifting) && seen(Stage::returning)
              && seen(Stage::dropping) && seen(Stage::waitingForPat) && seen(Stage::celebrating)
              && m_samples.patted && !hasGame());
    check(QStringLiteral("full-happy-animation-before-finishing"),
          record.celebrationFrames.count(8) && record.celebrationFrames.count(9) && record.celebrationFrames.count(10)
              && record.celebrationSeconds > 1.3 && game && game->stage() == Stage::finished);
    check(QStringLiteral("head-pat-rests-without-destination"),
          resting() && m_store && m_pet->manualUntil() > m_store->clock().now());
}

// After an automatic pair-play attempt, which must leave the resting pet alone.
void FetchRun::settledChecks(const Round &round)
{
    NestAppDelegate &delegate = *m_frame.delegate();
    const FetchRunRules::RoundRecord &record = m_samples.record;
    check(QStringLiteral("head-pat-not-interrupted-by-pair-walk"), resting());
    check(QStringLiteral("no-follow-on-walk-after-pat"),
          m_pet && m_pet->action() == QLatin1String("sit")
              && std::abs(m_pet->panelFrame().center().x() - m_samples.patX) < 0.01);
    check(QStringLiteral("pickup-contact-stays-aligned"),
          record.contactSamples > 0 && m_samples.largestContactError < FetchRunRules::contactTolerance);
    check(QStringLiteral("finishing-restores-pet-and-removes-ball"),
          m_pet && m_pet->panel()->isVisible() && contentView(m_pet->panel()) == m_pet->canvas() && round.ballHidden());
    const auto preference = delegate.preferences().pets.constFind(m_petID);
    // The saved x must equal the pet's position exactly, as written by the watchMoves callback.
    check(QStringLiteral("finish-saves-current-position"),
          m_pet && preference != delegate.preferences().pets.constEnd() && preference->x
              && *preference->x == m_pet->position().x()
              && std::abs(m_pet->panelFrame().center().x() - m_samples.patX) < 0.01);
    check(QStringLiteral("second-pet-keeps-own-panel-and-slot"),
          delegate.pets().size() == 2 && delegate.preferences().active.size() == 2 && m_companion
              && !m_companion->hasFetch() && m_companion->panel()->isVisible()
              && contentView(m_companion->panel()) == m_companion->canvas()
              && m_companion->position().x() == m_companionPosition.x()
              && m_companion->position().y() == m_companionPosition.y());
    // Only in realtime mode does the app's clock drive the companion, so its elapsed time is
    // expected to grow only then.
    if (m_flags.realtime) {
        check(QStringLiteral("normal-clock-advances-both-pets"),
              m_samples.patted && m_companion && m_companion->elapsed() > m_companionElapsed
                  && NestPetClock::shared().isValid());
    }
}

// ---- Interruptions ----

Task<> FetchRun::interruptions()
{
    // Each of these begins with a game of its own; a start that gives none skips the step, except that
    // the manual stop then counts as failed.
    const std::pair<QString, Step> started[] = {
        {QStringLiteral("manual-stop-restores-original-position"), &FetchRun::manualStop},
        {QString(), &FetchRun::resize},
        {QString(), &FetchRun::largePetAndQuietMenu},
        {QString(), &FetchRun::storedQuietMode},
        {QString(), &FetchRun::computerSleeps},
        {QString(), &FetchRun::otherOutfit},
    };
    // Each step gets a fresh game from startGame; only the manual stop has a check name to fail
    // when no game starts.
    for (const auto &[failedCheck, step] : started) {
        Task<std::shared_ptr<Round>> starting = startGame();
        std::shared_ptr<Round> round = co_await std::move(starting);
        if (!alive())
            co_return;
        if (round->session && m_pet && m_store)
            (this->*step)(*round);
        else if (!failedCheck.isEmpty())
            check(failedCheck, false);
    }
    // The remaining steps reinstall m_pack and act on m_pet, so they need both.
    if (!m_pet || !m_pack)
        co_return;
    outfitWithoutFetchArt();
    visitingPet();
    Task<> cancelling = cancelledPreparation();
    co_await std::move(cancelling);
    if (!alive())
        co_return;

    // A QPointer is held because goHome can remove and delete the pet.
    const QPointer<NestDesktopPet> pet = m_pet;
    Task<std::shared_ptr<Round>> starting = startGame();
    std::shared_ptr<Round> round = co_await std::move(starting);
    if (!alive())
        co_return;
    if (round->session)
        goHome(*round);
    // The pet is passed in so the logout step can bring the same object back.
    Task<> loggingOut = logoutWhilePreparing(pet);
    co_await std::move(loggingOut);
}

void FetchRun::manualStop(Round &round)
{
    NestAppDelegate &delegate = *m_frame.delegate();
    // The position is read before the stop; stopping must put the pet back exactly there.
    const QPointF before = m_pet->position();
    delegate.menuStopFetch(delegate.item(stopTitle, &NestAppDelegate::menuStopFetch, m_petID));
    check(QStringLiteral("manual-stop-restores-original-position"),
          !hasGame() && m_pet->position().x() == before.x() && m_pet->position().y() == before.y()
              && round.ballHidden());
}

void FetchRun::resize(Round &round)
{
    NestAppDelegate &delegate = *m_frame.delegate();
    // The new size, 260, stays on the pet for the next started game, which largePetAndQuietMenu
    // measures.
    delegate.setPetSize(m_petID, 260);
    const auto preference = delegate.preferences().pets.constFind(m_petID);
    check(QStringLiteral("resize-cancels-and-preserves-size"),
          !hasGame() && m_pet->size() == 260 && preference != delegate.preferences().pets.constEnd()
              && preference->size == 260 && round.ballHidden());
}

void FetchRun::largePetAndQuietMenu(Round &round)
{
    NestAppDelegate &delegate = *m_frame.delegate();
    const FetchGame *game = round.session->game();
    const FetchPetView *view = round.session->view();
    check(QStringLiteral("large-pet-and-ball-scale-together"),
          game && game->size() == 260 && std::abs(game->ballRadius() - 12.48) < 0.001 && view
              && view->bounds().width() >= 416);
    // The first toggle turns quiet mode on and ends the game; the last one turns it off again so
    // the later steps can start.
    delegate.toggleDND();
    check(QStringLiteral("menu-dnd-ends-game"), !hasGame() && round.ballHidden() && m_store->settings().dnd);
    delegate.startFetch(m_petID);
    check(QStringLiteral("dnd-blocks-new-game"), !pending() && !hasGame());
    delegate.toggleDND();
}

void FetchRun::storedQuietMode(Round &round)
{
    // This time quiet mode arrives through stored state rather than the menu, and a tick lets the
    // pet notice it.
    LocalState state = m_store->state();
    state.settings.dnd = true;
    m_store->setState(state);
    m_pet->tick();
    check(QStringLiteral("preferences-dnd-also-ends-game"), !hasGame() && round.ballHidden());
    // The state is read again and quiet mode turned off, so the next step can start a game.
    state = m_store->state();
    state.settings.dnd = false;
    m_store->setState(state);
}

void FetchRun::computerSleeps(Round &round)
{
    // waking() restores the store so the next step can start a game.
    m_store->sleeping();
    m_pet->tick();
    check(QStringLiteral("sleep-cleans-up"), !hasGame() && round.ballHidden());
    m_store->waking();
}

void FetchRun::otherOutfit(Round &round)
{
    // Switches to stripe, or to natural when stripe is already worn, so the outfit always changes.
    const QString other = m_outfit == QLatin1String("stripe") ? QStringLiteral("natural") : QStringLiteral("stripe");
    m_frame.delegate()->wear(m_petID, other);
    check(QStringLiteral("wardrobe-change-stops-game"), !hasGame() && round.ballHidden());
}

void FetchRun::outfitWithoutFetchArt()
{
    NestAppDelegate &delegate = *m_frame.delegate();
    // The pet's own pack under another outfit name, without left strips.
    NestReadyPack ready = m_pack->ready;
    ready.outfit = unsupportedOutfit;
    ready.leftWalk.reset();
    ready.leftRun.reset();
    m_pet->install(NestDecodedPack{ready, m_pack->frames, {}, {}, {}, std::nullopt});
    delegate.startFetch(m_petID);
    check(QStringLiteral("clothes-are-never-silently-removed"),
          !pending() && !hasGame() && m_pet->pack().ready.outfit == unsupportedOutfit);
    const MenuItem *explained = findMenuItem(delegate.petMenu(m_petID), unsupportedTitle);
    check(QStringLiteral("clothes-menu-explains-limitation"), explained && !explained->enabled);
    // The saved pack goes back on the pet so the later steps start from the original art.
    m_pet->install(*m_pack);
}

void FetchRun::visitingPet()
{
    NestAppDelegate &delegate = *m_frame.delegate();
    if (m_store)
        m_pet->setGuestUntil(m_store->clock().now() + 600);
    delegate.startFetch(m_petID);
    check(QStringLiteral("visitor-cannot-start-fetch"),
          !pending() && !hasGame() && !hasItem(delegate.petMenu(m_petID), playTitle));
    m_pet->setGuestUntil(std::nullopt);
}

Task<> FetchRun::cancelledPreparation()
{
    // Cancelling right after starting must leave no game once preparation has cleared and the
    // extra 0.3 pause has let any late result arrive.
    m_frame.delegate()->startFetch(m_petID);
    m_frame.delegate()->cancelFetch(m_petID);
    Task<> preparing = awaitPreparation();
    co_await std::move(preparing);
    Task<> settling = NestRunFrame::pause(0.3);
    co_await std::move(settling);
    if (!alive())
        co_return;
    check(QStringLiteral("cancel-loading-does-not-resurrect-game"),
          m_pet && !hasGame() && !pending() && !m_pet->preparingFetch()
              && contentView(m_pet->panel()) == m_pet->canvas());
}

void FetchRun::goHome(Round &round)
{
    NestAppDelegate &delegate = *m_frame.delegate();
    // togglePet can delete the pet, so the check accepts either a deleted pet or a hidden panel.
    const QPointer<NestDesktopPet> pet = m_pet;
    // Off the desktop, as the hub's desktop switch takes it.
    delegate.togglePet(m_petID);
    check(QStringLiteral("home-removes-game-and-slot"),
          !delegate.pets().contains(m_petID) && !delegate.preferences().active.contains(m_petID) && round.ballHidden()
              && (!pet || !pet->panel()->isVisible()));
}

Task<> FetchRun::logoutWhilePreparing(QPointer<NestDesktopPet> pet)
{
    NestAppDelegate *delegate = m_frame.delegate();
    // The same pet object back on the desktop, shown in front without taking the focus.
    if (pet) {
        // The same pet object goes back on the desktop as the only active pet, so a logout during
        // its preparation can be observed.
        delegate->adoptPet(m_petID, pet);
        delegate->preferences().active = QStringList{m_petID};
        pet->panel()->show();
        pet->panel()->raise();
    }
    delegate->startFetch(m_petID);
    // Logout comes right after the start, while preparation is still pending.
    delegate->logout();
    Task<> settling = NestRunFrame::pause(0.3);
    co_await std::move(settling);
    if (!alive())
        co_return;
    // The delegate is read again after the pause, because logout may have replaced its state.
    delegate = m_frame.delegate();
    check(QStringLiteral("logout-does-not-resurrect-old-pet"),
          delegate->pets().isEmpty() && !pending() && !delegate->store() && (!pet || !pet->panel()->isVisible()));
}

} // namespace pebbo
