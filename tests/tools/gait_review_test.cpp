// The gait review: its sheets and their refusals, the playback clock, where pets are painted, what is
// measured, and the window's controls and reports on the generated review sheets.
#include "tools_fixture.h"

#include "platform/alerts.h"
#include "platform/floating_panel.h"
#include "tools/gait_preview_error.h"
#include "tools/gait_review_report.h"
#include "tools/local_gait_controller.h"
#include "tools/review_gait_view.h"
#include "tools/review_pet.h"
#include "tools/review_state.h"

#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace pebbo::testing {
namespace {

// Supplied by the build as the folder that holds the generated sheets.
const QString gaitArt = QStringLiteral(PEBBO_GAIT_ART_DIR);

// A pet with one clip of `count` frames at `fps` for both played actions.
std::shared_ptr<const ReviewPet> syntheticPet(int count, double fps, double stride, const QString &id = QStringLiteral("zell"))
{
    // Each cell is an 8 × 8 black image whose outline is the full cell, so every frame counts as
    // showing something.
    auto pet = std::make_shared<ReviewPet>();
    pet->id = id;
    pet->name = id;
    pet->manifest.frameSize = 8;
    pet->manifest.columns = count;
    pet->manifest.frameCount = count;
    ReviewClip clip;
    for (int i = 0; i < count; ++i)
        clip.frames.append(i);
    clip.fps = fps;
    clip.strideLength = stride;
    // Walk and run share one clip, so switching actions never changes the timing.
    pet->manifest.animations.insert(QStringLiteral("walk"), clip);
    pet->manifest.animations.insert(QStringLiteral("run"), clip);
    for (int i = 0; i < count; ++i) {
        QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        pet->images.push_back(image);
        pet->outlines.push_back({QRect(0, 0, 8, 8)});
    }
    return pet;
}

TEST(ReviewState, RecordsFrameChangesSkipsAndCoverage)
{
    ReviewState state;
    state.pets = {syntheticPet(8, 8, 1)};
    // Starting at 100 means the first draw has no earlier frame change to measure from.
    state.reset(100);
    const auto drawAt = [&](int position, double now) {
        state.time = position / 8.0;
        state.recordDraw(now);
    };
    drawAt(0, 100);
    // The same index drawn again adds no sample and no skip.
    drawAt(0, 100.01); // a redraw of the same position
    drawAt(1, 100.1);
    // Index 1 to 3 jumps over 2, so one phase is skipped; the sample is 100.3 − 100.1 = 0.2,
    // measured from the last change.
    drawAt(3, 100.3);
    ASSERT_EQ(state.samples.size(), 2);
    EXPECT_NEAR(state.samples.at(0), 0.1, 1e-9);
    EXPECT_NEAR(state.samples.at(1), 0.2, 1e-9);
    EXPECT_EQ(state.skipped, 1);
    // Coverage holds only the indexes actually drawn, so 2 is missing.
    EXPECT_EQ(state.coverage, (std::set<qint64>{0, 1, 3}));

    // Wrapping round: 7 to 1 is a step of two.
    state.reset(200);
    drawAt(7, 200);
    // 7 to 1 passes 0, so one phase is skipped and one sample of 0.25 is taken.
    drawAt(1, 200.25);
    EXPECT_EQ(state.skipped, 1);
    EXPECT_EQ(state.samples.size(), 1);

    // Nothing is recorded while paused.
    state.paused = true;
    drawAt(4, 201);
    // The draw at 4 is ignored, so coverage still holds only 1 and 7 from after the reset.
    EXPECT_EQ(state.coverage, (std::set<qint64>{1, 7}));
}

TEST(ReviewState, Percentile95TakesTheSampleAtNineteenTwentieths)
{
    // No samples gives 0 rather than an error.
    EXPECT_EQ(ReviewState::percentile95({}), 0);
    std::mt19937 shuffle(3);
    // The result is the sorted sample at zero-based index floor(n × 19 / 20): for 100 that is
    // index 95, the value 96; for 20 it is index 19, the value 20; for 1 it is index 0.
    for (const auto &[n, expected] : {std::pair{20, 20.0}, std::pair{100, 96.0}, std::pair{1, 1.0}, std::pair{10, 10.0}}) {
        QList<double> samples;
        for (int i = 1; i <= n; ++i)
            samples.append(i);
        // Shuffling checks that percentile95 sorts its input itself.
        std::shuffle(samples.begin(), samples.end(), shuffle);
        EXPECT_EQ(ReviewState::percentile95(samples), expected) << n << " samples";
    }
}

TEST(ReviewState, SnapshotBeforeAnyFrameChangeHasNoSamples)
{
    ReviewState state;
    state.pets = {syntheticPet(8, 8, 1)};
    state.reset(0);
    // The test expects active to be true and visible to be false, the two flags passed here.
    const QJsonObject snapshot = GaitReviewReport::snapshot(state, true, false);
    // The defaults of −1 and true fail the check if a key is missing, so each key must be written
    // with the stated value.
    EXPECT_EQ(snapshot.value(QStringLiteral("sampleCount")).toInt(-1), 0);
    EXPECT_EQ(snapshot.value(QStringLiteral("p95FrameChangeSeconds")).toDouble(-1), 0);
    EXPECT_EQ(snapshot.value(QStringLiteral("maxFrameChangeSeconds")).toDouble(-1), 0);
    EXPECT_EQ(snapshot.value(QStringLiteral("pets")).toArray(), QJsonArray{QStringLiteral("zell")});
    EXPECT_FALSE(snapshot.value(QStringLiteral("naturalnessApproved")).toBool(true));
    EXPECT_TRUE(snapshot.value(QStringLiteral("active")).toBool());
    EXPECT_FALSE(snapshot.value(QStringLiteral("visible")).toBool(true));
}

TEST(ReviewGaitView, PlacesThePetForTravelInPlaceAndDirection)
{
    // One clip covers 1 × size points, 8 frames at 8 fps: the pet travels `size` points a second.
    ReviewState state;
    state.pets = {syntheticPet(8, 8, 1)};
    state.size = 110;
    // The lane starts 12 points in from the panel's left edge, at 16 + 12 = 28.
    const QRectF panel(16, 10, 508, 490); // lane = 508 - 110 - 24 = 374
    struct Case {
        bool travel;
        double direction;
        double time;
        double x;
    };
    const Case cases[] = {
        {true, 1, 0, 28},         {true, 1, 1, 138},   {true, 1, 4, 94},    // 440 mod 374 = 66
        {true, -1, 0, 402},       {true, -1, 1, 292},  {true, -1, 4, 336},
        {false, 1, 2.5, 215},     {false, -1, 2.5, 215},
    };
    for (const Case &c : cases) {
        state.travel = c.travel;
        state.direction = c.direction;
        state.time = c.time;
        const ReviewGaitView::Placement where = ReviewGaitView::placement(state, *state.pets.front(), panel);
        EXPECT_NEAR(where.frame.x(), c.x, 1e-9) << c.travel << " " << c.direction << " " << c.time;
        // The top is the panel bottom (500) less 22 less 110 × 470 / 512; it does not depend on
        // time, travel or direction.
        EXPECT_NEAR(where.frame.y(), 500 - 22 - 110 * 470.0 / 512, 1e-9);
        EXPECT_EQ(where.frame.size(), QSizeF(110, 110));
        // Only leftward travel draws the frame mirrored.
        EXPECT_EQ(where.mirrored, c.direction < 0);
    }
}

TEST(ReviewGaitView, PanelsAndDesktopColumns)
{
    EXPECT_EQ(ReviewGaitView::lightPanel(QSizeF(1080, 510), 0, 1), QRectF(16, 10, 508, 490));
    // The second of two dark panels starts at x 556 (16 + 508 + 32) and y 265; its height of 235
    // is half of 490 less 20.
    EXPECT_EQ(ReviewGaitView::darkPanel(QSizeF(1080, 510), 1, 2), QRectF(556, 265, 508, 235));
    // The second of two columns on a 1200 × 800 desktop is the right half, 230 high and resting on
    // the bottom edge.
    EXPECT_EQ(ReviewGaitView::desktopColumn(QSizeF(1200, 800), 1, 2, 200), QRectF(600, 570, 600, 230));
}

// ---- Loading the sheets ----

class GaitSheetsTest : public ::testing::Test {
protected:
    // Each test works on a copy of the generated sheets, so rewriting a manifest never touches the
    // shared art.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        copyTree(QDir(gaitArt).filePath(QStringLiteral("GaitCandidate")), candidates());
    }

