/*
 * Tests the desktop gait check: how its session file is read, the order of outfits and case names,
 * the pack checks on a small synthetic overlaid pack, the draw rule and report of one case, and,
 * on a launched delegate, the run's guard and its wait for a pet to load. The synthetic pack has
 * two base frames followed by overlay frames cut from a sheet of 4-pixel cells, and the overlay
 * defines walk and run again. Each pack case changes one fresh copy, so each check sees only that
 * change. Rejections are expected as NestHTTPError of kind invalid.
 */
#include "checks/nest/desktop_gait_check_run.h"
#include "checks/nest/desktop_gait_checks.h"
#include "checks/nest/nest_fixture.h"
#include "core/test_fixture_marker.h"
#include "nest-service/nest_http_error.h"

#include "nest_app_fixture.h"
#include "nest_desktop_fixture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QPainter>
#include <QTimer>

namespace pebbo::testing {
namespace {

using namespace DesktopGaitChecks;

// The default origin for launchGait and readSession; a session file must name exactly this text.
const QString origin = QStringLiteral("http://127.0.0.1:8765");

// ---- Session file ----

QByteArray sessionBytes(const QJsonValue &marker, const QString &writtenOrigin, const QString &token)
{
    // A compact session document whose marker, origin and token are chosen by each case.
    return QJsonDocument(QJsonObject{{QLatin1String(testFixtureMarkerKey), marker},
                                     {QStringLiteral("origin"), writtenOrigin},
                                     {QStringLiteral("token"), token}})
        .toJson(QJsonDocument::Compact);
}

// The session file as the run reads it: the gait row's marker and size cap, then origin and token.
QString readSession(const QByteArray &bytes)
{
    // Packs are off, and the marker key and size limit come from the gait run's row, so these
    // tests follow that row.
    NestFixtureRules rules;
    rules.packs = false;
    const NestRunRow row = *NestRunRow::of(NestCheckRun::desktopGait);
    rules.markerKey = row.markerKey;
    rules.limit = row.fixtureLimit;
    // sessionToken is given the configured origin to compare with, and its result is the token
    // returned.
    return sessionToken(NestFixture::parse(bytes, rules).object, origin);
}

QByteArray padded(QByteArray bytes, qsizetype size)
{
    // Pads to exactly size bytes: a document of n bytes loses its brace, gains size − n spaces and
    // a new brace, so n − 1 + (size − n) + 1 = size.
    bytes.chop(1);
    bytes += QByteArray(size - bytes.size() - 1, ' ') + '}';
    return bytes;
}

TEST(DesktopGaitSession, OriginAsWrittenAndATokenWithoutControlCharacters)
{
    const QString token(40, QLatin1Char('t'));
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<QString> token;
    };
    // Accepted: the exact origin, a one-character token, and 65535 bytes. Refused: an origin with
    // a trailing slash or another host name, a token with CR LF, a marker that is false or the
    // text true, 65536 bytes, and a missing token.
    const QList<Case> cases{
        {"the configured origin", sessionBytes(true, origin, token), token},
        {"one character", sessionBytes(true, origin, QStringLiteral("a")), QStringLiteral("a")},
        {"65535 bytes", padded(sessionBytes(true, origin, token), 65535), token},
        {"a trailing slash", sessionBytes(true, origin + QLatin1Char('/'), token), std::nullopt},
        {"another host", sessionBytes(true, QStringLiteral("http://localhost:8765"), token), std::nullopt},
        {"a header break", sessionBytes(true, origin, QStringLiteral("a\r\nX: y")), std::nullopt},
        {"marker false", sessionBytes(false, origin, token), std::nullopt},
        {"marker text", sessionBytes(QStringLiteral("true"), origin, token), std::nullopt},
        {"65536 bytes", padded(sessionBytes(true, origin, token), 65536), std::nullopt},
        {"no token", QByteArray("{\"pebboTestFixture\": true, \"origin\": \"") + origin.toUtf8() + "\"}", std::nullopt},
    };
    // Cases with a token compare it; the others must throw invalid, and a normal return is
    // reported as a failure.
    for (const Case &c : cases) {
        if (c.token) {
            EXPECT_EQ(readSession(c.bytes), *c.token) << c.name;
            continue;
        }
        try {
            readSession(c.bytes);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const NestHTTPError &error) {
            EXPECT_EQ(error.kind(), NestHTTPError::Kind::invalid) << c.name;
        }
    }
}

// ---- Outfits and cases ----

TEST(DesktopGaitOutfits, NaturalFirstThenTheOthersSorted)
{
    const QMap<QString, QString> table{{"stripe", "1"}, {"natural", "2"}, {"bow", "3"}};
    // natural comes first and the others follow sorted by name, whatever their table values.
    EXPECT_EQ(outfitOrder(table), (QStringList{"natural", "bow", "stripe"}));
    EXPECT_EQ(outfitOrder({{"natural", "2"}}), QStringList{"natural"});
    // natural is checked at 110, 200 and 260, any other outfit only at 200. Case names join
    // pet-outfit, gait and size, then right for direction 1 or left for −1.
    EXPECT_EQ(caseSizes("natural"), (QList<double>{110, 200, 260}));
    EXPECT_EQ(caseSizes("bow"), QList<double>{200});
    EXPECT_EQ(caseName("zell-natural", "run", 260, 1), QStringLiteral("zell-natural-run-260-right"));
    EXPECT_EQ(caseName("wumi-bow", "walk", 200, -1), QStringLiteral("wumi-bow-walk-200-left"));
    // Two absent digests count as the same; one absent digest, or two that differ, do not.
    EXPECT_TRUE(sameDigest(std::nullopt, std::nullopt));
    EXPECT_FALSE(sameDigest(QStringLiteral("a"), std::nullopt));
    EXPECT_FALSE(sameDigest(QStringLiteral("a"), QStringLiteral("b")));
}

// ---- Pack checks on a small synthetic pack: 2 base frames and the 28 overlay frames, cells of 4 ----

constexpr int cell = 4;

// A solid 4 × 4 frame whose colour depends on its index, so each of the 30 frames used has its own
// pixels.
QImage frameImage(int index)
{
    QImage image(cell, cell, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(index * 7 % 256, 255 - index, 40, 255));
    return image;
}

QList<qint64> range(qint64 first, qint64 count)
{
    QList<qint64> frames;
    for (qint64 i = 0; i < count; ++i)
        frames.append(first + i);
    return frames;
}

// Gait animations at 12 fps that loop.
NestAnimation animation(QList<qint64> frames)
{
    NestAnimation made;
    made.frames = std::move(frames);
    made.fps = 12;
    made.loop = true;
    return made;
}

NestDecodedPack overlaidPack()
{
    // Base frames 0 and 1 serve sit, walk and run. The overlay frames follow, with walk taking
    // walkFrames from index 2 and run taking runFrames from index 18, under outfit natural and
    // digest feed.
    NestDecodedPack pack;
    pack.ready.outfit = QStringLiteral("natural");
    pack.ready.manifest.frameCount = 2;
    pack.ready.manifest.animations = {{"sit", animation({0})}, {"walk", animation({0, 1})}, {"run", animation({1})}};
    for (int i = 0; i < 2 + int(overlayFrames); ++i)
        pack.frames.append(std::make_shared<const QImage>(frameImage(i)), {}, {});
    pack.localGaitAnimations = {{"walk", animation(range(2, walkFrames))}, {"run", animation(range(18, runFrames))}};
    pack.localGaitSHA256 = QStringLiteral("feed");
    return pack;
}

// The overlay sheet the pack's last 28 frames were cut from.
QImage sheetOf(const NestDecodedPack &pack)
{
    // Overlay frame i goes to column i % sheetColumns, row i / sheetColumns. Source composition
    // copies the pixels without blending.
    QImage sheet(sheetColumns * cell, 4 * cell, QImage::Format_RGBA8888_Premultiplied);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (int i = 0; i < int(overlayFrames); ++i)
        painter.drawImage((i % sheetColumns) * cell, (i / sheetColumns) * cell, *pack.frames.at(size_t(2 + i)));
    painter.end();
    return sheet;
}

// A list of these frames, without masks.
NestFrameList listOf(const Frames &frames)
{
    NestFrameList list;
    for (const Image &frame : frames)
        list.append(frame, {}, {});
    return list;
}

Image changedPixel(const Image &frame)
{
    // A copy with pixel (1, 2) set to a colour no frame uses, wrapped in a new shared image so the
    // original is left untouched.
    QImage copy = *frame;
    copy.setPixelColor(1, 2, QColor(1, 2, 3, 255));
    return std::make_shared<const QImage>(copy);
}

TEST(DesktopGaitPackChecks, TheOverlayAddsExactlyItsFramesAndNothingElse)
{
    // natural is listed with digest feed, the overlay's own digest.
    const QMap<QString, QString> table{{"natural", "feed"}};
    struct Case {
        const char *name;
        std::function<void(NestDecodedPack &)> change;
        bool matchingOutfit;
        bool walkAndRun;
        bool metadata;
    };
    // A missing digest or another outfit fails only the outfit check. Walk one index late or any
    // left strip fails walk and run. An overlay naming sit changes non-gait metadata, while a new
    // name such as hop does not.
    const QList<Case> cases{
        {"as loaded", [](NestDecodedPack &) {}, true, true, true},
        {"no overlay digest", [](NestDecodedPack &p) { p.localGaitSHA256.reset(); }, false, true, true},
        {"another outfit", [](NestDecodedPack &p) { p.ready.outfit = QStringLiteral("bow"); }, false, true, true},
        {"walk one index late",
         [](NestDecodedPack &p) { p.localGaitAnimations["walk"] = animation(range(3, walkFrames)); }, true, false, true},
        {"left strips", [](NestDecodedPack &p) { p.leftWalk.append(p.frames[0], {}, {}); }, true, false, true},
        {"an overlay redefining sit", [](NestDecodedPack &p) { p.localGaitAnimations["sit"] = animation({20}); },
         true, true, false},
        {"an overlay adding a name", [](NestDecodedPack &p) { p.localGaitAnimations["hop"] = animation({20}); },
         true, true, true},
    };
    for (const Case &c : cases) {
        NestDecodedPack pack = overlaidPack();
        c.change(pack);
        EXPECT_EQ(usesMatchingOutfit(pack, "natural", table), c.matchingOutfit) << c.name;
        EXPECT_EQ(walk16Run12(pack), c.walkAndRun) << c.name;
        EXPECT_EQ(nonGaitMetadataUnchanged(pack), c.metadata) << c.name;
    }
}

TEST(DesktopGaitPackChecks, PixelsCompareExactly)
{
    const NestDecodedPack pack = overlaidPack();
    const Frames all = pack.frames.toFrames();
    // The first two frames are the base frames; these must match the pack exactly, and an empty
    // list is expected to pass.
    const Frames plain(all.begin(), all.begin() + 2);
    EXPECT_TRUE(dailyPixelsUnchanged(listOf(plain), pack.frames));
    EXPECT_TRUE(dailyPixelsUnchanged({}, pack.frames));
    Frames changed = plain;
    changed.back() = changedPixel(changed.back());
    EXPECT_FALSE(dailyPixelsUnchanged(listOf(changed), pack.frames));
    // The same pixels in another format are the same pixels; a null image has none.
    EXPECT_TRUE(samePixels(*all.front(), all.front()->convertToFormat(QImage::Format_ARGB32)));
    EXPECT_FALSE(samePixels(*all.front(), QImage()));
    EXPECT_TRUE(samePixels(QImage(), QImage()));

    const QImage sheet = sheetOf(pack);
    EXPECT_TRUE(newFramesMatchSheet(sheet, pack, cell));
    // Frames 2 and 29, the first and last overlay frames, each fail with one pixel changed.
    for (const size_t index : {size_t(2), size_t(29)}) {
        NestDecodedPack edited = pack;
        Frames frames = all;
        frames[index] = changedPixel(frames[index]);
        edited.frames = listOf(frames);
        EXPECT_FALSE(newFramesMatchSheet(sheet, edited, cell)) << index;
    }
    NestDecodedPack short_ = pack;
    short_.frames.pop_back();
    // A pack one frame short, or a sheet cut to three rows, also fails.
    EXPECT_FALSE(newFramesMatchSheet(sheet, short_, cell));
    EXPECT_FALSE(newFramesMatchSheet(sheet.copy(0, 0, sheet.width(), 3 * cell), pack, cell));
}

TEST(DesktopGaitPackChecks, AnOutfitWithoutItsOwnSheetMustBeRefused)
{
    // The ready pack asks for a left walk sheet. The loader must get a copy named missing-garment,
    // with leftWalk cleared and the manifest kept, and a throw of kind invalid counts as refused.
    NestReadyPack ready = overlaidPack().ready;
    ready.leftWalk = QStringLiteral("walk.png");
    std::optional<NestReadyPack> asked;
    const auto refusing = [&asked](const NestReadyPack &pack) -> std::optional<LocalDesktopGait> {
        asked = pack;
        throw NestHTTPError(NestHTTPError::Kind::invalid);
    };
    EXPECT_TRUE(missingGarmentRefused(ready, refusing));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->outfit, QStringLiteral("missing-garment"));
    EXPECT_FALSE(asked->leftWalk);
    EXPECT_EQ(asked->manifest, ready.manifest);

