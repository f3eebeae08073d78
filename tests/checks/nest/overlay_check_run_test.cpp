/*
 * Tests the helpers OverlayCheckRun uses to judge overlay views. readableInk counts dark, nearly
 * opaque pixels inside a text band of a bitmap rendered at scale 2, and isReadable needs more than
 * 120 of them. Real cards and a card that follows the dark look are rendered and judged with them.
 * Further tests cover withinScreen against a screen's available geometry, and bubbleAt and
 * snoozing on a pet from NestDesktopFixture. The last ones cover the generated test state, and
 * head-letter cards that follow a pet or expire.
 */
#include "checks/local/check_files.h"
#include "checks/nest/overlay_check_run.h"
#include "nest-desktop/break_reminder_card.h"
#include "nest-desktop/nest_head_letter.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-desktop/nest_visit_invitation.h"
#include "platform/appearance.h"

#include "nest_desktop_fixture.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <limits>

namespace pebbo::testing {
namespace {

// A bitmap of 100 by 120 points at scale 2, transparent, with `count` pixels of the colour inside the
// text band (rows 40 to 223, columns 44 to 155) and a few dark ones just outside it.
QImage inkBitmap(int count, QColor colour = QColor(0x30, 0x2A, 0x24))
{
    // 200 by 240 pixels is 100 by 120 points at scale 2; the band holds 112 columns and 184 rows.
    QImage image(200, 240, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The image is premultiplied and setPixel stores the value as given, so the colour is
    // premultiplied here.
    const QRgb dark = qPremultiply(colour.rgba());
    // Each black pixel sits one pixel past a band edge, so counting any of them would raise the
    // result.
    for (const QPoint outside : {QPoint(43, 100), QPoint(156, 100), QPoint(100, 39), QPoint(100, 224)})
        image.setPixel(outside, qRgb(0, 0, 0));
    // Pixels fill the band row by row; i = 120, for example, lands at column 52 of row 41.
    for (int i = 0; i < count; ++i)
        image.setPixel(44 + i % 112, 40 + i / 112, dark);
    return image;
}

TEST(OverlayInk, CountsDarkOpaquePixelsOfTheBandOnly)
{
    // The cases pin the cut-offs: channel 152 grey counts and 153 red does not; alpha 230 counts
    // and 229 does not. A width of 44 points, zero or infinity gives 0, and so do a null image and
    // a crop of 38 rows that ends above the band.
    const struct {
        const char *name;
        QImage bitmap;
        double pointWidth;
        int ink;
    } cases[] = {
        {"empty band", inkBitmap(0), 100, 0},
        {"120 pixels", inkBitmap(120), 100, 120},
        {"121 pixels", inkBitmap(121), 100, 121},
        {"whole band", inkBitmap(112 * 184), 100, 112 * 184},
        {"bright ink", inkBitmap(300, QColor(153, 0, 0)), 100, 0},
        {"just dark enough", inkBitmap(300, QColor(152, 152, 152)), 100, 300},
        {"half transparent", inkBitmap(300, QColor(0, 0, 0, 128)), 100, 0},
        {"alpha 229 of 255", inkBitmap(300, QColor(0, 0, 0, 229)), 100, 0},
        {"alpha 230 of 255", inkBitmap(300, QColor(0, 0, 0, 230)), 100, 300},
        // Premultiplied, a faint grey would look black; straight it is light.
        {"faint light grey", inkBitmap(300, QColor(200, 200, 200, 240)), 100, 0},
        {"too narrow", inkBitmap(300), 44, 0},
        {"no width", inkBitmap(300), 0, 0},
        {"infinite width", inkBitmap(300), std::numeric_limits<double>::infinity(), 0},
        {"null bitmap", QImage(), 100, 0},
        {"too low", inkBitmap(300).copy(0, 0, 200, 38), 100, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OverlayCheckRun::readableInk(c.bitmap, c.pointWidth), c.ink) << c.name;
}

TEST(OverlayInk, ReadableOnlyAbove120)
{
    // Exactly 120 pixels is not enough; 121 is.
    EXPECT_FALSE(OverlayCheckRun::isReadable(0));
    EXPECT_FALSE(OverlayCheckRun::isReadable(OverlayCheckRun::readableInk(inkBitmap(120), 100)));
    EXPECT_TRUE(OverlayCheckRun::isReadable(OverlayCheckRun::readableInk(inkBitmap(121), 100)));
}

// A card on a fixed light ground whose text takes its colour from the application, so it turns light
// in the dark look.
class FollowingCard : public QWidget {
public:
    // A fixed-size card with a 20-pixel title and a second line, both labels taking their text
    // colour from the application palette.
    FollowingCard()
    {
        setFixedSize(320, 175);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(21, 21, 21, 21);
        auto *title = new QLabel(QStringLiteral("到点摸鱼啦，起来走走吧"), this);
        QFont font = title->font();
        font.setPixelSize(20);
        title->setFont(font);
        column->addWidget(title);
        column->addWidget(new QLabel(QStringLiteral("休息 5 分钟，喝口水，看看远处。"), this));
        column->addStretch(1);
    }

protected:
    // Only the ground is painted here, and it stays light whatever the look.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xFF, 0xFE, 0xFA));
    }
};

class OverlayCardTest : public ::testing::Test {
protected:
    // Restores the light look, since Appearance::apply changes application-wide state that later
    // tests would otherwise inherit.
    void TearDown() override { Appearance::apply(Appearance::Name::light); }

    // Polishing and activating the layout first give the labels their sizes before the card is
    // rendered; the width is passed in points.
    static int ink(QWidget &card)
    {
        card.ensurePolished();
        if (card.layout())
            card.layout()->activate();
        return OverlayCheckRun::readableInk(CheckFiles::render(&card), card.width());
    }
};

TEST_F(OverlayCardTest, ACardFollowingTheDarkLookFailsWhilePinnedCardsPass)
{
    BreakReminderCard breakCard(
        true, 5, [] {}, [] {});
    NestVisitInvitation invitation(
        QStringLiteral("测试朋友"), QStringLiteral("zell"), false, [] {}, [] {}, [] {});
    // The same break and invitation cards must stay readable in both looks, while the following
    // card passes only in light, where its text stays dark on the light ground.
    for (const Appearance::Name name : {Appearance::Name::light, Appearance::Name::dark}) {
        Appearance::apply(name);
        SCOPED_TRACE(qPrintable(Appearance::rawValue(name)));
        FollowingCard following;
        EXPECT_TRUE(OverlayCheckRun::isReadable(ink(breakCard)));
        EXPECT_TRUE(OverlayCheckRun::isReadable(ink(invitation)));
        EXPECT_EQ(OverlayCheckRun::isReadable(ink(following)), name == Appearance::Name::light);
    }
}

TEST(OverlayScreen, APanelMustLieInsideItsScreensVisibleFrame)
{
    QWidget panel;
    const QRect available = panel.screen()->availableGeometry();
    // The whole available area counts as inside. The right-hand case starts 300 pixels left of the
    // right edge but is 340 wide, so it ends 39 pixels past it.
    const struct {
        const char *name;
        QRect geometry;
        bool within;
    } cases[] = {
        {"inside", QRect(available.topLeft() + QPoint(20, 25), QSize(340, 190)), true},
        {"whole area", available, true},
        {"above the top", QRect(available.topLeft() + QPoint(20, -5), QSize(340, 190)), false},
        {"past the right", QRect(available.topRight() - QPoint(300, -20), QSize(340, 190)), false},
    };
    for (const auto &c : cases) {
        panel.setGeometry(c.geometry);
        EXPECT_EQ(OverlayCheckRun::withinScreen(&panel), c.within) << c.name;
    }
    // A null panel counts as not inside.
    EXPECT_FALSE(OverlayCheckRun::withinScreen(nullptr));
}

class OverlayPetTest : public ::testing::Test {
protected:
    NestDesktopFixture desktop;
};

TEST_F(OverlayPetTest, TheHintBubbleKeepsItsWidthAndStaysInsideAtEverySize)
{
    const auto pet = desktop.makePet(makeTestPack(), QPointF(100, 100));
    pet->setSpeaks(true);
    // At every size, bubbleAt must leave the pet at that size and keep the bubble 220 wide. The
    // callback receives an empty suffix and then "-long", once each.
    for (const double size : {110.0, 200.0, 260.0}) {
        QStringList captured;
        const OverlayCheckRun::Bubble bubble =
            OverlayCheckRun::bubbleAt(*pet, size, [&captured](const QString &suffix) { captured << suffix; });
        SCOPED_TRACE(size);
        EXPECT_EQ(pet->size(), size);
        EXPECT_TRUE(bubble.fixedWidth);
        EXPECT_EQ(pet->canvas()->bubbleRect().width(), 220);
        EXPECT_TRUE(bubble.compact) << bubble.height;
        EXPECT_TRUE(bubble.contained);
        EXPECT_TRUE(bubble.dismissed);
        EXPECT_TRUE(bubble.longContained);
        EXPECT_EQ(captured, (QStringList{QString(), QStringLiteral("-long")}));
    }
    // The long hint stays for whatever comes next.
    EXPECT_EQ(desktop.store->hint(), OverlayCheckRun::longHint());
}

TEST_F(OverlayPetTest, ABubbleClickThatMissesLeavesTheHint)
{
    const auto pet = desktop.makePet(makeTestPack(), QPointF(100, 100));
    // Without speech the canvas draws no hint bubble, so the click lands on nothing of it.
    pet->setSpeaks(false);
    // An empty callback is accepted.
    const OverlayCheckRun::Bubble bubble = OverlayCheckRun::bubbleAt(*pet, 200, {});
    EXPECT_FALSE(bubble.fixedWidth);
    EXPECT_FALSE(bubble.contained);
    EXPECT_FALSE(bubble.dismissed);
    EXPECT_FALSE(bubble.longContained);
}

TEST_F(OverlayPetTest, SnoozingTheWaterHintKeepsItsMessageForTenMinutes)
{
    const auto pet = desktop.makePet(makeTestPack(), QPointF(100, 100));
    pet->setSpeaks(true);
    // Snoozing moves the water hint to the snoozed slot, clears the shown hint and sets the next
    // health reminder snoozeSeconds ahead of now.
    EXPECT_TRUE(OverlayCheckRun::snoozeKeepsMessage(*pet));
    EXPECT_EQ(desktop.store->snoozedHealthHint(), OverlayCheckRun::waterHint);
    EXPECT_FALSE(desktop.store->hint());
    EXPECT_DOUBLE_EQ(desktop.store->nextHealth() - desktop.now(), PetStore::snoozeSeconds);
}

TEST_F(OverlayPetTest, TheTestStateHoldsOneLongUnreadLetterForThePet)
{
    const QString id = QString(32, QLatin1Char('e'));
    // With time 1000 the visit expires at 1600, and the state holds one unread letter of 168
    // characters to the given pet.
    const NestSnapshot state = OverlayCheckRun::testState(id, 1000);
    ASSERT_EQ(state.letters.size(), 1);
    EXPECT_EQ(state.letters.first().pet, id);
    EXPECT_FALSE(state.letters.first().readAt);
    EXPECT_EQ(state.letters.first().body->size(), 168);
    EXPECT_EQ(state.account.id, OverlayCheckRun::testVisit(1000).owner);
    EXPECT_EQ(OverlayCheckRun::testVisit(1000).expires, 1600);
    EXPECT_EQ(OverlayCheckRun::longHint().size(), 130);
}

// A letter to the given pet with the long body and the friend's name from OverlayCheckRun.
NestLetterRecord longLetter(const QString &petID)
{
    NestLetterRecord letter;
    letter.id = QStringLiteral("letter");
    letter.pet = petID;
    letter.body = OverlayCheckRun::letterBody();
    letter.senderName = OverlayCheckRun::friendName;
    return letter;
}

NestHeadLetter::ReadCallback neverRead()
{
    // The read callback reports false.
    return [](QString) -> Task<bool> { co_return false; };
}

// Below the top of the screen there is no room above the head: the expanded card comes down inside
// the visible frame, past the anchor, and the pet stays where it is.
TEST_F(OverlayPetTest, FollowPutsATallCardInsideTheScreenAndNeverMovesThePet)
{
    // The card's top comes at least 10 below the head anchor exactly in the cases whose above
    // field is true.
    const struct {
        const char *name;
        QPointF position;
        bool above;
    } cases[] = {{"room above", QPointF(500, 5), true}, {"at the top", QPointF(500, 900 - 240), false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pet = desktop.makePet(makeTestPack(), c.position);
        pet->tick();
        const auto card = NestHeadLetter::open(pet.get(), longLetter(pet->id()), false, neverRead());
        pet->setLetterCard(card);
        // Expanding the card makes it tall before it follows the pet.
        card->toggleExpanded();
        const QPointF before = pet->position();
        // follow runs before and after a tick, and the pet's position must not change through
        // either.
        card->follow();
        pet->tick();
        card->follow();
        EXPECT_EQ(pet->position(), before);
        EXPECT_TRUE(pet->visibleFrame().contains(card->frame()));
        EXPECT_EQ(card->frame().top() >= pet->headAnchor().y() + 10, c.above);
        // Each case closes its pet, so the next case starts from its own pet alone.
        pet->close();
    }
}

TEST_F(OverlayPetTest, AnExpiredAutomaticCardClosesAndTheLetterStaysPending)
{
    const auto pet = desktop.makePet(makeTestPack());
    pet->setLetterPending(true);
    // An automatic card, opened with true, carries an expiry; one frame leaves it open.
    const auto card = NestHeadLetter::open(pet.get(), longLetter(pet->id()), true, neverRead());
    pet->setLetterCard(card);
    ASSERT_TRUE(card->expires());
    desktop.frames(*pet, 1);
    EXPECT_TRUE(pet->letterCard());
    // Moving the expiry into the distant past makes the next tick close the card, while the letter
    // stays pending.
    card->setExpires(NestPetRules::distantPast);
    pet->tick();
    EXPECT_FALSE(pet->letterCard());
    EXPECT_TRUE(card->isClosed());
    EXPECT_TRUE(pet->letterPending());
}

} // namespace
} // namespace pebbo::testing
