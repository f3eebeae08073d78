/*
 * Runs the update-hint check. It tests which release hints apply to which running versions, that a
 * configured updater stays idle, and that old preferences decode without a seen list. It then
 * drives the release-notice bubble on one desktop pet through a fixed sequence of cases. start
 * wraps a shared instance in the run frame; run awaits scenario and records any exception as an
 * early stop; finish closes the pet and writes the frame's document. The bubble cases share the
 * store, the pet and the delegate's preferences, and each step sets or resets the state the next
 * one relies on, so their order matters.
 */
#include "checks/nest-controls/update_hint_run.h"

#include "checks/nest/nest_check_error.h"
#include "checks/nest/nest_fixture_pack.h"
#include "checks/nest/pet_speech_check.h"
#include "core/crypto.h"
#include "core/nest_preferences.h"
#include "core/nest_snapshot.h"
#include "local/updater.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-desktop/nest_release_notices.h"
#include "platform/bundle.h"
#include "store/pet_store.h"

#include <sodium.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPalette>

namespace pebbo {

namespace {

const QString natural = QStringLiteral("natural");
// A secure address under a name reserved never to resolve: the run's updater is never started.
const QString updateFeed = QStringLiteral("https://updates.pebbo.invalid/feed.json");

// The public half of a key pair made for this run; the secret half is wiped at once.
QByteArray freshPublicKey()
{
    // libsodium must be initialised before crypto_sign_keypair. Calling ensureInitialized here
    // lets this helper run before anything else has set it up.
    Crypto::ensureInitialized();
    // Both buffers are sized by libsodium's constants, zero-filled, and written in place through
    // unsigned char pointers.
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                        reinterpret_cast<unsigned char *>(secretKey.data()));
    sodium_memzero(secretKey.data(), size_t(secretKey.size()));
    return publicKey;
}

// The bubble takes its colours from the application's palette: the two looks it is captured in.
QPalette lookPalette(bool dark)
{
    // Window, Base and Button share one colour and the text roles share another. Every colour
    // group gets the same values, so inactive and disabled widgets look the same as active ones.
    QPalette palette;
    const QColor window = dark ? QColor(0x2B, 0x2A, 0x29) : QColor(0xFB, 0xF8, 0xF3);
    const QColor text = dark ? QColor(0xF2, 0xEE, 0xE8) : QColor(0x2A, 0x26, 0x22);
    const QColor mid = dark ? QColor(0x5A, 0x55, 0x50) : QColor(0xC9, 0xBE, 0xB0);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, window);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, window);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Mid, mid);
    }
    return palette;
}

double uptimeOf(const NestDesktopPet &pet)
{
    // Without a store the uptime is 0, so redraw then sets the last time to 0.
    return pet.store() ? pet.store()->clock().uptime() : 0;
}

// The pet's next frame now, without adding time, and the canvas painted at once.
void redraw(NestDesktopPet &pet)
{
    pet.setLastTime(uptimeOf(pet));
    pet.tick();
    // repaint paints synchronously, unlike update, so a capture or a speechRect read right after
    // it sees the new frame.
    pet.canvas()->repaint();
}

void setQuiet(PetStore &store, bool quiet)
{
    store.updateSettings([quiet](PetSettings &settings) { settings.dnd = quiet; });
}

void makeFolder(const QString &path)
{
    // mkpath also succeeds when the folder already exists. Only the folder's last name goes into
    // the error.
    if (!QDir().mkpath(path))
        throw NestCheckFileError(QStringLiteral("cannot create the folder ") + QDir(path).dirName());
}

NestSnapshot testSnapshot()
{
    NestSnapshot snapshot;
    // The account id is accountID, so notices addressed to accountID count as this account's.
    snapshot.account.id = UpdateHintRun::accountID;
    snapshot.account.nickname = QStringLiteral("更新验收");
    snapshot.home.name = QStringLiteral("测试");
    snapshot.home.style = QStringLiteral("original");
    snapshot.home.sidebar = QStringLiteral("#fff");
    snapshot.home.page = QStringLiteral("#fff");
    return snapshot;
}

} // namespace