    // Serving the natural sheet, or nothing at all, is not a refusal.
    const auto natural = [](const NestReadyPack &) { return std::optional<LocalDesktopGait>(LocalDesktopGait{}); };
    const auto nothing = [](const NestReadyPack &) { return std::optional<LocalDesktopGait>(); };
    EXPECT_FALSE(missingGarmentRefused(ready, natural));
    EXPECT_FALSE(missingGarmentRefused(ready, nothing));
}

// ---- The draw rule of one case ----

TEST(DesktopGaitDrawRule, OverlayFramesTheirOwnImagesMirroredExactlyWhenGoingLeft)
{
    const NestDecodedPack pack = overlaidPack();
    const NestAnimation walk = pack.localGaitAnimations.value("walk");
    const auto image = [&pack](qint64 i) { return pack.frames.at(size_t(i)).get(); };
    struct Draw {
        qint64 index;
        bool mirrored;
        const QImage *image = nullptr;
    };
    // Lists the walk's frames in order, each with its own image, optionally leaving one index out.
    const auto every = [&](bool mirrored, qint64 skip = -1) {
        QList<Draw> draws;
        for (const qint64 i : walk.frames) {
            if (i != skip)
                draws.append({i, mirrored, image(i)});
        }
        return draws;
    };
    struct Case {
        const char *name;
        double direction;
        QList<Draw> draws;
        bool imagesMatch;
        bool holds;
    };
    // withBase starts with base frame 0; in foreign, the fourth draw carries frame 20's image.
    QList<Draw> withBase = every(true);
    withBase.prepend({0, true, image(0)});
    QList<Draw> foreign = every(false);
    foreign[3].image = image(20);
    // imagesMatch fails on a base frame, a foreign image or the wrong mirroring for the direction.
    // A skipped frame keeps imagesMatch, but caseHolds then fails.
    const QList<Case> cases{
        {"leftward, mirrored", -1, every(true), true, true},
        {"rightward, unmirrored", 1, every(false), true, true},
        {"leftward, unmirrored", -1, every(false), false, false},
        {"rightward, mirrored", 1, every(true), false, false},
        {"a base frame first", -1, withBase, false, false},
        {"another frame's image", 1, foreign, false, false},
        {"a frame skipped", 1, every(false, 7), true, false},
    };
    for (const Case &c : cases) {
        DrawRecord record;
        double time = 10;
        for (const Draw &draw : c.draws) {
            // Draws are recorded 1/60 s apart from t = 10.
            record.record(time, draw.index, pack, 2, draw.image, draw.mirrored, c.direction);
            time += 1.0 / 60;
        }
        EXPECT_EQ(record.imagesMatch, c.imagesMatch) << c.name;
        EXPECT_EQ(caseHolds(record, walk, "walk", "walk"), c.holds) << c.name;
    }

    DrawRecord skipped;
    for (const Draw &draw : every(false, 7))
        skipped.record(1, draw.index, pack, 2, draw.image, false, 1);
    // The skipped index is missing from drawnFrames.
    EXPECT_FALSE(skipped.drawnFrames().contains(7));
    // Every frame drawn, but the pet stopped walking.
    DrawRecord stopped;
    for (const Draw &draw : every(false))
        stopped.record(1, draw.index, pack, 2, draw.image, false, 1);
    EXPECT_FALSE(caseHolds(stopped, walk, "sit", "walk"));
}

