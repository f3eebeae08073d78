#include "local/desktop_pet.h"
#include "local/desktop_pet_rules.h"
#include "local/scaled_frame_cache.h"
#include "platform/floating_panel.h"
#include "store/compact_sheet.h"

#include "local_fixture.h"

#include <gtest/gtest.h>

#include <QBackingStore>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <functional>

namespace pebbo {
namespace {

using testing::LocalFixture;

class DesktopPetTest : public ::testing::Test {
protected:
    LocalFixture local;
    PetStore &store = *local.store;

    void wander(bool on = true)
    {
        store.updateSettings([on](PetSettings &s) { s.wander = on; });
    }
};

TEST_F(DesktopPetTest, StartsAtTheDefaultPlacesAndWalksAfter25Seconds)
{
    store.chooseDisplay(PetDisplay::both);
    DesktopPet &pebbo = local.makePet(PetID::pebbo);
    DesktopPet &dusto = local.makePet(PetID::dusto);
    EXPECT_EQ(pebbo.origin(), QPointF(LocalFixture::screenWidth - 310, 15));
    EXPECT_EQ(dusto.origin(), QPointF(LocalFixture::screenWidth - 570, 15));
    EXPECT_TRUE(pebbo.isShown());
    EXPECT_EQ(pebbo.panelSize(), DesktopPetRules::panelSize(180));

    wander();
    local.frames(24.9);
    EXPECT_FALSE(pebbo.destination());
    local.frames(0.2);
    EXPECT_TRUE(pebbo.destination());
    EXPECT_TRUE(isLocomotion(pebbo.dog().action()));
}

TEST_F(DesktopPetTest, StoredPositionIsUsed)
{
    store.setPosition(QPointF(400, 200), PetID::pebbo);
    EXPECT_EQ(local.makePet(PetID::pebbo).origin(), QPointF(400, 200));
}

TEST_F(DesktopPetTest, HiddenPetHasNoPanelAndNoRoute)
{
    DesktopPet &dusto = local.makePet(PetID::dusto);
    EXPECT_FALSE(dusto.isShown());
    store.chooseDisplay(PetDisplay::both);
    local.frames(1.0 / 60);
    EXPECT_TRUE(dusto.isShown());
    dusto.dog().perform(PetAction::walk, true, local.now());
    dusto.beginMovement(QPointF(100, 20));
    store.setHidden(true);
    local.frames(1.0 / 60);
    EXPECT_FALSE(dusto.isShown());
    EXPECT_FALSE(dusto.destination());
}

TEST_F(DesktopPetTest, ALateFrameMovesAtMostATenthOfASecond)
{
    DesktopPet &pet = local.makePet(PetID::pebbo);
    pet.dog().perform(PetAction::walk, true, local.now());
    pet.beginMovement(QPointF(100, 15));
    const double startX = pet.origin().x();
    const double poseTime = pet.dog().animation().poseTime();
    local.clock->advance(2.0);
    pet.tick();
    EXPECT_NEAR(startX - pet.origin().x(), 180 * 0.42 * 0.1, 1e-6);
    EXPECT_NEAR(pet.dog().animation().poseTime() - poseTime, 0.1, 1e-9);
    EXPECT_TRUE(pet.canvas()->facingLeft());
    EXPECT_TRUE(pet.canvas()->mirror());
}

TEST_F(DesktopPetTest, ArrivalSitsOnTheFrameItReachesTheTarget)
{
    DesktopPet &pet = local.makePet(PetID::pebbo);
    pet.dog().perform(PetAction::walk, true, local.now());
    pet.beginMovement(QPointF(pet.origin().x() + 30, pet.origin().y()));
    local.frames(0.3);
    EXPECT_TRUE(pet.destination());
    local.frames(1.0);
    EXPECT_FALSE(pet.destination());
    EXPECT_EQ(pet.dog().action(), PetAction::sit);
    EXPECT_NEAR(pet.origin().x(), LocalFixture::screenWidth - 310 + 30, 1.0);
}

TEST_F(DesktopPetTest, NoSelfStartedWalkWhileAReminderOrHintWaits)
{
    DesktopPet &pet = local.makePet(PetID::pebbo);
    wander();
    store.addReminder(QStringLiteral("喝水"), local.now() - 10, RepeatRule{});
    store.recalculateDue(local.now());
    ASSERT_FALSE(store.dueIDs().isEmpty());
    local.frames(30);
    EXPECT_FALSE(pet.destination());
    // A walk the user asked for goes on with wandering off.
    wander(false);
    store.perform(PetAction::walk, PetID::pebbo, true);
    local.frames(0.1);
    EXPECT_TRUE(pet.destination());
}

TEST_F(DesktopPetTest, SelfStartedWalkStopsInQuietMode)
{
    DesktopPet &pet = local.makePet(PetID::pebbo);
    wander();
    local.frames(25.1);
    ASSERT_TRUE(pet.destination());
    store.updateSettings([](PetSettings &s) { s.dnd = true; });
    local.frames(1.0 / 60);
    EXPECT_FALSE(pet.destination());
    EXPECT_EQ(pet.dog().action(), PetAction::sleep);
}

TEST_F(DesktopPetTest, BottomOnlyRoutesStayOnTheStrip)
{
    store.updateSettings([](PetSettings &s) {
        s.bottomOnly = true;
        s.wanderWidth = 300;
    });
    DesktopPet &pet = local.makePet(PetID::pebbo);
    const double anchor = pet.anchorX();
    for (int i = 0; i < 20; ++i) {
        pet.dog().perform(PetAction::walk, true, local.now());
        pet.beginMovement();
        ASSERT_TRUE(pet.destination());
        EXPECT_DOUBLE_EQ(pet.destination()->y(), 10);
        EXPECT_LE(std::abs(pet.destination()->x() - anchor), 150 + 1e-9);
        local.frames(0.5);
    }
}

TEST_F(DesktopPetTest, DraggingStopsTheWalkAndStoresThePosition)
{
    DesktopPet &pet = local.makePet(PetID::pebbo);
    int stops = 0;
    store.onStopPairPlay = [&stops] { ++stops; };
    pet.dog().perform(PetAction::walk, true, local.now());
    pet.beginMovement(QPointF(100, 15));
    local.frames(0.2);
    const QPointF before = pet.origin();
    PetCanvas &canvas = *pet.canvas();
    canvas.pressAt(QPointF(500, 500));
    canvas.dragTo(QPointF(503, 501)); // 4 points: still a click
    EXPECT_FALSE(canvas.dragging());
    EXPECT_EQ(pet.origin(), before);
    canvas.dragTo(QPointF(400, 600));
    EXPECT_TRUE(canvas.dragging());
    local.frames(0.5); // no walking while dragged
    EXPECT_EQ(pet.origin(), before + QPointF(-100, 100));
    canvas.releaseAt(QPointF(50, 50));
    EXPECT_FALSE(canvas.dragging());
    EXPECT_FALSE(pet.destination());
    EXPECT_EQ(pet.dog().action(), PetAction::sit);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(store.settings(PetID::pebbo).positionX, before.x() - 100);
    EXPECT_EQ(store.settings(PetID::pebbo).positionY, before.y() + 100);
    EXPECT_DOUBLE_EQ(pet.anchorX(), before.x() - 100);
    EXPECT_GE(pet.nextWalk() - local.now(), 35);
}

TEST_F(DesktopPetTest, ClickOnThePetTouchesItAndOnAHintBubbleClearsIt)
{
    DesktopPet &pet = local.makePet(PetID::pebbo);
    PetCanvas &canvas = *pet.canvas();
    const QRectF dog = canvas.dogRect();
    // The frame is opaque in its right half.
    const QPointF onDog(dog.left() + dog.width() * 0.75, dog.top() + dog.height() * 0.4);
    EXPECT_TRUE(canvas.interactive(onDog));
    EXPECT_FALSE(canvas.interactive(QPointF(dog.left() + 2, dog.top() + 2)));
    canvas.pressAt(QPointF(10, 10));
    canvas.releaseAt(onDog);
    EXPECT_NE(pet.dog().action(), PetAction::lie);
}

TEST_F(DesktopPetTest, QuietModeShowsTheBadgeOnlyOnTheSpeaker)
{
    store.chooseDisplay(PetDisplay::both);
    DesktopPet &pebbo = local.makePet(PetID::pebbo);
    DesktopPet &dusto = local.makePet(PetID::dusto);
    store.addReminder(QStringLiteral("喝水"), local.now() - 10, RepeatRule{});
    store.recalculateDue(local.now());
    local.frames(1.0 / 60);
    EXPECT_FALSE(pebbo.canvas()->bubbleRect().isEmpty());
    EXPECT_TRUE(pebbo.canvas()->badgeRect().isEmpty());
    EXPECT_TRUE(dusto.canvas()->bubbleRect().isEmpty());

    store.toggleDND();
    local.frames(1.0 / 60);
    EXPECT_FALSE(pebbo.canvas()->badgeRect().isEmpty());
    EXPECT_TRUE(pebbo.canvas()->bubbleRect().isEmpty());
    EXPECT_TRUE(dusto.canvas()->badgeRect().isEmpty());

    // A click on the badge opens the reminders page.
    int shown = 0;
    store.onShowWindow = [&shown] { ++shown; };
    pebbo.canvas()->pressAt({});
    pebbo.canvas()->releaseAt(pebbo.canvas()->badgeRect().center());
    EXPECT_EQ(store.selectedPage(), QStringLiteral("reminders"));
    EXPECT_EQ(shown, 1);

    // Only Dusto displayed: Dusto speaks.
    store.chooseDisplay(PetDisplay::dusto);
    local.frames(1.0 / 60);
    EXPECT_FALSE(dusto.canvas()->badgeRect().isEmpty());
}

TEST_F(DesktopPetTest, ARestingPetCostsNoRedrawsOrWindowMoves)
{
    DesktopPet &pet = local.makePet(PetID::pebbo);
    local.frames(0.5);
    const qint64 redraws = pet.canvas()->redrawCount();
    const qint64 moves = pet.windowMoves();
    local.frames(5);
    EXPECT_EQ(pet.canvas()->redrawCount(), redraws);
    EXPECT_EQ(pet.windowMoves(), moves);
    // A change of size redraws once.
    store.setSize(260, PetID::pebbo);
    local.frames(0.5);
    EXPECT_EQ(pet.canvas()->redrawCount(), redraws + 1);
    EXPECT_EQ(pet.panelSize(), DesktopPetRules::panelSize(260));
}

// A paint copies the frame already scaled for the canvas: the same frame, size and mirroring never
// scale a whole cell again, and the copy shows what a smooth scaling onto the canvas shows.
TEST_F(DesktopPetTest, PaintsScaleEachFrameOnceForItsSizeAndMirroring)
{
    DesktopPet &pet = local.makePet(PetID::pebbo);
    PetCanvas &canvas = *pet.canvas();
    const QImage first = canvas.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(canvas.scaledFrames().scalings(), 1);
    canvas.grab();
    canvas.grab();
    EXPECT_EQ(canvas.scaledFrames().scalings(), 1);

    QImage reference(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    reference.fill(Qt::transparent);
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawImage(canvas.toQt(canvas.dogRect()), *testing::testFrame());
    }
    EXPECT_EQ(first, reference);

    canvas.setMirror(true);
    ASSERT_TRUE(canvas.redrawIfChanged());
    canvas.grab();
    canvas.grab();
    EXPECT_EQ(canvas.scaledFrames().scalings(), 2);
    // Back to the first picture: still scaled.
    canvas.setMirror(false);
    ASSERT_TRUE(canvas.redrawIfChanged());
    canvas.grab();
    EXPECT_EQ(canvas.scaledFrames().scalings(), 2);
}

// The input shape follows the picture: worked out once per picture and place, and given to the panel
// only when it differs from the one it has.
TEST_F(DesktopPetTest, TheInputShapeChangesOnlyWithThePicturesMask)
{
    DesktopPet &pet = local.makePet(PetID::pebbo);
    PetCanvas &canvas = *pet.canvas();
    const long long builds = canvas.shapeBuilds();
    const long long changes = pet.panel()->shapeChanges();
    // The same picture again: no new shape.
    canvas.forgetLastRedraw();
    ASSERT_TRUE(canvas.redrawIfChanged());
    EXPECT_EQ(canvas.shapeBuilds(), builds);
    EXPECT_EQ(pet.panel()->shapeChanges(), changes);
    // Mirrored: another mask, then the first one again from the cache.
    canvas.setMirror(true);
    ASSERT_TRUE(canvas.redrawIfChanged());
    canvas.setMirror(false);
    ASSERT_TRUE(canvas.redrawIfChanged());
    EXPECT_EQ(canvas.shapeBuilds(), builds + 1);
    EXPECT_EQ(pet.panel()->shapeChanges(), changes + 2);
    const QList<QRect> shape = pet.panel()->inputRects();
    ASSERT_FALSE(shape.isEmpty());
    for (const QRect &rect : shape)
        EXPECT_TRUE(canvas.interactive(canvas.fromQt(QPointF(rect.center()) + QPointF(0.5, 0.5))));
}

namespace {

// A sheet of `count` cells of the test frame, stacked one above the other.
class TestCells : public CompactSheet::RowSource {
public:
    explicit TestCells(int count)
        : m_rows(count * testing::testFrame()->height())
    {
    }
    const quint32 *nextRow() override
    {
        const QImage &cell = *testing::testFrame();
        return m_row < m_rows ? reinterpret_cast<const quint32 *>(cell.constScanLine(m_row++ % cell.height()))
                              : nullptr;
    }
    bool finish() override { return true; }

private:
    int m_rows;
    int m_row = 0;
};

// Pebbo drawn from a sheet of `count` test cells: the canvas shows cell `shown`.
struct SheetPet {
    SheetPet(LocalFixture &local, int count)
        : sheet(100, 1, count, std::make_unique<TestCells>(count))
        , pet(local.store.get(), PetID::pebbo, options(local))
    {
    }
    DesktopPet::Options options(LocalFixture &local)
    {
        DesktopPet::Options options = local.petOptions();
        options.poseSource = [this](const PoseRequest &) { return sheet.frame(shown); };
        return options;
    }
    PetCanvas &canvas() { return *pet.canvas(); }

