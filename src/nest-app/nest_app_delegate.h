#pragma once

#include "core/break_reminder.h"
#include "core/nest_preferences.h"
#include "core/nest_snapshot.h"
#include "fetch/fetch_prepared_art.h"
#include "nest-app/nest_fetch_rules.h"
#include "nest-app/nest_launch.h"
#include "nest-service/nest_configuration.h"
#include "platform/application_delegate.h"
#include "platform/menu_model.h"
#include "platform/screen_space.h"
#include "platform/task.h"
#include "store/pet_store.h"

#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QMainWindow;

namespace pebbo {

class FloatingPanel;
class LocalGaitController;
class LocalPlazaController;
class NestBreakReminder;
class NestBridge;
class NestDesktopPet;
class NestDesktopVisits;
class NestFetchSession;
class NestHeadLetters;
class NestReleaseNotices;
class NestSpeechSync;
class NestHub;
class NestPairPlay;
class NestResources;
class NestSession;
class NestUpdates;
class OnlinePlazaLease;
class SingleInstance;
class SleepMonitor;
class StatusItem;
struct NestDecodedPack;
struct NestLogin;
struct NestReadyPack;
struct NestVisitRecord;

// The nest edition: the online companion service in a hub page, pets from signed packs. It starts
// the hub window with its web view and script bridge, keeps the session, polls the account state with
// an offline fallback and applies it: the account's store, pack cache and preferences, and the pets on
// the desktop, loaded one task per pet. It builds the status and pet menus, runs pair play, the
// local-records window, pinned notes, the break card and the online plaza lease, and ends everything at
// termination. The work is split by job: NestHub (window, web view, cookies, downloads), NestBridge
// (the page's messages), NestSession (sign-in, keychain, refresh), NestRoster (who may be shown),
// NestPairPlay and NestLocalView; the delegate holds the state they share. Its implementation is spread
// over nest_app_delegate*.cpp by the same jobs.
class NestAppDelegate : public ApplicationDelegate {
    Q_OBJECT
public:
    // Starts a check run on the launched delegate. The runs live above this module and install their
    // runner at start-up; a run that is not installed ends the process with status 3.
    using CheckRunner = std::function<void(NestAppDelegate &, NestCheckRun)>;
    static void installCheckRunner(CheckRunner runner);
    // Called once at the end of every launch that got past the hand-over, after the dispatch: the cost
    // bench's own instruments hook in here without being a run of their own.
    using LaunchObserver = std::function<void(NestAppDelegate &)>;
    static void installLaunchObserver(LaunchObserver observer);

    // Everything the launch reads from the outside, replaceable by tests.
    struct Environment {
        QStringList arguments;
        QString applicationSupport;
        // Hand a second launch over to the running copy; off in tests.
        bool singleInstance = true;
        // Off in tests that need no page: the hub window stays empty and messages reach only `sent`.
        bool webEngine = true;
        // Ends the process with the status; the event loop's exit by default.
        std::function<void(int)> exit;
        // Handed to every account's store. Its clock is also the delegate's: the pets, pair play and the
        // break card run on it (the system's clocks when none is given).
        PetStoreOptions storeOptions;
        // The screens the pets and the break card live on; the application's own when empty.
        std::function<ScreenSpace()> screens;
        // Repeatable draws of the desktop pets.
        std::optional<quint64> petSeed;
        // A uniform draw in [low, high]; the system's random source when empty.
        std::function<double(double low, double high)> random;
        // Prepares a pet's fetch art on the thread pool; FetchArt::load when empty. Tests hold it.
        std::function<FetchPreparedArt(const NestDecodedPack &)> fetchArt;
        static Environment current();
    };