const QList<UpdateHintRun::VersionCase> &UpdateHintRun::versionCases()
{
    static const QList<VersionCase> cases{
        {QStringLiteral("newVersion"), "0.9.5", "26", "0.9.4", "25", true},
        {QStringLiteral("numericVersion"), "0.9.10", "30", "0.9.9", "29", true},
        {QStringLiteral("zeroPadding"), "0.9.4.0", "25", "0.9.4", "25", false},
        {QStringLiteral("sameVersionNewBuild"), "0.9.4", "26", "0.9.4", "25", true},
        {QStringLiteral("currentCleared"), "0.9.4", "25", "0.9.4", "25", false},
        {QStringLiteral("oldCleared"), "0.9.3", "99", "0.9.4", "25", false},
        {QStringLiteral("missingVersionSafe"), "0.9.5", "26", "", "", false},
    };
    return cases;
}

QJsonObject UpdateHintRun::notice(const QString &version, const QString &build)
{
    // The id is built from the same version and build: 0.9.5 and 26 give "client:0.9.5:26".
    return QJsonObject{{QStringLiteral("id"), QStringLiteral("client:%1:%2").arg(version, build)},
                       {QStringLiteral("kind"), QStringLiteral("client")},
                       {QStringLiteral("version"), version},
                       {QStringLiteral("build"), build}};
}

NestReleaseHint UpdateHintRun::hint(const QString &version, const QString &build)
{
    // Only ever made of valid versions and builds.
    return *NestReleaseHint::fromNotice(notice(version, build));
}

QJsonObject UpdateHintRun::message(const QString &account, const QJsonValue &notice)
{
    return QJsonObject{{QStringLiteral("accountId"), account}, {QStringLiteral("notice"), notice}};
}

PetSpeechSettings UpdateHintRun::testSpeech()
{
    PetSpeechSettings speech;
    speech.phrases = {PetPhrase(customPhrase)};
    return speech;
}

// ---- Start and end ----

UpdateHintRun::UpdateHintRun(NestAppDelegate &delegate)
    : m_frame(delegate, *NestRunRow::of(NestCheckRun::update))
{
}

void UpdateHintRun::start(NestAppDelegate &delegate)
{
    // The lambda captures the shared_ptr, and run takes its own copy, so the object outlives every
    // co_await inside scenario.
    const std::shared_ptr<UpdateHintRun> self(new UpdateHintRun(delegate));
    self->m_frame.launch([self](QString fixturePath) { return run(self, std::move(fixturePath)); });
}

Task<> UpdateHintRun::run(std::shared_ptr<UpdateHintRun> self, QString fixturePath)
{
    try {
        // The task is created first and awaited separately, so a throw while starting or resuming
        // it lands in the catch.
        Task<> scenario = self->scenario(std::move(fixturePath));
        co_await std::move(scenario);
    } catch (...) {
        self->m_frame.recordEarlyStop(std::current_exception());
    }
    // After an early stop the document is still written, unless the delegate is gone.
    if (self->alive())
        self->finish();
}

void UpdateHintRun::finish()
{
    NestAppDelegate *delegate = m_frame.delegate();
    // takePet may return null, in which case the pet is only closed. deleteLater defers the
    // deletion to the event loop.
    if (m_pet) {
        m_pet->close();
        if (NestDesktopPet *taken = delegate->takePet(m_pet->id()))
            taken->deleteLater();
    }
    m_frame.write(m_frame.document());
    // end is optional; without it the run only writes its document.
    if (m_frame.end)
        m_frame.end();
}

Task<> UpdateHintRun::scenario(QString fixturePath)
{
    // The three synchronous checks run before any await, so their results are recorded even if
    // loading the pack fails.
    m_frame.quiet();
    m_frame.section(QStringLiteral("metrics"));
    checkRules();
    checkUpdater();
    checkOldPreferences();
    Task<NestDecodedPack> loading = loadPack(std::move(fixturePath));
    NestDecodedPack pack = co_await std::move(loading);
    // The delegate can go away while the pack loads; in that case nothing more is touched.
    if (!alive())
        co_return;
    bubbleScenario(std::move(pack));
}