TEST(DesktopGaitDrawRule, TheReportHasItsTenKeysAndOneDrawHasNoGap)
{
    const NestDecodedPack pack = overlaidPack();
    DrawRecord one;
    one.record(5, 2, pack, 2, pack.frames.at(2).get(), false, 1);
    // One draw has no interval, so its largest gap is 0.
    EXPECT_EQ(one.maxGapMilliseconds(), 0);
    CaseReport facts;
    facts.name = QStringLiteral("zell-natural-walk-110-right");
    facts.expectedFrames = {2, 3};
    facts.menuTitle = QStringLiteral("散步");
    const QJsonObject report = DesktopGaitChecks::report(facts, one);
    // The key list comes back sorted. outfitSHA256, unset in facts, reports as an empty string.
    EXPECT_EQ(report.keys(), (QStringList{"appActive", "case", "displayAwake", "drawnFrames", "expectedFrames",
                                          "imagesMatch", "initialDrawObserved", "maxDrawGapMS", "normalMenu",
                                          "outfitSHA256"}));
    EXPECT_EQ(report.value("maxDrawGapMS"), QJsonValue(0));
    EXPECT_EQ(report.value("outfitSHA256"), QJsonValue(""));
    EXPECT_EQ(report.value("initialDrawObserved"), QJsonValue(true));

    DrawRecord three;
    for (const double time : {1.0, 1.02, 1.07})
        three.record(time, 2, pack, 2, pack.frames.at(2).get(), false, 1);
    // Draws at 1.00, 1.02 and 1.07 s give gaps of 20 and 50 ms, so the largest is 50.
    EXPECT_NEAR(three.maxGapMilliseconds(), 50, 1e-9);
}

