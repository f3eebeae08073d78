#pragma once

#include "core/nest_preferences.h"
#include "core/nest_snapshot.h"
#include "nest-app/nest_launch.h"
#include "nest-service/nest_configuration.h"
#include "platform/application_delegate.h"
#include "platform/menu_model.h"
#include "platform/task.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QMainWindow;

namespace pebbo {

class NestBridge;
class NestHub;
class NestResources;
class NestSession;
class NestUpdates;
class PetStore;
class SingleInstance;
class SleepMonitor;
class StatusItem;

// The nest edition: the online companion service in a hub page, pets from signed packs. It starts
// the hub window with its web view and script bridge, keeps the session, polls the account state with
// an offline fallback and applies it, and ends everything at termination. The work is split by job:
// NestHub (window, web view, cookies, downloads), NestBridge (the page's messages) and NestSession
// (sign-in, keychain, refresh); the delegate holds the state they share.
class NestAppDelegate : public ApplicationDelegate {
    Q_OBJECT
public:
    // Starts a check run on the launched delegate. The runs live above this module and install their
    // runner at start-up; a run that is not installed ends the process with status 3.
    using CheckRunner = std::function<void(NestAppDelegate &, NestCheckRun)>;
    static void installCheckRunner(CheckRunner runner);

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
        static Environment current();
    };

    static inline const QString developmentSuffix = QStringLiteral(" · 本地体验");
    static inline const QString missingConfiguration = QStringLiteral("Velko 服务配置尚未完成");
    static inline const QString missingConfigurationDetail = QStringLiteral("请使用配置完整的安装包。");
    static inline const QString localBuildNotice = QStringLiteral("这是本地体验版本，确认完成后会接入正式更新。");
    static inline const QString probeFileName = QStringLiteral("native-smoke.json");
    static inline const QString preferencesFileName = QStringLiteral("desktop.json");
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
    void apply(const NestSnapshot &snapshot, bool offline);
    void logout();
    void clearPets();
    void savePreferences();

    // ---- Menus ----
    MenuModel menuNeedsUpdate();
    void checkUpdate();

    // ---- Operations of the desktop pets, fetch, social features and preview tools, which their own
    // parts fill in; the bridge and the menus already call them ----
    void togglePet(const QString &petID);
    void wear(const QString &petID, const QString &outfit);
    // The pose on the desktop pet, as a manual action; nothing when the pet is not on the desktop.
    void perform(const QString &petID, const QString &pose);
    void setPetSize(const QString &petID, double size);
    void toggleDND();
    void showLocal(const QString &page);
    void startTogether(bool automatic);
    void checkTogether();
    // Every fetch game and preparation without a pet id.
    void cancelFetch(const std::optional<QString> &petID);
    void receiveOnlinePlaza(const QJsonObject &message);
    void respondToDesktopInvitation(const QString &visitID, bool accept);
    void receiveReleaseHint(const QJsonObject &message);
    void openLocalPlaza(const QJsonObject &viewport);
    void closeLocalPlazaMain();
    void openGaitReview(const QString &pet);
    void closeOnlinePlaza();
    void leaveOnlinePlaza();
    void checkOnlinePlazaLease();
    QStringList visiblePetIDs() const;
    qsizetype petCount() const;
    // Applying's desktop half: preview pets, phrase sync, visits, decoration, roster and letters.
    void reconcileDesktop(const NestSnapshot &snapshot, bool offline);

    // ---- What the parts share ----
    const NestConfiguration &config() const { return *m_config; }
    bool hasConfiguration() const { return m_config.has_value(); }
    bool smoke() const { return m_smoke; }
    const std::optional<QString> &smokeRoot() const { return m_smokeRoot; }
    const QString &root() const { return m_root; }
    const std::optional<QString> &accountRoot() const { return m_accountRoot; }
    const std::optional<NestSnapshot> &state() const { return m_state; }
    NestPreferences &preferences() { return m_preferences; }
    const NestPreferences &preferences() const { return m_preferences; }
    PetStore *store() const { return m_store.get(); }
    const QStringList &previewPets() const { return m_previewPets; }
    QHash<QString, CancelToken> &downloads() { return m_downloads; }
    QHash<QString, QUuid> &downloadIDs() { return m_downloadIDs; }
    QHash<QString, QString> &loadErrors() { return m_loadErrors; }
    NestSession &session() const { return *m_session; }
    NestBridge &bridge() const { return *m_bridge; }
    NestHub *hub() const { return m_hub.get(); }
    QMainWindow *window() const;
    StatusItem *statusItem() const { return m_statusItem.get(); }
    NestUpdates *updates() const { return m_updates.get(); }
    bool online() const;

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
    void switchAccount(const QString &accountID);
    QString windowTitle(const std::optional<QString> &homeName) const;
    void terminate(int status);
    static Task<> launch(QPointer<NestAppDelegate> self);
    static Task<> deleteCookies(QPointer<NestAppDelegate> self);

    Environment m_environment;
    std::optional<NestConfiguration> m_config;
    bool m_smoke = false;
    std::optional<QString> m_smokeRoot;
    QString m_root;
    std::optional<QString> m_accountRoot;
    std::optional<NestSnapshot> m_state;
    NestPreferences m_preferences;
    std::unique_ptr<PetStore> m_store;
    std::unique_ptr<NestResources> m_resources;
    std::unique_ptr<QWidget> m_localWindow;
    QStringList m_previewPets;
    QHash<QString, CancelToken> m_downloads;
    QHash<QString, QUuid> m_downloadIDs;
    QHash<QString, QString> m_loadErrors;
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