// ---- Rules, updater, old preferences and the pack ----

void UpdateHintRun::checkRules()
{
    for (const VersionCase &line : versionCases()) {
        const bool applies = hint(line.version, line.build).applies(line.runningVersion, line.runningBuild);
        // Comparing against the expected value means a case also passes when the hint correctly
        // does not apply.
        m_frame.check(line.check, applies == line.applies);
    }
    // The notice starts well formed, and its id is then rewritten to match the bad version, so the
    // id agrees with it and only the version "x" can make fromNotice refuse it.
    QJsonObject malformed = notice(QStringLiteral("x"), QStringLiteral("26"));
    malformed.insert(QStringLiteral("id"), QStringLiteral("client:x:26"));
    m_frame.check(QStringLiteral("malformedRejected"), !NestReleaseHint::fromNotice(malformed));
}

std::unique_ptr<Updater> UpdateHintRun::makeUpdater()
{
    const Bundle &main = Bundle::main();
    QJsonObject info = main.info();
    // The copied info overrides any feed or key the main bundle names with the run's feed and a
    // fresh public key.
    info.insert(Updater::feedKey, updateFeed);
    info.insert(Updater::publicKeyKey, QString::fromLatin1(freshPublicKey().toBase64()));
    const std::optional<Updater::Configuration> configuration =
        Updater::configuration(Bundle(main.root(), info));
    // If no configuration can be made, the run ends with invalid.
    if (!configuration)
        NestCheckError::invalid();
    bool numeric = false;
    // A build version that isn't a number falls back to 0.
    const qint64 build = main.buildVersion().toLongLong(&numeric);
    // No delegate: nothing would hear what a check found, and none is ever asked for.
    auto updater = std::make_unique<Updater>(*configuration, numeric ? build : 0, nullptr);
    updater->setAutomaticallyChecksForUpdates(false);
    updater->setAutomaticallyDownloadsUpdates(false);
    return updater;
}

QList<std::pair<QString, bool>> UpdateHintRun::updaterChecks(const Updater &updater)
{
    return {{QStringLiteral("noAutomaticChecks"), !updater.automaticallyChecksForUpdates()},
            {QStringLiteral("noAutomaticDownload"), !updater.automaticallyDownloadsUpdates()},
            {QStringLiteral("updaterNotStarted"), !updater.canCheckForUpdates()}};
}

void UpdateHintRun::checkUpdater()
{
    // Never started and never asked to check: the run only reads its settings, and keeps it to the end.
    m_updater = makeUpdater();
    for (const auto &[check, passed] : updaterChecks(*m_updater))
        m_frame.check(check, passed);
}

void UpdateHintRun::checkOldPreferences()
{
    const NestPreferences old = NestPreferences::decode(oldPreferences.toUtf8());
    // The case passes when the old preferences text decodes with no seenReleaseHints.
    m_frame.check(QStringLiteral("oldPreferencesCompatible"), !old.seenReleaseHints);
}

Task<NestDecodedPack> UpdateHintRun::loadPack(QString fixturePath)
{
    NestFixtureRules rules;
    const NestFixture fixture = m_frame.readFixture(fixturePath, rules);
    // An empty pets list ends the run with invalid instead of reading entry 0.
    if (fixture.pets.isEmpty())
        NestCheckError::invalid();
    NestFixturePackRequest request;
    // Only the first pet entry is used, in the natural outfit, with minimumRevision 1.
    request.petID = fixture.text(0, QStringLiteral("id"));
    request.folder = fixture.packFolder(fixture.directory(0));
    request.outfit = natural;
    request.minimumRevision = 1;
    Task<NestDecodedPack> loading = NestFixturePack::load(request, fixture.publicKey);
    co_return co_await std::move(loading);
}

// ---- The notice bubble: direct calls only, so the frame clock never ticks the pet in between ----