    static inline const QString developmentSuffix = QStringLiteral(" · 本地体验");
    static inline const QString missingConfiguration = QStringLiteral("Velko 服务配置尚未完成");
    static inline const QString missingConfigurationDetail = QStringLiteral("请使用配置完整的安装包。");
    static inline const QString localBuildNotice = QStringLiteral("这是本地体验版本，确认完成后会接入正式更新。");
    static inline const QString probeFileName = QStringLiteral("native-smoke.json");
    static inline const QString preferencesFileName = QStringLiteral("desktop.json");
    static inline const QString petsFolderName = QStringLiteral("pets");
    static inline const QString usagePath = QStringLiteral("/api/nest/usage");
    static inline const QString loadFailedText = QStringLiteral("素材未能准备好，请重试。");
    static constexpr int pollIntervalMs = 5000;
    static constexpr int pairIntervalMs = 1000;
    static constexpr int handOverTimeoutMs = 5000;

    explicit NestAppDelegate(QObject *parent = nullptr);
    explicit NestAppDelegate(Environment environment, QObject *parent = nullptr);
    ~NestAppDelegate() override;

    // ---- Start-up and shut-down ----
    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;
    // The desktop's reopen (the tray icon, a second launch): the hub window comes forward.
    bool applicationShouldHandleReopen();
    bool launched() const { return m_launched; }
    bool previewHub() const;
    // A menu item whose action gets the chosen item, with its represented value.
    MenuItem item(const QString &title, void (NestAppDelegate::*action)(const MenuItem &),
                  std::optional<QString> value = std::nullopt);
    MenuItem item(const QString &title, void (NestAppDelegate::*action)(), std::optional<QString> value = std::nullopt);
    // One look of the native start-up probe; nothing without a check folder.
    void finishSmoke();

    // ---- Hub window ----
    void openHome();
    Task<> putCookie(QString token);

    // ---- Bridge ----
    // Hands a message to the page without waiting; nothing when the payload cannot be JSON.
    void send(const QString &name, const QJsonValue &payload);
    void sendStatus();
    QJsonObject statusObject() const;

    // ---- Session and account ----
    void refreshState();
    // Switches to the snapshot's account when it changed, titles the hub window and reconciles the
    // desktop with it. A snapshot whose account id is not 32 lower-case hex digits changes nothing.
    void apply(const NestSnapshot &snapshot, bool offline);
    void logout();
    // Takes everything of the account off the desktop and stops its pet work; the account stays.
    void clearPets();
    void savePreferences();

    // ---- Roster and loads ----
    QList<NestPetRecord> availablePets(bool offline) const;
    // The ids of the pets visiting this account now; empty while offline or without a snapshot.
    QSet<QString> activeGuestIDs() const;
    QString desiredOutfit(const NestPetRecord &record) const;
    std::optional<Date> guestExpiry(const QString &petID) const;
    void togglePet(const QString &petID);
    // Brings the pet onto the desktop in the outfit, or gives a shown pet a new pack.
    void loadPet(const NestPetRecord &record, const QString &outfit, bool offline);
    void wear(const QString &petID, const QString &outfit);
    void syncOwnerOutfit(const QString &petID, const QString &outfit);
    // The pose on the desktop pet, as a manual action; nothing when the pet is not on the desktop.
    void perform(const QString &petID, const QString &pose);
    void setPetSize(const QString &petID, double size);
    void toggleDND();
    QStringList visiblePetIDs() const;
    qsizetype petCount() const { return m_pets.size(); }
    const QHash<QString, NestDesktopPet *> &pets() const { return m_pets; }
    NestDesktopPet *pet(const QString &petID) const { return m_pets.value(petID); }

    // ---- Menus ----
    MenuModel menuNeedsUpdate();
    MenuModel petMenu(const QString &petID);
    void menuWear(const MenuItem &item);
    void menuPose(const MenuItem &item);
    void menuSize(const MenuItem &item);
    void menuHide(const MenuItem &item);
    void menuLocal(const MenuItem &item);
    void menuTogether();
    void checkUpdate();

    // ---- Pair play, local records and pinned notes ----
    void startTogether(bool automatic);
    void checkTogether();
    NestPairPlay &pairPlay() const { return *m_pairPlay; }
    void showLocal(const QString &page);
    QWidget *localWindow() const { return m_localWindow.get(); }
    void refreshPinned();
    const std::map<QUuid, std::unique_ptr<QWidget>> &pinned() const { return m_pinned; }

