/*
 * Tests the letter card shown above a pet's head and the "keep" action that marks a letter read
 * through a loopback HTTP endpoint. The fixture owns a desktop fixture, a LetterService, a
 * snapshot state and an optional login, and builds a NestHeadLetters whose hooks read those fields
 * at call time and count refresh calls. Each test fills state.letters, calls letters.show(pet,
 * automatic), where true gives a timed card, then presses the view's buttons or runs the fake
 * clock. It checks the card, the pet's marks and what the service recorded.
 */
#include "nest_desktop_fixture.h"

#include "nest-desktop/nest_head_letter.h"
#include "nest-desktop/nest_head_letter_view.h"
#include "nest-desktop/nest_head_letters.h"
#include "nest-service/loopback_server.h"
#include "platform/floating_panel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <thread>

namespace pebbo::testing {
namespace {

using namespace std::chrono_literals;

// account and petID hold the same value; the state's account id is compared with the login's
// account in the login test.
const QString account = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString petID = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString letterID = QStringLiteral("1111111111111111aaaaaaaaaaaaaaaa");

// A letter for petID with a fixed creation time and no readAt, so it counts as unread. A nullopt
// body makes a letter with no text, which blocks every card.
NestLetterRecord letter(const QString &id, std::optional<QString> body, std::optional<QString> sender = QStringLiteral("阿树"))
{
    NestLetterRecord record;
    record.id = id;
    record.pet = petID;
    record.created = 1700000000;
    record.body = body;
    record.senderName = sender;
    return record;
}

// The read endpoint: records each request and answers after `delay` with `status`.
class LetterService {
public:
    // The handler runs on the server's thread. It reads status and delay under the lock but sleeps
    // outside it, so the test thread can still call seenPaths while a slow request is held.
    LetterService()
        : server([this](httplib::Server &routes) {
            // The id must be one path segment with no slash.
            routes.Post(R"(/api/nest/letters/([^/]+)/read)", [this](const httplib::Request &request, httplib::Response &response) {
                int answer = 200;
                std::chrono::milliseconds wait{};
                {
                    std::lock_guard lock(mutex);
                    paths.append(QString::fromStdString(request.path));
                    bodies.append(QByteArray::fromStdString(request.body));
                    answer = status;
                    wait = delay;
                }
                std::this_thread::sleep_for(wait);
                response.status = answer;
                response.set_content("{}", "application/json");
            });
        })
    {
    }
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
    // Applies to requests that arrive after the call.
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
    // Declared after the fields its handler touches, so those exist before it does.
    LoopbackServer server;
};

class NestHeadLetterTest : public ::testing::Test {
protected:
    // The state names the same account the login is for. The login carries the server's origin, a
    // 32-byte key and the development flag.
    NestHeadLetterTest()
    {
        state.account.id = account;
        NestConfiguration config;
        config.origin = QUrl(service.server.origin());
        config.publicKey = QByteArray(32, 'k');
        config.development = true;
        login = NestLogin{QStringLiteral("owner-token"), config};
    }

    NestHeadLetters::Hooks hooks()
    {
        NestHeadLetters::Hooks h;
        // Reads the member at each call, so resetting or editing login in a test changes what the
        // next keep sees.
        h.login = [this] { return login; };
        h.state = [this]() -> const NestSnapshot * { return &state; };
        h.store = [this] { return nest.store.get(); };
        h.cancelFetch = [this](const QString &id) { fetchCancelled.append(id); };
        // Counts the wait and finishes at once, so a successful keep can go on to the refresh
        // without a real refresh.
        h.waitForRefresh = [this]() -> Task<> {
            ++refreshWaits;
            co_return;
        };
        h.refreshState = [this] { ++refreshes; };
        h.send = [this](const QString &name, const QJsonValue &) { sent.append(name); };
        return h;
    }

