/*
 * Tests ArtStatistics, the measurements the art check applies to recorded draws of a pet. These
 * cover rounding and hold helpers, lick timing percentiles, gait legs, walk cadence, daily
 * animation rate and gaps, hit-mask agreement, canvas fit, the anchor band, quiet rest poses and
 * species menu titles. Most inputs come from drawsOf, which turns a frame list into timed
 * FrameSample draws, and from animation, which sets frames and fps. Failure cases edit one
 * condition of a known passing input, so a failure points to that condition alone.
 */
#include "checks/nest/art_statistics.h"
#include "nest-service/nest_decoded_pack.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace pebbo {
namespace {

using namespace ArtStatistics;

// Sets only frames and fps; the other fields keep their defaults, which the cycle tests change one
// at a time.
NestAnimation animation(QList<qint64> frames, double fps)
{
    NestAnimation a;
    a.frames = std::move(frames);
    a.fps = fps;
    return a;
}

// Draws of the frames in turn, every `step` seconds from 0.
QList<FrameSample> drawsOf(const QList<qint64> &frames, double step, double start = 0)
{
    // Draw i is at start + i × step; with step 0.08 and 60 frames, the last draw is at 4.72 s.
    QList<FrameSample> draws;
    for (qsizetype i = 0; i < frames.size(); ++i)
        draws.append(FrameSample{start + double(i) * step, frames.at(i)});
    return draws;
}

TEST(ArtStatistics, EightyFivePercentRoundsUpInWholeNumbers)
{
    // Rounding is upward: 7 × 0.85 = 5.95 gives 6, 20 × 0.85 = 17 exactly, and 4 × 0.85 = 3.4
    // gives 4.
    EXPECT_EQ(eightyFivePercent(7), 6);
    EXPECT_EQ(eightyFivePercent(20), 17);
    EXPECT_EQ(eightyFivePercent(4), 4);
    EXPECT_EQ(eightyFivePercent(0), 0);
    // longestHold counts the longest run of one repeated frame, four 3s here, and gives 1 for an
    // empty list.
    EXPECT_EQ(longestHold({}), 1);
    EXPECT_EQ(longestHold({3, 3, 3, 3, 4, 4}), 4);
}

TEST(LickTiming, NoOrOneDrawGivesNothingToMeasure)
{
    // Fewer than two draw times give no interval, so the percentile is 0 and the interval list is
    // empty. samples still counts the times given.
    for (const QList<double> &times : {QList<double>{}, QList<double>{1.0}}) {
        const LickTiming timing = lickTiming({40, 41}, {40}, times);
        EXPECT_EQ(timing.withinActionP95ms, 0);
        EXPECT_EQ(timing.toJson().value("allIntervalsMs").toArray(), QJsonArray());
        EXPECT_EQ(timing.samples, times.size());
    }
}

TEST(LickTiming, GapsOfAQuarterSecondOrMoreAreNotInsideTheAction)
{
    // Intervals 0.1, 0.25 (the pause between plays) and 0.05.
    const LickTiming timing = lickTiming({40, 41, 41}, {40, 41}, {1.0, 1.1, 1.35, 1.4});
    EXPECT_EQ(timing.requiredFrames, 2) << "a frame listed twice counts once";
    EXPECT_TRUE(timing.liveFrames);
    EXPECT_NEAR(timing.withinActionP95ms, 50, 1e-6) << "index 0 of two: the smallest";
    const QJsonArray all = timing.toJson().value("allIntervalsMs").toArray();
    ASSERT_EQ(all.size(), 3);
    EXPECT_NEAR(all.at(2).toDouble(), 250, 1e-6) << "every interval is listed";
    EXPECT_FALSE(lickTiming({40, 41}, {40}, {}).liveFrames);
}

TEST(LickTiming, PercentileIndexOfTwentyIntervals)
{
    // Each gap is 1 ms longer than the last: 1, 2, … 20 ms between 21 draw times.
    QList<double> times{0};
    for (int i = 1; i <= 20; ++i)
        times.append(times.last() + 0.001 * i);
    // ⌊19 × 0.95⌋ = 18: the 19th smallest of 1...20 ms.
    EXPECT_NEAR(lickTiming({1}, {1}, times).withinActionP95ms, 19, 1e-6);
}

TEST(GaitLeg, MovesMoreThanThirtyPointsUpwardsWithEnoughPictures)
{
    // Ninety observer intervals from 17.0 ms, each 0.1 ms longer; index 85 of them sorted is 17 +
    // 8.5 = 25.5 ms.
    QList<double> intervals;
    for (int i = 0; i < 90; ++i)
        intervals.append(0.017 + 0.0001 * i);
    struct Case {
        double dx, dy, direction;
        qint64 images;
        bool passes;
    } const cases[] = {
        {30, 20, 1, 12, false}, {30.5, 20, 1, 12, true}, {-31, 20, -1, 12, true},
        {31, 20, -1, 12, false}, {31, 0, 1, 12, false},  {31, 20, 1, 11, false},
    };
    for (const Case &c : cases) {
        const GaitLeg leg = gaitLeg(c.images, intervals, QPointF(100, 50), QPointF(100 + c.dx, 50 + c.dy), c.direction, 12);
        EXPECT_EQ(leg.passed, c.passes) << c.dx << " " << c.dy << " " << c.images;
        EXPECT_NEAR(leg.dx, c.dx, 1e-9);
    }
    EXPECT_NEAR(gaitLeg(12, intervals, {}, {}, 1, 12).observerP95ms, (0.017 + 0.0085) * 1000, 1e-6)
        << "index 85 of the sorted 90";
    // Sixteen distinct frames are expected to give 12. The list 0, 1, 2, 2, 3, 4, 5, with six
    // distinct frames, gives 6.
    EXPECT_EQ(requiredGaitImages(animation({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 12)), 12);
    EXPECT_EQ(requiredGaitImages(animation({0, 1, 2, 2, 3, 4, 5}, 12)), 6);
}

CadenceInput passingWalk()
{
    // A passing walk: 300 ticks of 1/60 s, all seven gait frames drawn, 60 draws every 80 ms
    // cycling through frames 24 to 30, and travel rightward from x 10 to 700 with stride 100.
    CadenceInput input;
    input.animation = animation({24, 25, 26, 27, 28, 29, 30}, 12);
    for (int i = 0; i < 300; ++i)
        input.tickIntervals.append(1.0 / 60);
    input.gaitFrames = {24, 25, 26, 27, 28, 29, 30};
    QList<qint64> frames;
    for (int i = 0; i < 60; ++i)
        frames.append(24 + i % 7);
    input.draws = drawsOf(frames, 0.08);
    input.startX = 10;
    input.endX = 700;
    input.direction = 1;
    input.stride = 100;
    input.reviewSeconds = 5;
    return input;
}

TEST(Cadence, ASmoothWalkPasses)
{
    const Cadence result = cadence(passingWalk());
    EXPECT_TRUE(result.passed);
    EXPECT_EQ(result.metrics.value("ticks"), QJsonValue(300));
    EXPECT_EQ(result.metrics.value("actualDrawnFrames"), QJsonValue(7));
    // cyclesTravelled is (700 − 10) / 100 = 6.9.
    EXPECT_NEAR(result.metrics.value("cyclesTravelled").toDouble(), 6.9, 1e-9);
}

TEST(Cadence, EachConditionFailsTheLegOnItsOwn)
{
    // Each edit breaks one condition. Ticks are cut to 124; twenty ticks of 30 ms raise the 95th
    // percentile; two ticks go over 50 ms; only five of seven gait frames are drawn; direction is
    // reversed; stride 200 halves the cycles to 3.45; a single draw is made; one frame is redrawn
    // unchanged; or draw 10 onward is shifted 100 ms, making the gap before it 180 ms.
    const struct {
        const char *name;
        std::function<void(CadenceInput &)> edit;
    } cases[] = {
        {"too few ticks", [](CadenceInput &in) { in.tickIntervals = in.tickIntervals.mid(0, 124); }},
        {"slow 95th percentile", [](CadenceInput &in) { for (int i = 0; i < 20; ++i) in.tickIntervals[i] = 0.03; }},
        {"two gaps over 50 ms", [](CadenceInput &in) { in.tickIntervals[0] = in.tickIntervals[1] = 0.051; }},
        {"too few gait frames", [](CadenceInput &in) { in.gaitFrames = {24, 25, 26, 27, 28}; }},
        {"wrong way", [](CadenceInput &in) { in.direction = -1; }},
        {"too few cycles", [](CadenceInput &in) { in.stride = 200; }},
        {"one changing draw", [](CadenceInput &in) { in.draws = drawsOf({24}, 0.1); }},
        {"one frame redrawn at 60 Hz", [](CadenceInput &in) { in.draws = drawsOf(QList<qint64>(300, 24), 1.0 / 60); }},
        {"a stall of 180 ms", [](CadenceInput &in) { in.draws[10].time += 0.1; for (qsizetype i = 11; i < in.draws.size(); ++i) in.draws[i].time += 0.1; }},
    };
    for (const auto &c : cases) {
        CadenceInput input = passingWalk();
        c.edit(input);
        EXPECT_FALSE(cadence(input).passed) << c.name;
    }
    CadenceInput one = passingWalk();
    one.draws = drawsOf({24}, 0.1);
    // A single draw has no gap between changing draws, so 0 is reported.
    EXPECT_EQ(cadence(one).metrics.value("maxChangingDrawGapMs"), QJsonValue(0));
    CadenceInput none = passingWalk();
    none.tickIntervals.clear();
    // With no ticks, both tick metrics report 1000 ms, not 0.
    EXPECT_EQ(cadence(none).metrics.value("p95Milliseconds"), QJsonValue(1000));
    EXPECT_EQ(cadence(none).metrics.value("maxMilliseconds"), QJsonValue(1000));
}

TEST(Cadence, TheWaitFollowsTheStrideOrTheAuthoredLength)
{
    // Without a stride length, cycleSeconds is expected to be 0.5 / 0.42 for walk and 0.8 / 1.05
    // for run.
    NestAnimation walk = animation({0, 1, 2, 3, 4, 5, 6, 7}, 8);
    EXPECT_NEAR(cycleSeconds("walk", walk), 0.5 / 0.42, 1e-9);
    EXPECT_NEAR(cycleSeconds("run", walk), 0.8 / 1.05, 1e-9);
    walk.strideLength = 0.5;
    walk.displayScale = 1.2;
    // strideFactor is expected to be stride length × 1.12 × display scale.
    EXPECT_NEAR(strideFactor("walk", walk), 0.5 * 1.12 * 1.2, 1e-9);
    walk.useAuthoredSpeed = true;
    // With the authored speed it is 8 frames at 8 fps, one second.
    EXPECT_NEAR(cycleSeconds("walk", walk), 1.0, 1e-9);
}

TEST(Daily, AuthoredRateChangingDrawsAndTheAllowedGap)
{
    DailyInput cat;
    // Ten frames at 10 fps, drawn every 100 ms from 5 s, pass.
    cat.animation = animation({8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 10);
    cat.draws = drawsOf({8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 0.1, 5.0);
    cat.startTime = 5.0;
    EXPECT_TRUE(daily(cat).passed);

    DailyInput sixFps = cat;
    sixFps.animation.fps = 6;
    EXPECT_FALSE(daily(sixFps).passed) << "a cat authored at 6 frames a second fails whatever is drawn";

    DailyInput stall = cat;
    // Draws every 180 ms leave gaps longer than the 10 fps animation allows.
    stall.draws = drawsOf({8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 0.18, 5.0);
    EXPECT_FALSE(daily(stall).passed);

    DailyInput one = cat;
    // One draw fails and reports 0 as its largest changing-frame gap.
    one.draws = drawsOf({8}, 0.1, 5.0);
    EXPECT_FALSE(daily(one).passed);
    EXPECT_EQ(daily(one).metrics.value("maxChangingFrameGapMs"), QJsonValue(0));

    DailyInput nothing = cat;
    // No draws fail and report firstDrawMs as 0.
    nothing.draws.clear();
    EXPECT_FALSE(daily(nothing).passed);
    EXPECT_EQ(daily(nothing).metrics.value("firstDrawMs"), QJsonValue(0));
}

TEST(Daily, PebboIsAllowedItsLongestHold)
{
    DailyInput pebbo;
    pebbo.pebbo = true;
    // Pebbo holds frame 8 for four frames at 8 fps, 0.5 s. The gap before frame 9 passes at 0.57 s
    // and fails at 0.59 s, so the allowance lies between them.
    pebbo.animation = animation({8, 8, 8, 8, 9, 10}, 8);
    for (const auto &[gap, passes] : {std::pair{0.57, true}, std::pair{0.59, false}}) {
        pebbo.draws = {FrameSample{0, 8}, FrameSample{gap, 9}, FrameSample{gap + 0.1, 10}};
        EXPECT_EQ(daily(pebbo).passed, passes) << gap;
    }
}

TEST(Daily, AForeignFrameCountsOnlyAsADrawCall)
{
    DailyInput cat;
    cat.animation = animation({8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 10);
    cat.startTime = 1.0;
    // The first draw, at 1.05 s, is frame 0, which the animation lacks. It counts as one of 11
    // draw calls but not as a distinct frame. firstDrawMs runs from startTime 1.0 to 1.05, which
    // is 50 ms, and drawSequence starts at frame 8.
    cat.draws = drawsOf({0, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 0.1, 1.05);
    cat.prepared = drawsOf({0, 8, 8, 9}, 0.05, 1.0);
    const Daily result = daily(cat);
    EXPECT_TRUE(result.passed);
    EXPECT_EQ(result.metrics.value("drawCalls"), QJsonValue(11));
    EXPECT_EQ(result.metrics.value("actualDistinctFrames"), QJsonValue(10));
    EXPECT_EQ(result.metrics.value("expectedDistinctFrames"), QJsonValue(10));
    EXPECT_NEAR(result.metrics.value("firstDrawMs").toDouble(), 50, 1e-6);
    EXPECT_EQ(result.metrics.value("drawSequence").toArray().first().toObject().value("frame"), QJsonValue(8));
    // The prepared sequence keeps three of its four entries; the foreign frame 0 is left out.
    EXPECT_EQ(result.metrics.value("preparedSequence").toArray().size(), 3);
}

// A 64-pixel frame with an opaque block from (8, 8) and its hit mask.
struct MaskedFrame {
    QImage image;
    QByteArray mask;
};

MaskedFrame blockFrame()
{
    MaskedFrame frame;
    frame.image = QImage(64, 64, QImage::Format_RGBA8888_Premultiplied);
    frame.image.fill(Qt::transparent);
    for (int y = 8; y < 40; ++y)
        for (int x = 8; x < 40; ++x)
            frame.image.setPixelColor(x, y, QColor(120, 80, 40));
    // The mask is made by NestDecodedPack::hitMask from the same image, so the unedited frame must
    // agree with it.
    frame.mask = NestDecodedPack::hitMask(frame.image, 64, nullptr);
    return frame;
}

void flip(QByteArray &mask, int x, int y)
{
    // The 64 × 64 mask is row-major, eight pixels a byte, low bit first: pixel (7, 14) is bit 903,
    // in byte 112 at bit 7.
    const int bit = y * 64 + x;
    mask[bit / 8] = char(uchar(mask[bit / 8]) ^ uchar(1u << (bit % 8)));
}

TEST(ClickMask, OnlySampledPixelsOnTheSevenPixelGridCount)
{
    const MaskedFrame frame = blockFrame();
    EXPECT_TRUE(clickMaskAgrees(frame.image, frame.mask, 64));
    // (7, 14) lies on the 7-pixel grid, so flipping it fails; (8, 8) does not, so its change goes
    // unseen.
    QByteArray sampled = frame.mask;
    flip(sampled, 7, 14);
    EXPECT_FALSE(clickMaskAgrees(frame.image, sampled, 64));
    QByteArray unsampled = frame.mask;
    flip(unsampled, 8, 8);
    EXPECT_TRUE(clickMaskAgrees(frame.image, unsampled, 64));

    // (14, 14) is on the grid, and alpha 38 is not above 0.15, so the image reads clear where the
    // mask says solid.
    QImage faint = frame.image;
    faint.setPixelColor(14, 14, QColor(120, 80, 40, 38));
    EXPECT_FALSE(clickMaskAgrees(faint, frame.mask, 64)) << "alpha 38 of 255 is not above 0.15";
}

TEST(SizeLimits, TheDrawnWidthMustStayInsideTheCanvas)
{
    // A mask with one set pixel, at column 63 on the right edge.
    QByteArray mask(64 * 64 / 8, '\0');
    flip(mask, 63, 32);
    // The set pixel's centre lands at x0 + 63.5 / 64 × w, with x0 = (300 - w) / 2.
    const double limit = 300 / (63.5 / 64 * 2 - 1);
    EXPECT_TRUE(fitsCanvas(QSizeF(300, 390), limit * 0.999 / 1.12, 1.0, mask, 64));
    EXPECT_FALSE(fitsCanvas(QSizeF(300, 390), limit * 1.001 / 1.12, 1.0, mask, 64));
    EXPECT_FALSE(fitsCanvas(QSizeF(300, 390), limit * 0.999 / 1.12, 1.2, mask, 64)) << "a display scale widens it";
    // An empty mask has no pixel near the edge, so width 110 fits.
    EXPECT_TRUE(fitsCanvas(QSizeF(300, 390), 110, 1.0, QByteArray(64 * 64 / 8, '\0'), 64));
}

TEST(AnchorBand, TheBottomRowsUpToAThirdOfTheBody)
{
    // A 200 × 300 capture of a view 150 points high is 2 pixels a point.
    QImage capture(200, 300, QImage::Format_ARGB32_Premultiplied);
    capture.fill(Qt::transparent);
    const QRectF body(25, 5, 50, 50); // points, y up, in a view 150 points high
    const QByteArray band = anchorBand(capture, body, 150);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(band, "PNG"));
    // 2 pixels a point: ⌊2 × (5 + 17.5)⌋ = 45 rows.
    EXPECT_EQ(decoded.size(), QSize(200, 45));
    QImage changedAbove = capture;
    changedAbove.setPixelColor(10, 300 - 46, Qt::red);
    // Row 254, just above the 45-row band, is ignored, but row 255, its top row, changes the
    // encoded PNG.
    EXPECT_EQ(anchorBand(changedAbove, body, 150), band);
    QImage changedInside = capture;
    changedInside.setPixelColor(10, 300 - 45, Qt::red);
    EXPECT_NE(anchorBand(changedInside, body, 150), band);
}

TEST(QuietRest, EveryPetHoldsOneQuietPose)
{
    const QString a = QStringLiteral("a"), b = QStringLiteral("b");
    // Stable only when both maps name the same pets in the same pose, sleep or lie. sit fails even
    // when held unchanged, a changed pose fails, and two empty maps pass.
    const QMap<QString, QString> resting{{a, "sleep"}, {b, "lie"}};
    EXPECT_TRUE(quietRestStable(resting, resting));
    EXPECT_TRUE(quietRestStable({}, {}));
    EXPECT_FALSE(quietRestStable({}, resting)) << "pets but no snapshot";
    EXPECT_FALSE(quietRestStable(resting, {{a, "sleep"}, {b, "lick"}})) << "an idle action during the rest";
    EXPECT_FALSE(quietRestStable({{a, "sleep"}}, {{a, "lie"}})) << "sleep at the snapshot, lie later";
    EXPECT_FALSE(quietRestStable({{a, "sit"}}, {{a, "sit"}}));
}

TEST(SpeciesMenu, TheSpeciesOwnTitlesWhole)
{
    // Titles are matched whole, per species directory. pebbo passes with the bark title but not
    // with a trailing '!', zell passes with meow and treat, and tamba fails with either alone. No
    // titles never offer.
    const QString bark = QStringLiteral("无声汪汪"), meow = QStringLiteral("无声喵喵"), treat = QStringLiteral("吃点零食");
    const struct {
        const char *directory;
        QStringList titles;
        bool offers;
    } cases[] = {
        {"pebbo", {QStringLiteral("坐下"), bark}, true},
        {"pebbo", {meow, treat}, false},
        {"pebbo", {bark + QStringLiteral("!")}, false},
        {"zell", {meow, treat}, true},
        {"wumi", {treat, meow, bark}, true},
        {"tamba", {meow}, false},
        {"tamba", {treat}, false},
        {"zell", {}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(speciesMenuOffers(QString::fromLatin1(c.directory), c.titles), c.offers)
            << c.directory << " " << c.titles.join(QLatin1Char(',')).toStdString();
}

} // namespace
} // namespace pebbo