    // ---- Break card and online plaza ----
    void showBreakReminder(BreakReminderEvent event);
    void dismissBreakReminder();
    FloatingPanel *breakPanel() const;
    QUuid breakPanelID() const;
    void receiveOnlinePlaza(const QJsonObject &message);
    void checkOnlinePlazaLease();
    void suspendOnlinePlazaPet();
    void leaveOnlinePlaza();
    void closeOnlinePlaza();
    OnlinePlazaLease &plazaLease() const { return *m_plazaLease; }
    std::optional<QString> plazaPetID() const;

    // ---- Operations of the fetch game, the social features and the preview tools, which their own
    // parts fill in; they are called where they belong ----
    // Ends fetch: without a pet id every round and the pending start; with one, that pet's round and
    // its pending start (another pet's pending start stays). Sends no status itself.
    void cancelFetch(const std::optional<QString> &petID);
    // The pet's fetch entry in the status menu (`tray`) or its own menu: at most one item, whose value
    // is the pet id: "玩捡球" / "和 <name> 玩捡球" (menuFetch), or "取消准备小球" / "收起小球"
    // (menuStopFetch).
    void addFetchItem(MenuModel &menu, NestDesktopPet *pet, bool tray);
    // The first reason the pet cannot play now, as the user reads it; none when it can.
    std::optional<QString> fetchBlockReason(const NestDesktopPet *pet) const;
    // Starts preparing a round for the pet, or tells the hub page why not. A start while another is
    // pending or a round runs, or for a pet not on the desktop, does nothing.
    void startFetch(const QString &petID);
    void menuFetch(const MenuItem &item);
    void menuStopFetch(const MenuItem &item);
    // The running round of the pet, or nullptr.
    NestFetchSession *fetchSession(const QString &petID) const;
    const std::optional<QString> &pendingFetchID() const { return m_pendingFetchID; }
    const std::optional<QUuid> &fetchRequest() const { return m_fetchRequest; }
    void syncOwnerSpeech();
    void reconcileDesktopVisits(const NestSnapshot &snapshot, bool offline);
    void showHeadLetter(const QString &petID, bool automatic);
    void showPendingReleaseHint();
    void respondToDesktopInvitation(const QString &visitID, bool accept);
    void receiveReleaseHint(const QJsonObject &message);
    void openLocalPlaza(const QJsonObject &viewport);
    void closeLocalPlazaMain();
    void openGaitReview(const QString &pet);
    // The preview tools, made on first use and dropped with the account's pets.
    LocalPlazaController *localPlaza() const { return m_localPlaza.get(); }
    LocalGaitController *gaitReview() const { return m_gaitReview.get(); }

    // ---- Social features: friends' visits, head letters, release notices, travel phrases ----
    void showDesktopInvitation(const NestVisitRecord &visit);
    NestDesktopVisits &visits() const { return *m_visits; }
    NestHeadLetters &headLetters() const { return *m_headLetters; }
    NestReleaseNotices &releaseNotices() const { return *m_releaseNotices; }
    NestSpeechSync &speechSync() const { return *m_speechSync; }
    // The signed-in login the social features' service calls use; none when signed out.
    std::optional<NestLogin> login() const;

