/*
 * Checks FetchPreviewChecks by running a FetchPreviewDelegate in check mode. CheckedDemo builds a
 * temporary bundle whose Resources/Fetch links to the generated fetch art, installs the checks,
 * launches the delegate with a manual clock and supplied art, and steps that clock frame by frame;
 * result() reads native-checks.json from the results folder. The tests cover a full timing-only
 * round, a screen too small for any round, a run stopped before its frame checks, and art that
 * fails to load. The destructor ends the delegate and clears the installed check run so the next
 * test starts fresh.
 */
#include "checks/local/fetch_preview_checks.h"

#include "fetch/fetch_preview_delegate.h"
#include "nest-service/nest_http_error.h"
#include "platform/bundle.h"
#include "platform/display_state.h"
#include "platform/frame_clock.h"
#include "platform/uptime.h"

#include "core/json_coding.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace pebbo {
namespace {

TEST(FetchPreviewChecksTest, PercentilesTakeTheElementBelowNinetyFivePercent)
{
    // An empty list gives 0 for both percentile and maximum.
    EXPECT_EQ(FetchPreviewChecks::percentile95({}), 0);
    EXPECT_EQ(FetchPreviewChecks::maximum({}), 0);
    // Results are in milliseconds: 0.016 s becomes 16.
    EXPECT_DOUBLE_EQ(FetchPreviewChecks::percentile95({0.016}), 16);
    std::vector<double> twenty;
    for (int ms = 20; ms >= 1; --ms)
        twenty.push_back(ms / 1000.0);
    // Element (20 - 1) * 0.95 = 18.05, truncated to 18, of the sorted list.
    EXPECT_DOUBLE_EQ(FetchPreviewChecks::percentile95(twenty), 19);
    EXPECT_DOUBLE_EQ(FetchPreviewChecks::maximum(twenty), 20);
}

Image plain(QColor colour)
{
    // A 384-square frame filled with one colour, shared as the Image type.
    QImage image(384, 384, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return std::make_shared<const QImage>(std::move(image));
}

// Art that needs no files: a sit animation of frame 0, 80 plain frames, six pickup frames, and
// bite frames at the listed indices in a slightly different colour.
FetchPreparedArt stubArt()
{
    FetchPreparedArt art;
    NestAnimation sit;
    sit.frames = {0};
    art.pack.ready.manifest.animations.insert(QStringLiteral("sit"), sit);
    for (int i = 0; i < 80; ++i)
        art.pack.frames.append(plain(QColor(120, 90, 60)), {}, {});
    for (int i = 0; i < 6; ++i)
        art.pickup.push_back(plain(QColor(120, 90, 60)));
    for (int k : {0, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 80, 81, 82, 83, 84, 85})
        art.bites[k] = plain(QColor(130, 90, 60));
    return art;
}

// The demo in check mode on a bundle whose resources are the generated fetch tree, with a stepped clock.
struct CheckedDemo {
    QTemporaryDir dir;
    // Initialised from dir, which is declared first and so exists when this runs.
    QString results = dir.filePath(QStringLiteral("results"));
    std::unique_ptr<FetchPreviewDelegate> delegate;
    double now = 0;

    CheckedDemo(QSize visible, QStringList modifiers = {}, std::function<FetchPreparedArt()> load = stubArt)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("bundle/Resources")));
        // Links the real fetch art into the temporary bundle instead of copying it.
        QFile::link(QStringLiteral(PEBBO_FETCH_ART_DIR "/Fetch"), dir.filePath(QStringLiteral("bundle/Resources/Fetch")));
        Bundle::setMainForTesting(Bundle(dir.filePath(QStringLiteral("bundle")), QJsonObject()));
        installFetchPreviewChecks();
        FetchPreviewDelegate::Environment environment;
        // Program name, the check flag and the results folder come first; test-specific flags such
        // as --fetch-timing-only follow.
        environment.arguments = QStringList{QStringLiteral("pebbo-pet"), QStringLiteral("--fetch-checks"), results} + modifiers;
        environment.singleInstance = false;
        // Reports two screen rectangles, both the full visible size.
        environment.screens = [visible] {
            return ScreenSpace({{QRect(QPoint(), visible), QRect(QPoint(), visible)}});
        };
        environment.loadArt = std::move(load);
        environment.manualClock = true;
        environment.watchSleep = false;
        delegate = std::make_unique<FetchPreviewDelegate>(environment);
        // The spy is made before launching so the launched signal is recorded; wait allows up to
        // 20000 ms.
        QSignalSpy launched(delegate.get(), &FetchPreviewDelegate::launched);
        delegate->applicationDidFinishLaunching();
        launched.wait(20000);
        // The stepped clock starts from the real uptime at launch.
        now = Uptime::seconds();
    }
    ~CheckedDemo()
    {
        delegate->applicationWillTerminate();
        FetchPreviewDelegate::installCheckRun({});
    }
    FetchPreviewChecks &run() const { return static_cast<FetchPreviewChecks &>(*delegate->checkRun()); }
    void play(int limit)
    {
        // Stops at the frame limit, when the clock has nothing due, or once the run has finished.
        for (int frame = 0; frame < limit && delegate->clock()->isArmed() && !run().isFinished(); ++frame) {
            // Advances at least one sixtieth of a second, jumping ahead to the clock's due time
            // when that is later.
            now = std::max(now + 1.0 / 60, delegate->clock()->dueAt());
            delegate->clock()->step(now);
        }
    }
    QJsonObject result() const
    {
        QFile file(QDir(results).filePath(QStringLiteral("native-checks.json")));
        file.open(QIODevice::ReadOnly);
        return parseJson(file.readAll()).toObject();
    }
};