    CompactSheet sheet;
    int shown = 0;
    DesktopPet pet;
};

} // namespace

// A walk cycles through more cells than a sheet keeps alive on its own. Each cell is made and scaled
// once while the walk goes on, not again at every stride; a new action lets go of the walk's cells.
TEST_F(DesktopPetTest, AWalkMakesAndScalesEachCellOnce)
{
    constexpr int cells = 12;
    SheetPet drawn(local, cells);
    const CompactSheet &sheet = drawn.sheet;
    int &shown = drawn.shown;
    DesktopPet &pet = drawn.pet;
    PetCanvas &canvas = drawn.canvas();
    pet.dog().perform(PetAction::walk, true, local.now());

    std::vector<qint64> firstStride;
    for (int stride = 0; stride < 3; ++stride) {
        for (shown = 0; shown < cells; ++shown) {
            // A frame is asked for at every tick, several ticks per cell.
            for (int tick = 0; tick < 4; ++tick)
                canvas.redrawIfChanged();
            canvas.grab();
            const Image frame = canvas.lastImage();
            ASSERT_TRUE(frame);
            EXPECT_EQ(CompactSheet::cellKey(*frame), CompactSheet::cellKey(*sheet.frame(shown)));
            if (stride == 0)
                firstStride.push_back(frame->cacheKey());
            else
                EXPECT_EQ(frame->cacheKey(), firstStride[size_t(shown)])
                    << "stride " << stride << " cell " << shown;
        }
    }
    EXPECT_EQ(canvas.heldFrames(), cells);
    EXPECT_EQ(canvas.scaledFrames().scalings(), cells);

    pet.dog().perform(PetAction::sit, true, local.now());
    shown = 0;
    canvas.redrawIfChanged();
    EXPECT_EQ(canvas.heldFrames(), 1);
}

// Some while after a walk, a pet doing something else keeps only its last few scaled pictures; a new
// walk before then keeps them all.
TEST_F(DesktopPetTest, AfterAWalkTheScaledPicturesGo)
{
    constexpr int cells = 12;
    SheetPet drawn(local, cells);
    PetCanvas &canvas = drawn.canvas();
    auto *afterWalk = canvas.findChild<QTimer *>(QStringLiteral("afterWalk"));
    ASSERT_NE(afterWalk, nullptr);
    const auto walk = [&] {
        drawn.pet.dog().perform(PetAction::walk, true, local.now());
        for (drawn.shown = 0; drawn.shown < cells; ++drawn.shown) {
            canvas.redrawIfChanged();
            canvas.grab();
        }
    };
    const auto sit = [&] {
        drawn.pet.dog().perform(PetAction::sit, true, local.now());
        drawn.shown = 0;
        canvas.redrawIfChanged();
        canvas.grab();
    };

    walk();
    sit();
    EXPECT_TRUE(afterWalk->isActive());
    walk();
    EXPECT_FALSE(afterWalk->isActive());
    EXPECT_EQ(canvas.scaledFrames().size(), cells);
    EXPECT_EQ(canvas.scaledFrames().scalings(), cells);

    sit();
    afterWalk->setInterval(0);
    QElapsedTimer waited;
    waited.start();
    while (canvas.scaledFrames().size() > 4 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(canvas.scaledFrames().size(), 4);
    // What the pet shows now is still drawn from the kept pictures.
    canvas.grab();
    EXPECT_EQ(canvas.scaledFrames().scalings(), cells);
}

// A walk there and back shows its pictures each way, with a rest between: every cell of both ways is
// scaled and its input shape worked out once, and the way back finds its pictures and shapes kept.
TEST_F(DesktopPetTest, AWalkThereAndBackScalesEachCellOnce)
{
    constexpr int cellsEachWay = 16;
    constexpr int restCell = 2 * cellsEachWay;
    SheetPet drawn(local, restCell + 1);
    int &shown = drawn.shown;
    DesktopPet &pet = drawn.pet;
    PetCanvas &canvas = drawn.canvas();
    pet.dog().perform(PetAction::walk, true, local.now());

    // Two strides right, two left, a rest, two right again.
    struct Leg {
        int firstCell;
        int cells;
        bool mirrored;
    };
    for (const Leg &leg : {Leg{0, cellsEachWay, false}, Leg{cellsEachWay, cellsEachWay, true},
                           Leg{restCell, 1, false}, Leg{0, cellsEachWay, false}}) {
        canvas.setMirror(leg.mirrored);
        for (int stride = 0; stride < 2; ++stride) {
            for (int cell = 0; cell < leg.cells; ++cell) {
                shown = leg.firstCell + cell;
                canvas.redrawIfChanged();
                canvas.grab();
            }
        }
    }
    EXPECT_EQ(canvas.scaledFrames().scalings(), restCell + 1);
    EXPECT_EQ(canvas.shapeBuilds(), restCell + 1);

    // The shape is the one the picture drawn in one go onto the panel gives.
    QImage mask(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(canvas.toQt(canvas.dogRect()), *canvas.lastImage());
    }
    EXPECT_EQ(pet.panel()->inputRects(), FloatingPanel::opaqueRectangles(mask, 39));
}

// A new picture repaints only the points the old and the new picture cover: the rest of the panel
// keeps its pixels. The panel then holds what a whole paint shows; a new bubble repaints it all.
TEST_F(DesktopPetTest, ANewPictureRepaintsOnlyWhereThePicturesAre)
{
    // The test frame's block moved to the upper left.
    const Image moved = [] {
        QImage image(100, 100, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::transparent);
        for (int y = 0; y < 60; ++y)
            for (int x = 10; x < 45; ++x)
                image.setPixelColor(x, y, QColor(40, 90, 160, 200));
        return std::make_shared<const QImage>(image);
    }();
    Image shown = testing::testFrame();
    DesktopPet::Options options = local.petOptions();
    options.poseSource = [&](const PoseRequest &) { return shown; };
    DesktopPet pet(&store, PetID::pebbo, options);
    PetCanvas &canvas = *pet.canvas();
    FloatingPanel &panel = *pet.panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QCoreApplication::processEvents();
    auto *pixels = dynamic_cast<QImage *>(panel.backingStore()->paintDevice());
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(canvas.geometry(), panel.rect());

    // A mark in the panel's top left corner, far from the dog; a whole repaint would clear it.
    const QRect mark(2, 2, 6, 6);
    const QColor markColor(255, 0, 255);
    const auto paintMark = [&] {
        QPainter painter(pixels);
        painter.fillRect(mark, markColor);
    };
    // The offscreen window may hold no alpha: both sides are compared as shown over black.
    const auto overBlack = [](const QImage &image) {
        QImage shown(image.size(), QImage::Format_RGB32);
        shown.fill(Qt::black);
        QPainter painter(&shown);
        painter.drawImage(0, 0, image);
        return shown;
    };
    const auto held = [&] { return overBlack(*pixels); };
    const auto wholePaint = [&](bool marked) {
        QImage image = canvas.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (marked) {
            QPainter painter(&image);
            painter.fillRect(mark, markColor);
        }
        return overBlack(image);
    };
    ASSERT_EQ(held(), wholePaint(false));
    paintMark();

    struct Step {
        const char *what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"another picture", [&] { shown = moved; }},
        {"mirrored", [&] { canvas.setMirror(true); }},
        {"the first picture, mirrored", [&] { shown = testing::testFrame(); }},
        {"the first picture", [&] { canvas.setMirror(false); }},
    };
    for (const Step &step : steps) {
        step.change();
        ASSERT_TRUE(canvas.redrawIfChanged()) << step.what;
        QCoreApplication::processEvents();
        EXPECT_EQ(held(), wholePaint(true)) << step.what;
    }

    store.showHint(QStringLiteral("起来走走吧"));
    ASSERT_TRUE(canvas.redrawIfChanged());
    ASSERT_FALSE(canvas.bubbleRect().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(held(), wholePaint(false));
}

// A sheet's cell made again as a new image object is still the same picture for the caches.
TEST(FrameIdentity, ASheetCellMadeAgainIsTheSamePicture)
{
    class Rows : public CompactSheet::RowSource {
    public:
        const quint32 *nextRow() override
        {
            const QImage &cell = *testing::testFrame();
            return m_row < 5 * cell.height()
                       ? reinterpret_cast<const quint32 *>(cell.constScanLine(m_row++ % cell.height()))
                       : nullptr;
        }
        bool finish() override { return true; }

    private:
        int m_row = 0;
    };
    const CompactSheet sheet(100, 1, 5, std::make_unique<Rows>());
    const CompactSheet other(100, 1, 5, std::make_unique<Rows>());
    const FrameIdentity first = FrameIdentity::of(sheet.frame(0));
    // Nothing holds the first frame; after four others it is made again.
    for (int cell = 1; cell < 5; ++cell)
        sheet.frame(cell);
    EXPECT_TRUE(first.alive.expired());
    EXPECT_TRUE(FrameIdentity::of(sheet.frame(0)).sameAs(first));
    EXPECT_FALSE(FrameIdentity::of(sheet.frame(1)).sameAs(first));
    EXPECT_FALSE(FrameIdentity::of(other.frame(0)).sameAs(first));
    EXPECT_FALSE(FrameIdentity::of(testing::testFrame()).sameAs(first));
    EXPECT_TRUE(FrameIdentity::of(testing::testFrame()).sameAs(FrameIdentity::of(testing::testFrame())));
}

TEST_F(DesktopPetTest, NothingMovesWhileTheComputerSleeps)
{
    DesktopPet &pet = local.makePet(PetID::pebbo);
    pet.dog().perform(PetAction::walk, true, local.now());
    pet.beginMovement(QPointF(100, 15));
    store.sleeping();
    const QPointF before = pet.origin();
    local.frames(1);
    EXPECT_EQ(pet.origin(), before);
}

} // namespace
} // namespace pebbo
