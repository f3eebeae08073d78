/*
 * Tests OnlinePlazaLease, which lends one desktop pet at a time to an online plaza page. A joined
 * message with a known pet id and a client id suspends that pet and hides its panel, and
 * heartbeats keep the lease. Silence, a hidden hub, a close, a false joined or another pet end the
 * lease and bring the pet back. Ending a lease sends a leave request with that client and the
 * session's bearer token to a loopback service that records bodies and Authorization headers. The
 * hooks expose two fixture pets, a hub flag, recorders for page scripts, cancelled fetches and
 * status reports, an optional token and the fixture clock.
 */
#include "nest_desktop_fixture.h"

#include "nest-desktop/online_plaza_lease.h"
#include "nest-service/loopback_server.h"
#include "platform/floating_panel.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>

#include <mutex>

namespace pebbo::testing {
namespace {

const QString petA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString petB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
const QString clientA = QStringLiteral("client-aaaaaaaaaaaaaaaaaaaaaaaaa");
const QString clientB = QStringLiteral("client-bbbbbbbbbbbbbbbbbbbbbbbbb");

NestDecodedPack packOf(const QString &petID)
{
    TestPackOptions options;
    options.petID = petID;
    return makeTestPack(options);
}

class OnlinePlazaLeaseTest : public ::testing::Test {
protected:
    OnlinePlazaLeaseTest()
        : service([this](httplib::Server &server) {
            server.Post("/api/nest/plaza/action", [this](const httplib::Request &request, httplib::Response &response) {
                {
                    std::lock_guard lock(mutex);
                    bodies.append(QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object());
                    // Runs on the server thread, so both lists are appended under the lock; sent()
                    // copies bodies under the same lock.
                    authorizations.append(QString::fromStdString(request.get_header_value("Authorization")));
                }
                response.set_content("{}", "application/json");
            });
        })
    {
        a = nest.makePet(packOf(petA), QPointF(400, 8));
        b = nest.makePet(packOf(petB), QPointF(900, 8));
        // Each pet runs one 1/60 s frame before any lease starts.
        nest.frames(*a, 1.0 / 60);
        nest.frames(*b, 1.0 / 60);
    }

    static QJsonObject joined(const QString &pet, const QString &client)
    {
        return QJsonObject{{QStringLiteral("joined"), true}, {QStringLiteral("petId"), pet},
                           {QStringLiteral("client"), client}};
    }

    QList<QJsonObject> sent()
    {
        std::lock_guard lock(mutex);
        return bodies;
    }

    // Waits for the leave requests started so far to be answered.
    void settle(int requests)
    {
        // The spy counts only signals emitted after it is made. Each wait gives up after 5 s, so
        // the loop ends at the wanted count or at the first quiet 5 s.
        QSignalSpy finished(&lease, &OnlinePlazaLease::leaveRequestFinished);
        while (finished.count() < requests && finished.wait(5000)) {
        }
    }

