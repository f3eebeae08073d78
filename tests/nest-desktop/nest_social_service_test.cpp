// The social task classes against the development service itself, in-process: the same routes, ids and
// bodies the program meets, without the application around them.
#include "nest_desktop_fixture.h"

#include "dev_nest_server.h"
#include "dev_pack_store.h"
#include "nest-desktop/nest_desktop_visits.h"
#include "nest-desktop/nest_head_letter.h"
#include "nest-desktop/nest_head_letter_view.h"
#include "nest-desktop/nest_head_letters.h"
#include "nest-desktop/nest_speech_sync.h"
#include "nest-desktop/nest_visit_invitation.h"
#include "platform/alerts.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>

#include <atomic>
#include <thread>

namespace pebbo::testing {
namespace {

// Test fixture that runs the development world and server in-process, on a background thread. It
// holds two befriended accounts and one dog owned by the first account, and logs in as that owner.
// The visit, letter and speech-sync objects all read the fixture's members through hooks. Because
// those hooks capture `this` and read `login`, `state` and `preferences` only when they are
// called, they see the values the constructor body sets later.
class NestSocialServiceTest : public ::testing::Test {
protected:
    // Options are a parameter so that a subclass can start the same world behind a server that
    // refuses chosen routes. The steps run in order: load the pack, build the world, create the
    // accounts, the friendship and the pet, start the server, and only then build the login from
    // the port the server reports.
    explicit NestSocialServiceTest(DevServerOptions options = {})
        : alerts([this](const Alerts::Alert &alert) {
            shownAlerts.append(alert);
            return 0;
        })
    {
        QString error;
        // Failures here throw rather than assert, because gtest's ASSERT macros only work in
        // functions that return void.
        if (!packs.loadPack(QDir(QStringLiteral(PEBBO_NEST_PACKS_DIR)).filePath(QStringLiteral("pebbo")), &error))
            throw std::runtime_error(error.toStdString());
        // The world reads its time from the atomic `clock`, because the server thread reads it
        // while the test thread may read or change it.
        world = std::make_unique<DevNestWorld>(packs, [this] { return clock.load(); });
        owner = world->addAccount(QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
        host = world->addAccount(QStringLiteral("阿树"), QStringLiteral("owner"), QStringLiteral("host"));
        world->makeFriends(owner, host);
        dog = world->addPet(owner, QStringLiteral("pebbo"), QStringLiteral("豆豆"));
        server = std::make_unique<DevNestServer>(*world, std::move(options));
        // The port that `bind` returns is the one carried into `config.origin` below, so the
        // client code talks to this server.
        const int port = server->bind("127.0.0.1", 0);
        thread = std::thread([this] { server->run(); });
        // Waiting here keeps the first request from racing the server's start-up.
        server->waitUntilReady();
        NestConfiguration config;
        config.origin = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        config.publicKey = packs.publicKey();
        config.development = true;
        // Every hook returns this login, so all requests the tested objects make act as the owner.
        login = NestLogin{world->issueToken(owner), config};
        refresh();
    }

    // `stop` must come before `join`; otherwise `join` would wait on a `run` loop that never ends.
    ~NestSocialServiceTest() override
    {
        server->stop();
        thread.join();
    }

    // The owner's account state as the service gives it now.
    void refresh() { state = NestSnapshot::decode(world->state(owner).body); }

    // Hooks for the visit cards. `quiet` is always false here. The speech hooks delegate to
    // `speech`, so accepting a visit can sync the owner's phrases first. `refreshState` re-reads
    // the world, so the object sees the state that follows its own answer.
    NestDesktopVisits::Hooks visitHooks()
    {
        NestDesktopVisits::Hooks h;
        h.login = [this] { return login; };
        h.state = [this]() -> const NestSnapshot * { return &state; };
        h.preferences = [this] { return &preferences; };
        h.quiet = [] { return false; };
        h.syncSpeech = [this] { speech.sync(); };
        h.waitForSpeechSync = [this] { return speech.wait(); };
        h.confirmedSpeech = [this] { return speech.confirmed(); };
        h.currentSpeech = [this] { return speech.current(); };
        h.refreshState = [this] { refresh(); };
        h.screens = oneScreen;
        return h;
    }

    NestHeadLetters::Hooks letterHooks()
    {
        NestHeadLetters::Hooks h;
        h.login = [this] { return login; };
        h.state = [this]() -> const NestSnapshot * { return &state; };
        h.store = [this] { return nest.store.get(); };
        h.refreshState = [this] { refresh(); };
        return h;
    }

    // Builds a desktop pet whose pack carries the dog's id, then runs one frame with a 1/60 s step
    // before any letter card is put on it.
    std::unique_ptr<NestDesktopPet> dogOnDesktop()
    {
        TestPackOptions options;
        options.petID = dog;
        auto pet = nest.makePet(makeTestPack(options));
        nest.frames(*pet, 1.0 / 60);
        return pet;
    }

    // `dynamic_pointer_cast` gives null both when there is no card and when the card is of another
    // type; tests use null to mean "no letter card".
    std::shared_ptr<NestHeadLetter> card(NestDesktopPet &pet)
    {
        return std::dynamic_pointer_cast<NestHeadLetter>(pet.letterCard());
    }

    // Clicks keep and waits for `readFinished`. Checking `count()` first covers a signal emitted
    // during the click, before `wait` could start listening. `processEvents` then lets queued
    // follow-ups run before the test inspects the card.
    void keep(NestDesktopPet &pet)
    {
        QSignalSpy finished(&letters, &NestHeadLetters::readFinished);
        card(pet)->view()->keepButton()->click();
        ASSERT_TRUE(finished.count() > 0 || finished.wait(5000));
        QCoreApplication::processEvents();
    }

    // Returns the first letter in the world addressed to the pet, or nullopt when there is none.
    std::optional<DevLetter> letterOf(const QString &petID) const
    {
        for (const DevLetter &letter : world->letters()) {
            if (letter.pet == petID)
                return letter;
        }
        return std::nullopt;
    }

    double now() const { return clock.load(); }

    NestDesktopFixture nest;
    Alerts::ScopedScript alerts;
    QList<Alerts::Alert> shownAlerts;
    DevPackStore packs;
    // The clock starts at the current wall time in seconds. `now()` passes the same value to
    // `reconcile`.
    std::atomic<double> clock{double(QDateTime::currentSecsSinceEpoch())};
    std::unique_ptr<DevNestWorld> world;
    std::unique_ptr<DevNestServer> server;
    std::thread thread;
    QString owner;
    QString host;
    QString dog;
    std::optional<NestLogin> login;
    NestSnapshot state;
    NestPreferences preferences;
    // The first hook always returns true. The others read the fixture's login, state and store
    // when they are called.
    NestSpeechSync speech{NestSpeechSync::Hooks{[] { return true; }, [this] { return login; },
                                                [this]() -> const NestSnapshot * { return &state; },
                                                [this] { return nest.store.get(); }}};
    // Declared after `login`, `state`, `preferences` and `speech`, so those members are already
    // constructed when these hooks are built.
    NestDesktopVisits visits{visitHooks()};
    NestHeadLetters letters{letterHooks()};
};

// Invited by a friend, the dog leaves with its outfit and the owner's phrases, comes home with a
// message, and the owner keeps the letter.
TEST_F(NestSocialServiceTest, AVisitFromInvitationToTheKeptLetter)
{
    // The assertions about phrases below only mean something if the service reports speech travel
    // as on for the owner.
    ASSERT_TRUE(state.speechTravel.value_or(false));
    const DevPack *pack = packs.pack(QStringLiteral("pebbo"));
    ASSERT_TRUE(pack && !pack->outfits.isEmpty());
    // Takes the pack's last outfit and sets it as the dog's preference, so the check at the end
    // shows the visit carries exactly the outfit the owner chose.
    const QString outfit = pack->outfits.last();
    NestPetPreference dressed;
    dressed.outfit = outfit;
    preferences.pets.insert(dog, dressed);
    // Phrases are stored only in local settings, with sharing on visits enabled. Accepting the
    // invitation must therefore upload them.
    nest.updateSettings([](PetSettings &s) {
        PetSpeechSettings speechSettings;
        speechSettings.setShareOnVisits(true);
        speechSettings.phrases.append(PetPhrase(QStringLiteral("出门玩的时候，我会想你的。")));
        s.speech = speechSettings;
    });

    // The host creates the invitation directly in the world. The id in the reply must match the
    // one that appears in the owner's refreshed state.
    const QJsonObject invited = QJsonDocument::fromJson(
        world->createVisit(host, QJsonObject{{"owner", owner}, {"pets", QJsonArray{dog}}}).body).object();
    refresh();
    ASSERT_EQ(state.visits.size(), 1);
    const QString id = state.visits.first().id;
    EXPECT_EQ(invited.value(QStringLiteral("id")).toString(), id);
    // `reconcile` turns each pending invitation in the state into a card. Here there is exactly
    // one, so `card(id)` must exist.
    visits.reconcile(state, false, preferences, {}, now());
    ASSERT_TRUE(visits.card(id));
    EXPECT_EQ(visits.card(id)->message(), QStringLiteral("阿树 邀请 豆豆 去玩"));

    // The spy is set up before the click because the answer completes asynchronously.
    QSignalSpy answered(&visits, &NestDesktopVisits::answerFinished);
    visits.card(id)->acceptButton()->click();
    ASSERT_TRUE(answered.wait(5000));
    // An empty alert list means the accept path reported no failure.
    EXPECT_TRUE(shownAlerts.isEmpty());
    // The phrases went first, then the dog, wearing what the owner chose.
    EXPECT_TRUE(world->account(owner)->speechEnabled);
    EXPECT_EQ(world->account(owner)->phrases, QStringList{QStringLiteral("出门玩的时候，我会想你的。")});
    const std::optional<DevVisit> visit = world->visit(id);
    ASSERT_TRUE(visit);
    EXPECT_EQ(visit->state, QStringLiteral("active"));
    ASSERT_EQ(visit->pets.size(), 1);
    EXPECT_EQ(visit->pets.first().state, QStringLiteral("active"));
    EXPECT_EQ(visit->pets.first().outfit, outfit);
    // The refreshed state no longer waits for an answer: no card, nothing put off.
    visits.reconcile(state, false, preferences, {}, now());
    EXPECT_FALSE(visits.card(id));
    EXPECT_FALSE(visits.dismissedInvitations().contains(id));

    // The host sends the dog home with a message, which arrives as its letter.
    ASSERT_EQ(world->returnVisit(host, id, QJsonObject{{"pet", dog}, {"message", QStringLiteral("下次再来玩")}}).status, 200);
    refresh();
    ASSERT_EQ(NestHeadLetters::unread(state, dog).size(), 1);
    auto pet = dogOnDesktop();
    // The boolean argument passed to `show` here is `true`, as in the refusing test.
    letters.show(pet.get(), true);
    ASSERT_TRUE(card(*pet));
    EXPECT_EQ(card(*pet)->view()->textLabel()->text(), QStringLiteral("下次再来玩"));
    keep(*pet);
    EXPECT_FALSE(pet->letterCard());
    ASSERT_TRUE(letterOf(dog));
    // After a successful keep, the world records a read time on the letter, and the fixture's
    // state no longer lists it as unread.
    EXPECT_TRUE(letterOf(dog)->readAt);
    EXPECT_TRUE(NestHeadLetters::unread(state, dog).isEmpty());
}

// The same fixture, but the server answers letter reads with 503 and visit cancels with 403. The
// `*` in each route stands for any id.
class NestSocialRefusingServiceTest : public NestSocialServiceTest {
protected:
    NestSocialRefusingServiceTest()
        : NestSocialServiceTest(refusing())
    {
    }

