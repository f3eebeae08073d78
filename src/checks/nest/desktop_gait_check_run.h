#pragma once

#include "checks/nest/nest_run_frame.h"
#include "core/nest_snapshot.h"
#include "nest-service/local_desktop_gait.h"
#include "platform/task.h"

#include <QMap>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pebbo {

class NestAppDelegate;
class NestDesktopPet;
struct NestDecodedPack;

// The desktop-gait run: signed in from a preview session against the loopback service, the two review
// cats are loaded through the application's own loader in every outfit of the review catalog, their
// walk and run overlay is checked against the signed pack and the overlay sheet, and their walk and run,
// started from the pet menu, are watched frame by frame. The result is "desktop-gait.json".
class DesktopGaitCheckRun {
public:
    static inline const QString scope = QStringLiteral(
        "Development walk and run overlay of the review cats zell and wumi, in the natural outfit plus eight "
        "garments, loaded through the real loadPet road, changed through the wardrobe and started from the "
        "normal desktop right-click menu; local test data only.");
    static inline const QString reviewCatalogName = QStringLiteral("local-review.json");
    static constexpr int loadPolls = 1200;
    static constexpr int loadPollMs = 50;

    // Starts the run on the launched delegate; a failed guard leaves the application as launched.
    static void start(NestAppDelegate &delegate);

    // Check mode, the preview tools, a configured origin on 127.0.0.1, the result folder and a session
    // file after "--local-preview-session": the session file's path, or none.
    static std::optional<QString> guard(const NestAppDelegate &delegate);

    // Returns once the load of the pet has ended with the pet on the desktop and no load error; throws
    // `invalid` when it is still loading after `polls` looks, ended without a pet or with an error.
    static Task<> waitForLoad(QPointer<NestAppDelegate> delegate, QString petID, int polls = loadPolls,
                              int intervalMs = loadPollMs);

    // Where "local-review.json" and the overlay folders lie: the bundle's resources, when there is a bundle.
    std::function<std::optional<QString>()> resources;

private:
    struct TestPet {
        QString folder;
        QString id;
        NestPetRecord record;
        QMap<QString, QString> outfits;
    };

    explicit DesktopGaitCheckRun(NestAppDelegate &delegate);
    static Task<> run(std::shared_ptr<DesktopGaitCheckRun> self, QString sessionPath);
    Task<> scenario(QString sessionPath);
    bool alive() const { return m_frame.delegate() != nullptr; }
    NestAppDelegate &delegate() const { return *m_frame.delegate(); }

    TestPet testPet(const QString &folder) const;
    Task<> runPet(QString folder);
    Task<> load(TestPet pet, QString outfit, bool offline);
    Task<> checkPack(TestPet pet, QString outfit);
    Task<> drawCases(TestPet pet, QString outfit);
    Task<> drawCase(TestPet pet, QString prefix, QString action, double direction);
    void endChecks(const TestPet &pet, NestDesktopPet *last);
    std::optional<LocalDesktopGait> overlay(const NestReadyPack &ready, bool enabled, const QString &origin) const;
    void finish();

    NestRunFrame m_frame;
    NestSnapshot m_snapshot;
    LocalDesktopGait::Catalog m_catalog;
};

} // namespace pebbo
