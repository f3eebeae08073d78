/*
 * Tests the bite-art loader and blender that lay mouth patches over pet frames. Helpers write a
 * layout.json plus eight numbered patch and mask PNGs into the fixture bundle, then call
 * readLayout, load, loadGrips or compose. Each case checks either the images produced or that the
 * call is refused with an invalid NestHTTPError. The cases pin the per-pixel blend rules, which
 * frames the eight patches target, layout and rectangle validation, the patch byte and size
 * limits, per-frame walk offsets and the mask's fade at a patch rim.
 */
#include "fetch/fetch_bite_art.h"

#include "core/json_coding.h"
#include "fetch_fixture.h"
#include "nest-service/nest_http_error.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

namespace pebbo {
namespace {

using namespace testing;
using FetchBiteArt::Pixel;

// True only when work throws a NestHTTPError of kind invalid. A clean return gives false, and any
// other exception, such as JsonDecodingError, escapes to the calling case.
bool refused(const std::function<void()> &work)
{
    try {
        work();
    } catch (const NestHTTPError &error) {
        return error.kind() == NestHTTPError::Kind::invalid;
    }
    return false;
}

QByteArray layoutJson(const std::vector<FetchBiteArt::Patch> &patches)
{
    QJsonArray array;
    for (const auto &patch : patches)
        array.append(patch.toJson());
    return QJsonDocument(array).toJson();
}

// Eight entries: a small square at (0.5, 0.5), ball in its middle.
std::vector<FetchBiteArt::Patch> squareLayout()
{
    std::vector<FetchBiteArt::Patch> patches;
    // Every entry gets the same rect and ball centre, so a case can change one entry to isolate a
    // single rule.
    for (int index = 0; index < 8; ++index)
        patches.push_back({index, {0.5, 0.5, 0.1, 0.1}, QList<double>{0.55, 0.55}});
    return patches;
}

Frames frames(int count, QColor colour)
{
    Frames list;
    for (int i = 0; i < count; ++i)
        list.push_back(std::make_shared<const QImage>(solid(384, 384, colour)));
    return list;
}

// Writes a layout and eight patches and masks of one colour into the first pet's bite folder.
void writeBiteArt(const FetchBundle &bundle, const std::vector<FetchBiteArt::Patch> &layout,
                  const QImage &patch = solid(38, 38, Qt::red), const QString &folder = QStringLiteral("bite"))
{
    // Removes the folder first so no file from an earlier write into the same bundle survives.
    bundle.remove(folder);
    bundle.write(folder + QStringLiteral("/layout.json"), layoutJson(layout));
    for (int index = 0; index < 8; ++index) {
        // Names are three-digit zero-padded indexes, so index 2 becomes 002.png and 002-mask.png.
        bundle.write(folder + QStringLiteral("/%1.png").arg(index, 3, 10, QLatin1Char('0')), png(patch));
        // Every mask is the same 20×20 opaque white image.
        bundle.write(folder + QStringLiteral("/%1-mask.png").arg(index, 3, 10, QLatin1Char('0')), png(solid(20, 20, Qt::white)));
    }
}

TEST(FetchBiteArtTest, BlendsOnTheStoredBytesAndKeepsWhatTheOutfitMustKeep)
{
    struct Case {
        const char *name;
        Pixel base;
        Pixel patch;
        int mask;
        double fx, fy;
        FetchBiteArt::Options options;
        Pixel expected;
    };
    const Pixel red{255, 40, 40, 255};
    const Pixel grey{128, 128, 128, 255};
    const Pixel cream{230, 210, 180, 255};
    const Pixel patch{10, 20, 30, 255};
    // Each case gives base, patch, a 0–255 mask, the pixel's fractional position fx, fy, the
    // options and the expected pixel. A mask of 128 of 255 leaves 100 in both red and blue. The
    // garment rule keeps opaque red and cream but not grey or a faint red, and only for fx below
    // 0.72 with fy past 0.5. The stripe rule keeps any colour, and at fx 0.7 its boundary lies
    // between fy 0.6 and 0.7.
    const Case cases[] = {
        {"half mask rounds away from zero", {0, 0, 200, 255}, {200, 0, 0, 255}, 128, 0.6, 0.4, {}, {100, 0, 100, 255}},
        {"no mask keeps the base", grey, patch, 0, 0.3, 0.8, {}, grey},
        {"full mask takes the patch", grey, patch, 255, 0.3, 0.8, {}, patch},
        {"garment keeps a red pixel", red, patch, 255, 0.3, 0.8, {.preserveGarment = true}, red},
        {"garment keeps a cream pixel", cream, patch, 255, 0.3, 0.8, {.preserveGarment = true}, cream},
        {"garment lets grey take the patch", grey, patch, 255, 0.3, 0.8, {.preserveGarment = true}, patch},
        {"garment region ends at fx 0.72", red, patch, 255, 0.72, 0.95, {.preserveGarment = true}, patch},
        {"garment region starts below the chin", red, patch, 255, 0.3, 0.5, {.preserveGarment = true}, patch},
        {"a faint red pixel is no garment", {100, 15, 15, 140}, patch, 255, 0.3, 0.8, {.preserveGarment = true}, patch},
        {"stripes keep any colour", grey, patch, 255, 0.3, 0.8, {.preserveStripe = true}, grey},
        {"stripe line rises with fx", grey, patch, 255, 0.7, 0.6, {.preserveStripe = true}, patch},
        {"stripe line below it", grey, patch, 255, 0.7, 0.7, {.preserveStripe = true}, grey},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FetchBiteArt::blend(c.base, c.patch, c.mask, c.fx, c.fy, c.options), c.expected) << c.name;
}

TEST(FetchBiteArtTest, PatchesTargetTwentyThreeFrames)
{
    std::vector<int> all;
    // Concatenating targets(0) through targets(7) in order must give walk frames 24–39, frame 0
    // and frames 80–85, which is 16 + 1 + 6 = 23 frames with no repeats.
    for (int index = 0; index < 8; ++index) {
        const std::vector<int> t = FetchBiteArt::targets(index);
        all.insert(all.end(), t.begin(), t.end());
    }
    std::vector<int> expected;
    for (int k = 24; k <= 39; ++k)
        expected.push_back(k);
    expected.push_back(0);
    for (int k = 80; k <= 85; ++k)
        expected.push_back(k);
    EXPECT_EQ(all, expected);
    // The second pet's art lives in its own folder, while the first pet's is read from bite/ in
    // these cases.
    EXPECT_EQ(FetchBiteArt::folder(FetchCharacter::dusto), QStringLiteral("Fetch/dusto/bite"));
}

TEST(FetchBiteArtTest, LayoutsMustNumberEightEntriesOnce)
{
    FetchBundle bundle;
    const auto withIndexes = [](std::vector<int> indexes) {
        std::vector<FetchBiteArt::Patch> patches;
        for (int index : indexes)
            patches.push_back({index, {0.5, 0.5, 0.1, 0.1}, QList<double>{0.55, 0.55}});
        return patches;
    };
    // Three layouts are each refused: seven entries, nine entries with index 7 twice, and eight
    // entries with 3 twice and 5 missing.
    for (const auto &indexes : {std::vector<int>{0, 1, 2, 3, 4, 5, 6}, std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 7},
                                std::vector<int>{0, 1, 2, 3, 4, 3, 6, 7}}) {
        bundle.write(QStringLiteral("bite/layout.json"), layoutJson(withIndexes(indexes)));
        EXPECT_TRUE(refused([] { FetchBiteArt::readLayout(FetchCharacter::pebbo); })) << indexes.size();
    }
    // All eight indexes in reverse order pass, so the order of entries does not matter.
    bundle.write(QStringLiteral("bite/layout.json"), layoutJson(withIndexes({7, 6, 5, 4, 3, 2, 1, 0})));
    EXPECT_EQ(FetchBiteArt::readLayout(FetchCharacter::pebbo).size(), 8u);
    // Wrong types and missing keys are the decoder's errors.
    bundle.write(QStringLiteral("bite/layout.json"), R"([{"index": 0.5, "rect": [0.1, 0.1, 0.1, 0.1]}])");
    EXPECT_THROW(FetchBiteArt::readLayout(FetchCharacter::pebbo), JsonDecodingError);
    bundle.write(QStringLiteral("bite/layout.json"), R"([{"rect": [0.1, 0.1, 0.1, 0.1]}])");
    EXPECT_THROW(FetchBiteArt::readLayout(FetchCharacter::pebbo), JsonDecodingError);
}

TEST(FetchBiteArtTest, RectanglesMustLieInsideTheFrame)
{
    FetchBundle bundle;
    const Frames base = frames(40, Qt::blue);
    const Frames pickup = frames(6, Qt::blue);
    struct Case {
        QList<double> rect;
        bool accepted;
    };
    // Only entry 3 changes per case. Accepted are 0.5/0.5/0.5/0.5 and 0.2/0.3/0.1/0.1. Refused are
    // a first number of 0, a second of 1, a third of 0.6 after a first of 0.5, and three or five
    // numbers.
    const Case cases[] = {
        {{0.5, 0.5, 0.5, 0.5}, true},   {{0.2, 0.3, 0.1, 0.1}, true},  {{0, 0.5, 0.1, 0.1}, false},
        {{0.5, 1, 0.1, 0.1}, false},    {{0.5, 0.5, 0.6, 0.1}, false}, {{0.5, 0.5, 0.1}, false},
        {{0.5, 0.5, 0.1, 0.1, 0.1}, false},
    };
    for (const Case &c : cases) {
        std::vector<FetchBiteArt::Patch> layout = squareLayout();
        layout[3].rect = c.rect;
        writeBiteArt(bundle, layout);
        // load gets 40 base frames, enough for walk indexes up to 39, and six pickup frames.
        const bool ok = !refused([&] { FetchBiteArt::load(base, pickup, FetchCharacter::pebbo, {}); });
        EXPECT_EQ(ok, c.accepted) << c.rect[0] << " " << c.rect[1] << " " << c.rect.size();
    }
}

TEST(FetchBiteArtTest, PatchFilesHaveALimit)
{
    FetchBundle bundle;
    writeBiteArt(bundle, squareLayout());
    const Frames base = frames(40, Qt::blue);
    const Frames pickup = frames(6, Qt::blue);
    const QImage patch = solid(38, 38, Qt::red);
    // A patch file padded to exactly patchByteLimit bytes loads, and one byte more is refused.
    bundle.write(QStringLiteral("bite/002.png"), png(patch, FetchBiteArt::patchByteLimit));
    // 23 composed frames, one per target.
    EXPECT_EQ(FetchBiteArt::load(base, pickup, FetchCharacter::pebbo, {}).size(), 23u);
    bundle.write(QStringLiteral("bite/002.png"), png(patch, FetchBiteArt::patchByteLimit + 1));
    EXPECT_TRUE(refused([&] { FetchBiteArt::load(base, pickup, FetchCharacter::pebbo, {}); }));
    // A 257-pixel-wide patch is refused even though its file is small.
    bundle.write(QStringLiteral("bite/002.png"), png(solid(257, 20, Qt::red)));
    EXPECT_TRUE(refused([&] { FetchBiteArt::load(base, pickup, FetchCharacter::pebbo, {}); }));
    bundle.write(QStringLiteral("bite/002.png"), "not a picture");
    EXPECT_TRUE(refused([&] { FetchBiteArt::load(base, pickup, FetchCharacter::pebbo, {}); }));
    // Too few base frames to compose the walk.
    bundle.write(QStringLiteral("bite/002.png"), png(patch));
    // 39 base frames are refused, because walk frame 39 needs a 40th.
    EXPECT_TRUE(refused([&] { FetchBiteArt::load(frames(39, Qt::blue), pickup, FetchCharacter::pebbo, {}); }));
}

TEST(FetchBiteArtTest, GripsNeedEveryBallCentre)
{
    FetchBundle bundle;
    std::vector<FetchBiteArt::Patch> layout = squareLayout();
    // Entry 5 loses its ball centre. Carry frames load without it, but grips are refused.
    layout[5].ballCenter.reset();
    writeBiteArt(bundle, layout);
    // The carry frames do not need it...
    EXPECT_EQ(FetchBiteArt::load(frames(40, Qt::blue), frames(6, Qt::blue), FetchCharacter::pebbo, {}).size(), 23u);
    // ...the grips do.
    EXPECT_TRUE(refused([] { FetchBiteArt::loadGrips(FetchCharacter::pebbo); }));
    layout[5].ballCenter = QList<double>{0.5, 1.0};
    writeBiteArt(bundle, layout);
    // A centre of 0.5, 1.0 is refused.
    EXPECT_TRUE(refused([] { FetchBiteArt::loadGrips(FetchCharacter::pebbo); }));
    layout[5].ballCenter = QList<double>{0.5, 0.5};
    writeBiteArt(bundle, layout);
    const std::map<int, FetchBallGrip> grips = FetchBiteArt::loadGrips(FetchCharacter::pebbo);
    ASSERT_EQ(grips.size(), 23u);
    // Grip 83 carries entry 5's changed centre, which shows that entry 5 targets frame 83, since
    // every other entry keeps 0.55, 0.55.
    EXPECT_EQ(grips.at(83).center, (QList<double>{0.5, 0.5}));
    EXPECT_EQ(grips.at(30).rect, (QList<double>{0.5, 0.5, 0.1, 0.1}));
    // These are equal because every mask file written is the same white square.
    EXPECT_EQ(grips.at(30).mask, grips.at(24).mask);
}

// The bounding box of the pixels that differ between two frames.
QRect changed(const QImage &a, const QImage &b)
{
    // Takes the union of 1×1 rects over differing pixels, so the box stays empty when the frames
    // are identical.
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(FetchBiteArtTest, WalkFramesMoveThePatchByTheirWalkOffset)
{
    FetchBundle bundle;
    writeBiteArt(bundle, squareLayout(), solid(38, 38, Qt::red), QStringLiteral("dusto/bite"));
    const Frames base = frames(96, Qt::blue);
    // This case uses 96 base frames, and the second pet reads its art from dusto/bite.
    const std::map<int, Image> bites = FetchBiteArt::load(base, frames(6, Qt::blue), FetchCharacter::dusto, {});
    const QRect still = changed(*base[24], *bites.at(24));
    const QRect moved = changed(*base[29], *bites.at(29));
    ASSERT_FALSE(still.isEmpty());
    // Frame 29 of the second pet: one pixel to the left, six towards the top.
    EXPECT_EQ(moved, still.translated(-1, -6));
    // 0.5 × 384 = 192 and 0.1 × 384 = 38.4, so the changed pixels start at 192 and span 39 rows
    // and columns.
    EXPECT_EQ(still, QRect(192, 192, 39, 39));
    // Deep inside the rim the patch replaces the base.
    EXPECT_EQ(bites.at(24)->pixelColor(211, 211), QColor(Qt::red));
}

TEST(FetchBiteArtTest, ATransparentPatchFadesTheBaseAway)
{
    const QImage base = solid(384, 384, Qt::blue);
    // A fully transparent 40×40 patch goes over the square from 100,100 to 140,140 of an opaque
    // blue frame.
    const Image composed = FetchBiteArt::compose(base, solid(40, 40, Qt::transparent), QRectF(100, 100, 40, 40), {});
    EXPECT_EQ(composed->size(), QSize(384, 384));
    EXPECT_EQ(composed->format(), QImage::Format_RGBA8888_Premultiplied);
    // At the centre the full mask takes the patch's zero alpha.
    EXPECT_EQ(qAlpha(composed->pixel(120, 120)), 0);
    // Column 99 lies outside the rectangle and keeps the base pixel.
    EXPECT_EQ(composed->pixel(99, 120), base.pixel(99, 120));
    // At the rim the mask is faint: the base mostly stays.
    EXPECT_GT(qAlpha(composed->pixel(100, 120)), 200);
    // The mask strengthens inward, so alpha at column 104 is below alpha at column 101.
    EXPECT_LT(qAlpha(composed->pixel(104, 120)), qAlpha(composed->pixel(101, 120)));
}

TEST(FetchBiteArtTest, TheShippedArtComposesForBothCharacters)
{
    FetchBundle bundle;
    // Uses the generated art copied into the fixture bundle, unchanged.
    for (FetchCharacter character : {FetchCharacter::pebbo, FetchCharacter::dusto}) {
        EXPECT_EQ(FetchBiteArt::readLayout(character).size(), 8u);
        EXPECT_EQ(FetchBiteArt::loadGrips(character).size(), 23u);
    }
}

} // namespace
} // namespace pebbo