    QString candidates() const { return folder.filePath(QStringLiteral("GaitCandidate")); }
    // Manifests live at <pet>/manifest.json under the copied folder.
    QString manifestPath(const QString &pet = QStringLiteral("zell")) const
    {
        return QDir(candidates()).filePath(pet + QStringLiteral("/manifest.json"));
    }
    QJsonObject manifest() const { return QJsonDocument::fromJson(readAll(manifestPath())).object(); }
    void writeManifest(const QJsonObject &object) const { writeAll(manifestPath(), QJsonDocument(object).toJson()); }

    QTemporaryDir folder;
};

TEST_F(GaitSheetsTest, TheGeneratedSheetsLoadCellByCell)
{
    for (const QString &id : {QStringLiteral("zell"), QStringLiteral("tamba"), QStringLiteral("wumi")}) {
        const ReviewPet pet = ReviewPet::load(id, id, candidates());
        // One image is cut per declared frame, and every cell is 384 × 384.
        EXPECT_EQ(pet.images.size(), size_t(pet.manifest.frameCount)) << id.toStdString();
        EXPECT_EQ(pet.images.front().size(), QSize(384, 384));
        EXPECT_EQ(pet.clip(QStringLiteral("walk"))->frameCount(), 16);
        EXPECT_EQ(pet.clip(QStringLiteral("run"))->frameCount(), 12);
        // Every played cell shows something.
        for (const qint64 cell : pet.clip(QStringLiteral("run"))->frames)
            EXPECT_FALSE(pet.outlines.at(size_t(cell)).isEmpty()) << id.toStdString() << " cell " << cell;
    }
}