    std::unique_ptr<NestDesktopPet> pet(QPointF position = QPointF(500, 5))
    {
        // One 1/60 s frame lays the pet out before any card is placed above it.
        auto made = nest.makePet(makeTestPack(), position);
        nest.frames(*made, 1.0 / 60);
        return made;
    }

    std::shared_ptr<NestHeadLetter> card(NestDesktopPet &owner)
    {
        // Null when the pet has no card or its card is another kind.
        return std::dynamic_pointer_cast<NestHeadLetter>(owner.letterCard());
    }

    // Presses "收好" and waits for the keep to end.
    void keep(NestDesktopPet &owner, int requests = 1)
    {
        // The spy exists before the click so a finish signalled during the click is not missed.
        // The loop stops after `requests` finishes or when a 5 s wait times out, and processEvents
        // lets the card react to the finish.
        QSignalSpy finished(&letters, &NestHeadLetters::readFinished);
        card(owner)->view()->keepButton()->click();
        while (finished.count() < requests && finished.wait(5000)) {
        }
        QCoreApplication::processEvents();
    }

    NestDesktopFixture nest;
    LetterService service;
    NestSnapshot state;
    std::optional<NestLogin> login;
    QStringList fetchCancelled;
    int refreshWaits = 0;
    int refreshes = 0;
    QStringList sent;
    NestHeadLetters letters{hooks()};
};

TEST_F(NestHeadLetterTest, TheCardsHeightFollowsItsText)
{
    // Short text gives 112 either way. 400 copies of one character give 148 collapsed and 278
    // expanded, and three lines are more than twice one line's height.
    EXPECT_EQ(NestHeadLetter::cardHeight(QStringLiteral("谢谢你来玩！"), false), 112);
    EXPECT_EQ(NestHeadLetter::cardHeight(QStringLiteral("谢谢你来玩！"), true), 112);
    const QString essay = QString(400, QChar(0x73A9));
    EXPECT_EQ(NestHeadLetter::cardHeight(essay, false), 148);
    EXPECT_EQ(NestHeadLetter::cardHeight(essay, true), 278);
    EXPECT_GT(NestHeadLetter::textHeight(QStringLiteral("一\n二\n三")), NestHeadLetter::textHeight(QStringLiteral("一")) * 2);

    auto owner = pet();
    state.letters = {letter(letterID, essay)};
    letters.show(owner.get(), false);
    const auto opened = card(*owner);
    ASSERT_TRUE(opened);
    // The opened card is 280 wide and only scrolls once expanded.
    EXPECT_EQ(opened->frame().size(), QSizeF(280, 148));
    EXPECT_EQ(opened->view()->size(), QSize(280, 148));
    EXPECT_FALSE(opened->view()->scrollArea());
    opened->view()->expandButton()->click();
    EXPECT_EQ(opened->frame().size(), QSizeF(280, 278));
    ASSERT_TRUE(opened->view()->scrollArea());
    EXPECT_TRUE(opened->view()->textLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(opened->view()->expandButton()->text(), QStringLiteral("收起正文"));
}

TEST_F(NestHeadLetterTest, FortyThreeCharactersCanBeExpandedFortyTwoCannot)
{
    auto owner = pet();
    // 42 characters fit without an expand button; 43 need one.
    for (const int characters : {42, 43}) {
        state.letters = {letter(letterID, QString(characters, QChar(0x597D)))};
        letters.show(owner.get(), false);
        NestHeadLetterView *view = card(*owner)->view();
        EXPECT_EQ(view->expandButton() != nullptr, characters == 43) << characters;
        if (view->expandButton()) {
            EXPECT_EQ(view->expandButton()->text(), QStringLiteral("展开全文"));
        }
    }
    // A friend's text and name are plain text.
    state.letters = {letter(letterID, QStringLiteral("<b>hi</b>"), QStringLiteral("<i>阿树</i>"))};
    letters.show(owner.get(), false);
    EXPECT_EQ(card(*owner)->view()->textLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(card(*owner)->view()->headingLabel()->textFormat(), Qt::PlainText);
    // The markup in the sender's name shows literally in the heading and the window title.
    EXPECT_EQ(card(*owner)->view()->headingLabel()->text(), QStringLiteral("<i>阿树</i> 捎来的话"));
    EXPECT_EQ(card(*owner)->panel()->windowTitle(), QStringLiteral("<i>阿树</i> 捎来的话"));
}

TEST_F(NestHeadLetterTest, TheFirstUnreadLetterDecides)
{
    auto owner = pet();
    NestLetterRecord read = letter(QStringLiteral("r"), QStringLiteral("早就读过"));
    read.readAt = 1700000100;
    NestLetterRecord other = letter(QStringLiteral("o"), QStringLiteral("别的宠物的信"));
    other.pet = QStringLiteral("ffffffffffffffffffffffffffffffff");
    // The first unread letter has no text: no card, automatic or not.
    state.letters = {read, other, letter(QStringLiteral("silent"), std::nullopt), letter(letterID, QStringLiteral("第二封"))};
    letters.show(owner.get(), true);
    letters.show(owner.get(), false);
    EXPECT_FALSE(owner->letterCard());
    EXPECT_EQ(NestHeadLetters::unread(state, petID).size(), 2);
    // Without it, the earliest unread letter shows, and the spoken line goes.
    state.letters.removeAt(2);
    owner->saySomething();
    ASSERT_TRUE(owner->spokenLine());
    letters.show(owner.get(), false);
    ASSERT_TRUE(owner->letterCard());
    EXPECT_EQ(owner->letterCard()->letterID(), letterID);
    EXPECT_FALSE(owner->spokenLine());
    // Opening the card cancels the pet's fetch, by pet id.
    EXPECT_EQ(fetchCancelled, QStringList{petID});
    EXPECT_FALSE(owner->letterCard()->expires());
}

TEST_F(NestHeadLetterTest, AnAutomaticCardClosesAfterTwelveSecondsUnlessExpanded)
{
    auto owner = pet();
    state.letters = {letter(letterID, QString(60, QChar(0x597D)))};
    letters.show(owner.get(), true);
    ASSERT_TRUE(owner->letterCard());
    // A timed card closes 12 s after it opens: still there at 11.9 s, gone by 12.1 s.
    EXPECT_EQ(owner->letterCard()->expires(), nest.now() + 12);
    nest.runClock(11.9);
    EXPECT_TRUE(owner->letterCard());
    nest.runClock(0.2);
    EXPECT_FALSE(owner->letterCard());

    letters.show(owner.get(), true);
    // The 60-character text has an expand button; expanding drops the time limit.
    card(*owner)->view()->expandButton()->click();
    EXPECT_FALSE(owner->letterCard()->expires());
    nest.runClock(30);
    EXPECT_TRUE(owner->letterCard());
}

TEST_F(NestHeadLetterTest, QuietModeClosesOnlyTimedCardsAndOpensNone)
{
    auto owner = pet();
    state.letters = {letter(letterID, QStringLiteral("你好"))};
    letters.show(owner.get(), true);
    // One 0.1 s clock run in quiet mode is enough to close the timed card.
    nest.updateSettings([](PetSettings &s) { s.dnd = true; });
    nest.runClock(0.1);
    EXPECT_FALSE(owner->letterCard());
    // No automatic card in quiet mode; one the user opens stays.
    letters.show(owner.get(), true);
    EXPECT_FALSE(owner->letterCard());
    letters.show(owner.get(), false);
    nest.runClock(20);
    EXPECT_TRUE(owner->letterCard());
}

TEST_F(NestHeadLetterTest, KeepingMarksTheLetterReadOnceAndClosesTheCard)
{
    auto owner = pet();
    owner->setLetterPending(true);
    state.letters = {letter(letterID, QStringLiteral("你好"))};
    letters.show(owner.get(), true);
    // The 200 ms delay keeps the request open long enough to check the saving state, and to create
    // the spy below before the request finishes.
    service.answer(200, 200ms);
    const auto opened = card(*owner);
    opened->view()->keepButton()->click();
    // "正在收好…", disabled, and no longer timed; a second press sends nothing more.
    EXPECT_TRUE(opened->saving());
    EXPECT_FALSE(opened->expires());
    EXPECT_EQ(opened->view()->keepButton()->text(), QStringLiteral("正在收好…"));
    EXPECT_FALSE(opened->view()->keepButton()->isEnabled());
    // A second attempt while saving; the single recorded path shows it sent nothing.
    opened->markRead();
    QSignalSpy finished(&letters, &NestHeadLetters::readFinished);
    ASSERT_TRUE(finished.wait(5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(service.seenPaths(), QStringList{"/api/nest/letters/" + letterID + "/read"});
    EXPECT_EQ(service.seenBodies(), QList<QByteArray>{"{}"});
    EXPECT_FALSE(owner->letterCard());
    EXPECT_TRUE(opened->isClosed());
    // A successful keep waits for one refresh, refreshes the state once and sends "refresh".
    EXPECT_EQ(refreshWaits, 1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(sent, QStringList{"refresh"});
    // The mark stays until the refreshed state says the letter was read.
    EXPECT_TRUE(owner->letterPending());
}

TEST_F(NestHeadLetterTest, AFailedKeepShowsTheRedLineAndTheButtonAgain)
{
    auto owner = pet();
    state.letters = {letter(letterID, QStringLiteral("你好"))};
    letters.show(owner.get(), true);
    // 503 makes the keep fail.
    service.answer(503);
    keep(*owner);
    const auto opened = card(*owner);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->error(), QStringLiteral("暂未收好，联网后可重试。"));
    ASSERT_TRUE(opened->view()->errorLabel());
    EXPECT_EQ(opened->view()->errorLabel()->text(), QStringLiteral("暂未收好，联网后可重试。"));
    EXPECT_EQ(opened->view()->keepButton()->text(), QStringLiteral("收好"));
    EXPECT_TRUE(opened->view()->keepButton()->isEnabled());
    EXPECT_FALSE(opened->expires());
    // No refresh follows a failure.
    EXPECT_EQ(refreshes, 0);
    // It stays without a time limit, and a new attempt clears the line.
    nest.runClock(30);
    EXPECT_EQ(owner->letterCard(), opened);
    service.answer(200);
    keep(*owner);
    EXPECT_FALSE(owner->letterCard());
}

TEST_F(NestHeadLetterTest, TheLoginIsCheckedBeforeAndAfterTheRequest)
{
    auto owner = pet();
    state.letters = {letter(letterID, QStringLiteral("你好"))};
    letters.show(owner.get(), false);
    // Signed out: nothing is sent.
    login.reset();
    // keep still returns because the read finishes at once with a failure when there is no login.
    keep(*owner);
    EXPECT_TRUE(service.seenPaths().isEmpty());
    EXPECT_TRUE(card(*owner)->error());
    // Another account signs in while the request runs: the answer counts for nothing.
    login = NestLogin{QStringLiteral("owner-token"), NestConfiguration{QUrl(service.server.origin()), QByteArray(32, 'k'), true}};
    service.answer(200, 300ms);
    // The token changes 50 ms into the 300 ms request, so the request goes out but the answer is
    // refused.
    QTimer::singleShot(50, [this] { login->token = QStringLiteral("another-token"); });
    keep(*owner);
    EXPECT_EQ(service.seenPaths().size(), 1);
    EXPECT_TRUE(card(*owner)->error());
    EXPECT_EQ(refreshes, 0);
    // The state names another account.
    login->token = QStringLiteral("owner-token");
    // With the state naming another account, the keep fails without sending anything, so the count
    // stays at 1.
    state.account.id = QStringLiteral("ffffffffffffffffffffffffffffffff");
    keep(*owner);
    EXPECT_EQ(service.seenPaths().size(), 1);
}

TEST_F(NestHeadLetterTest, AnIdThatCannotBeAPathSegmentFailsBeforeAnyConnection)
{
    // Dot-dot, a slash, a query mark and the empty string are each refused. readFinished still
    // fires once, with false as its second argument.
    for (const QString &id : {QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("x?y"), QString()}) {
        QSignalSpy finished(&letters, &NestHeadLetters::readFinished);
        EXPECT_FALSE(pebbo::waitFor(letters.read(id, account))) << id.toStdString();
        ASSERT_EQ(finished.count(), 1);
        EXPECT_FALSE(finished.first().at(1).toBool());
    }
    EXPECT_TRUE(service.seenPaths().isEmpty());
    EXPECT_EQ(refreshes, 0);
}

TEST_F(NestHeadLetterTest, TheCardFollowsThePetInsideTheScreen)
{
    auto owner = pet();
    state.letters = {letter(letterID, QStringLiteral("你好"))};
    letters.show(owner.get(), false);
    const auto opened = card(*owner);
    // y up: a frame's top() is its lowest edge and bottom() its highest.
    const auto placeAt = [&](QPointF position) {
        owner->setPosition(position);
        nest.frames(*owner, 1.0 / 60);
        return std::make_pair(opened->frame(), owner->headAnchor());
    };
    auto [frame, anchor] = placeAt(QPointF(500, 5));
    EXPECT_EQ(frame.size(), QSizeF(280, 112));
    EXPECT_EQ(frame.center().x(), anchor.x());
    // In the resting place the card is centred on the anchor, with its lower edge 10 points above
    // it.
    EXPECT_EQ(frame.top(), anchor.y() + 10);
    // Held high up (as in a drag), the card stays 8 points below the top and may cover the pet.
    std::tie(frame, anchor) = placeAt(QPointF(500, 700));
    // At y 700 the card would reach past 892, 8 below the 900-point top, so it is held there.
    EXPECT_GT(anchor.y() + 10 + 112, 900 - 8);
    EXPECT_EQ(frame.bottom(), 900 - 8);
    EXPECT_EQ(frame.center().x(), anchor.x());
    std::tie(frame, anchor) = placeAt(QPointF(-100, 5));
    // Off the left edge the card stops 8 points in, at x 8; near the right it stops at 1440 - 8.
    EXPECT_EQ(frame.left(), 8);
    EXPECT_EQ(frame.top(), anchor.y() + 10);
    std::tie(frame, anchor) = placeAt(QPointF(1440 - 220, 5));
    EXPECT_EQ(frame.right(), 1440 - 8);

    // The card goes along when the pet walks.
    placeAt(QPointF(800, 5));
    const QRectF before = opened->frame();
    owner->perform(QStringLiteral("walk"), false);
    owner->chooseDestination(QPointF(300, 8));
    // One second of walking toward x 300 moves the card left, still centred on the head.
    nest.runClock(1);
    EXPECT_LT(opened->frame().left(), before.left());
    EXPECT_EQ(opened->frame().center().x(), owner->headAnchor().x());
}

TEST_F(NestHeadLetterTest, ClosingThePetClosesItsCardAndTheCloseButtonKeepsTheLetterUnread)
{
    auto owner = pet();
    owner->setLetterPending(true);
    state.letters = {letter(letterID, QStringLiteral("你好"))};
    letters.show(owner.get(), false);
    // Closing by button sends nothing, and the letter mark stays.
    card(*owner)->view()->closeButton()->click();
    EXPECT_FALSE(owner->letterCard());
    EXPECT_TRUE(owner->letterPending());
    EXPECT_TRUE(service.seenPaths().isEmpty());
    letters.show(owner.get(), false);
    const auto opened = card(*owner);
    // Closing the pet closes its open card too.
    owner->close();
    EXPECT_TRUE(opened->isClosed());
}

} // namespace
} // namespace pebbo::testing