    // ---- What the parts share ----
    const NestConfiguration &config() const { return *m_config; }
    bool hasConfiguration() const { return m_config.has_value(); }
    bool smoke() const { return m_smoke; }
    const std::optional<QString> &smokeRoot() const { return m_smokeRoot; }
    const QString &root() const { return m_root; }
    const std::optional<QString> &accountRoot() const { return m_accountRoot; }
    // A check run's test account folder, where the desktop preferences are saved.
    void setAccountRoot(std::optional<QString> root) { m_accountRoot = std::move(root); }
    const std::optional<NestSnapshot> &state() const { return m_state; }
    NestPreferences &preferences() { return m_preferences; }
    const NestPreferences &preferences() const { return m_preferences; }
    PetStore *store() const { return m_store.get(); }
    NestResources *resources() const { return m_resources.get(); }
    PetStoreClock &clock() const { return *m_clock; }
    const QStringList &previewPets() const { return m_previewPets; }
    QHash<QString, CancelToken> &downloads() { return m_downloads; }
    QHash<QString, QUuid> &downloadIDs() { return m_downloadIDs; }
    QHash<QString, QString> &loadErrors() { return m_loadErrors; }
    const QHash<QString, QString> &syncedOutfits() const { return m_syncedOutfits; }
    NestSession &session() const { return *m_session; }
    NestBridge &bridge() const { return *m_bridge; }
    NestHub *hub() const { return m_hub.get(); }
    QMainWindow *window() const;
    StatusItem *statusItem() const { return m_statusItem.get(); }
    NestUpdates *updates() const { return m_updates.get(); }
    bool online() const;

    // ---- What a check run takes over ----
    const QStringList &arguments() const { return m_environment.arguments; }
    QTimer &poll() { return m_poll; }
    QTimer &pairTimer() { return m_pairTimer; }
    // Makes a check run's own store the current one; a previous store is finished first.
    void setStore(std::unique_ptr<PetStore> store);
    // Shows a check run's own desktop pet under the id, as a loaded pet is shown: the delegate owns it
    // from now on, and its menus and the rest of the application find it. A pet already under the id is
    // closed and released.
    void adoptPet(const QString &petID, NestDesktopPet *pet);
    // Takes the pet off the desktop and out of the table; it is released once the event loop runs again.
    void dropPet(const QString &petID);
    // The same for a pet whose id is its own.
    void adoptPet(NestDesktopPet *pet);
    // Takes a check run's pet out of the table without closing it: the run closes and releases it.
    NestDesktopPet *takePet(const QString &petID);
    // A check run's test account state, read as the applied one; nothing else of it is applied.
    void setState(std::optional<NestSnapshot> state) { m_state = std::move(state); }
    // A check run takes the pack cache away for a moment, so no pet load can start, and puts it back.
    std::shared_ptr<NestResources> takeResources() { return std::exchange(m_resources, nullptr); }
    void restoreResources(std::shared_ptr<NestResources> resources) { m_resources = std::move(resources); }

signals:
    // Every message handed to the page, also when no page runs to receive it.
    void sent(const QString &name, const QJsonValue &payload);

private:
    bool loadConfiguration(bool checkMode);
    bool handOverToRunningCopy();
    void createHub();
    void createStatusItem();
    void readPreviewSession();
    void startTimers();
    void dispatch();
    void startProbe();
    void writeProbeResult(bool loaded, const QVariant &page);
    void createCompanions();
    void switchAccount(const QString &accountID);
    void installStoreHooks();
    void reconcileDesktop(const NestSnapshot &snapshot, bool offline);
    void decorate(const NestHome &home);
    void reconcileRoster(const NestSnapshot &snapshot, bool offline);
    void updateDesktopPets(const NestSnapshot &snapshot);
    QString windowTitle(const std::optional<QString> &homeName) const;
    void terminate(int status);
    double unixNow() const;
    void removeFromActive(const QString &petID);
    void forgetLoad(const QString &petID);
    void removeGuestLater(const QString &petID);
    NestPetPreference &preference(const QString &petID);
    QPointF defaultPosition() const;
    ScreenSpace screens() const;
    void recordUsage(MetricName name, qint64 code);
    void installPetHooks(NestDesktopPet *pet);
    std::unique_ptr<QWidget> makePinnedPanel(const QUuid &id);
    std::unique_ptr<LocalPlazaController> makeLocalPlaza();
    std::unique_ptr<LocalGaitController> makeGaitReview();
    void dropPreviewTools();
    void createSocial();
    NestFetchRules::PetFacts fetchFacts(const NestDesktopPet *pet) const;
    bool fetchBusy() const;
    void beginRound(NestDesktopPet *pet, FetchPreparedArt art);
    static Task<> prepareFetch(QPointer<NestAppDelegate> self, QPointer<NestDesktopPet> pet, QUuid request,
                               std::optional<QString> account, NestDecodedPack pack, CancelToken cancel);
    static Task<> launch(QPointer<NestAppDelegate> self);
    static Task<> deleteCookies(QPointer<NestAppDelegate> self);
    static Task<> sendUsage(QPointer<NestAppDelegate> self, QString accountID, MetricBatch batch);
    struct LoadContext;
    void showLoadedPet(const LoadContext &load, const NestReadyPack &ready, NestDecodedPack pack);
    static Task<> runLoad(QPointer<NestAppDelegate> self, std::shared_ptr<const LoadContext> context);
    bool isCurrent(const LoadContext &context) const;
    void loadFailed(const LoadContext &context, const std::exception_ptr &failure);
    void finishLoad(const LoadContext &context);
    static Task<> runOutfitSync(QPointer<NestAppDelegate> self, std::optional<QFuture<void>> previous,
                                QString token, QString petID, QString outfit, CancelToken cancel,
                                std::shared_ptr<QPromise<void>> done);

