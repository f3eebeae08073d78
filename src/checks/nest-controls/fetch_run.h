#pragma once

#include "checks/nest-controls/fetch_run_rules.h"
#include "checks/nest/nest_fixture.h"
#include "checks/nest/nest_run_frame.h"
#include "core/fetch_game.h"
#include "nest-service/nest_decoded_pack.h"
#include "platform/task.h"

#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace pebbo {

class NestAppDelegate;
class NestDesktopPet;
class FetchPetView;
class NestFetchSession;
class PetStore;

// The fetch run: the in-app fetch game end to end on two desktop pets from signed packs beside the
// fixture, with an in-memory test account and no service. It checks the fetch entries of the menus, the
// fetch art chosen, the contact of mouth and ball, one whole round (stepped one frame at a time by the
// run, or on the real shared clock) and every way a round is interrupted. The result is
// "fetch-integration.json", with review sheets and captures beside it.
class FetchRun {
public:
    static inline const QString playTitle = QStringLiteral("玩捡球");
    static inline const QString stopTitle = QStringLiteral("收起小球");
    static inline const QString unsupportedTitle = QStringLiteral("捡球（请先换成可捡球的衣服）");
    static inline const QString companionDirectory = QStringLiteral("wumi");
    static inline const QString unsupportedOutfit = QStringLiteral("unsupported");

    static void start(NestAppDelegate &delegate);

    // The widget a pet panel shows: its direct child that is not hidden.
    static QWidget *contentView(const QWidget *panel);

private:
    // A round as the run last saw it: the session while it lives, and its game as it ended.
    struct Round {
        QPointer<NestFetchSession> session;
        std::optional<FetchGame> ended;
        bool closed = false;
        const FetchGame *game() const;
        bool ballHidden() const;
    };
    // What the frame loop samples.
    struct Samples {
        FetchRunRules::RoundRecord record;
        QSet<QString> captured;
        int frame = 0;
        double largestContactError = 0;
        bool carryCaptured = false;
        bool patted = false;
        double patX = 0;
        double start = 0;
    };

    explicit FetchRun(NestAppDelegate &delegate);
    static Task<> run(std::shared_ptr<FetchRun> self, QString fixturePath);
    Task<> scenario(QString fixturePath);
    Task<NestDecodedPack> loadPack(QString directory, QString petID, QString outfit, bool strips);
    void setUp(NestDecodedPack pack);
    void watchMoves();
    void addCompanion(NestDecodedPack pack, const QString &companionID, const Round &first);
    Task<std::shared_ptr<Round>> startGame();
    void menuChecks();
    void startChecks(const Round &round);
    void writeSheets(const NestFetchSession &session);
    void contactSweep(NestFetchSession &session);
    void throwBall(NestFetchSession &session);
    Task<> playRound(std::shared_ptr<Round> round);
    // One frame of the round as sampled.
    struct Frame {
        const Round &round;
        NestFetchSession &session;
        FetchPetView &view;
        const FetchGame &game;
        FetchGame::Stage stage;
        int index;
    };
    void sample(Round &round);
    void sampleContact(const Frame &frame);
    void sampleCaptures(const Frame &frame);
    void sampleCarriedBall(const Frame &frame);
    void patHead(const Frame &frame);
    void sampleCelebration(const Frame &frame);
    // Renders the view into the file; false when it gave no picture. A write error throws.
    bool capture(QWidget *view, const QString &fileName);
    void afterRound(const Round &round);
    void recordRound(const Round &round);
    void roundChecks(const Round &round);
    void settledChecks(const Round &round);
    // Sitting, going nowhere, not taken over by pair play.
    bool resting() const;
    Task<> interruptions();
    // The interruptions that begin with a game of their own.
    using Step = void (FetchRun::*)(Round &);
    void manualStop(Round &round);
    void resize(Round &round);
    void largePetAndQuietMenu(Round &round);
    void storedQuietMode(Round &round);
    void computerSleeps(Round &round);
    void otherOutfit(Round &round);
    void goHome(Round &round);
    // The ones that need no game.
    void outfitWithoutFetchArt();
    void visitingPet();
    Task<> cancelledPreparation();
    Task<> logoutWhilePreparing(QPointer<NestDesktopPet> pet);
    // Waits while a start is being prepared, 30 s at most.
    Task<> awaitPreparation();
    void finish();
    bool alive() const { return m_frame.delegate() != nullptr; }
    void check(const QString &name, bool passed) { m_frame.check(name, passed); }
    bool hasGame() const;
    bool pending() const;

    NestRunFrame m_frame;
    FetchRunRules::Flags m_flags;
    NestFixture m_fixture;
    QString m_petID;
    QString m_outfit;
    std::optional<NestDecodedPack> m_pack;
    QPointer<PetStore> m_store;
    QPointer<NestDesktopPet> m_pet;
    QPointer<NestDesktopPet> m_companion;
    QPointF m_companionPosition;
    double m_companionElapsed = 0;
    Samples m_samples;
    QJsonObject m_round;
};

} // namespace pebbo