TEST_F(GaitSheetsTest, RefusesManifestsAndSheetsItCannotPlay)
{
    using Change = std::function<void(QJsonObject &)>;
    // QJsonObject holds its children by value, so each level is copied out, changed and inserted
    // back.
    const auto clip = [](QJsonObject &m, const QString &name, const QString &key, const QJsonValue &value) {
        QJsonObject animations = m.value(QStringLiteral("animations")).toObject();
        QJsonObject c = animations.value(name).toObject();
        c.insert(key, value);
        animations.insert(name, c);
        m.insert(QStringLiteral("animations"), animations);
    };
    // Each case breaks one rule of an otherwise good manifest and must make load throw
    // GaitPreviewError.
    const std::vector<std::pair<const char *, Change>> cases{
        {"no walk", [](QJsonObject &m) {
             QJsonObject a = m.value(QStringLiteral("animations")).toObject();
             a.remove(QStringLiteral("walk"));
             m.insert(QStringLiteral("animations"), a);
         }},
        {"empty run", [&](QJsonObject &m) { clip(m, QStringLiteral("run"), QStringLiteral("frames"), QJsonArray()); }},
        {"run fps 0", [&](QJsonObject &m) { clip(m, QStringLiteral("run"), QStringLiteral("fps"), 0); }},
        {"walk fps negative", [&](QJsonObject &m) { clip(m, QStringLiteral("walk"), QStringLiteral("fps"), -12); }},
        {"no stride", [&](QJsonObject &m) {
             QJsonObject a = m.value(QStringLiteral("animations")).toObject();
             QJsonObject walk = a.value(QStringLiteral("walk")).toObject();
             walk.remove(QStringLiteral("strideLength"));
             a.insert(QStringLiteral("walk"), walk);
             m.insert(QStringLiteral("animations"), a);
         }},
        {"cell past the count", [&](QJsonObject &m) {
             clip(m, QStringLiteral("run"), QStringLiteral("frames"), QJsonArray{16, 28});
         }},
        {"negative cell", [&](QJsonObject &m) { clip(m, QStringLiteral("walk"), QStringLiteral("frames"), QJsonArray{-1}); }},
        {"frame size 0", [](QJsonObject &m) { m.insert(QStringLiteral("frameSize"), 0); }},
        {"fractional frame size", [](QJsonObject &m) { m.insert(QStringLiteral("frameSize"), 383.5); }},
        {"columns 0", [](QJsonObject &m) { m.insert(QStringLiteral("columns"), 0); }},
        {"frame count 0", [](QJsonObject &m) { m.insert(QStringLiteral("frameCount"), 0); }},
        {"cells past the sheet", [](QJsonObject &m) { m.insert(QStringLiteral("frameCount"), 40); }},
        {"cells wider than the sheet", [](QJsonObject &m) { m.insert(QStringLiteral("columns"), 9); }},
        {"text count", [](QJsonObject &m) { m.insert(QStringLiteral("frameCount"), QStringLiteral("28")); }},
    };
    const QJsonObject good = manifest();
    for (const auto &[name, change] : cases) {
        // Every case starts from the good manifest, so changes never pile up and each failure has
        // one cause.
        QJsonObject changed = good;
        change(changed);
        writeManifest(changed);
        EXPECT_THROW(ReviewPet::load(QStringLiteral("zell"), QStringLiteral("zell"), candidates()), GaitPreviewError)
            << name;
    }
    // The good manifest still loads, so the throws above come from the changes and not from the
    // copy.
    writeManifest(good);
    EXPECT_NO_THROW(ReviewPet::load(QStringLiteral("zell"), QStringLiteral("zell"), candidates()));

    // One byte over the limit is refused even though the content is only spaces.
    writeAll(manifestPath(), QByteArray(ReviewPet::manifestByteLimit + 1, ' '));
    EXPECT_THROW(ReviewPet::load(QStringLiteral("zell"), QStringLiteral("zell"), candidates()), GaitPreviewError);
    writeManifest(good);
    // The manifest is good here, so the error must come from the sheet: its reason is image and
    // its text names the file.
    writeAll(QDir(candidates()).filePath(QStringLiteral("zell/natural.png")), "not a picture");
    try {
        ReviewPet::load(QStringLiteral("zell"), QStringLiteral("zell"), candidates());
        // Reached only if load returns instead of throwing.
        ADD_FAILURE() << "a sheet that is no picture loaded";
    } catch (const GaitPreviewError &error) {
        EXPECT_EQ(error.reason(), GaitPreviewError::Case::image);
        EXPECT_TRUE(error.description().contains(QStringLiteral("zell/natural.png")));
    }
}

