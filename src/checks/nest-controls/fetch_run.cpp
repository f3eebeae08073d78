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

constexpr double petSize = 200;
const QPointF fetchPetPosition(400, 100);
const QPointF companionPosition(120, 100);
// The preparation loads the fetch art off the main thread; a loaded machine may take a while.
constexpr int preparationWaits = 1500;
constexpr double preparationStep = 0.02;

bool awakeNow()
{
    const DisplayState display = DisplayState::main();
    return display.isActive() && !display.isAsleep();
}

bool hasItem(const MenuModel &menu, const QString &title)
{
    return findMenuItem(menu, title) != nullptr;
}

// Review images and captures are written plainly, with the default permissions.
void writePlain(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw NestCheckFileError(file.errorString());
}

QList<QImage> images(const Frames &frames)
{
    QList<QImage> list;
    for (const Image &image : frames)
        list.append(image ? *image : QImage());
    return list;
}

QList<QImage> images(const std::map<int, Image> &frames, int first, int last)
{
    QList<QImage> list;
    for (int index = first; index <= last; ++index) {
        const auto found = frames.find(index);
        if (found != frames.end())
            list.append(found->second ? *found->second : QImage());
    }
    return list;
}

NestSnapshot testSnapshot(const QString &petID, const NestManifest &manifest)
{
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
    const ScreenSpace screens = ScreenSpace::current();
    const QRectF asked = screens.toQt(QRectF(session.panelOrigin(), QSizeF(view.size())));
    const QPointF placed(std::lround(asked.left()), std::lround(asked.top()));
    return screens.fromQt(QRectF(placed, asked.size())).topLeft();
}

} // namespace

// ---- Rounds ----

const FetchGame *FetchRun::Round::game() const
{
    if (session && session->game())
        return session->game();
    return ended ? &*ended : nullptr;
}

bool FetchRun::Round::ballHidden() const
{
    return !session || !session->ballPanel() || !session->ballPanel()->isVisible();
}

