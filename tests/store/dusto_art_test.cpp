/*
 * Tests DustoArt, which picks a cell of an outfit's atlas for an action and a time and serves
 * frames, blank frames and portraits from those atlases. The cases cover the choice of cell,
 * blanks outside an atlas or for unknown outfits, the fixed portrait window, and outfits whose
 * atlas is broken or missing. They also cover the fallback to a development copy and the rule that
 * only the outfit last drawn stays decoded.
 */
#include "store/dusto_art.h"
#include "store/sprite_sheet_fixture.h"

#include "core/pet_family.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>

namespace pebbo {
namespace {

using namespace pebbo::testing;

// Finds a wardrobe outfit by id. A missing id records a non-fatal test failure and returns a
// default Outfit.
Outfit dustoOutfit(const QString &id)
{
    for (const Outfit &outfit : DustoSettings::outfits()) {
        if (outfit.id == id)
            return outfit;
    }
    ADD_FAILURE() << "no such outfit " << id.toStdString();
    return {};
}

TEST(DustoArt, ChoosesTheCellForAnAction)
{
    const double nan = std::nan("");
    const struct {
        PetAction action;
        qint64 tick;
        std::optional<double> elapsed;
        std::optional<double> phase;
        int cell;
    } cases[] = {
        {PetAction::paw, 0, 0.3, {}, 88},
        {PetAction::paw, 0, 1.0, {}, 90},
        {PetAction::paw, 0, 3.9, {}, 95},
        {PetAction::paw, 0, 4.0, {}, 95},
        {PetAction::paw, 0, 1000.0, {}, 95},
        {PetAction::paw, 0, -2.0, {}, 88},
        {PetAction::paw, 0, nan, {}, 88},
        {PetAction::toy, 0, 2.0, {}, 82},
        {PetAction::toy, 0, 6.2, {}, 87},
        {PetAction::toy, 0, 6.25, {}, 87},
        {PetAction::toy, 0, 0.0, {}, 80},
        {PetAction::toy, 8, {}, {}, 82}, // without elapsed, tick 8 counts as 2 s
        {PetAction::paw, -4, {}, {}, 88},
        {PetAction::walk, 0, {}, 0.99, 39},
        {PetAction::run, 0, {}, 0.99, 79},
        {PetAction::shake, 0, 10.0, {}, 71},
        {PetAction::sit, 24, {}, {}, 2},
    };
    for (const auto &c : cases) {
        // The rows show paw stepping from 88 at 0.3 s to 90 at 1.0 s and holding 95 from 3.9 s on,
        // so an action stops on its last cell. A negative or NaN elapsed time, or a negative tick,
        // gives the first cell.
        EXPECT_EQ(DustoArt::cell(c.action, c.tick, 20, c.elapsed, c.phase), c.cell)
            << rawValue(c.action).toStdString() << " tick " << c.tick << " elapsed "
            << c.elapsed.value_or(-1);
    }
}

TEST(DustoArt, DrawsTheOutfitsAtlasAndBlanksOutsideIt)
{
    DustoArt art(ArtSources{artFixtureResources(), QString()});
    ASSERT_TRUE(art.isComplete());
    EXPECT_TRUE(art.residentKey().isEmpty()); // nothing is decoded for drawing before it is drawn

    // With one second elapsed, paw in stripe picks cell 90, as in the table above, drawn with that
    // outfit's tint.
    const Image paw = art.image(PetAction::paw, 0, 20, dustoOutfit("stripe"), 1.0, {});
    EXPECT_EQ(cellShown(*paw), 90);
    EXPECT_EQ(tintShown(*paw), 2);
    EXPECT_EQ(paw->size(), QSize(384, 384));
    EXPECT_EQ(art.frame(90, dustoOutfit("stripe")), paw); // the same frame object while resident

    // Cells 0 to 95 exist. Index 96, negative indices and far-off indices all give the one shared
    // blank frame, which is transparent at 384 × 384.
    for (int cell : {96, -1, 1000}) {
        const Image frame = art.frame(cell, dustoOutfit("natural"));
        EXPECT_EQ(frame, DustoArt::blank()) << cell;
        EXPECT_EQ(frame->size(), QSize(384, 384));
        EXPECT_EQ(frame->pixelColor(192, 192).alpha(), 0);
    }
    Outfit unknown = dustoOutfit("natural");
    unknown.id = QStringLiteral("unknown");
    // An id absent from the wardrobe also draws blank.
    EXPECT_EQ(art.frame(0, unknown), DustoArt::blank());
}

TEST(DustoArt, PortraitIsTheFixedWindowOfTheFirstPose)
{
    DustoArt art(ArtSources{artFixtureResources(), QString()});
    ASSERT_EQ(art.portraits().size(), 4u);
    const Image portrait = art.portraits().at(QStringLiteral("bluebow"));
    EXPECT_EQ(portrait->size(), QSize(240, 294));
    // The window starts at (75, 90) of pose 0, whose block covers 64...319 on both axes.
    EXPECT_EQ(portrait->pixelColor(0, 0), cellColour(0, 1));
    // Portrait row 229 maps to atlas row 90 + 229 = 319, the last row of the block, and row 230
    // maps to 320, the first transparent one. Column 239 maps to 314, still inside the block.
    EXPECT_EQ(portrait->pixelColor(239, 229), cellColour(0, 1));
    EXPECT_EQ(portrait->pixelColor(239, 230).alpha(), 0);
    EXPECT_EQ(portrait->pixelColor(239, 293).alpha(), 0);
    // Portraits come from the first cells alone: no atlas became resident for them.
    EXPECT_TRUE(art.residentKey().isEmpty());

    // The outfit on screen gives the same portrait from its resident cells.
    DustoArt drawing(ArtSources{artFixtureResources(), QString()});
    drawing.frame(0, dustoOutfit("bluebow"));
    ASSERT_EQ(drawing.residentKey(), QStringLiteral("bluebow"));
    // Decoding the full atlas must give a portrait identical to the one cut from the first cells.
    EXPECT_TRUE(*drawing.portrait(QStringLiteral("bluebow")) == *portrait);
}

TEST(DustoArt, ABrokenOrMissingAtlasLeavesOnlyThatOutfitBlank)
{
    QTemporaryDir folder;
    linkFixtureResources(folder.path(), {"Dusto/stripe.png", "Dusto/bluebow.png", "Dusto/strawberry.png"});
    // This atlas is one row short, since 8 by 12 cells of 384 pixels need 3072 × 4608.
    QImage shortAtlas(3072, 4607, QImage::Format_Indexed8);
    shortAtlas.setColorTable({qRgba(0, 0, 0, 0)});
    shortAtlas.fill(0);
    writeFile(folder.path() + "/Dusto/stripe.png", encodePng(shortAtlas));
    writeFile(folder.path() + "/Dusto/strawberry.png", encodePng(photoSheet(8, 12, false, 3)));

    DustoArt art(ArtSources{folder.path(), QString()});
    EXPECT_FALSE(art.isComplete());
    // Natural is untouched and keeps all 8 × 12 = 96 cells.
    EXPECT_EQ(art.frameCount(QStringLiteral("natural")), 96);
    for (const char *id : {"stripe", "bluebow", "strawberry"}) {
        EXPECT_EQ(art.frameCount(QString::fromLatin1(id)), 0) << id;
        EXPECT_EQ(art.frame(3, dustoOutfit(QString::fromLatin1(id))), DustoArt::blank()) << id;
        EXPECT_EQ(art.portraits().count(QString::fromLatin1(id)), 0u) << id;
    }
    EXPECT_EQ(cellShown(*art.frame(3, dustoOutfit("natural"))), 3);
}

TEST(DustoArt, DevelopmentCopyServesOnlyWhenTheResourcesHaveNone)
{
    QTemporaryDir resources, development;
    linkFixtureResources(resources.path(), {"Dusto/stripe.png", "Dusto/bluebow.png"});
    // In the resources, bluebow is replaced by bytes that are not an image.
    writeFile(resources.path() + "/Dusto/bluebow.png", QByteArray("not a picture"));
    linkFixtureResources(development.path() + "/assets/dusto-source");
    // Moves the fixture art so that the development copy sits under assets/dusto.
    QDir(development.path() + "/assets").rename("dusto-source/Dusto", "dusto");

    DustoArt art(ArtSources{resources.path(), development.path()});
    EXPECT_EQ(art.frameCount(QStringLiteral("stripe")), 96); // from the development copy
    EXPECT_EQ(art.frameCount(QStringLiteral("bluebow")),
              0); // broken in the resources: not looked for elsewhere
    EXPECT_FALSE(art.isComplete());

    DustoArt developmentOnly(ArtSources{QString(), development.path()});
    // With no resources folder, the development copy alone completes the set.
    EXPECT_TRUE(developmentOnly.isComplete());
}

TEST(DustoArt, KeepsOnlyTheOutfitBeingDrawnResident)
{
    DustoArt art(ArtSources{artFixtureResources(), QString()});
    std::weak_ptr<const QImage> natural = art.frame(0, dustoOutfit("natural"));
    EXPECT_FALSE(natural.expired());
    EXPECT_EQ(art.residentKey(), QStringLiteral("natural"));

    // Drawing another outfit makes it resident and drops the first atlas, so the natural frame
    // nobody held expires.
    EXPECT_EQ(tintShown(*art.frame(0, dustoOutfit("strawberry"))), 3);
    EXPECT_EQ(art.residentKey(), QStringLiteral("strawberry"));
    EXPECT_TRUE(natural.expired());

    // Going back decodes natural again, with its own tint 0.
    const Image again = art.frame(0, dustoOutfit("natural"));
    EXPECT_EQ(tintShown(*again), 0);
    EXPECT_EQ(art.residentKey(), QStringLiteral("natural"));
}

} // namespace
} // namespace pebbo