// ---- The window ----

class GaitControllerTest : public GaitSheetsTest {
protected:
    std::unique_ptr<LocalGaitController> make(QStringList arguments = {})
    {
        LocalGaitController::Options options;
        // Resources point at the copied folder, so the controller loads the sheets the fixture may
        // have changed.
        options.resources = folder.path();
        options.arguments = std::move(arguments);
        options.reportFolder = reports();
        // Uptime comes from the fixture's clock, and runsClock is false, so time moves only
        // through tickAt.
        options.uptime = [this] { return clock; };
        options.runsClock = false;
        return std::make_unique<LocalGaitController>(options);
    }
    QString reports() const { return folder.filePath(QStringLiteral("reports")); }
    QJsonObject report(const QString &name) const
    {
        return QJsonDocument::fromJson(readAll(QDir(reports()).filePath(name))).object();
    }
    // Sets the clock first, so the tick reads the new time.
    void tickAt(LocalGaitController &controller, double at)
    {
        clock = at;
        controller.tick();
    }

    // Starts at 1000, so times in the tests are offsets from 1000.
    double clock = 1000;
};

TEST_F(GaitControllerTest, AManifestWithARunOfZeroFpsGivesTheAlertAndNothingElse)
{
    QJsonObject broken = manifest();
    QJsonObject animations = broken.value(QStringLiteral("animations")).toObject();
    QJsonObject run = animations.value(QStringLiteral("run")).toObject();
    run.insert(QStringLiteral("fps"), 0);
    animations.insert(QStringLiteral("run"), run);
    broken.insert(QStringLiteral("animations"), animations);
    writeManifest(broken);

    QList<Alerts::Alert> alerts;
    // Every alert is recorded and answered with 0 instead of waiting for a person.
    Alerts::ScopedScript answer([&](const Alerts::Alert &alert) {
        alerts.append(alert);
        return 0;
    });
    auto controller = make();
    controller->open(QStringLiteral("zell"));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.front().message, QStringLiteral("步态素材未能载入"));
    EXPECT_TRUE(alerts.front().informativeText.contains(QStringLiteral("zell/manifest.json")));
    EXPECT_EQ(controller->window(), nullptr);
    // A failed open creates no report folder, even after cleanup.
    controller->cleanup();
    EXPECT_FALSE(QDir(reports()).exists());
}

