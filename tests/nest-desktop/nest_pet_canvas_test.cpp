/*
 * Tests the canvas a desktop pet draws into. It covers where the dog and each overlay go (quiet
 * badge, reminder or hint bubble, speech, envelope, letter mark), when it redraws, its hit test
 * against the panel's input shape, press–drag–release handling, and the scaled-picture caches.
 * Each test makes a pet through the desktop fixture, advances it with frames or runClock, and
 * reads rectangles in canvas coordinates whose y grows upward, so a rectangle's top() is its lower
 * edge. FakeLetterCard stands in for a real card and counts the follow and close calls the pet
 * makes.
 */
#include "nest_desktop_fixture.h"

#include "platform/floating_panel.h"
#include "store/compact_sheet.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <map>

namespace pebbo::testing {
namespace {

// A letter card that stays where the test puts it.
class FakeLetterCard : public NestPetLetterCard {
public:
    QString letterID() const override { return QStringLiteral("letter-1"); }
    // Returns until, so a card left at nullopt is untimed and one with a date is timed.
    std::optional<Date> expires() const override { return until; }
    void follow() override { ++follows; }
    void closePanel() override { ++closes; }

    std::optional<Date> until;
    int follows = 0;
    int closes = 0;
};

class NestPetCanvasTest : public ::testing::Test {
protected:
    NestDesktopFixture nest;

    std::unique_ptr<NestDesktopPet> petAt(QPointF position = QPointF(500, 8), const NestDecodedPack &pack = makeTestPack())
    {
        auto pet = nest.makePet(pack, position);
        // Speaking is turned on so bubbles and speech can appear; one frame lays the canvas out.
        pet->setSpeaks(true);
        nest.frames(*pet, 1.0 / 60);
        return pet;
    }

    void dueReminder(const QString &title = QStringLiteral("给绿萝浇水"))
    {
        // Due two minutes ago and not repeating; recalculateDue makes it due at once.
        nest.store->addReminder(title, nest.now() - 120, RepeatRule::once);
        nest.store->recalculateDue(nest.now());
    }

    // The health settings plus a six-hour store step make the store show its health hint, which
    // the snooze test asserts.
    void healthHint()
    {
        nest.updateSettings([](PetSettings &s) {
            s.health = true;
            s.healthStartHour = 0;
            s.healthEndHour = 0;
        });
        nest.store->step(nest.now() + 6 * 3600);
    }

    static bool inShape(const FloatingPanel &panel, QPoint pixel)
    {
        // Input rectangles are in the panel's pixel coordinates, with y growing downward.
        return std::any_of(panel.inputRects().begin(), panel.inputRects().end(),
                           [pixel](const QRect &rect) { return rect.contains(pixel); });
    }

