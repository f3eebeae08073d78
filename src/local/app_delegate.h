#pragma once

#include "core/pet_id.h"
#include "local/local_launch.h"
#include "platform/application_delegate.h"
#include "platform/menu_model.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pebbo {

class ApplicationUpdates;
class DesktopPet;
class HealthSchedule;
class PairPlay;
class PetStore;
class SingleInstance;
class StatusItem;

// The local edition: two dogs, everything stored on this computer. It brings up the store, the two
// desktop pets and their play-together routine, the companion window, the tray menu, the update check and
// the pinned-note panels, and answers links, reopening and termination.
class AppDelegate : public ApplicationDelegate {
    Q_OBJECT
public:
    // Starts a self-check run on the objects the launch created. The runs live above this module and
    // install their runner at start-up; without one, a check flag ends the process with status 3.
    using SelfCheckRunner = std::function<void(AppDelegate &, const LocalLaunch::SelfCheck &)>;
    static void installSelfCheckRunner(SelfCheckRunner runner);
    // Called once at the end of every launch, after the dispatch: the cost bench's own instruments hook
    // in here without being a run of their own.
    using LaunchObserver = std::function<void(AppDelegate &)>;
    static void installLaunchObserver(LaunchObserver observer);

    // Everything the launch reads from the outside, replaceable by tests.
    struct Environment {
        QStringList arguments;
        std::optional<QString> dataDirVariable;
        QString applicationSupport;
        // Hand a link launch over to a running copy; off in tests.
        bool singleInstance = true;
        static Environment current();
    };

    AppDelegate(QObject *parent = nullptr);
    explicit AppDelegate(Environment environment, QObject *parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;

    // Links of the "pebbopet" scheme, in order; others are skipped.
    void open(const QStringList &links);
    // The desktop's reopen: the companion window comes forward.
    bool applicationShouldHandleReopen();
    void showWindow();

    MenuModel makeMenu();
    void installMainMenu();
    void checkApplicationUpdate();
    void refreshPinned();
    void refreshDecoration();

    // The self-check entry points; each hands over to the installed runner.
    void startPairLiveTest();
    void startDecorationTest();
    void startFamilyTest();
    void startLiveMotionTest(PetDisplay display, bool running);
    void startMotionTest();
    void startBubbleTest();
    void startTimingTest();
    void startWardrobeTest();
    void startInputTest();
    void startSmokeTest();

    PetStore *store() const { return m_store.get(); }
    DesktopPet *pet() const { return m_pet.get(); }
    DesktopPet *dustoPet() const { return m_dustoPet.get(); }
    PairPlay *pairPlay() const { return m_pairPlay.get(); }
    QMainWindow *mainWindow() const { return m_mainWindow.get(); }
    StatusItem *statusItem() const { return m_statusItem.get(); }
    ApplicationUpdates *updates() const { return m_updates.get(); }
    const std::map<QUuid, std::unique_ptr<QWidget>> &pinnedWindows() const { return m_pinnedWindows; }
    const std::optional<QString> &smokeDirectory() const { return m_smokeDirectory; }
    QString dataFolder() const { return m_dataFolder; }
    bool launched() const { return m_launched; }

private:
    bool handOverToRunningCopy();
    void createStore();
    void prefetchShownArt();
    void warnAboutArt();
    void createPets();
    void createWindow();
    void createStatusItem();
    void dispatch();
    void runSelfCheck(const LocalLaunch::SelfCheck &check);
    std::unique_ptr<QWidget> makePinnedPanel(const QUuid &id, int index);
    QString windowTitle() const;

    Environment m_environment;
    std::unique_ptr<PetStore> m_store;
    std::unique_ptr<DesktopPet> m_pet;
    std::unique_ptr<DesktopPet> m_dustoPet;
    std::unique_ptr<PairPlay> m_pairPlay;
    std::unique_ptr<HealthSchedule> m_healthSchedule;
    std::unique_ptr<QMainWindow> m_mainWindow;
    std::unique_ptr<StatusItem> m_statusItem;
    std::map<QUuid, std::unique_ptr<QWidget>> m_pinnedWindows;
    std::unique_ptr<ApplicationUpdates> m_updates;
    std::unique_ptr<SingleInstance> m_singleInstance;
    std::optional<QString> m_smokeDirectory;
    QString m_dataFolder;
    bool m_launched = false;
};

} // namespace pebbo