TEST_F(GaitControllerTest, RateChangeKeepsThePoseAndPlaysAtAQuarter)
{
    auto controller = make();
    controller->open(QStringLiteral("zell"));
    ASSERT_NE(controller->window(), nullptr);
    ReviewState &state = controller->state();
    // Walk has 16 frames at 12 fps, so 0.5 s gives index floor(0.5 × 12) = 6.
    tickAt(*controller, 1000.5); // walk: 16 frames at 12 fps
    const qint64 before = state.index();
    EXPECT_EQ(before, 6);
    controller->controls().rates->setCurrentIndex(1);
    controller->changeRate();
    // A tick at the same moment right after the change must keep the pose, so time is not
    // recomputed from the start.
    tickAt(*controller, 1000.5);
    EXPECT_EQ(state.index(), before);
    EXPECT_DOUBLE_EQ(state.time, 0.5);
    tickAt(*controller, 1001.5);
    // One more second at the second rate adds 0.25, a quarter of normal speed.
    EXPECT_DOUBLE_EQ(state.time, 0.75);
}

TEST_F(GaitControllerTest, NextFrameAdvancesExactlyOneClipFrameAndPauses)
{
    auto controller = make();
    controller->open(QStringLiteral("zell"));
    ReviewState &state = controller->state();
    for (const QString &action : {QStringLiteral("walk"), QStringLiteral("run")}) {
        controller->controls().actions->setCurrentIndex(action == QLatin1String("walk") ? 0 : 1);
        controller->changeAction();
        tickAt(*controller, clock + 0.37);
        const qint64 count = state.clip()->frameCount();
        qint64 expected = state.index();
        // Three full loops check that the step wraps from the last frame back to 0.
        for (int press = 0; press < 3 * count; ++press) {
            controller->step();
            expected = (expected + 1) % count;
            ASSERT_EQ(state.index(), expected) << action.toStdString() << " press " << press;
            EXPECT_TRUE(state.paused);
            EXPECT_EQ(controller->controls().pauseButton->text(), QStringLiteral("播放"));
        }
        // Ticks while paused keep the pose; playing on continues from there.
        const double stepped = state.time;
        // Five seconds of ticks while paused leave time unchanged.
        tickAt(*controller, clock + 5);
        EXPECT_EQ(state.time, stepped);
        controller->togglePause();
        EXPECT_EQ(controller->controls().pauseButton->text(), QStringLiteral("暂停"));
        // Only the 0.25 s after resuming counts; the paused span is not caught up.
        tickAt(*controller, clock + 0.25);
        EXPECT_NEAR(state.time, stepped + 0.25, 1e-9);
    }
}

