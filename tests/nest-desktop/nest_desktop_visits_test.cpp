/*
 * Tests NestDesktopVisits, which turns pending visit invitations from a NestSnapshot into floating
 * invitation cards and posts accept or cancel answers to the nest service. The fixture connects
 * every hook to lambdas over its own fields, so a test changes login, state, preferences, the
 * loading set or the speech settings, then reads counters and recorded lists to see which hooks
 * ran and in what numbers. VisitService runs a loopback HTTP server whose one route records each
 * path and body under a mutex and replies with a settable status after a settable delay. Answers
 * finish asynchronously: a test calls respond or clicks a card button, then settles on
 * answerFinished before checking. State reaches the controller only through reconcile, always
 * called with the fixed time now.
 */
#include "nest_desktop_fixture.h"

#include "nest-desktop/nest_desktop_visits.h"
#include "nest-desktop/nest_visit_invitation.h"
#include "nest-service/loopback_server.h"
#include "nest-service/nest_http_error.h"
#include "platform/alerts.h"
#include "platform/floating_panel.h"
#include "platform/shared_task.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QJsonDocument>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <thread>

namespace pebbo::testing {
namespace {

using namespace std::chrono_literals;

// Serves both as the signed-in account id and as the owner of every invitation, so invitations
// count as the user's own unless a test overwrites owner.
const QString account = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString visitA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString visitB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
const QString visitC = QStringLiteral("cccccccccccccccccccccccccccccccc");
// Every reconcile is given this time, and invitations expire 3600 after it, so no invitation
// expires during these tests.
constexpr double now = 1700000000;

NestPetRecord petRecord(const QString &id, const QString &name, std::optional<QString> outfit = std::nullopt)
{
    // Species is always dog; outfit stays empty unless given, which lets the accept test show
    // where an outfit comes from when the record has none.
    NestPetRecord pet;
    pet.id = id;
    pet.name = name;
    pet.species = QStringLiteral("dog");
    pet.outfit = outfit;
    return pet;
}

NestVisitRecord invitation(const QString &id, QList<NestPetRecord> pets = {petRecord("p1", "豆豆")},
                           std::optional<QString> host = QStringLiteral("阿树"))
{
    // Defaults give a pending invitation owned by account with one pet p1 and a host name; passing
    // std::nullopt for host exercises the card text built without one.
    NestVisitRecord visit;
    visit.id = id;
    visit.host = QStringLiteral("friend");
    visit.owner = account;
    visit.state = QStringLiteral("pending");
    visit.expires = now + 3600;
    visit.pets = pets;
    visit.hostName = host;
    return visit;
}

// A loopback port with nobody listening on it.
quint16 closedPort()
{
    // Listening on port 0 lets the system pick a free port; closing it right away leaves a port
    // where connections are refused, used for the no-service alert.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// The answer endpoint: records each request, answers after `delay` with `status`.
NestPetPreference dressed(const QString &outfit)
{
    // Only outfit is set; the result is inserted into preferences.pets to give a pet a preferred
    // outfit.
    NestPetPreference preference;
    preference.outfit = outfit;
    return preference;
}

// Fake answer endpoint shared between the test thread and the server's handler threads; every
// field it exposes is read or written under mutex.
class VisitService {
public:
    VisitService()
        : server([this](httplib::Server &routes) {
            // Matches accept or cancel for any id made of characters other than a slash, so an id
            // containing slashes can never reach this handler.
            routes.Post(R"(/api/nest/visits/([^/]+)/(accept|cancel))",
                        [this](const httplib::Request &request, httplib::Response &response) {
                            int answer = 200;
                            std::chrono::milliseconds wait{};
                            {
                                // Path, body, status and delay are all taken in one locked block;
                                // the sleep then runs outside it, so answer() and seenPaths() from
                                // the test thread do not block for the whole delay.
                                std::lock_guard lock(mutex);
                                paths.append(QString::fromStdString(request.path));
                                bodies.append(QByteArray::fromStdString(request.body));
                                answer = status;
                                wait = delay;
                            }
                            std::this_thread::sleep_for(wait);
                            response.status = answer;
                            // The body is always an empty JSON object, so only the status decides
                            // success or failure on the client side.
                            response.set_content("{}", "application/json");
                        });
        })
    {
    }

    // Returns a copy taken under the lock, so the caller can inspect it while requests keep
    // arriving.
    QStringList seenPaths()
    {
        std::lock_guard lock(mutex);
        return paths;
    }
    QList<QByteArray> seenBodies()
    {
        std::lock_guard lock(mutex);
        return bodies;
    }
    // Applies only to requests handled after the call; one already sleeping keeps the values it
    // copied.
    void answer(int code, std::chrono::milliseconds wait = {})
    {
        std::lock_guard lock(mutex);
        status = code;
        delay = wait;
    }

    std::mutex mutex;
    QStringList paths;
    QList<QByteArray> bodies;
    int status = 200;
    std::chrono::milliseconds delay{};
    // Declared last, so it is built after and destroyed before the mutex and lists its handler
    // writes to.
    LoopbackServer server;
};

class NestDesktopVisitsTest : public ::testing::Test {
protected:
    NestDesktopVisitsTest()
        : alerts([this](const Alerts::Alert &alert) {
            shownAlerts.append(alert);
            return 0;
        })
    {
        state.account.id = account;
        // p1 carries an outfit in state and p2 does not; the accept test relies on this split.
        state.pets = {petRecord("p1", "豆豆", QStringLiteral("sunny")), petRecord("p2", "团子")};
        // Points the login at the loopback server; tests later reset login or change its origin to
        // simulate logout or an unreachable service.
        login = NestLogin{QStringLiteral("owner-token"), config()};
    }

    NestConfiguration config()
    {
        NestConfiguration configuration;
        configuration.origin = QUrl(service.server.origin());
        configuration.publicKey = QByteArray(32, 'k');
        configuration.development = true;
        return configuration;
    }

    // Each hook reads or records fixture fields at call time rather than at construction, so
    // changing a field mid-test changes what the controller sees next.
    NestDesktopVisits::Hooks hooks()
    {
        NestDesktopVisits::Hooks h;
        h.login = [this] { return login; };
        // Setting hasState to false makes the state hook return null, one of the guards respond
        // checks.
        h.state = [this]() -> const NestSnapshot * { return hasState ? &state : nullptr; };
        h.preferences = [this] { return &preferences; };
        // Quiet mode follows the fixture store's dnd setting, so nest.updateSettings switches it.
        h.quiet = [this] { return nest.store->settings().dnd; };
        h.isLoading = [this](const QString &id) { return loading.contains(id); };
        // The waiting hooks are coroutines that record the call and complete at once, so the
        // answer flow never stalls on them.
        h.waitForOutfitSync = [this](QString id) -> Task<> {
            outfitWaits.append(id);
            co_return;
        };
        h.syncSpeech = [this] { ++speechSyncs; };
        h.waitForSpeechSync = [this]() -> Task<> {
            ++speechWaits;
            co_return;
        };
        h.confirmedSpeech = [this] { return confirmed; };
        h.currentSpeech = [this] { return current; };
        h.waitForRefresh = [this]() -> Task<> {
            ++refreshWaits;
            co_return;
        };
        h.refreshState = [this] { ++refreshes; };
        // Messages the controller sends are kept as name and payload pairs, e.g. the "refresh"
        // after a successful answer or the notify text when a pet is still changing clothes.
        h.send = [this](const QString &name, const QJsonValue &payload) { sent.append({name, payload}); };
        h.savePreferences = [this] { ++saves; };
        h.evict = [this](const QString &id) { evicted.append(id); };
        // The frame checks below assume the geometry this screen list gives: card left edges at
        // 1440 - 360 and distances measured from a height of 900.
        h.screens = oneScreen;
        return h;
    }

    void addInvitations(QList<NestVisitRecord> visits)
    {
        // Appends rather than replaces, so a later call adds to invitations already in state; the
        // false argument means online.
        state.visits.append(visits);
        visits_.reconcile(state, false, preferences, {}, now);
    }

    // Runs the event loop until the visit's answer has ended.
    void settle(QSignalSpy &finished, int answers = 1)
    {
        // The count is cumulative across the spy's life, so later answers pass 2 or 3; each wait
        // gives up after 5 s, and the assertion then fails instead of looping forever.
        while (finished.count() < answers && finished.wait(5000)) {
        }
        ASSERT_GE(finished.count(), answers);
    }

    NestDesktopFixture nest;
    VisitService service;
    Alerts::ScopedScript alerts;
    QList<Alerts::Alert> shownAlerts;
    NestSnapshot state;
    bool hasState = true;
    NestPreferences preferences;
    std::optional<NestLogin> login;
    QSet<QString> loading;
    QStringList outfitWaits;
    int speechSyncs = 0;
    int speechWaits = 0;
    int refreshWaits = 0;
    int refreshes = 0;
    int saves = 0;
    std::optional<NestTravelSpeech> confirmed = NestTravelSpeech();
    std::optional<NestTravelSpeech> current = NestTravelSpeech();
    QList<QPair<QString, QJsonValue>> sent;
    QStringList evicted;
    // Declared last so hooks() runs only after every field its lambdas capture has been built.
    NestDesktopVisits visits_{hooks()};
};

TEST_F(NestDesktopVisitsTest, CardsStackDownFromTheTopRight)
{
    // Three cards of 340 by 190 sit 20 from the right edge; their bottoms lie 25, 230 and 435
    // below the top, a step of 205, that is 190 height plus 15 gap. A single save covers the whole
    // reconcile.
    addInvitations({invitation(visitA), invitation(visitB), invitation(visitC)});
    ASSERT_EQ(visits_.openIDs().size(), 3);
    QList<double> belowTop;
    for (const QString &id : {visitA, visitB, visitC}) {
        const QRectF frame = *visits_.panelFrame(id);
        EXPECT_EQ(frame.size(), QSizeF(340, 190));
        EXPECT_EQ(frame.left(), 1440 - 360);
        belowTop.append(900 - (frame.top() + frame.height()));
        EXPECT_TRUE(visits_.panel(id)->isVisible());
        EXPECT_EQ(visits_.panel(id)->windowTitle(), QStringLiteral("朋友来敲门"));
    }
    EXPECT_EQ(belowTop, (QList<double>{25, 230, 435}));
    EXPECT_EQ(saves, 1);
}

TEST_F(NestDesktopVisitsTest, APutOffCardFreesTheLastSlotNotItsOwn)
{
    addInvitations({invitation(visitA), invitation(visitB)});
    const QRectF second = *visits_.panelFrame(visitB);
    // Later hides the card and marks the invitation dismissed without any request, so the service
    // count below stays 0.
    visits_.card(visitA)->laterButton()->click();
    EXPECT_FALSE(visits_.panel(visitA));
    EXPECT_TRUE(visits_.dismissedInvitations().contains(visitA));
    // Nothing was answered: the service heard nothing, and the card stays away while the invitation waits.
    addInvitations({invitation(visitC)});
    // The remaining card moves up into the first slot, so the new card takes the second slot, the
    // one B had.
    EXPECT_EQ(*visits_.panelFrame(visitC), second);
    EXPECT_FALSE(visits_.panel(visitA));
    QCoreApplication::processEvents();
    EXPECT_EQ(service.server.requestCount(), 0u);
    // Once it no longer waits, it is forgotten.
    state.visits.removeFirst();
    // With A gone from state, reconcile drops it from the dismissed set, so it does not linger.
    visits_.reconcile(state, false, preferences, {}, now);
    EXPECT_FALSE(visits_.dismissedInvitations().contains(visitA));
}

TEST_F(NestDesktopVisitsTest, TheCardsTextsAreFixedWhenItIsMade)
{
    // Quiet mode on at creation picks the quiet note; turning it off and reconciling leaves that
    // note, while a card made afterwards gets the normal note and the host name.
    nest.updateSettings([](PetSettings &s) { s.dnd = true; });
    addInvitations({invitation(visitA, {petRecord("p1", "豆豆"), petRecord("p2", "<b>团子</b>")}, std::nullopt)});
    NestVisitInvitation *card = visits_.card(visitA);
    ASSERT_TRUE(card);
    // Pet names are joined into the message and markup stays literal because the label uses plain
    // text format.
    EXPECT_EQ(card->message(), QStringLiteral("朋友 邀请 豆豆、<b>团子</b> 去玩"));
    EXPECT_EQ(card->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(card->noteText(), QStringLiteral("免打扰中，等你决定。"));
    nest.updateSettings([](PetSettings &s) { s.dnd = false; });
    visits_.reconcile(state, false, preferences, {}, now);
    EXPECT_EQ(visits_.card(visitA)->noteText(), QStringLiteral("免打扰中，等你决定。"));
    addInvitations({invitation(visitB)});
    EXPECT_EQ(visits_.card(visitB)->noteText(), QStringLiteral("同意后，它会直接出现在朋友的桌面。"));
    EXPECT_EQ(visits_.card(visitB)->host(), QStringLiteral("阿树"));
}

TEST_F(NestDesktopVisitsTest, OfflineEveryCardClosesAndNothingIsSaved)
{
    addInvitations({invitation(visitA)});
    const NestPreferences before = preferences;
    // Reconciling offline closes every panel and leaves preferences equal to before; saves stays
    // at 1, the count from adding the invitation.
    visits_.reconcile(state, true, preferences, {}, now);
    EXPECT_FALSE(visits_.hasPanels());
    EXPECT_EQ(preferences, before);
    EXPECT_EQ(saves, 1);
}

TEST_F(NestDesktopVisitsTest, AReturningPetEvictsAnOwnPetThroughTheHook)
{
    state.pets.append({petRecord("p3", "小三")});
    // p1 is traveling and due back on the desktop; with p2, p3 and p1 active, p2 at the front goes
    // to the evict hook and active becomes p3 then p1.
    preferences.active = {QStringLiteral("p2"), QStringLiteral("p3"), QStringLiteral("p1")};
    preferences.travelingPets = QSet<QString>{QStringLiteral("p1")};
    preferences.returnDesktopPets = QSet<QString>{QStringLiteral("p1")};
    visits_.reconcile(state, false, preferences, {}, now);
    EXPECT_EQ(evicted, QStringList{"p2"});
    EXPECT_EQ(preferences.active, (QStringList{"p3", "p1"}));
}

TEST_F(NestDesktopVisitsTest, DecliningPostsCancelWithAnEmptyObjectAndNeverWaitsForTheSpeechSync)
{
    addInvitations({invitation(visitA)});
    QSignalSpy finished(&visits_, &NestDesktopVisits::answerFinished);
    visits_.card(visitA)->declineButton()->click();
    settle(finished);
    // Declining posts to cancel with body {} and skips both speech hooks, yet still waits for the
    // outfit of the invitation's one pet, p1.
    EXPECT_EQ(service.seenPaths(), QStringList{"/api/nest/visits/" + visitA + "/cancel"});
    EXPECT_EQ(service.seenBodies(), QList<QByteArray>{"{}"});
    EXPECT_EQ(speechSyncs, 0);
    EXPECT_EQ(speechWaits, 0);
    EXPECT_EQ(outfitWaits, QStringList{"p1"});
    // Success: the card is gone at once and a state fetched before the service took the answer does
    // not bring it back.
    EXPECT_FALSE(visits_.panel(visitA));
    // On success one refresh wait, one refreshState call and one "refresh" message follow;
    // reconciling with the stale state, where A is still pending, keeps the card closed.
    EXPECT_EQ(refreshWaits, 1);
    EXPECT_EQ(refreshes, 1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().first, QStringLiteral("refresh"));
    visits_.reconcile(state, false, preferences, {}, now);
    EXPECT_FALSE(visits_.panel(visitA));
    EXPECT_TRUE(visits_.visitRequests().isEmpty());
    EXPECT_TRUE(shownAlerts.isEmpty());
}

TEST_F(NestDesktopVisitsTest, AcceptingSendsEachPetsOutfit)
{
    // Outfits resolve per pet: p1 gets sunny from its state record, p2 gets berry from
    // preferences, and p9, found in neither, gets natural.
    preferences.pets.insert(QStringLiteral("p2"), dressed(QStringLiteral("berry")));
    addInvitations({invitation(visitA, {petRecord("p1", "豆豆"), petRecord("p2", "团子"), petRecord("p9", "别人")})});
    QSignalSpy finished(&visits_, &NestDesktopVisits::answerFinished);
    visits_.card(visitA)->acceptButton()->click();
    // A second click while the answer is in flight does nothing.
    visits_.card(visitA)->acceptButton()->click();
    // The second click and this respond arrive while the first answer is in flight, and only one
    // accept request reaches the service.
    visits_.respond(visitA, true);
    settle(finished);
    QCoreApplication::processEvents();
    EXPECT_EQ(service.seenPaths(), QStringList{"/api/nest/visits/" + visitA + "/accept"});
    const QJsonObject body = QJsonDocument::fromJson(service.seenBodies().value(0)).object();
    EXPECT_EQ(body.value(QStringLiteral("outfits")).toObject(),
              (QJsonObject{{"p1", "sunny"}, {"p2", "berry"}, {"p9", "natural"}}));
    EXPECT_EQ(speechSyncs, 1);
    EXPECT_EQ(speechWaits, 1);
    EXPECT_EQ(outfitWaits, (QStringList{"p1", "p2", "p9"}));
    // The card is gone, and a state fetched before the service took the answer does not bring it back.
    EXPECT_FALSE(visits_.panel(visitA));
    EXPECT_EQ(refreshes, 1);
    visits_.reconcile(state, false, preferences, {}, now);
    EXPECT_FALSE(visits_.panel(visitA));
    EXPECT_TRUE(visits_.visitRequests().isEmpty());
}

TEST_F(NestDesktopVisitsTest, UnconfirmedTravelPhrasesFailTheAcceptBeforeAnyRequest)
{
    // With travel speech on and the current phrases differing from the confirmed ones, the accept
    // fails before any request and shows an alert using the offline description.
    state.speechTravel = true;
    addInvitations({invitation(visitA)});
    current = NestTravelSpeech{true, {QStringLiteral("新的一句")}};
    confirmed = NestTravelSpeech{true, {QStringLiteral("旧的一句")}};
    QSignalSpy finished(&visits_, &NestDesktopVisits::answerFinished);
    visits_.respond(visitA, true);
    settle(finished);
    EXPECT_TRUE(service.seenPaths().isEmpty());
    ASSERT_EQ(shownAlerts.size(), 1);
    EXPECT_EQ(shownAlerts.first().message, QStringLiteral("这次邀请未能处理"));
    EXPECT_EQ(shownAlerts.first().informativeText, NestHTTPError::description(NestHTTPError::Kind::offline));
    EXPECT_EQ(shownAlerts.first().buttons, QStringList{"知道了"});
    // The card closed, a refresh started, and the next state shows the card again.
    EXPECT_FALSE(visits_.panel(visitA));
    EXPECT_EQ(refreshes, 1);
    visits_.reconcile(state, false, preferences, {}, now);
    // After a failed answer the card closes and a refresh runs; the next reconcile shows it again.
    // A missing confirmed setting fails too, and only matching settings let the request go out.
    EXPECT_TRUE(visits_.panel(visitA));
    // Nothing confirmed at all fails as well; the same setting confirmed goes through.
    confirmed.reset();
    visits_.respond(visitA, true);
    settle(finished, 2);
    EXPECT_EQ(shownAlerts.size(), 2);
    confirmed = current;
    visits_.reconcile(state, false, preferences, {}, now);
    visits_.respond(visitA, true);
    settle(finished, 3);
    EXPECT_EQ(service.seenPaths().size(), 1);
    EXPECT_EQ(shownAlerts.size(), 2);
}

TEST_F(NestDesktopVisitsTest, ARefusedAnswerShowsItsTextAndTheCardComesBack)
{
    addInvitations({invitation(visitA)});
    // A 409 reply maps to the denied description; the invitation is not marked dismissed and no
    // request stays pending.
    service.answer(409);
    QSignalSpy finished(&visits_, &NestDesktopVisits::answerFinished);
    visits_.respond(visitA, false);
    settle(finished);
    ASSERT_EQ(shownAlerts.size(), 1);
    EXPECT_EQ(shownAlerts.first().informativeText, NestHTTPError::description(NestHTTPError::Kind::denied));
    EXPECT_FALSE(visits_.dismissedInvitations().contains(visitA));
    EXPECT_TRUE(visits_.visitRequests().isEmpty());
    // No service at all: the fallback text.
    login->config.origin = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    visits_.reconcile(state, false, preferences, {}, now);
    visits_.respond(visitA, false);
    settle(finished, 2);
    ASSERT_EQ(shownAlerts.size(), 2);
    EXPECT_EQ(shownAlerts.last().informativeText, QStringLiteral("请检查网络，稍后重试。"));
}

TEST_F(NestDesktopVisitsTest, ALogoutWhileWaitingShowsNoAlert)
{
    addInvitations({invitation(visitA)});
    // The 300 ms delay keeps the cancel in flight while the login is reset after 50 ms; the
    // request is still seen, but the failure shows no alert and starts no refresh.
    service.answer(503, 300ms);
    QSignalSpy finished(&visits_, &NestDesktopVisits::answerFinished);
    visits_.respond(visitA, false);
    QTimer::singleShot(50, [this] { login.reset(); });
    settle(finished);
    EXPECT_EQ(service.seenPaths().size(), 1);
    EXPECT_TRUE(shownAlerts.isEmpty());
    EXPECT_TRUE(visits_.visitRequests().isEmpty());
    EXPECT_EQ(refreshes, 0);
}

TEST_F(NestDesktopVisitsTest, ASuccessAfterAnAccountSwitchTouchesNothing)
{
    addInvitations({invitation(visitA)});
    service.answer(200, 300ms);
    QSignalSpy finished(&visits_, &NestDesktopVisits::answerFinished);
    visits_.respond(visitA, false);
    // The account changes while a successful cancel waits 300 ms, so the result is ignored: the
    // card stays, with no refresh and no message sent.
    QTimer::singleShot(50, [this] { state.account.id = QStringLiteral("ffffffffffffffffffffffffffffffff"); });
    settle(finished);
    EXPECT_TRUE(visits_.panel(visitA));
    EXPECT_EQ(refreshes, 0);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(NestDesktopVisitsTest, WhatEndsAnAnswerBeforeItStarts)
{
    addInvitations({invitation(visitA)});
    // A pet changing clothes.
    loading.insert(QStringLiteral("p1"));
    visits_.respond(visitA, true);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first(), qMakePair(QStringLiteral("notify"), QJsonValue(QStringLiteral("先等宠物换好衣服，再让它去朋友家吧。"))));
    EXPECT_TRUE(visits_.visitRequests().isEmpty());
    // Declining does not wait for the clothes.
    visits_.respond(visitA, false);
    EXPECT_TRUE(visits_.visitRequests().contains(visitA));
    QSignalSpy finished(&visits_, &NestDesktopVisits::answerFinished);
    settle(finished);
    // Not signed in, no state, an unknown or foreign visit: nothing at all.
    login.reset();
    visits_.respond(visitB, false);
    login = NestLogin{QStringLiteral("owner-token"), config()};
    visits_.respond(QStringLiteral("unknown"), false);
    NestVisitRecord foreign = invitation(visitC);
    foreign.owner = QStringLiteral("someone-else");
    state.visits.append(foreign);
    visits_.respond(visitC, false);
    hasState = false;
    visits_.respond(visitA, false);
    EXPECT_TRUE(visits_.visitRequests().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(service.seenPaths().size(), 1);
}

TEST_F(NestDesktopVisitsTest, AnIdThatCannotBeAPathSegmentFailsBeforeAnyConnection)
{
    // An id containing slashes fails with the usual alert before any connection, so the server
    // counts zero requests.
    addInvitations({invitation(QStringLiteral("../../state"))});
    QSignalSpy finished(&visits_, &NestDesktopVisits::answerFinished);
    visits_.respond(QStringLiteral("../../state"), false);
    settle(finished);
    EXPECT_EQ(service.server.requestCount(), 0u);
    ASSERT_EQ(shownAlerts.size(), 1);
    EXPECT_EQ(shownAlerts.first().message, QStringLiteral("这次邀请未能处理"));
}

TEST_F(NestDesktopVisitsTest, ClearingClosesEverything)
{
    addInvitations({invitation(visitA), invitation(visitB)});
    // Clearing closes all panels and forgets dismissed invitations, including the one just put
    // off.
    visits_.card(visitA)->laterButton()->click();
    visits_.clear();
    EXPECT_FALSE(visits_.hasPanels());
    EXPECT_TRUE(visits_.dismissedInvitations().isEmpty());
}

} // namespace
} // namespace pebbo::testing
