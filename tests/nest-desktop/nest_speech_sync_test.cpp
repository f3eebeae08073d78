/*
 * Tests NestSpeechSync against a loopback HTTP service that records each JSON body posted to the
 * speech route and replies with a status and delay the test can change. The hooks give the sync
 * object the fixture's online flag, optional login, snapshot and fixture store. A test steers it
 * by editing those fields and the pet settings, then calling sync() and waiting on its task.
 * Results are read back three ways: the bodies the service saw, the store's speech sync message,
 * and the sync object's synced() and confirmed() values.
 */
#include "nest_desktop_fixture.h"

#include "nest-desktop/nest_speech_sync.h"
#include "nest-service/loopback_server.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <chrono>
#include <mutex>
#include <thread>

namespace pebbo::testing {
namespace {

using namespace std::chrono_literals;

const QString account = QStringLiteral("0123456789abcdef0123456789abcdef");

class NestSpeechSyncTest : public ::testing::Test {
protected:
    NestSpeechSyncTest()
        : service([this](httplib::Server &routes) {
            // Runs on the server's thread. The body, status and delay are taken under the lock,
            // and the sleep happens after the lock is released, so sent() and answer() are not
            // blocked during a delayed reply.
            routes.Post("/api/nest/speech", [this](const httplib::Request &request, httplib::Response &response) {
                int answer = 200;
                std::chrono::milliseconds wait{};
                {
                    std::lock_guard lock(mutex);
                    bodies.append(QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object());
                    answer = status;
                    wait = delay;
                }
                std::this_thread::sleep_for(wait);
                response.status = answer;
                response.set_content("{}", "application/json");
            });
        })
    {
        // Setting speechTravel to true gives the snapshot a known, supported state; the first test
        // resets it or sets it false and sees nothing sent.
        state.account.id = account;
        state.speechTravel = true;
        NestConfiguration config;
        config.origin = QUrl(service.origin());
        config.publicKey = QByteArray(32, 'k');
        config.development = true;
        // The login points at the loopback origin, so every request the sync object makes lands on
        // the route above.
        login = NestLogin{QStringLiteral("owner-token"), config};
    }

    NestSpeechSync::Hooks hooks()
    {
        return NestSpeechSync::Hooks{
            [this] { return online; },
            [this] { return login; },
            [this]() -> const NestSnapshot * { return &state; },
            [this] { return nest.store.get(); },
        };
    }

    // Copied under the lock because the server thread appends to bodies.
    QList<QJsonObject> sent()
    {
        std::lock_guard lock(mutex);
        return bodies;
    }
    // The handler reads these when a request arrives, so a new status or delay applies only to
    // requests that reach the server after this call.
    void answer(int code, std::chrono::milliseconds wait = {})
    {
        std::lock_guard lock(mutex);
        status = code;
        delay = wait;
    }

    // Replaces the whole speech setting rather than adding to it. share sets sharing on visits and
    // enabled sets the speech feature; the tests below show how the two combine in the sent body.
    void share(const QStringList &texts, bool share = true, bool enabled = true)
    {
        nest.updateSettings([&](PetSettings &s) {
            PetSpeechSettings speech;
            speech.enabled = enabled;
            speech.setShareOnVisits(share);
            for (const QString &text : texts)
                speech.phrases.append(PetPhrase(text));
            s.speech = speech;
        });
    }

    std::optional<QString> message() const { return nest.store->speechSyncMessage(); }