    NestDesktopFixture nest;
    LoopbackServer service;
    std::mutex mutex;
    QList<QJsonObject> bodies;
    QStringList authorizations;
    std::unique_ptr<NestDesktopPet> a;
    std::unique_ptr<NestDesktopPet> b;
    bool hubVisible = true;
    std::optional<QString> token = QStringLiteral("owner-token");
    QStringList scripts;
    QStringList fetchCancelled;
    int statuses = 0;
    OnlinePlazaLease lease{OnlinePlazaLease::Hooks{
        [] { return std::optional<QStringList>({petA, petB}); },
        [this](const QString &id) -> NestDesktopPet * {
            // Any id other than the two pets maps to null; once a is moved away, petA maps to null
            // too.
            if (id == petA)
                return a.get();
            return id == petB ? b.get() : nullptr;
        },
        [this] { return hubVisible; },
        [this](const QString &script) { scripts.append(script); },
        [this](const QString &id) { fetchCancelled.append(id); },
        [this] { ++statuses; },
        [this]() -> std::optional<OnlinePlazaLease::Session> {
            // Without a token there is no session, and the tests expect no leave request then.
            if (!token)
                return std::nullopt;
            NestConfiguration config;
            config.origin = QUrl(service.origin());
            config.publicKey = QByteArray(32, 'k');
            config.development = true;
            return OnlinePlazaLease::Session{*token, config};
        },
        [this] { return nest.now(); },
    }};
};

TEST_F(OnlinePlazaLeaseTest, AClientIdNeedsSixteenToEightyCharacters)
{
    // Client ids of 15 and 81 characters are both refused, so 16 and 80 are the inclusive limits.
    lease.receive(joined(petA, QString(15, QLatin1Char('c'))));
    EXPECT_FALSE(lease.petID());
    lease.receive(joined(petA, QString(81, QLatin1Char('c'))));
    EXPECT_FALSE(lease.petID());
    lease.receive(joined(petA, QString(16, QLatin1Char('c'))));
    EXPECT_EQ(lease.petID(), petA);
    // Accepting a join suspends the pet, hides its panel and cancels that pet's fetch.
    EXPECT_TRUE(a->suspendedForPlaza());
    EXPECT_FALSE(a->panel()->isVisible());
    EXPECT_EQ(fetchCancelled, QStringList{petA});
    // A join for the other pet moves the lease to it.
    lease.receive(joined(petB, QString(80, QLatin1Char('c'))));
    EXPECT_EQ(lease.petID(), petB);
}

TEST_F(OnlinePlazaLeaseTest, IgnoredMessagesLeaveTheLeaseRunning)
{
    lease.receive(joined(petA, clientA));
    // An unknown pet id, a missing petId and a numeric client are each dropped without ending the
    // current lease.
    const QList<QJsonObject> ignored{
        joined(QStringLiteral("cccccccccccccccccccccccccccccccc"), clientB),
        QJsonObject{{QStringLiteral("joined"), true}, {QStringLiteral("client"), clientB}},
        QJsonObject{{QStringLiteral("joined"), true}, {QStringLiteral("petId"), petB}, {QStringLiteral("client"), 7}},
    };
    for (const QJsonObject &message : ignored) {
        lease.receive(message);
        EXPECT_EQ(lease.petID(), petA);
        EXPECT_EQ(lease.client(), clientA);
    }
    // While the hub is hidden, a join for another pet is ignored and the lease stays with petA.
    hubVisible = false;
    lease.receive(joined(petB, clientB));
    EXPECT_EQ(lease.petID(), petA);
    // "joined" missing or not a Boolean ends it.
    lease.receive(QJsonObject{{QStringLiteral("joined"), QStringLiteral("yes")}});
    EXPECT_FALSE(lease.petID());
    EXPECT_FALSE(a->suspendedForPlaza());
}

TEST_F(OnlinePlazaLeaseTest, HeartbeatsKeepThePetAndSilenceBringsItBackWithOneLeave)
{
    const QPointF before = a->position();
    lease.receive(joined(petA, clientA));
    // Sixty one-second steps with a join on every tenth second keep the lease; the last heartbeat
    // lands at second 60.
    for (int second = 1; second <= 60; ++second) {
        nest.clock->advance(1);
        if (second % 10 == 0)
            lease.receive(joined(petA, clientA));
        lease.check();
    }
    EXPECT_TRUE(a->suspendedForPlaza());
    EXPECT_TRUE(sent().isEmpty());
    int back = 0;
    for (int second = 1; second <= 30 && !back; ++second) {
        nest.clock->advance(1);
        lease.check();
        if (!a->suspendedForPlaza())
            back = second;
    }
    // The pet comes back on the 26th silent check: with the last heartbeat at second 60, the check
    // at 85 still holds the lease and the check at 86 ends it.
    EXPECT_EQ(back, 26);
    // The pet returns to where it stood before the lease, sitting, with its panel shown, and the
    // page receives the close script once.
    EXPECT_EQ(a->position(), before);
    EXPECT_EQ(a->action(), QStringLiteral("sit"));
    EXPECT_TRUE(a->panel()->isVisible());
    EXPECT_EQ(scripts, QStringList{OnlinePlazaLease::closeScript});
    settle(1);
    ASSERT_EQ(sent().size(), 1);
    EXPECT_EQ(sent().first(), (QJsonObject{{QStringLiteral("action"), QStringLiteral("leave")},
                                           {QStringLiteral("client"), clientA}}));
    // The leave carries the lease's client and is sent with the session's token.
    EXPECT_EQ(authorizations, QStringList{QStringLiteral("Bearer owner-token")});
}

TEST_F(OnlinePlazaLeaseTest, AnotherPetTakesTheLeaseAfterTheFirstLeaves)
{
    lease.receive(joined(petA, clientA));
    // The second join ends the first lease. Pet A is restored and a leave for client A is sent,
    // while pet B is suspended under client B.
    lease.receive(joined(petB, clientB));
    EXPECT_FALSE(a->suspendedForPlaza());
    EXPECT_TRUE(a->panel()->isVisible());
    EXPECT_TRUE(b->suspendedForPlaza());
    EXPECT_EQ(lease.client(), clientB);
    settle(1);
    ASSERT_EQ(sent().size(), 1);
    EXPECT_EQ(sent().first().value(QStringLiteral("client")).toString(), clientA);
}

TEST_F(OnlinePlazaLeaseTest, AHiddenHubWindowEndsTheLeaseAtTheNextCheck)
{
    lease.receive(joined(petA, clientA));
    hubVisible = false;
    nest.clock->advance(1);
    // A check with the hub hidden ends the lease at once, and joins stay refused while the hub is
    // hidden.
    lease.check();
    EXPECT_FALSE(lease.petID());
    EXPECT_FALSE(a->suspendedForPlaza());
    lease.receive(joined(petA, clientA));
    EXPECT_FALSE(lease.petID());
}

TEST_F(OnlinePlazaLeaseTest, APetHiddenBeforeComesBackHidden)
{
    a->panel()->hide();
    lease.receive(joined(petA, clientA));
    // wasVisible records the panel's state at join time. Ending the lease with joined false
    // restores that hidden state instead of showing the panel.
    EXPECT_FALSE(lease.wasVisible());
    lease.receive(QJsonObject{{QStringLiteral("joined"), false}});
    EXPECT_FALSE(a->suspendedForPlaza());
    EXPECT_FALSE(a->panel()->isVisible());
}

TEST_F(OnlinePlazaLeaseTest, ClosingTheWindowClosesThePagesPlazaAndLeaves)
{
    lease.receive(joined(petA, clientA));
    // close() runs the close script and clears the pet and client; the leave request then goes
    // out.
    lease.close();
    EXPECT_EQ(scripts, QStringList{OnlinePlazaLease::closeScript});
    EXPECT_FALSE(lease.petID());
    EXPECT_FALSE(lease.client());
    settle(1);
    EXPECT_EQ(sent().size(), 1);
    // Without a lease, leaving only resets and reports.
    const int before = statuses;
    // With no lease left, leave() sends nothing and reports one status change.
    lease.leave();
    EXPECT_EQ(statuses, before + 1);
}

TEST_F(OnlinePlazaLeaseTest, NoLeaveRequestWithoutALogin)
{
    lease.receive(joined(petA, clientA));
    token.reset();
    // leave() still restores the pet after the token is gone, but sends no request, so no finish
    // signal arrives within 300 ms.
    lease.leave();
    EXPECT_FALSE(a->suspendedForPlaza());
    QSignalSpy finished(&lease, &OnlinePlazaLease::leaveRequestFinished);
    EXPECT_FALSE(finished.wait(300));
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(OnlinePlazaLeaseTest, ALeasedPetMadeAnewIsTakenOffTheDesktop)
{
    // Moving a into stash keeps the old pet alive while the lookup returns null for petA, so the
    // join records the lease without a pet to suspend.
    const auto stash = std::move(a);
    lease.receive(joined(petA, clientA));
    EXPECT_EQ(lease.petID(), petA);
    // The pet built again starts unsuspended; suspendPet() applies the lease to it.
    a = nest.makePet(packOf(petA), QPointF(400, 8));
    EXPECT_FALSE(a->suspendedForPlaza());
    lease.suspendPet();
    EXPECT_TRUE(a->suspendedForPlaza());
    const qint64 redraws = a->canvas()->redrawCount();
    // A whole second of frames leaves the redraw count unchanged while the pet is suspended.
    nest.frames(*a, 1);
    EXPECT_EQ(a->canvas()->redrawCount(), redraws);
}

} // namespace
} // namespace pebbo::testing