QWidget *FetchRun::contentView(const QWidget *panel)
{
    if (!panel)
        return nullptr;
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

bool FetchRun::pending() const
{
    return m_frame.delegate() && m_frame.delegate()->pendingFetchID().has_value();
}

// ---- Start and end ----

FetchRun::FetchRun(NestAppDelegate &delegate)
    : m_frame(delegate, *NestRunRow::of(NestCheckRun::fetch))
{
}

void FetchRun::start(NestAppDelegate &delegate)
{
    const std::shared_ptr<FetchRun> self(new FetchRun(delegate));
    self->m_frame.launch([self](QString fixturePath) { return run(self, std::move(fixturePath)); });
}

Task<> FetchRun::run(std::shared_ptr<FetchRun> self, QString fixturePath)
{
    try {
        Task<> scenario = self->scenario(std::move(fixturePath));
        co_await std::move(scenario);
    } catch (...) {
        self->m_frame.recordEarlyStop(std::current_exception());
    }
    if (self->alive())
        self->finish();
}

void FetchRun::finish()
{
    NestAppDelegate *delegate = m_frame.delegate();
    m_frame.write(m_frame.document(FetchRunRules::ownKeys(m_frame.row().markerKey, m_flags.realtime, m_round)));
    delegate->clearPets();
    if (PetStore *store = delegate->store())
        store->finish();
    if (m_frame.end)
        m_frame.end();
}

Task<> FetchRun::scenario(QString fixturePath)
{
    NestAppDelegate &delegate = *m_frame.delegate();
    m_frame.quiet();
    m_flags = FetchRunRules::Flags::from(delegate.arguments());
    m_fixture = m_frame.readFixture(fixturePath, NestFixtureRules());
    m_petID = FetchRunRules::entryID(m_fixture, m_flags.directory());
    m_outfit = m_flags.outfit();
    Task<NestDecodedPack> loading = loadPack(m_flags.directory(), m_petID, m_outfit, true);
    NestDecodedPack pack = co_await std::move(loading);
    if (!alive())
        co_return;
    setUp(std::move(pack));
    menuChecks();

    // The first start, and what it made.
    const QPointer<NestAppDelegate> weak(&delegate);
    const QString id = m_petID;
    m_pet->onMove = [weak, id](QPointF position) {
        if (!weak)
            return;
        NestPreferences &preferences = weak->preferences();
        if (!preferences.pets.contains(id))
            preferences.pets.insert(id, NestPetPreference());
        preferences.pets[id].x = position.x();
        preferences.pets[id].y = position.y();
        weak->savePreferences();
    };
    Task<std::shared_ptr<Round>> starting = startGame();
    std::shared_ptr<Round> first = co_await std::move(starting);
    if (!alive())
        co_return;
    if (!first->session)
        NestCheckError::invalid();
    startChecks(*first);

    // The companion.
    const QString companionID = FetchRunRules::entryID(m_fixture, companionDirectory);
    Task<NestDecodedPack> companionLoading =
        loadPack(companionDirectory, companionID, QStringLiteral("natural"), false);
    NestDecodedPack companionPack = co_await std::move(companionLoading);
    if (!alive() || !m_store || !m_pet || !first->session)
        NestCheckError::invalid();
    auto *companion = new NestDesktopPet(std::move(companionPack), m_store, companionPosition, petSize);
    delegate.adoptPet(companionID, companion);
    delegate.preferences().active.append(companionID);
    m_companion = companion;
    m_companionPosition = companion->position();
    m_companionElapsed = companion->elapsed();
    check(QStringLiteral("second-pet-does-not-get-unapproved-game"), !hasItem(delegate.petMenu(companionID), playTitle));
    delegate.startFetch(m_petID);
    check(QStringLiteral("second-start-does-not-duplicate"), delegate.fetchSession(m_petID) == first->session);

    // The round.
    throwBall(*first->session);
    Task<> playing = playRound(first);
    co_await std::move(playing);
    if (!alive())
        co_return;
    afterRound(*first);

    Task<> interrupting = interruptions();
    co_await std::move(interrupting);
}

// ---- Set-up ----

Task<NestDecodedPack> FetchRun::loadPack(QString directory, QString petID, QString outfit, bool strips)
{
    NestFixturePackRequest request;
    request.folder = m_fixture.packFolder(directory);
    request.petID = petID;
    request.outfit = outfit;
    request.minimumRevision = 0;
    const QByteArray envelope = NestFixturePack::readSigned(request.folder);
    const NestManifest manifest = NestFixturePack::verify(envelope, m_fixture.publicKey, petID, 0);
    const auto clothes = manifest.outfits.constFind(outfit);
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
    auto store = std::make_unique<PetStore>(m_frame.path(QStringLiteral("records")), true);
    store->updateSettings([](PetSettings &settings) { settings.wander = false; });
    store->updateSettings([](PetSettings &settings) { settings.idleBehavior = false; });
    store->updateSettings([](PetSettings &settings) { settings.health = false; });
    store->updateSettings([](PetSettings &settings) { settings.dnd = false; });
    m_store = store.get();
    delegate.setStore(std::move(store));
    delegate.setAccountRoot(m_frame.path(QStringLiteral("records")));
    delegate.setState(testSnapshot(m_petID, pack.ready.manifest));

    m_pack = pack;
    auto *pet = new NestDesktopPet(std::move(pack), m_store, fetchPetPosition, petSize);
    const QPointer<NestAppDelegate> weak(&delegate);
    const QString id = m_petID;
    pet->onMenu = [weak, id] { return weak ? weak->petMenu(id) : MenuModel(); };
    delegate.adoptPet(m_petID, pet);
    delegate.preferences().active = QStringList{m_petID};
    m_pet = pet;
}

void FetchRun::menuChecks()
{
    NestAppDelegate &delegate = *m_frame.delegate();
    check(QStringLiteral("right-click-has-fetch-entry"), hasItem(delegate.petMenu(m_petID), playTitle));
    const QString trayTitle = QStringLiteral("和 ") + m_pack->ready.manifest.name + QStringLiteral(" 玩捡球");
    check(QStringLiteral("tray-has-fetch-entry"), hasItem(delegate.menuNeedsUpdate(), trayTitle));
}

Task<std::shared_ptr<FetchRun::Round>> FetchRun::startGame()
{
    auto round = std::make_shared<Round>();
    NestAppDelegate *delegate = m_frame.delegate();
    if (!delegate)
        co_return round;
    const MenuModel menu = delegate->petMenu(m_petID);
    const MenuItem *offered = findMenuItem(menu, playTitle);
    const MenuItem item = offered ? *offered : delegate->item(playTitle, &NestAppDelegate::menuFetch, m_petID);
    delegate->menuFetch(item);
    for (int wait = 0; wait < preparationWaits && pending(); ++wait) {
        Task<> pause = NestRunFrame::pause(preparationStep);
        co_await std::move(pause);
    }
    delegate = m_frame.delegate();
    if (!delegate)
        co_return round;
    NestFetchSession *session = delegate->fetchSession(m_petID);
    const QString name = QStringLiteral("all-start-requests-succeeded");
    check(name, m_frame.checks().value(name) != QJsonValue(false) && session != nullptr);
    round->session = session;
    if (session) {
        // The session goes once the event loop runs after its end; its game's last state stays here.
        const std::weak_ptr<Round> weak = round;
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
    const FetchCharacter expected = m_flags.dusto ? FetchCharacter::dusto : FetchCharacter::pebbo;
    check(QStringLiteral("character-specific-art-selected"),
          session.view() && session.view()->art().character == expected && art.pickup.size() == 6
              && art.bites.size() == 23);
    check(QStringLiteral("selected-outfit-preserved-at-start"), art.pack.ready.outfit == m_outfit);
    if (m_outfit == QLatin1String("strawberry"))
        check(QStringLiteral("independent-left-art-ready"), art.leftFrames.size() == 30 && art.leftBites.size() == 23);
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
    const QList<QList<QImage>> sheets{images(art.pickup), images(art.bites, 80, 85), images(art.bites, 24, 39),
                                      images(art.leftBites, 24, 39)};
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        if (sheets.at(i).isEmpty())
            continue;
        const QByteArray png = CheckFiles::png(FetchRunRules::sheet(sheets.at(i)));
        writePlain(m_frame.path(QStringLiteral("art-%1.png").arg(i)), png);
    }
}

void FetchRun::contactSweep(NestFetchSession &session)
{
    FetchPetView *view = session.view();
    bool all = view != nullptr && m_pet;
    if (all) {
        const double reachRatio = FetchCharacterTable::reachRatio(view->art().character);
        for (const double size : {110.0, 200.0, 260.0}) {
            for (const double direction : {-1.0, 1.0}) {
                FetchGame game(QRectF(0, 80, 1400, 600), 700, size, reachRatio);
                game.grabBall();
                game.dragBall(FetchGame::Point(700 + 300 * direction, game.floor()));
                game.throwBall(FetchGame::Point(0, 0));
                FetchRunRules::advanceToBite(game);
                view->configure(game, m_pet->pack());
                if (!FetchRunRules::contactHolds(game, view->bounds().width(), view->mouth()))
                    all = false;
            }
        }
    }
    check(QStringLiteral("contact-both-directions-all-sizes"), all);
    session.render();
}

// ---- The round ----

void FetchRun::throwBall(NestFetchSession &session)
{
    if (!session.game())
        return;
    const FetchGame::Point ball = session.game()->ball();
    const double t = Uptime::seconds();
    session.beginBall(QPointF(ball.x, ball.y), t);
    session.moveBall(QPointF(ball.x + 18, ball.y + 22), t + 0.025);
    session.releaseBall(QPointF(ball.x + 30, ball.y + 34), t + 0.04);
    m_samples = Samples();
    m_samples.start = Uptime::seconds();
    m_samples.record.displayAwakeAtStart = awakeNow();
}

Task<> FetchRun::playRound(std::shared_ptr<Round> round)
{
    const int limit = m_flags.frames();
    while (m_pet && m_pet->hasFetch()) {
        if (m_flags.realtime) {
            Task<> sleeping = sleepFor(std::chrono::milliseconds(16), CancelToken());
            co_await std::move(sleeping);
        } else if (round->session) {
            round->session->setLastTime(Uptime::seconds() - 1.0 / 60);
            m_pet->tick();
        }
        if (!alive())
            co_return;
        sample(*round);
        if (m_samples.frame % 60 == 0) {
            Task<> yielding = NestRunFrame::pause(0);
            co_await std::move(yielding);
        }
        if (m_samples.frame + 1 >= limit)
            break;
        ++m_samples.frame;
    }
}

void FetchRun::sample(Round &round)
{
    NestFetchSession *session = round.session;
    const FetchGame *game = round.game();
    if (!game)
        return;
    const Stage stage = game->stage();
    m_samples.record.stages.insert(stage);
    FetchPetView *view = session ? session->view() : nullptr;
    if (!view || !session || session->isClosed() || !m_pet)
        return;
    const int frameIndex = view->frameIndex();

    if (stage == Stage::lowering && frameIndex == 85) {
        ++m_samples.record.contactSamples;
        const QPointF mouth = panelOrigin(*session, *view) + view->mouth();
        m_samples.largestContactError =
            std::max(m_samples.largestContactError, FetchRunRules::distance(mouth, game->ball()));
    }
    if (stage == Stage::returning && !m_samples.carryCaptured) {
        m_samples.carryCaptured = true;
        capture(view, QStringLiteral("in-app-carry.png"));
    }
    QString label;
    if (stage == Stage::lowering && frameIndex == 85)
        label = QStringLiteral("before-bite");
    else if (stage == Stage::lifting && frameIndex == 85)
        label = QStringLiteral("after-bite");
    else if (stage == Stage::celebrating && frameIndex == 10)
        label = QStringLiteral("happy");
    if (!label.isEmpty() && !m_samples.captured.contains(label)) {
        const QByteArray png = CheckFiles::png(CheckFiles::render(view));
        if (!png.isEmpty()) {
            writePlain(m_frame.path(label + QStringLiteral(".png")), png);
            m_samples.captured.insert(label);
        }
    }
    const QString carried = QStringLiteral("carried-ball-keeps-source-radius-and-rotation");
    if (game->carriesBall() && m_frame.checks().value(carried) != QJsonValue(false)) {
        check(carried, view->art().grips.count(frameIndex) > 0
                           && view->ballRadius() == game->size() * FetchGame::ballRadiusRatio
                           && view->ballRotation() == game->ballRotation());
    }
    if (stage == Stage::waitingForPat && !m_samples.patted) {
        session->pat(QPointF(0, 0));
        check(QStringLiteral("outside-head-does-not-reward"), game->canPat());
        m_samples.patX = game->petX();
        const QPointF head = view->headRect().center();
        session->pat(head);
        check(QStringLiteral("head-pat-starts-happy-response"),
              !session->isClosed() && game->stage() == Stage::celebrating
                  && m_frame.delegate()->fetchSession(m_petID) == session && round.ballHidden());
        session->pat(head);
        check(QStringLiteral("repeat-pat-does-not-restart-response"),
              game->stageTime() == 0 && game->stage() == Stage::celebrating);
        m_samples.patted = true;
    }
    if (stage == Stage::celebrating) {
        m_samples.record.celebrationFrames.insert(frameIndex);
        m_samples.record.celebrationSeconds = std::max(m_samples.record.celebrationSeconds, game->stageTime());
        const QString inPlace = QStringLiteral("happy-response-stays-in-place");
        if (m_frame.checks().value(inPlace) != QJsonValue(false))
            check(inPlace, std::abs(game->petX() - m_samples.patX) < 0.01 && round.ballHidden());
    }
}

void FetchRun::capture(QWidget *view, const QString &fileName)
{
    const QByteArray png = CheckFiles::png(CheckFiles::render(view));
    if (!png.isEmpty())
        writePlain(m_frame.path(fileName), png);
}

// ---- After the round ----

void FetchRun::afterRound(const Round &round)
{
    NestAppDelegate &delegate = *m_frame.delegate();
    const FetchGame *game = round.game();
    FetchRunRules::RoundRecord &record = m_samples.record;
    record.displayAwakeAtEnd = !DisplayState::main().isAsleep();
    record.seconds = Uptime::seconds() - m_samples.start;
    if (game) {
        record.stage = game->stage();
        record.stageTime = game->stageTime();
    }
    record.companionElapsed = m_companion ? m_companion->elapsed() - m_companionElapsed : 0;
    record.timerValid = NestPetClock::shared().isValid();
    record.closed = round.closed || (round.session && round.session->isClosed());
    m_round = FetchRunRules::round(record);

    const auto seen = [&record](Stage stage) { return record.stages.count(stage) > 0; };
    check(QStringLiteral("bite-and-happy-frames-captured"),
          m_samples.captured.contains(QStringLiteral("before-bite"))
              && m_samples.captured.contains(QStringLiteral("after-bite"))
              && m_samples.captured.contains(QStringLiteral("happy")));
    check(QStringLiteral("full-in-app-fetch-round"),
          seen(Stage::chasing) && seen(Stage::lowering) && seen(Stage::lifting) && seen(Stage::returning)
              && seen(Stage::dropping) && seen(Stage::waitingForPat) && seen(Stage::celebrating)
              && m_samples.patted && !hasGame());
    check(QStringLiteral("full-happy-animation-before-finishing"),
          record.celebrationFrames.count(8) && record.celebrationFrames.count(9) && record.celebrationFrames.count(10)
              && record.celebrationSeconds > 1.3 && game && game->stage() == Stage::finished);
    const auto resting = [this] {
        return m_pet && m_pet->action() == QLatin1String("sit") && !m_pet->destination() && !m_pet->coordinated();
    };
    check(QStringLiteral("head-pat-rests-without-destination"),
          resting() && m_store && m_pet->manualUntil() > m_store->clock().now());

    delegate.startTogether(true);

    check(QStringLiteral("head-pat-not-interrupted-by-pair-walk"), resting());
    check(QStringLiteral("no-follow-on-walk-after-pat"),
          m_pet && m_pet->action() == QLatin1String("sit")
              && std::abs(m_pet->panelFrame().center().x() - m_samples.patX) < 0.01);
    check(QStringLiteral("pickup-contact-stays-aligned"),
          record.contactSamples > 0 && m_samples.largestContactError < FetchRunRules::contactTolerance);
    check(QStringLiteral("finishing-restores-pet-and-removes-ball"),
          m_pet && m_pet->panel()->isVisible() && contentView(m_pet->panel()) == m_pet->canvas() && round.ballHidden());
    const auto preference = delegate.preferences().pets.constFind(m_petID);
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
    if (m_flags.realtime) {
        check(QStringLiteral("normal-clock-advances-both-pets"),
              m_samples.patted && m_companion && m_companion->elapsed() > m_companionElapsed
                  && NestPetClock::shared().isValid());
    }
}

// ---- Interruptions ----

Task<> FetchRun::interruptions()
{
    NestAppDelegate *delegate = m_frame.delegate();
    const QString id = m_petID;

    // Manual stop, on the game the round's checks end with.
    Task<std::shared_ptr<Round>> starting = startGame();
    std::shared_ptr<Round> round = co_await std::move(starting);
    if (!alive())
        co_return;
    delegate = m_frame.delegate();
    if (round->session && m_pet) {
        const QPointF before = m_pet->position();
        delegate->menuStopFetch(delegate->item(stopTitle, &NestAppDelegate::menuStopFetch, id));
        check(QStringLiteral("manual-stop-restores-original-position"),
              !hasGame() && m_pet->position().x() == before.x() && m_pet->position().y() == before.y()
                  && round->ballHidden());
    } else {
        check(QStringLiteral("manual-stop-restores-original-position"), false);
    }

    // Resize.
    Task<std::shared_ptr<Round>> starting2 = startGame();
    round = co_await std::move(starting2);
    if (!alive())
        co_return;
    delegate = m_frame.delegate();
    if (round->session && m_pet) {
        delegate->setPetSize(id, 260);
        const auto preference = delegate->preferences().pets.constFind(id);
        check(QStringLiteral("resize-cancels-and-preserves-size"),
              !hasGame() && m_pet->size() == 260 && preference != delegate->preferences().pets.constEnd()
                  && preference->size == 260 && round->ballHidden());
    }

    // A large pet, and quiet mode from the menu.
    Task<std::shared_ptr<Round>> starting3 = startGame();
    round = co_await std::move(starting3);
    if (!alive())
        co_return;
    delegate = m_frame.delegate();
    if (round->session && m_pet) {
        const FetchGame *game = round->session->game();
        FetchPetView *view = round->session->view();
        check(QStringLiteral("large-pet-and-ball-scale-together"),
              game && game->size() == 260 && std::abs(game->ballRadius() - 12.48) < 0.001 && view
                  && view->bounds().width() >= 416);
        delegate->toggleDND();
        check(QStringLiteral("menu-dnd-ends-game"),
              !hasGame() && round->ballHidden() && m_store && m_store->settings().dnd);
        delegate->startFetch(id);
        check(QStringLiteral("dnd-blocks-new-game"), !pending() && !hasGame());
        delegate->toggleDND();
    }

    // Quiet mode from the stored settings.
    Task<std::shared_ptr<Round>> starting4 = startGame();
    round = co_await std::move(starting4);
    if (!alive())
        co_return;
    delegate = m_frame.delegate();
    if (round->session && m_pet && m_store) {
        LocalState state = m_store->state();
        state.settings.dnd = true;
        m_store->setState(state);
        m_pet->tick();
        check(QStringLiteral("preferences-dnd-also-ends-game"), !hasGame() && round->ballHidden());
        state = m_store->state();
        state.settings.dnd = false;
        m_store->setState(state);
    }

    // The computer sleeps.
    Task<std::shared_ptr<Round>> starting5 = startGame();
    round = co_await std::move(starting5);
    if (!alive())
        co_return;
    delegate = m_frame.delegate();
    if (round->session && m_pet && m_store) {
        m_store->sleeping();
        m_pet->tick();
        check(QStringLiteral("sleep-cleans-up"), !hasGame() && round->ballHidden());
        m_store->waking();
    }

    // Another outfit.
    Task<std::shared_ptr<Round>> starting6 = startGame();
    round = co_await std::move(starting6);
    if (!alive())
        co_return;
    delegate = m_frame.delegate();
    if (round->session && m_pet) {
        delegate->wear(id, m_outfit == QLatin1String("stripe") ? QStringLiteral("natural") : QStringLiteral("stripe"));
        check(QStringLiteral("wardrobe-change-stops-game"), !hasGame() && round->ballHidden());
    }

    // The scenarios from here on run whatever the starts gave; the pet is the delegate's until it goes home.
    if (!m_pet || !m_pack)
        co_return;

    // An outfit without fetch art: the same pack under another outfit name, without left strips.
    NestReadyPack unsupportedReady = m_pack->ready;
    unsupportedReady.outfit = unsupportedOutfit;
    unsupportedReady.leftWalk.reset();
    unsupportedReady.leftRun.reset();
    m_pet->install(NestDecodedPack{unsupportedReady, m_pack->frames, {}, {}, m_pack->hitMasks, m_pack->opaqueBounds,
                                   {}, std::nullopt});
    delegate->startFetch(id);
    check(QStringLiteral("clothes-are-never-silently-removed"),
          !pending() && !hasGame() && m_pet->pack().ready.outfit == unsupportedOutfit);
    const MenuItem *explained = findMenuItem(delegate->petMenu(id), unsupportedTitle);
    check(QStringLiteral("clothes-menu-explains-limitation"), explained && !explained->enabled);
    m_pet->install(*m_pack);

    // A visiting pet.
    if (m_store)
        m_pet->setGuestUntil(m_store->clock().now() + 600);
    delegate->startFetch(id);
    check(QStringLiteral("visitor-cannot-start-fetch"),
          !pending() && !hasGame() && !hasItem(delegate->petMenu(id), playTitle));
    m_pet->setGuestUntil(std::nullopt);

    // A preparation cancelled at once.
    delegate->startFetch(id);
    delegate->cancelFetch(id);
    for (int wait = 0; wait < preparationWaits && pending(); ++wait) {
        Task<> pause = NestRunFrame::pause(preparationStep);
        co_await std::move(pause);
    }
    Task<> settling = NestRunFrame::pause(0.3);
    co_await std::move(settling);
    if (!alive())
        co_return;
    delegate = m_frame.delegate();
    check(QStringLiteral("cancel-loading-does-not-resurrect-game"),
          m_pet && !hasGame() && !pending() && !m_pet->preparingFetch()
              && contentView(m_pet->panel()) == m_pet->canvas());

    // Home: off the desktop, as the hub's desktop switch takes it.
    const QPointer<NestDesktopPet> pet = m_pet;
    Task<std::shared_ptr<Round>> starting7 = startGame();
    round = co_await std::move(starting7);
    if (!alive())
        co_return;
    delegate = m_frame.delegate();
    if (round->session) {
        delegate->togglePet(id);
        check(QStringLiteral("home-removes-game-and-slot"),
              !delegate->pets().contains(id) && !delegate->preferences().active.contains(id) && round->ballHidden()
                  && (!pet || !pet->panel()->isVisible()));
    }

    // Logout while a preparation runs, with the same pet put back.
    if (pet) {
        delegate->adoptPet(id, pet);
        delegate->preferences().active = QStringList{id};
        pet->panel()->show();
        pet->panel()->raise();
    }
    delegate->startFetch(id);
    delegate->logout();
    Task<> settlingAgain = NestRunFrame::pause(0.3);
    co_await std::move(settlingAgain);
    if (!alive())
        co_return;
    delegate = m_frame.delegate();
    check(QStringLiteral("logout-does-not-resurrect-old-pet"),
          delegate->pets().isEmpty() && !pending() && !delegate->store() && (!pet || !pet->panel()->isVisible()));
}

} // namespace pebbo