void UpdateHintRun::bubbleScenario(NestDecodedPack pack)
{
    NestAppDelegate &delegate = *m_frame.delegate();
    PetStore *store = m_frame.makeStore();
    // If no store can be made, the run ends with invalid.
    if (!store)
        NestCheckError::invalid();
    NestRunFrame::turnOffLiveSettings(*store);
    const PetSpeechSettings speech = testSpeech();
    // The test phrase is stored so that step P can compare the store's speech with it at the end.
    store->updateSettings([speech](PetSettings &settings) { settings.speech = speech; });
    const QString accountA = m_frame.path(QStringLiteral("account-a"));
    makeFolder(accountA);
    delegate.setAccountRoot(accountA);
    delegate.setState(testSnapshot());
    // Fresh preferences have no seen list yet, which step A checks.
    delegate.preferences() = NestPreferences();

    NestReleaseNotices &notices = delegate.releaseNotices();
    const NestReleaseHint testHint = hint(noticeVersion, noticeBuild);
    const QJsonObject testMessage = message(accountID, notice(noticeVersion, noticeBuild));
    // seen reads the delegate's preferences on each call, so it follows every replacement of them
    // below.
    const auto seen = [&delegate, &testHint] {
        const auto &ids = delegate.preferences().seenReleaseHints;
        return ids && ids->contains(testHint.id);
    };

    // A: no pet yet.
    delegate.receiveReleaseHint(testMessage);
    m_frame.check(QStringLiteral("noPetNoSeenMark"),
                  !delegate.preferences().seenReleaseHints && delegate.pets().isEmpty());

    // B: the one pet.
    auto *pet = new NestDesktopPet(std::move(pack), store, QPointF(100, 150), 200);
    // The pet speaks so the speech steps apply. adoptPet hands it to the delegate, and m_pet keeps
    // a guarded pointer for finish.
    pet->setSpeaks(true);
    delegate.adoptPet(pet);
    m_pet = pet;

    // C: quiet mode defers it.
    setQuiet(*store, true);
    delegate.showPendingReleaseHint();
    m_frame.check(QStringLiteral("dndDefersBubble"),
                  !pet->releaseHintLine() && !delegate.preferences().seenReleaseHints);

    // D: a pet that speaks keeps its line.
    setQuiet(*store, false);
    const QString ownLine = QStringLiteral("原来的话");
    pet->setSpokenLine(ownLine);
    // The own line lasts 60 seconds of store uptime, well beyond the rest of this step.
    pet->setSpeechUntil(uptimeOf(*pet) + 60);
    delegate.showPendingReleaseHint();
    m_frame.check(QStringLiteral("preservesCurrentSpeech"),
                  pet->spokenLine() == ownLine && !pet->releaseHintLine());

    // E: a reminder keeps its bubble.
    pet->clearSpokenLine();
    // A hint shown on the store stands for a reminder here; step F clears it with nullopt.
    store->showHint(QStringLiteral("喝水提醒"));
    delegate.showPendingReleaseHint();
    m_frame.check(QStringLiteral("preservesReminder"), !pet->releaseHintLine());

    // F: shown once the desktop is free.
    store->showHint(std::nullopt);
    delegate.showPendingReleaseHint();
    // redraw runs before the check so the canvas has laid out the bubble that step G measures.
    redraw(*pet);
    m_frame.check(QStringLiteral("shownAfterDND"), pet->releaseHintLine() == testHint.line() && seen());

    // G: its size.
    NestPetCanvas &canvas = *pet->canvas();
    const QRectF bubble = canvas.speechRect();
    m_frame.section(QStringLiteral("metrics")).insert(QStringLiteral("bubbleWidth"), bubble.width());
    m_frame.section(QStringLiteral("metrics")).insert(QStringLiteral("bubbleHeight"), bubble.height());
    const QRectF bounds(0, 0, canvas.width(), canvas.height());
    // The bubble's height must be over 20 and at most 90, and the whole bubble must lie inside the
    // canvas.
    m_frame.check(QStringLiteral("compactBubble"),
                  bubble.height() > 20 && bubble.height() <= 90 && bounds.contains(bubble));

    // H: its looks.
    captures(*pet);

    // I: the seen mark survives a reload.
    QFile file(QDir(accountA).filePath(NestAppDelegate::preferencesFileName));
    if (!file.open(QIODevice::ReadOnly))
        throw NestCheckFileError(file.errorString());
    // At most maximumFileBytes are read.
    const NestPreferences reloaded = NestPreferences::decode(file.read(NestPreferences::maximumFileBytes));
    // The bubble is cleared first, so the check shows whether receiving the notice after the
    // reload would show it again.
    pet->clearReleaseHint();
    delegate.preferences() = reloaded;
    delegate.receiveReleaseHint(testMessage);
    m_frame.check(QStringLiteral("seenSurvivesReload"), !pet->releaseHintLine() &&
                                                            reloaded.seenReleaseHints &&
                                                            reloaded.seenReleaseHints->contains(testHint.id));

    // J: another account's notice is not ours.
    notices.clear();
    delegate.receiveReleaseHint(message(QStringLiteral("someone-else"), notice(noticeVersion, noticeBuild)));
    m_frame.check(QStringLiteral("wrongAccountIgnored"), !notices.pending());

    // K: another account sees it afresh.
    delegate.preferences() = NestPreferences();
    const QString accountB = m_frame.path(QStringLiteral("account-b"));
    makeFolder(accountB);
    delegate.setAccountRoot(accountB);
    delegate.receiveReleaseHint(testMessage);
    m_frame.check(QStringLiteral("anotherAccountCanSee"), pet->releaseHintLine().has_value());

    // L: a click on the bubble runs its action.
    bool opened = false;
    // The hint is shown again with the same line and expiry, but with a callback that records the
    // click.
    if (pet->releaseHintLine())
        pet->showReleaseHint(*pet->releaseHintLine(), pet->releaseHintUntil(), [&opened] { opened = true; });
    redraw(*pet);
    // The click lands on the bubble's centre as painted by the redraw just before it.
    PetSpeechCheck::click(canvas, canvas.speechRect().center());
    m_frame.check(QStringLiteral("bubbleClickOpensDetailsAction"), opened && !pet->releaseHintLine());

    // M: quiet mode takes it away.
    delegate.preferences() = NestPreferences();
    delegate.receiveReleaseHint(testMessage);
    setQuiet(*store, true);
    // tick lets the pet react to quiet mode, and redraw then paints, so speechRect is empty once
    // the bubble is gone.
    pet->tick();
    redraw(*pet);
    m_frame.check(QStringLiteral("enterDNDHidesBubble"),
                  !pet->releaseHintLine() && canvas.speechRect().isEmpty());

    // N: it expires.
    setQuiet(*store, false);
    delegate.preferences() = NestPreferences();
    delegate.receiveReleaseHint(testMessage);
    if (pet->releaseHintLine())
        pet->showReleaseHint(*pet->releaseHintLine(), 0, {});
    pet->tick();
    m_frame.check(QStringLiteral("bubbleExpires"), !pet->releaseHintLine());

    // O: an applied update clears it.
    delegate.preferences() = NestPreferences();
    delegate.receiveReleaseHint(testMessage);
    // A null notice for this account stands for an applied update. It must clear both the pet's
    // line and the pending notice.
    delegate.receiveReleaseHint(message(accountID, QJsonValue::Null));
    pet->tick();
    m_frame.check(QStringLiteral("appliedNoticeClears"), !pet->releaseHintLine() && !notices.pending());

    // P: the owner's phrases are untouched.
    m_frame.check(QStringLiteral("customPhrasesUntouched"),
                  store->settings().speech.value_or(PetSpeechSettings()) == speech);
}

void UpdateHintRun::captures(NestDesktopPet &pet)
{
    // The light look is captured first, then the dark one.
    for (const bool dark : {false, true}) {
        // The application keeps the dark look afterwards.
        QApplication::setPalette(lookPalette(dark));
        // The widgets hear of a new application palette through posted events; only those are
        // delivered now, so no timer of the application runs in between.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
        redraw(pet);
        m_frame.capture(pet.canvas(),
                        dark ? QStringLiteral("update-bubble-dark") : QStringLiteral("update-bubble-light"));
    }
}

} // namespace pebbo
