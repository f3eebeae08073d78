#pragma once

#include "checks/nest/nest_fixture.h"
#include "checks/nest/nest_run_frame.h"
#include "core/nest_manifest.h"
#include "nest-service/nest_decoded_pack.h"
#include "platform/task.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pebbo {

class NestAppDelegate;
class NestDesktopPet;
class PetStore;

// The art run: two signed fixture packs on real nest desktop pets, judged as they are decoded, drawn,
// clicked, spoken to, walked, dressed and rested; the result is "art-integration.json".
class ArtCheckRun {
public:
    // The four options, each on when its flag is anywhere on the command line.
    struct Options {
        bool lickOnly = false;
        bool restOnly = false;
        bool gaitOnly = false;
        bool dailyOnly = false;

        static Options from(const QStringList &arguments);
        // The result's "scope" text.
        QString scope() const;
        // Gait sampling and the gait cadence of the outfit passes.
        bool samplesGait() const { return !lickOnly && !restOnly && !dailyOnly; }
    };

    static inline const QString nativeScope =
        QStringLiteral("native rendering, motion timing, blink anchors and size bounds");
    static inline const QString dailyScope =
        QStringLiteral("daily actions, blink anchors and size bounds; historical gait NOT accepted or timing-tested");
    // The fixture pet folders the run knows.
    static const QStringList &folders();
    // Daily actions of the per-pet epilogue and of the outfit passes, in order.
    static const QStringList &epilogueActions();
    static const QStringList &passActions();

    // Starts the run on the launched delegate; a failed guard ends the application without a file.
    static void start(NestAppDelegate &delegate);

private:
    struct FixturePet {
        qsizetype index = 0;
        QString id;
        QString directory;
        QString folder;
    };

    explicit ArtCheckRun(NestAppDelegate &delegate);
    static Task<> run(std::shared_ptr<ArtCheckRun> self, QString fixturePath);
    Task<> scenario(QString fixturePath);
    bool alive() const { return m_frame.delegate() != nullptr; }

    // ---- Per pet and pack ----
    Task<> loadPet(qsizetype index);
    void checkPack(const FixturePet &pet, const QString &outfit, const NestDecodedPack &pack);
    NestDesktopPet *showPack(const FixturePet &pet, NestDecodedPack pack);
    void captureFrame(NestDesktopPet &pet, const QString &name);
    void checkBlinkAnchor(NestDesktopPet &pet, const QString &prefix);
    void checkSizeLimits(NestDesktopPet &pet, const QString &prefix);
    void checkDelayedLie(NestDesktopPet &pet, const QString &prefix);
    Task<> checkLick(NestDesktopPet *pet, QString prefix);
    void registerRestFrames(NestDesktopPet &pet, const QString &prefix);

    // ---- Per pet after its last outfit ----
    Task<> epilogue(FixturePet pet);
    Task<> sampleGait(NestDesktopPet *pet, QString directory, QString gait, double direction);
    void checkSpeciesMenu(const FixturePet &pet);
    Task<> checkDailyActions(NestDesktopPet *pet, QString directory);

    // ---- Outfit passes and the end ----
    QStringList passOutfits() const;
    Task<> dress(QString outfit);
    Task<> measureCadence(QString outfit);
    Task<> measureDailyDraws(QString outfit);
    Task<> quietRest();
    void finish();

    // ---- The application's pet table ----
    NestDesktopPet *pet(const QString &id) const;
    void registerPet(const QString &id, NestDesktopPet *pet);
    QList<NestDesktopPet *> pets() const;

    // Shows the pet at a pose time: the time set, a tick that adds none, the canvas drawn at once.
    static void showAt(NestDesktopPet &pet, double poseTime);
    static double uptime(const NestDesktopPet &pet);

    NestRunFrame m_frame;
    Options m_options;
    NestFixture m_fixture;
    QList<FixturePet> m_pets;
    QPointer<PetStore> m_store;
};

} // namespace pebbo