TEST_F(GaitControllerTest, ControlsChangeWhatIsPlayedAndTheirTitles)
{
    auto controller = make();
    controller->open(QStringLiteral("zell"));
    const LocalGaitController::Controls &controls = controller->controls();
    ReviewState &state = controller->state();
    EXPECT_EQ(controller->window()->size(), QSize(1080, 740));
    EXPECT_EQ(controls.sizes->currentIndex(), 2);
    EXPECT_EQ(controls.heading->text(), QStringLiteral("zell · 新版散步与奔跑"));
    // The view takes the 510 points between the controls at the top and those at the bottom.
    EXPECT_EQ(controller->view()->geometry(), QRect(0, 145, 1080, 510));

    controls.sizes->setCurrentIndex(0);
    controller->changeSize();
    // Size index 0 is 110 points.
    EXPECT_EQ(state.size, 110);
    controller->flip();
    EXPECT_EQ(state.direction, -1);
    controller->toggleTravel();
    EXPECT_FALSE(state.travel);
    EXPECT_EQ(controls.travelButton->text(), QStringLiteral("走起来"));
    controller->toggleTravel();
    EXPECT_EQ(controls.travelButton->text(), QStringLiteral("原地看"));

    controls.petChoice->setCurrentIndex(1);
    controller->changePet();
    // Choice 1 replaces the single pet with the accepted pair, in that order.
    ASSERT_EQ(state.pets.size(), 2u);
    EXPECT_EQ(state.pets.at(0)->id, QStringLiteral("tamba"));
    EXPECT_EQ(state.pets.at(1)->id, QStringLiteral("wumi"));
    EXPECT_EQ(controls.heading->text(), QStringLiteral("Tamba和Wumi · 已验收的走跑"));
    EXPECT_EQ(controls.status->text(), controller->reviewNote());
    EXPECT_TRUE(controls.status->text().startsWith(QStringLiteral("Tamba和Wumi的这版走跑已获你确认")));

    // Changing the action records the segment just played.
    controls.actions->setCurrentIndex(1);
    controller->changeAction();
    EXPECT_EQ(state.action, QStringLiteral("run"));
    // The walk segment played before the switch is recorded as the first report.
    ASSERT_EQ(controller->reports().size(), 1);
    EXPECT_EQ(controller->reports().at(0).toObject().value(QStringLiteral("action")).toString(), QStringLiteral("walk"));
}

TEST_F(GaitControllerTest, ASecondOpenSwitchesThePetsInTheSameWindow)
{
    auto controller = make();
    controller->open(QStringLiteral("zell"));
    QWidget *window = controller->window();
    // A second open loads the new pets into the existing window; tamba opens as the pair.
    controller->open(QStringLiteral("tamba"));
    EXPECT_EQ(controller->window(), window);
    EXPECT_EQ(controller->state().pets.size(), 2u);
    controller->open(QStringLiteral("zell"));
    EXPECT_EQ(controller->state().pets.size(), 1u);
}