    // The panel takes exactly the pixels the canvas's hit test accepts.
    static void expectShapeMatchesHitTest(NestDesktopPet &pet, const char *what)
    {
        // Checks every second pixel in both directions. Pixel row y is canvas point height - y: on
        // a 435-high canvas, row 0 is canvas y 435. Requiring at least one hit keeps an empty
        // shape from matching an always-false hit test.
        const NestPetCanvas &canvas = *pet.canvas();
        ASSERT_TRUE(pet.panel()->hasInputShape()) << what;
        int inside = 0;
        for (int y = 0; y < canvas.height(); y += 2) {
            for (int x = 0; x < canvas.width(); x += 2) {
                const bool hit = canvas.interactive(QPointF(x, canvas.height() - y));
                inside += hit;
                ASSERT_EQ(inShape(*pet.panel(), QPoint(x, y)), hit) << what << " at " << x << "," << y;
            }
        }
        EXPECT_GT(inside, 0) << what;
    }
};

TEST_F(NestPetCanvasTest, ThePetStandsCentredFivePointsUpAndMirrorsInPlace)
{
    auto pet = petAt();
    // At the default size of 200 the dog is 200 × 1.12 = 224 square, centred at (320 - 224) / 2 =
    // 48 and 5 points up.
    EXPECT_EQ(pet->canvas()->size(), QSize(320, 435));
    EXPECT_EQ(pet->canvas()->dogRect(), QRectF(48, 5, 224, 224));
    pet->perform(QStringLiteral("walk"), false);
    pet->chooseDestination(QPointF(0, 8));
    // Walking toward x 0 mirrors the picture without moving its rectangle.
    nest.frames(*pet, 0.1);
    EXPECT_TRUE(pet->canvas()->mirror());
    EXPECT_EQ(pet->canvas()->dogRect(), QRectF(48, 5, 224, 224));
}

TEST_F(NestPetCanvasTest, OverlaysFollowQuietModeTheHintAndTheSpeaker)
{
    auto pet = petAt();
    NestPetCanvas &canvas = *pet->canvas();
    dueReminder();
    nest.updateSettings([](PetSettings &s) { s.dnd = true; });
    nest.frames(*pet, 1.0 / 60);
    EXPECT_FALSE(canvas.badgeRect().isEmpty());
    // The badge is 26 by 28, centred at x 160 (half of 320) and 5 points above the dog's upper
    // edge. Quiet mode hides the bubble and the speech.
    EXPECT_EQ(canvas.badgeRect(), QRectF(160 - 13, canvas.dogRect().bottom() + 5, 26, 28));
    EXPECT_TRUE(canvas.bubbleRect().isEmpty());
    EXPECT_TRUE(canvas.speechRect().isEmpty());

    nest.updateSettings([](PetSettings &s) { s.dnd = false; });
    nest.frames(*pet, 1.0 / 60);
    EXPECT_TRUE(canvas.badgeRect().isEmpty());
    ASSERT_FALSE(canvas.bubbleRect().isEmpty());
    // Outside quiet mode the due reminder shows as a 220-wide card with its title and footer,
    // without a snooze link.
    EXPECT_EQ(canvas.bubbleRect().width(), 220);
    EXPECT_GE(canvas.bubbleRect().height(), 64);
    EXPECT_EQ(canvas.cardTitle(), QStringLiteral("给绿萝浇水"));
    EXPECT_EQ(canvas.cardFooter(), QStringLiteral("点击查看完整事项"));
    EXPECT_TRUE(canvas.snoozeRect().isEmpty());

    // A pet that does not speak shows nothing.
    pet->setSpeaks(false);
    nest.frames(*pet, 1.0 / 60);
    EXPECT_TRUE(canvas.bubbleRect().isEmpty());
}

TEST_F(NestPetCanvasTest, OnlyTheHealthHintOffersTheSnooze)
{
    auto pet = petAt();
    NestPetCanvas &canvas = *pet->canvas();
    healthHint();
    ASSERT_TRUE(nest.store->healthHint());
    nest.frames(*pet, 1.0 / 60);
    ASSERT_FALSE(canvas.bubbleRect().isEmpty());
    EXPECT_EQ(canvas.cardFooter(), QStringLiteral("知道啦"));
    EXPECT_EQ(canvas.snoozeRect(),
              QRectF(canvas.bubbleRect().right() - 100, canvas.bubbleRect().top() + 3, 90, 20));

    nest.store->dismissHealthHint(false, nest.now());
    // A hint that is not the health hint gets no snooze link.
    nest.store->showHint(QStringLiteral("到点摸鱼啦，起来走走吧。"));
    nest.frames(*pet, 1.0 / 60);
    ASSERT_FALSE(canvas.bubbleRect().isEmpty());
    EXPECT_TRUE(canvas.snoozeRect().isEmpty());
}

TEST_F(NestPetCanvasTest, AReleaseNoticeReplacesSpeechOutsideQuietMode)
{
    auto pet = petAt();
    NestPetCanvas &canvas = *pet->canvas();
    pet->saySomething();
    // Laid out at once: the bubble is known right after the frame.
    ASSERT_FALSE(canvas.speechRect().isEmpty());
    const QString spoken = *pet->spokenLine();
    EXPECT_EQ(canvas.speechText(), spoken);
    EXPECT_LE(canvas.speechRect().width(), 300);
    EXPECT_GE(canvas.speechRect().bottom(), canvas.speechRect().top());

    // The notice takes the speech bubble's place while it lasts.
    pet->showReleaseHint(QStringLiteral("我有新本领啦，点这里看看。"), nest.uptime() + 30, [] {});
    nest.frames(*pet, 1.0 / 60);
    EXPECT_EQ(canvas.speechText(), QStringLiteral("我有新本领啦，点这里看看。"));

    nest.updateSettings([](PetSettings &s) { s.dnd = true; });
    nest.frames(*pet, 1.0 / 60);
    // Quiet mode drops the notice, and the earlier line shows again.
    EXPECT_EQ(canvas.speechText(), spoken);
    EXPECT_FALSE(pet->releaseHintLine());
}

TEST_F(NestPetCanvasTest, AnOpenLetterCardHidesBubbleBadgeAndMarkButNotTheEnvelope)
{
    auto pet = petAt();
    NestPetCanvas &canvas = *pet->canvas();
    pet->setLetterPending(true);
    nest.frames(*pet, 1.0 / 60);
    // The letter mark is 26 by 18, its left edge 29 from the 320-point right edge, at x 291.
    EXPECT_EQ(canvas.envelopeRect(), QRectF(320 - 29, canvas.envelopeRect().top(), 26, 18));
    pet->saySomething();
    EXPECT_FALSE(canvas.speechRect().isEmpty());

    auto card = std::make_shared<FakeLetterCard>();
    pet->setLetterCard(card);
    nest.frames(*pet, 1.0 / 60);
    // An open card hides the speech and the mark, and the pet asks it to follow at each frame.
    EXPECT_TRUE(canvas.speechRect().isEmpty());
    EXPECT_TRUE(canvas.envelopeRect().isEmpty());
    EXPECT_GT(card->follows, 0);
    EXPECT_TRUE(canvas.overlayKey().startsWith(QStringLiteral("letter-1|")));

    pet->receiveLetter();
    nest.frames(*pet, 1.0 / 60);
    // The big envelope in the mouth: 30 by 20 at the pack's mouth anchor (0.5, 0.4 of the frame).
    const QRectF dog = canvas.dogRect();
    // With the dog at (48, 5, 224, 224) this gives x = 48 + 112 - 15 = 145 and y = 5 + 134.4 - 19
    // = 120.4; 0.4 from the image's top is 0.6 from its bottom in y-up terms.
    EXPECT_EQ(canvas.envelopeRect(), QRectF(dog.left() + dog.width() * 0.5 - 15, dog.top() + dog.height() * 0.6 - 19, 30, 20));

    // Dismissing closes the card once and drops the envelope, but the letter is still pending.
    pet->dismissLetter();
    EXPECT_EQ(card->closes, 1);
    EXPECT_FALSE(pet->letterCard());
    EXPECT_FALSE(pet->envelope());
    EXPECT_TRUE(pet->letterPending());
}

TEST_F(NestPetCanvasTest, AnAutomaticLetterCardGoesWhenQuietModeComes)
{
    auto pet = petAt();
    auto timed = std::make_shared<FakeLetterCard>();
    timed->until = nest.now() + 12;
    pet->setLetterCard(timed);
    // Quiet mode closes only the card that has an end time.
    nest.updateSettings([](PetSettings &s) { s.dnd = true; });
    nest.frames(*pet, 1.0 / 60);
    EXPECT_EQ(timed->closes, 1);
    EXPECT_FALSE(pet->letterCard());

    auto untimed = std::make_shared<FakeLetterCard>();
    pet->setLetterCard(untimed);
    nest.frames(*pet, 1.0 / 60);
    EXPECT_EQ(untimed->closes, 0);
    EXPECT_EQ(pet->letterCard(), untimed);
}

TEST_F(NestPetCanvasTest, RedrawsOnlyWhenSomethingShownChanged)
{
    auto pet = petAt();
    nest.frames(*pet, 0.5);
    const qint64 redraws = pet->canvas()->redrawCount();
    // Five more seconds of a still sitting frame cause no redraw. update with the same image,
    // unmirrored, at scale 1 reports that nothing changed.
    nest.frames(*pet, 5);
    EXPECT_EQ(pet->canvas()->redrawCount(), redraws);
    EXPECT_FALSE(pet->canvas()->update(pet->canvas()->lastImage(), false, 1));
    // A size change on a still frame: the key and the picture change.
    pet->setSize(180);
    nest.frames(*pet, 1.0 / 60);
    EXPECT_EQ(pet->canvas()->redrawCount(), redraws + 1);
    // 180 × 1.12 = 201.6.
    EXPECT_EQ(pet->canvas()->dogRect().width(), 180 * 1.12);
}

TEST_F(NestPetCanvasTest, TheHitTestReadsTheFramesMaskAsDrawn)
{
    auto pet = petAt();
    NestPetCanvas &canvas = *pet->canvas();
    const QRectF dog = canvas.dogRect();
    // The test frames are opaque in their right half, from a quarter down to the bottom.
    const QPointF opaque(dog.left() + dog.width() * 0.75, dog.top() + dog.height() * 0.4);
    const QPointF transparent(dog.left() + dog.width() * 0.25, dog.top() + dog.height() * 0.4);
    EXPECT_TRUE(canvas.interactive(opaque));
    EXPECT_FALSE(canvas.interactive(transparent));
    EXPECT_FALSE(canvas.interactive(QPointF(5, 400)));

    // Mirrored: the same points swap.
    pet->perform(QStringLiteral("walk"), false);
    pet->chooseDestination(QPointF(0, 8));
    nest.frames(*pet, 1.0 / 60);
    ASSERT_TRUE(canvas.mirror());
    EXPECT_FALSE(canvas.interactive(opaque));
    EXPECT_TRUE(canvas.interactive(transparent));

    // A short mask counts the missing pixels as transparent; no mask leaves only the overlays.
    NestDecodedPack pack = makeTestPack();
    // Halving each mask keeps its upper rows: the point 0.4 up becomes transparent, one 0.65 up is
    // still opaque.
    for (size_t k = 0; k < pack.frames.size(); ++k) {
        QByteArray mask = pack.frames.hitMask(k);
        mask.truncate(mask.size() / 2);
        pack.frames.setHitMask(k, mask);
    }
    auto shortMask = petAt(QPointF(500, 8), pack);
    // The upper rows are still in the mask.
    EXPECT_FALSE(shortMask->canvas()->interactive(opaque));
    EXPECT_TRUE(shortMask->canvas()->interactive(QPointF(opaque.x(), dog.top() + dog.height() * 0.65)));
    // With no mask only the overlays hit, as the speech bubble does below.
    for (size_t k = 0; k < pack.frames.size(); ++k)
        pack.frames.setHitMask(k, QByteArray());
    auto noMask = petAt(QPointF(500, 8), pack);
    EXPECT_FALSE(noMask->canvas()->interactive(opaque));
    noMask->saySomething();
    EXPECT_TRUE(noMask->canvas()->interactive(noMask->canvas()->speechRect().center()));
}

// A walk there and back makes each of its pictures once per way, and the canvas scales and shapes each
// once while the walk goes on: each way's frames are held once drawn, and both ways' scaled
// pictures and shapes stay. A new action lets go of the walk's frames.
TEST_F(NestPetCanvasTest, AWalkThereAndBackScalesAndShapesEachPictureOnce)
{
    TestPackOptions options;
    // With separate left-walking strips the pet walks left without mirroring.
    options.leftStrips = true;
    auto pet = petAt(QPointF(500, 8), makeTestPack(options));
    NestPetCanvas &canvas = *pet->canvas();
    const long long scalings = canvas.scaledFrames().scalings();
    const long long shapes = canvas.shapeBuilds();
    pet->perform(QStringLiteral("walk"), false);
    // Right, left, then right again. The second right leg reuses the first leg's scaled pictures
    // and shapes, so only two legs' worth are made.
    for (const double x : {1200.0, 100.0, 1200.0}) {
        pet->chooseDestination(QPointF(x, 8));
        pet->setDeadline(nest.now() + 1000);
        // Every picture of the walk shown at least twice, a stride apart.
        std::map<QString, int> entered;
        std::map<QString, qint64> object;
        QString last;
        // Runs until all eight pictures have each been entered twice, or for at most 1200 frames.
        // A picture counts as entered when it differs from the frame before.
        for (int frame = 0; frame < 1200 && (entered.size() < 8 || std::any_of(entered.begin(), entered.end(), [](const auto &e) { return e.second < 2; })); ++frame) {
            nest.frames(*pet, 1.0 / 60);
            ASSERT_EQ(pet->action(), QStringLiteral("walk"));
            const Image shown = canvas.lastImage();
            ASSERT_TRUE(shown);
            const QString cell = CompactSheet::cellKey(*shown);
            if (cell != last)
                ++entered[cell];
            last = cell;
            // One image object per picture while the way lasts.
            const auto [known, added] = object.emplace(cell, shown->cacheKey());
            // The image's cache key must stay the same each time a picture comes back within a
            // leg.
            EXPECT_EQ(known->second, shown->cacheKey()) << cell.toStdString();
        }
        EXPECT_EQ(entered.size(), 8u) << x;
        EXPECT_EQ(pet->heldFrames(), 8) << x;
        EXPECT_FALSE(canvas.mirror()) << "the left strip is drawn as it is";
    }
    // Eight pictures each way; the sitting pet showed the first of them already.
    EXPECT_EQ(canvas.scaledFrames().scalings() - scalings, 16 - 1);
    EXPECT_EQ(canvas.shapeBuilds() - shapes, 16 - 1);

    pet->perform(QStringLiteral("sit"), false);
    nest.frames(*pet, 1.0 / 60);
    // Sitting holds only its one frame; the walk's pictures are trimmed later by the afterWalk
    // timer.
    EXPECT_EQ(pet->heldFrames(), 1);
    // Some while after the walk only the last few scaled pictures stay.
    const auto *afterWalk = canvas.findChild<QTimer *>(QStringLiteral("afterWalk"));
    ASSERT_NE(afterWalk, nullptr);
    EXPECT_TRUE(afterWalk->isActive());
}

TEST_F(NestPetCanvasTest, TheInputShapeIsTheHitTest)
{
    auto pet = petAt();
    expectShapeMatchesHitTest(*pet, "plain");
    // Checked in each overlay state, and mirrored with a card and the mark shown.
    pet->saySomething();
    expectShapeMatchesHitTest(*pet, "speech");
    pet->clearSpokenLine();
    dueReminder();
    nest.frames(*pet, 1.0 / 60);
    expectShapeMatchesHitTest(*pet, "reminder card");
    nest.updateSettings([](PetSettings &s) { s.dnd = true; });
    nest.frames(*pet, 1.0 / 60);
    expectShapeMatchesHitTest(*pet, "badge");
    nest.updateSettings([](PetSettings &s) { s.dnd = false; });
    pet->setLetterPending(true);
    pet->perform(QStringLiteral("walk"), false);
    pet->chooseDestination(QPointF(0, 8));
    nest.frames(*pet, 0.2);
    ASSERT_TRUE(pet->canvas()->mirror());
    expectShapeMatchesHitTest(*pet, "mirrored with card and mark");
    pet->receiveLetter();
    nest.frames(*pet, 1.0 / 60);
    expectShapeMatchesHitTest(*pet, "envelope");
}

TEST_F(NestPetCanvasTest, AShortMoveIsAClickAndALongerOneADrag)
{
    auto pet = petAt();
    NestPetCanvas &canvas = *pet->canvas();
    QList<QPointF> moves;
    pet->onMove = [&moves](QPointF p) { moves.append(p); };
    const QPointF start(700, 200);
    canvas.pressAt(start);
    // A 3-point move is still a click; a release on the dog then makes it speak and roll onto its
    // belly, with no move reported.
    canvas.dragTo(start + QPointF(3, 0));
    EXPECT_FALSE(canvas.dragging());
    canvas.releaseAt(canvas.dogRect().center());
    EXPECT_TRUE(moves.isEmpty());
    EXPECT_TRUE(pet->spokenLine());
    EXPECT_EQ(pet->action(), QStringLiteral("belly"));

    const QPointF origin = pet->panelFrame().topLeft();
    pet->setCoordinated(true);
    canvas.pressAt(start);
    // A (2, -3) move, about 3.6 points, starts a drag, and a drag ends coordinated movement.
    canvas.dragTo(start + QPointF(2, -3));
    EXPECT_TRUE(canvas.dragging());
    EXPECT_FALSE(pet->coordinated());
    canvas.dragTo(start + QPointF(40, 30));
    // The panel moves by the same offset as the pointer, and only the release reports a move,
    // once, before the pet sits.
    EXPECT_EQ(pet->panelFrame().topLeft(), origin + QPointF(40, 30));
    canvas.releaseAt(QPointF(10, 10));
    EXPECT_FALSE(canvas.dragging());
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves.first(), origin + QPointF(40, 30));
    EXPECT_EQ(pet->action(), QStringLiteral("sit"));
}

TEST_F(NestPetCanvasTest, ADropHalfOffTheScreenIsClampedAndReported)
{
    auto pet = petAt(QPointF(100, 8));
    NestPetCanvas &canvas = *pet->canvas();
    QList<QPointF> moves;
    pet->onMove = [&moves](QPointF p) { moves.append(p); };
    canvas.pressAt(QPointF(200, 100));
    canvas.dragTo(QPointF(-100, 50));
    canvas.releaseAt(QPointF(0, 0));
    ASSERT_EQ(moves.size(), 1);
    // The drop is clamped to x 0 at the resting height of 5, reported once, and the pet sits.
    EXPECT_EQ(moves.first(), QPointF(0, 5));
    EXPECT_EQ(pet->position(), QPointF(0, 5));
    EXPECT_EQ(pet->action(), QStringLiteral("sit"));
}

TEST_F(NestPetCanvasTest, AClickMeansWhatItLandsOn)
{
    auto pet = petAt();
    NestPetCanvas &canvas = *pet->canvas();
    int letters = 0;
    int reminders = 0;
    pet->onLetter = [&letters] { ++letters; };
    pet->onReminder = [&reminders] { ++reminders; };

    // A lone release (no press before it) is a click too.
    pet->setLetterPending(true);
    nest.frames(*pet, 1.0 / 60);
    canvas.releaseAt(canvas.envelopeRect().center());
    EXPECT_EQ(letters, 1);

    dueReminder();
    nest.frames(*pet, 1.0 / 60);
    canvas.releaseAt(canvas.bubbleRect().center());
    EXPECT_EQ(reminders, 1);
    nest.updateSettings([](PetSettings &s) { s.dnd = true; });
    nest.frames(*pet, 1.0 / 60);
    // In quiet mode the badge opens the reminders as the bubble does.
    canvas.releaseAt(canvas.badgeRect().center());
    EXPECT_EQ(reminders, 2);
    nest.updateSettings([](PetSettings &s) { s.dnd = false; });
    nest.store->complete(nest.store->due().first().id);
    nest.store->recalculateDue(nest.now());

    // The health hint: the snooze text snoozes it, the card clears it.
    healthHint();
    nest.frames(*pet, 1.0 / 60);
    ASSERT_FALSE(canvas.snoozeRect().isEmpty());
    // The snooze hides the hint and brings the next health hint 600 s later.
    canvas.releaseAt(canvas.snoozeRect().center());
    EXPECT_FALSE(nest.store->hint());
    EXPECT_TRUE(nest.store->snoozedHealthHint());
    EXPECT_EQ(nest.store->nextHealth(), nest.now() + 600);
    nest.store->showHint(QStringLiteral("到点摸鱼啦，起来走走吧。"));
    nest.frames(*pet, 1.0 / 60);
    // A release on the card away from the snooze link clears a plain hint without opening the
    // reminders.
    canvas.releaseAt(canvas.bubbleRect().center() + QPointF(-60, 0));
    EXPECT_FALSE(nest.store->hint());
    EXPECT_EQ(reminders, 2);

    // The speech bubble covers the letter mark's place: it wins.
    pet->saySomething();
    ASSERT_FALSE(canvas.speechRect().isEmpty());
    // The click only clears the speech; the letter count stays at one.
    canvas.releaseAt(canvas.speechRect().center());
    EXPECT_FALSE(pet->spokenLine());
    EXPECT_TRUE(canvas.speechRect().isEmpty());
    EXPECT_EQ(letters, 1);
}

TEST_F(NestPetCanvasTest, ANoticesActionRunsOnceAfterItsBubbleIsGone)
{
    auto pet = petAt();
    NestPetCanvas &canvas = *pet->canvas();
    int runs = 0;
    bool bubbleGone = false;
    pet->showReleaseHint(QStringLiteral("我有新本领啦，点这里看看。"), nest.uptime() + 30, [&] {
        ++runs;
        bubbleGone = canvas.speechRect().isEmpty() && !pet->releaseHintLine();
    });
    nest.frames(*pet, 1.0 / 60);
    const QPointF bubble = canvas.speechRect().center();
    // The press lands elsewhere, so the release on the bubble is still a click. The second release
    // finds no bubble, so the action has run once.
    canvas.pressAt(QPointF(300, 300));
    canvas.releaseAt(bubble);
    canvas.releaseAt(bubble);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(bubbleGone);
}

TEST_F(NestPetCanvasTest, APetWithoutReactionsSitsAndSpeaks)
{
    TestPackOptions options;
    options.without = {QStringLiteral("belly")};
    auto pet = petAt(QPointF(500, 8), makeTestPack(options));
    QStringList actions;
    pet->onAction = [&actions](const QString &name) { actions.append(name); };
    // Without a belly reaction the click makes the pet sit, and it still speaks.
    pet->canvas()->releaseAt(pet->canvas()->dogRect().center() + QPointF(30, 0));
    EXPECT_EQ(actions, QStringList{QStringLiteral("sit")});
    EXPECT_TRUE(pet->spokenLine());
}

// A pet's pictures are scaled to its size once, then copied at every paint: exactly what a smooth
// draw of the whole cell gives.
TEST_F(NestPetCanvasTest, EachPictureIsScaledOnceAndPaintedAsASmoothDrawWould)
{
    auto pet = nest.makePet(devPack(QStringLiteral("pebbo")));
    NestPetCanvas &canvas = *pet->canvas();
    nest.runClock(1.0 / 60);
    for (const bool mirrored : {false, true}) {
        // update sets the mirror while keeping the current image and scale.
        canvas.update(canvas.lastImage(), mirrored, canvas.scale());
        const QImage painted = canvas.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QImage reference(canvas.size(), QImage::Format_ARGB32_Premultiplied);
        reference.fill(Qt::transparent);
        {
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setRenderHint(QPainter::Antialiasing);
            if (mirrored) {
                painter.translate(canvas.width(), 0);
                painter.scale(-1, 1);
            }
            // dogRect is y-up, so toQt converts it to painter coordinates before the reference
            // draw.
            painter.drawImage(canvas.toQt(canvas.dogRect()), *canvas.lastImage());
        }
        EXPECT_EQ(painted, reference) << (mirrored ? "mirrored" : "as it is");
    }

    // Two rounds of the four pictures of its sit, each painted twice: each picture scaled once.
    canvas.update(canvas.lastImage(), false, canvas.scale());
    const long long before = canvas.scaledFrames().scalings();
    QSet<const QImage *> pictures;
    // 8/6 s covers two rounds of the four sit pictures. Each tick grabs twice, yet the count of
    // new scalings must not exceed the four distinct pictures seen.
    nest.runClock(8.0 / 6, [&] {
        canvas.grab();
        canvas.grab();
        pictures.insert(canvas.lastImage().get());
    });
    EXPECT_EQ(pictures.size(), 4);
    EXPECT_LE(canvas.scaledFrames().scalings() - before, pictures.size());
}

} // namespace
} // namespace pebbo::testing