TEST(FetchPreviewChecksTest, AScriptedRoundPassesOnTheDemosOwnObjects)
{
    CheckedDemo demo(QSize(1440, 875), {QStringLiteral("--fetch-timing-only")});
    ASSERT_TRUE(demo.delegate->checkRun());
    EXPECT_EQ(demo.delegate->game()->stage(), FetchGame::Stage::chasing);
    // Up to 2400 steps, at least 40 seconds of clock time.
    demo.play(60 * 40);
    ASSERT_TRUE(demo.run().isFinished());
    const QJsonObject result = demo.result();
    EXPECT_EQ(result.size(), 18);
    const QJsonObject checks = result.value(QStringLiteral("checks")).toObject();
    EXPECT_GE(checks.size(), 19);
    // Offscreen there may be no display to be awake; the bundle tests run on one.
    const bool displayActive = DisplayState::main().isActive();
    for (auto it = checks.begin(); it != checks.end(); ++it) {
        // Every check must pass except display-awake-at-start, which follows whether a display is
        // active.
        const bool expected = it.key() == QLatin1String("display-awake-at-start") ? displayActive : true;
        EXPECT_EQ(it.value().toBool(), expected) << it.key().toStdString();
    }
    EXPECT_EQ(result.value(QStringLiteral("passed")).toBool(), displayActive);
    EXPECT_EQ(result.value(QStringLiteral("error")).toString(), QString());
    EXPECT_EQ(result.value(QStringLiteral("stages")).toArray().size(), 9);
    EXPECT_EQ(result.value(QStringLiteral("lifecycle")).toArray(), (QJsonArray{QStringLiteral("sleep"), QStringLiteral("wake")}));
    EXPECT_GT(result.value(QStringLiteral("movementTicks")).toInt(), 100);
    EXPECT_TRUE(result.value(QStringLiteral("timingOnly")).toBool());
    EXPECT_FALSE(result.value(QStringLiteral("naturalnessApproved")).toBool());
    // Timing only: no pictures.
    EXPECT_EQ(QDir(demo.results).entryList(QDir::Files).size(), 2);
    QFile trace(QDir(demo.results).filePath(QStringLiteral("throw-trace.json")));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QJsonArray rows = parseJson(trace.readAll()).toArray();
    ASSERT_FALSE(rows.isEmpty());
    for (const QJsonValue &row : rows)
        EXPECT_EQ(row.toArray().size(), 7);
}

TEST(FetchPreviewChecksTest, AScreenTooSmallForARoundEndsTheRunAtOnce)
{
    // 800 by 390 leaves no room for a round, so the run finishes during launch.
    CheckedDemo demo(QSize(800, 390));
    ASSERT_TRUE(demo.delegate->checkRun());
    EXPECT_TRUE(demo.run().isFinished());
    const QJsonObject result = demo.result();
    EXPECT_EQ(result.size(), 18);
    EXPECT_FALSE(result.value(QStringLiteral("passed")).toBool());
    EXPECT_EQ(result.value(QStringLiteral("error")).toString(), FetchPreviewChecks::noRoundError);
    const QJsonObject checks = result.value(QStringLiteral("checks")).toObject();
    EXPECT_EQ(checks.value(QStringLiteral("round-started")), QJsonValue(false));
    EXPECT_TRUE(checks.value(QStringLiteral("bundled-natural-pack-valid")).toBool());
    // No round, so no frame checks to miss.
    EXPECT_FALSE(checks.contains(QStringLiteral("carried-ball-shares-pet-view")));
}

TEST(FetchPreviewChecksTest, FrameChecksTheRoundNeverReachedFail)
{
    CheckedDemo demo(QSize(1440, 875), {QStringLiteral("--fetch-timing-only")});
    ASSERT_TRUE(demo.delegate->checkRun());
    demo.play(3);
    // Ends the run by hand after three frames, before any frame check could be met.
    demo.run().finishChecks(QStringLiteral("stopped"));
    const QJsonObject checks = demo.result().value(QStringLiteral("checks")).toObject();
    for (const QString &name : FetchPreviewChecks::frameChecks())
        EXPECT_EQ(checks.value(name), QJsonValue(false)) << name.toStdString();
    // A check that does not depend on the round's frames still passes.
    EXPECT_TRUE(checks.value(QStringLiteral("real-ball-handlers-release-to-chase")).toBool());
    EXPECT_FALSE(demo.result().value(QStringLiteral("passed")).toBool());
}

TEST(FetchPreviewChecksTest, ArtThatFailsToLoadFailsTheRun)
{
    // The art loader throws, so the run fails at load and reports the error's own description.
    CheckedDemo demo(QSize(1440, 875), {},
                     []() -> FetchPreparedArt { throw NestHTTPError(NestHTTPError::Kind::invalid); });
    ASSERT_TRUE(demo.delegate->checkRun());
    EXPECT_TRUE(demo.run().isFinished());
    const QJsonObject result = demo.result();
    EXPECT_EQ(result.value(QStringLiteral("checks")).toObject().value(QStringLiteral("load")), QJsonValue(false));
    EXPECT_EQ(result.value(QStringLiteral("error")).toString(),
              NestHTTPError::description(NestHTTPError::Kind::invalid));
    EXPECT_FALSE(result.value(QStringLiteral("passed")).toBool());
    // No pictures are written when the art never loaded.
    EXPECT_EQ(QDir(demo.results).entryList({QStringLiteral("*.png")}, QDir::Files).size(), 0);
}

} // namespace
} // namespace pebbo