    static DevServerOptions refusing()
    {
        DevServerOptions options;
        // Each refusal is written as method, path and status separated by colons. The parsed
        // result is dereferenced directly.
        options.refusals = {*DevRefusal::parse(QStringLiteral("POST:/api/nest/letters/*/read:503")),
                            *DevRefusal::parse(QStringLiteral("POST:/api/nest/visits/*/cancel:403"))};
        return options;
    }
};

TEST_F(NestSocialRefusingServiceTest, ARefusedKeepLeavesTheLetterUnreadAndARefusedAnswerSaysWhy)
{
    // The letter is added straight into the world, so the refresh sees it as unread without any
    // visit.
    world->addLetter(dog, QStringLiteral("你好"), QStringLiteral("阿树"));
    refresh();
    auto pet = dogOnDesktop();
    letters.show(pet.get(), true);
    ASSERT_TRUE(card(*pet));
    keep(*pet);
    // When the read is refused, the card stays open and shows an error, the keep button returns to
    // its normal label, and the world letter keeps no read time.
    ASSERT_TRUE(card(*pet));
    EXPECT_EQ(card(*pet)->error(), QStringLiteral("暂未收好，联网后可重试。"));
    EXPECT_EQ(card(*pet)->view()->keepButton()->text(), QStringLiteral("收好"));
    ASSERT_TRUE(letterOf(dog));
    EXPECT_FALSE(letterOf(dog)->readAt);

    world->createVisit(host, QJsonObject{{"owner", owner}, {"pets", QJsonArray{dog}}});
    refresh();
    ASSERT_EQ(state.visits.size(), 1);
    const QString id = state.visits.first().id;
    visits.reconcile(state, false, preferences, {}, now());
    QSignalSpy answered(&visits, &NestDesktopVisits::answerFinished);
    // Declining posts to the cancel route, which this server refuses with 403.
    visits.card(id)->declineButton()->click();
    ASSERT_TRUE(answered.wait(5000));
    // The refusal produces exactly one alert, with a headline and a non-empty explanation. The
    // visit stays pending in the world.
    ASSERT_EQ(shownAlerts.size(), 1);
    EXPECT_EQ(shownAlerts.first().message, QStringLiteral("这次邀请未能处理"));
    EXPECT_FALSE(shownAlerts.first().informativeText.isEmpty());
    EXPECT_EQ(world->visit(id)->state, QStringLiteral("pending"));
    // The card comes back with the next state while the invitation still waits.
    EXPECT_FALSE(visits.card(id));
    visits.reconcile(state, false, preferences, {}, now());
    EXPECT_TRUE(visits.card(id));
}

} // namespace
} // namespace pebbo::testing