TEST_F(GaitControllerTest, SaveWritesAllSnapshotsAndApprovesNothing)
{
    auto controller = make();
    controller->open(QStringLiteral("zell"));
    tickAt(*controller, clock + 0.5);
    // Each save adds one snapshot and rewrites review.json with all snapshots so far.
    controller->save();
    EXPECT_EQ(controller->controls().status->text(), LocalGaitController::saved);
    controller->save();
    const QJsonObject document = report(QStringLiteral("review.json"));
    ASSERT_EQ(document.value(QStringLiteral("reports")).toArray().size(), 2);
    // The defaults of true make a missing key fail; saving approves nothing and records no audit.
    for (const char *key : {"ownerApproved", "productionChanged", "auditStartedForeground"})
        EXPECT_FALSE(document.value(QLatin1String(key)).toBool(true)) << key;
    for (const QJsonValue &snapshot : document.value(QStringLiteral("reports")).toArray())
        EXPECT_FALSE(snapshot.toObject().value(QStringLiteral("naturalnessApproved")).toBool(true));
    EXPECT_EQ(document.value(QStringLiteral("candidate")).toString(), QStringLiteral("2026-10-14/zell-gait1"));
    // The completion time is written in UTC.
    EXPECT_TRUE(document.value(QStringLiteral("completedAt")).toString().endsWith(QLatin1Char('Z')));
    EXPECT_FALSE(QFile::exists(QDir(reports()).filePath(QStringLiteral("audit.json"))));

    // Closing the window adds one more and rewrites the report; a new window keeps the reports.
    controller->window()->close();
    EXPECT_EQ(report(QStringLiteral("review.json")).value(QStringLiteral("reports")).toArray().size(), 3);
    EXPECT_EQ(controller->state().pets.size(), 0u);
    controller->open(QStringLiteral("zell"));
    controller->save();
    // Reports made before the close remain, so the reopened window's save makes four.
    EXPECT_EQ(report(QStringLiteral("review.json")).value(QStringLiteral("reports")).toArray().size(), 4);
}

TEST_F(GaitControllerTest, OpeningForTheAcceptedPairEndsAnArmedAuditAtOnce)
{
    // The audit is armed from the arguments before any window opens.
    auto controller = make({QStringLiteral("--audit")});
    EXPECT_TRUE(controller->auditing());
    controller->open(QStringLiteral("tamba"));
    // Opening the pair ends the audit at once instead of playing the cases.
    EXPECT_FALSE(controller->auditing());
    const QJsonObject document = report(QStringLiteral("audit.json"));
    const QJsonArray snapshots = document.value(QStringLiteral("reports")).toArray();
    ASSERT_EQ(snapshots.size(), 1);
    // The one snapshot written still lists zell, and the audit is marked as not started in front.
    EXPECT_EQ(snapshots.at(0).toObject().value(QStringLiteral("pets")).toArray(), QJsonArray{QStringLiteral("zell")});
    EXPECT_FALSE(document.value(QStringLiteral("auditStartedForeground")).toBool(true));
}

TEST_F(GaitControllerTest, AnArmedAuditWaitsForTheWindowInFront)
{
    auto controller = make({QStringLiteral("--audit")});
    controller->open(QStringLiteral("zell"));
    EXPECT_EQ(controller->controls().status->text(), LocalGaitController::waitingForFront);
    // A hidden window is not in front, so the audit never becomes ready.
    controller->window()->hide();
    const double before = controller->state().time;
    tickAt(*controller, clock + 3);
    EXPECT_FALSE(controller->auditReady());
    // While the audit waits, ticks neither move the time nor record tick intervals.
    EXPECT_EQ(controller->state().time, before);
    EXPECT_TRUE(controller->state().tickIntervals.isEmpty());
}

TEST_F(GaitControllerTest, TheDesktopOverlayCoversTheVisibleFrameAndIgnoresTheMouse)
{
    auto controller = make();
    controller->open(QStringLiteral("zell"));
    controller->toggleDesktop();
    FloatingPanel *overlay = controller->overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->ignoresMouseEvents());
    // The overlay fills the screen's available area, so it covers everything except areas the
    // system reserves.
    EXPECT_EQ(overlay->geometry(), controller->window()->screen()->availableGeometry());
    EXPECT_EQ(controller->controls().desktopButton->text(), QStringLiteral("收回桌面"));
    controller->toggleDesktop();
    EXPECT_EQ(controller->overlay(), nullptr);
    EXPECT_EQ(controller->controls().desktopButton->text(), QStringLiteral("桌面同看"));
    controller->toggleDesktop();
    // Turned on again and then closed with the window, the overlay goes with it.
    controller->window()->close();
    EXPECT_EQ(controller->overlay(), nullptr);
}

} // namespace
} // namespace pebbo::testing