    NestDesktopFixture nest;
    std::mutex mutex;
    QList<QJsonObject> bodies;
    int status = 200;
    std::chrono::milliseconds delay{};
    // The service is declared after the mutex, bodies, status and delay its handler uses, so it is
    // destroyed before them. sync is declared last, so every member its hooks read exists when it
    // is built.
    LoopbackServer service;
    NestSnapshot state;
    bool online = true;
    std::optional<NestLogin> login;
    NestSpeechSync sync{hooks()};
};

TEST_F(NestSpeechSyncTest, WithoutTheServicesSupportNothingIsSent)
{
    // With the service's support unknown, sync sends nothing and the message asks for a service
    // update instead.
    state.speechTravel.reset();
    share({QStringLiteral("早呀")});
    sync.sync();
    EXPECT_EQ(message(), QStringLiteral("小窝服务更新后即可携带语录。"));
    share({QStringLiteral("早呀")}, false);
    // With support known to be missing and sharing off there is nothing to report, so the message
    // is cleared and no task starts.
    state.speechTravel = false;
    sync.sync();
    EXPECT_FALSE(message());
    EXPECT_TRUE(sync.task().isEmpty());
    EXPECT_FALSE(sync.synced());
    // Lets queued work run, so a late request would still show up in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(NestSpeechSyncTest, TheBodiesFollowTheSettings)
{
    share({QStringLiteral("早呀"), QStringLiteral("今天也加油"), QStringLiteral("晚安")});
    sync.sync();
    EXPECT_EQ(message(), QStringLiteral("正在同步做客语录设置…"));
    pebbo::waitFor(sync.wait());
    EXPECT_EQ(message(), QStringLiteral("已开启：下一次做客会携带主人语录。"));
    // Sharing stays on but speech is disabled. The second body shows this is sent as enabled false
    // with an empty phrase list.
    share({QStringLiteral("早呀"), QStringLiteral("今天也加油"), QStringLiteral("晚安")}, true, false);
    sync.sync();
    pebbo::waitFor(sync.wait());
    EXPECT_EQ(message(), QStringLiteral("已关闭携带，正在做客的语录也已撤回。"));
    const QList<QJsonObject> bodies = sent();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies.at(0), (QJsonObject{{"enabled", true}, {"phrases", QJsonArray{"早呀", "今天也加油", "晚安"}}}));
    EXPECT_EQ(bodies.at(1), (QJsonObject{{"enabled", false}, {"phrases", QJsonArray()}}));
    // confirmed() follows the last successful reply, here the disabled one.
    EXPECT_EQ(sync.confirmed(), (NestTravelSpeech{false, {}}));
    const auto requests = service.requests();
    EXPECT_EQ(requests.front().header("Authorization"), "Bearer owner-token");
    EXPECT_EQ(requests.front().header("Content-Type"), "application/json");
}

TEST_F(NestSpeechSyncTest, AnUnchangedSettingIsNotSentAgain)
{
    // After a start even sharing off is sent once.
    sync.sync();
    pebbo::waitFor(sync.wait());
    EXPECT_EQ(sent().size(), 1);
    EXPECT_EQ(sync.confirmed(), NestTravelSpeech());
    // The settings equal the confirmed ones, so no request goes out.
    sync.sync();
    // With sharing off the phrases are not sent, so this body would match the confirmed disabled
    // one and is skipped as well.
    share({QStringLiteral("不携带")}, false);
    sync.sync();
    pebbo::waitFor(sync.wait());
    EXPECT_EQ(sent().size(), 1);
}

TEST_F(NestSpeechSyncTest, TwoQuickChangesLeaveInOrderAndOnlyTheLastSetsTheResult)
{
    // Each reply is held for 200 ms, so the second change is made while the first request is still
    // open.
    answer(200, 200ms);
    share({QStringLiteral("第一版")});
    sync.sync();
    const SharedTask first = sync.task();
    share({QStringLiteral("第二版")});
    sync.sync();
    // The second request waits for the first to finish. After the first task, only one body has
    // arrived and confirmed holds the first version. The message still shows work in progress
    // because another send is queued.
    pebbo::waitFor(first.wait());
    EXPECT_EQ(sent().size(), 1);
    EXPECT_EQ(sync.confirmed(), (NestTravelSpeech{true, {QStringLiteral("第一版")}}));
    EXPECT_EQ(message(), QStringLiteral("正在同步做客语录设置…"));
    pebbo::waitFor(sync.wait());
    const QList<QJsonObject> bodies = sent();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies.at(0).value(QStringLiteral("phrases")).toArray(), QJsonArray{"第一版"});
    EXPECT_EQ(bodies.at(1).value(QStringLiteral("phrases")).toArray(), QJsonArray{"第二版"});
    EXPECT_EQ(message(), QStringLiteral("已开启：下一次做客会携带主人语录。"));
    EXPECT_EQ(sync.confirmed(), (NestTravelSpeech{true, {QStringLiteral("第二版")}}));
}

TEST_F(NestSpeechSyncTest, AFailedSendIsSentAgainByTheNextCall)
{
    share({QStringLiteral("出门带上")});
    answer(503);
    // A 503 leaves nothing confirmed and the sync not done, so a later call retries the same
    // settings.
    sync.sync();
    pebbo::waitFor(sync.wait());
    EXPECT_EQ(message(), QStringLiteral("暂未同步成功，连接恢复后会重试；请先不要让宠物出门。"));
    EXPECT_FALSE(sync.synced());
    EXPECT_FALSE(sync.confirmed());
    // Offline nothing happens; the next online apply sends again without any change.
    online = false;
    sync.sync();
    EXPECT_TRUE(sync.task().isRunning() == false);
    EXPECT_EQ(sent().size(), 1);
    online = true;
    answer(200);
    // No setting changed, yet a second request goes out because the last one failed.
    sync.sync();
    pebbo::waitFor(sync.wait());
    EXPECT_EQ(sent().size(), 2);
    EXPECT_EQ(message(), QStringLiteral("已开启：下一次做客会携带主人语录。"));
}

TEST_F(NestSpeechSyncTest, ALogoutOrClearingStopsWhatIsQueuedButKeepsWhatWasConfirmed)
{
    sync.sync();
    pebbo::waitFor(sync.wait());
    const auto confirmed = sync.confirmed();
    ASSERT_TRUE(confirmed);
    // Replies take 200 ms, so "一" is in flight and "二" is queued when clear() is called.
    answer(200, 200ms);
    share({QStringLiteral("一")});
    sync.sync();
    share({QStringLiteral("二")});
    sync.sync();
    const SharedTask queued = sync.task();
    sync.clear();
    EXPECT_TRUE(sync.task().isEmpty());
    EXPECT_FALSE(sync.synced());
    pebbo::waitFor(queued.wait());
    // The first was already on its way; the queued one never left, and nothing counts any more.
    EXPECT_EQ(sent().size(), 2);
    EXPECT_EQ(sync.confirmed(), confirmed);
    // A reply after the login changed does nothing either.
    share({QStringLiteral("三")});
    sync.sync();
    // The token changes while "三" is in flight, so its reply is ignored and the message keeps the
    // in-progress text.
    login->token = QStringLiteral("other-token");
    pebbo::waitFor(sync.wait());
    EXPECT_EQ(sync.confirmed(), confirmed);
    EXPECT_EQ(message(), QStringLiteral("正在同步做客语录设置…"));
    // No login, no state or no store: nothing at all.
    login.reset();
    share({QStringLiteral("四")});
    sync.sync();
    // synced() still holds the "三" settings, so the call made without a login did not take "四".
    EXPECT_EQ(sync.synced(), (NestTravelSpeech{true, {QStringLiteral("三")}}));
}

} // namespace
} // namespace pebbo::testing
