// The frame sources over the pictures the build generates, as the bundles ship them.
#include "store/dusto_art.h"
#include "store/private_file.h"
#include "store/sprite_art.h"
#include "store/sprite_sheet.h"

#include "core/pet_family.h"

#include <gtest/gtest.h>

#include <QDir>

#ifdef PEBBO_ART_DIR

namespace pebbo {
namespace {

// Only the resources folder, PEBBO_ART_DIR from the build, is given; the development path is left
// empty.
ArtSources generated()
{
    return ArtSources{QStringLiteral(PEBBO_ART_DIR), QString()};
}

int visiblePixels(const QImage &image, const QRect &within)
{
    // Counts pixels with alpha above 12 inside within, both edges included, so faint fringe pixels
    // are not counted.
    int count = 0;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x)
            count += qAlpha(image.pixel(x, y)) > 12;
    }
    return count;
}

TEST(SpriteArtOverGeneratedArt, EveryBuiltInOutfitAndStripIsComplete)
{
    // Stops early on a wrong PEBBO_ART_DIR, which would otherwise show up only as an art error.
    ASSERT_TRUE(QDir(QStringLiteral(PEBBO_ART_DIR)).exists());
    DustoArt dusto(generated());
    SpriteArt art(generated(), &dusto);
    EXPECT_FALSE(art.error().has_value()) << art.error().value_or(QString()).toStdString();
    for (const Outfit &outfit : Outfit::defaults())
        EXPECT_TRUE(art.hasRealisticFrames(outfit)) << outfit.id.toStdString();
    EXPECT_TRUE(dusto.isComplete());

    // Relies on strawberry being the last entry of Outfit::defaults().
    const Outfit strawberry = Outfit::defaults().last();
    ASSERT_EQ(strawberry.id, QStringLiteral("strawberry"));
    const Image right = art.image(PetAction::walk, 0, 20, strawberry, {}, 0.25, false, PetID::pebbo);
    const Image left = art.image(PetAction::walk, 0, 20, strawberry, {}, 0.25, true, PetID::pebbo);
    // Image values are compared as pointers here: leftward and rightward requests must give
    // distinct frames.
    EXPECT_NE(right, left);
    EXPECT_EQ(left->size(), QSize(384, 384));
    EXPECT_GT(visiblePixels(*left, left->rect()), 1000);
    // Frames of one action differ where the pose moves.
    const Image stride = art.image(PetAction::walk, 0, 20, strawberry, {}, 0.75, false, PetID::pebbo);
    // Here the pixels themselves are compared: phases 0.25 and 0.75 must pick different poses.
    EXPECT_NE(*right, *stride);
    EXPECT_GT(
        visiblePixels(*art.image(PetAction::sleep, 0, 20, Outfit::defaults()[0], {}, {}, false, PetID::pebbo),
                      QRect(0, 0, 384, 384)),
        1000);
}

TEST(SpriteArtOverGeneratedArt, TheSecondPetsFirstPoseSitsInsideThePortraitWindow)
{
    DustoArt dusto(generated());
    for (const Outfit &outfit : DustoSettings::outfits()) {
        const Image pose = dusto.frame(0, outfit);
        const int whole = visiblePixels(*pose, pose->rect());
        // The window spans x 75 to 314 and y 90 to 383, reaching the bottom edge of the 384-pixel
        // frame; more than 90 percent of the visible pixels must fall inside it.
        const int inWindow = visiblePixels(*pose, QRect(75, 90, 240, 294));
        ASSERT_GT(whole, 1000) << outfit.id.toStdString();
        EXPECT_GT(double(inWindow) / whole, 0.9) << outfit.id.toStdString();
    }
}

// The resident cells of the real art are byte for byte the atlas cells, in a fraction of the memory of
// the decoded atlas (the poses leave most of each cell transparent).
TEST(SpriteArtOverGeneratedArt, CompactCellsAreTheAtlasCellsInAFractionOfItsMemory)
{
    // 3072 by 3840 is 8 by 10 cells of 384 pixels, giving 80 cells; 3072 by 4608 is 8 by 12 cells,
    // giving 96.
    const struct {
        const char *file;
        QSize size;
        int count;
    } atlases[] = {
        {"Realistic/natural.png", QSize(3072, 3840), 80},
        {"Dusto/natural.png", QSize(3072, 4608), 96},
    };
    for (const auto &atlas : atlases) {
        SCOPED_TRACE(atlas.file);
        const std::optional<QByteArray> bytes =
            PrivateFile::read(QStringLiteral(PEBBO_ART_DIR "/") + atlas.file, DustoArt::byteLimit);
        ASSERT_TRUE(bytes);
        const auto rule = [size = atlas.size](QSize given) { return given == size; };
        // The full grid decode is the reference that each compact cell must match pixel for pixel.
        const Frames whole = SpriteSheet::decodePhotographicGrid(*bytes, DustoArt::byteLimit, rule, 8, atlas.count,
                                                                 Residency::Shared);
        const CompactSheet compact =
            SpriteSheet::decodeCompact(*bytes, DustoArt::byteLimit, rule, 8, atlas.count, atlas.count);
        ASSERT_TRUE(compact.isComplete());
        for (int cell = 0; cell < atlas.count; ++cell)
            ASSERT_TRUE(*compact.frame(cell) == *whole[size_t(cell)]) << "cell " << cell;
        // Four bytes per pixel for the whole decoded atlas: 3072 × 3840 × 4 = 47,185,920 bytes, so
        // the first atlas's compact cells must stay under about 16.5 million bytes.
        const double decoded = double(atlas.size.width()) * atlas.size.height() * 4;
        EXPECT_LT(double(compact.pixelBytes()), decoded * 0.35);
    }
}

} // namespace
} // namespace pebbo

#endif