// ---- The run on a launched delegate ----

class DesktopGaitRunTest : public NestAppFixture {
protected:
    void launchGait(QStringList extra, const QString &writtenOrigin = origin, bool previewHub = true)
    {
        // Runs the smoke results path and the gait check flag, then the extra arguments, with the
        // given origin and VelkoPreviewHub value.
        LaunchOptions options;
        options.origin = writtenOrigin;
        options.info.insert(QStringLiteral("VelkoPreviewHub"), previewHub);
        options.arguments = QStringList{QStringLiteral("--nest-smoke"), path(QStringLiteral("results")),
                                        QStringLiteral("--nest-desktop-gait-check")}
                            + extra;
        launch(options);
    }

    NestDesktopFixture desktop;
};

TEST_F(DesktopGaitRunTest, GuardNeedsThePreviewToolsTheLoopbackOriginAndASessionFile)
{
    const QStringList session{QStringLiteral("--local-preview-session"), QStringLiteral("session.json")};
    struct Case {
        const char *name;
        QStringList extra;
        QString origin;
        bool previewHub;
        bool passes;
    };
    // The guard passes only with all three: preview tools on, the loopback origin, and a session
    // flag followed by a file name, which it then returns. A flag with no value fails.
    const QList<Case> cases{
        {"all there", session, origin, true, true},
        {"no preview tools", session, origin, false, false},
        {"an https host", session, QStringLiteral("https://nest.example.com"), true, false},
        {"the session flag last", {QStringLiteral("--local-preview-session")}, origin, true, false},
    };
    for (const Case &c : cases) {
        launchGait(c.extra, c.origin, c.previewHub);
        EXPECT_EQ(DesktopGaitCheckRun::guard(*delegate).has_value(), c.passes) << c.name;
        if (c.passes) {
            EXPECT_EQ(DesktopGaitCheckRun::guard(*delegate), QStringLiteral("session.json"));
        }
        // The delegate is reset so the next case launches afresh.
        delegate.reset();
    }
}