    Environment m_environment;
    std::optional<NestConfiguration> m_config;
    bool m_smoke = false;
    std::optional<QString> m_smokeRoot;
    QString m_root;
    std::optional<QString> m_accountRoot;
    std::optional<NestSnapshot> m_state;
    NestPreferences m_preferences;
    std::shared_ptr<PetStoreClock> m_clock;
    std::unique_ptr<PetStore> m_store;
    // Shared with the loads that run on it, so a logout meanwhile does not pull it away from them.
    std::shared_ptr<NestResources> m_resources;
    std::unique_ptr<QWidget> m_localWindow;
    QStringList m_previewPets;
    // The desktop pets, children of the delegate; one taken off is closed and released later.
    QHash<QString, NestDesktopPet *> m_pets;
    std::map<QUuid, std::unique_ptr<QWidget>> m_pinned;
    QHash<QString, CancelToken> m_downloads;
    QHash<QString, QUuid> m_downloadIDs;
    QHash<QString, QString> m_loadErrors;
    struct OutfitSync {
        CancelToken cancel;
        QFuture<void> done;
    };
    QHash<QString, OutfitSync> m_outfitSyncTasks;
    QHash<QString, QString> m_syncedOutfits;
    std::unique_ptr<NestPairPlay> m_pairPlay;
    std::unique_ptr<NestBreakReminder> m_breakReminder;
    std::unique_ptr<OnlinePlazaLease> m_plazaLease;
    std::unique_ptr<LocalPlazaController> m_localPlaza;
    std::unique_ptr<LocalGaitController> m_gaitReview;
    std::unique_ptr<NestDesktopVisits> m_visits;
    std::unique_ptr<NestHeadLetters> m_headLetters;
    std::unique_ptr<NestReleaseNotices> m_releaseNotices;
    std::unique_ptr<NestSpeechSync> m_speechSync;
    // The pending fetch start and the rounds by pet id (children of the delegate).
    CancelToken m_fetchPreparation;
    std::optional<QUuid> m_fetchRequest;
    std::optional<QString> m_pendingFetchID;
    QHash<QString, QPointer<NestFetchSession>> m_fetchSessions;
    double m_smokeDeadline = 0;
    bool m_launched = false;

    std::unique_ptr<NestSession> m_session;
    std::unique_ptr<NestBridge> m_bridge;
    std::unique_ptr<NestHub> m_hub;
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<NestUpdates> m_updates;
    std::unique_ptr<SingleInstance> m_singleInstance;
    std::unique_ptr<SleepMonitor> m_sleepMonitor;
    QTimer m_poll;
    QTimer m_pairTimer;
};

} // namespace pebbo
