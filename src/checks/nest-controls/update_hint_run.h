#pragma once

#include "checks/nest/nest_run_frame.h"
#include "core/nest_release_hint.h"
#include "core/pet_speech.h"
#include "nest-service/nest_decoded_pack.h"
#include "platform/task.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <utility>

namespace pebbo {

class NestAppDelegate;
class NestDesktopPet;
class Updater;

// The update-hint run: the version rules of release notices, the check-only updater's settings, old
// desktop preferences, and on one desktop pet from a signed fixture pack, when the notice bubble shows,
// how it looks in the light and the dark look and what takes it away. It needs no service: its account
// lives in memory and in the result folder. The result is "update-checks.json".
class UpdateHintRun {
public:
    // The test account's id, in the snapshot and in the notice messages.
    static inline const QString accountID = QStringLiteral("pebboTestFixture-owner");
    static inline const QString noticeVersion = QStringLiteral("99.0.0");
    static inline const QString noticeBuild = QStringLiteral("999");
    static inline const QString customPhrase = QStringLiteral("这是主人的语录");
    static inline const QString oldPreferences =
        QStringLiteral(R"({"active":[],"pets":{},"deliveredLetters":[]})");

    // One line of the version rules: a notice of (version, build) on an application of the running
    // version and build, and whether it must apply.
    struct VersionCase {
        QString check;
        QString version;
        QString build;
        QString runningVersion;
        QString runningBuild;
        bool applies = false;
    };
    static const QList<VersionCase> &versionCases();
    // A client notice as the hub page would post it.
    static NestReleaseHint hint(const QString &version, const QString &build);
    static QJsonObject notice(const QString &version, const QString &build);
    // {"accountId", "notice"}.
    static QJsonObject message(const QString &account, const QJsonValue &notice);
    static PetSpeechSettings testSpeech();

    // The run's updater, made as the application makes its own but with a feed address and a key of
    // the run's (a secure address that is never asked, a public key made for the run): only start()
    // lets it check.
    static std::unique_ptr<Updater> makeUpdater();
    // "noAutomaticChecks", "noAutomaticDownload" and "updaterNotStarted", in that order.
    static QList<std::pair<QString, bool>> updaterChecks(const Updater &updater);

    static void start(NestAppDelegate &delegate);

private:
    explicit UpdateHintRun(NestAppDelegate &delegate);
    static Task<> run(std::shared_ptr<UpdateHintRun> self, QString fixturePath);
    Task<> scenario(QString fixturePath);
    void checkRules();
    void checkUpdater();
    void checkOldPreferences();
    Task<NestDecodedPack> loadPack(QString fixturePath);
    void bubbleScenario(NestDecodedPack pack);
    void captures(NestDesktopPet &pet);
    void finish();
    bool alive() const { return m_frame.delegate() != nullptr; }

    NestRunFrame m_frame;
    std::unique_ptr<Updater> m_updater;
    QPointer<NestDesktopPet> m_pet;
};

} // namespace pebbo