TEST_F(DesktopGaitRunTest, WaitForLoadWantsTheLoadOverWithAPetAndNoError)
{
    launchGait({});
    const QString id(32, QLatin1Char('c'));
    // Maps a throw of kind invalid to false; any other exception escapes the lambda.
    const auto wait = [this, &id] {
        try {
            pebbo::waitFor(DesktopGaitCheckRun::waitForLoad(QPointer<NestAppDelegate>(delegate.get()), id, 3, 1));
            return true;
        } catch (const NestHTTPError &error) {
            EXPECT_EQ(error.kind(), NestHTTPError::Kind::invalid);
            return false;
        }
    };
    // The wait fails with no pet, passes once one is adopted, and fails while a download for the
    // id is listed or a load error is recorded.
    EXPECT_FALSE(wait()) << "no pet";
    delegate->adoptPet(id, desktop.makePet(makeTestPack()).release());
    EXPECT_TRUE(wait());
    delegate->downloads().insert(id, CancelToken());
    EXPECT_FALSE(wait()) << "still loading after every look";
    delegate->downloads().remove(id);
    delegate->loadErrors().insert(id, QStringLiteral("素材未能准备好，请重试。"));
    EXPECT_FALSE(wait()) << "a load error";
    delegate->loadErrors().remove(id);

    // A load that ends while the run looks.
    delegate->downloads().insert(id, CancelToken());
    // The download entry is removed 5 ms later on the delegate's event loop. The wait, given 1000
    // in place of 3, must see the load end and not throw.
    QTimer::singleShot(5, delegate.get(), [this, &id] { delegate->downloads().remove(id); });
    EXPECT_NO_THROW(pebbo::waitFor(DesktopGaitCheckRun::waitForLoad(QPointer<NestAppDelegate>(delegate.get()), id, 1000, 1)));
    // The pet lives on the desktop fixture's store and clock: it goes with the delegate, before them.
    delegate.reset();
}

} // namespace
} // namespace pebbo::testing
