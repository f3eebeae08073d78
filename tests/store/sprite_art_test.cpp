/*
 * Tests SpriteArt, which picks a frame for a pet action, tick, outfit, walk phase and direction.
 * The frame comes from the built-in atlases, the strawberry left strips, the second pet's
 * DustoArt, or sheets installed for downloaded outfits. The tests work on the fixture resources,
 * whose cells show their number and tint at the centre, so cellShown and tintShown reveal which
 * cell of which file was drawn. Other tests drop, corrupt or replace single fixture files to check
 * the error text and the fallbacks. They also check that only one built-in atlas stays decoded at
 * a time, and that a file changed after its check is not drawn.
 */
#include "store/dusto_art.h"
#include "store/sprite_art.h"
#include "store/sprite_sheet_fixture.h"

#include "core/pet_family.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace pebbo {
namespace {

using namespace pebbo::testing;

Outfit builtIn(const QString &id)
{
    // Finds a built-in outfit by id; an unknown id fails the test and returns a default Outfit.
    for (const Outfit &outfit : Outfit::defaults()) {
        if (outfit.id == id)
            return outfit;
    }
    ADD_FAILURE() << "no such outfit " << id.toStdString();
    return {};
}

int tintOf(const QString &id)
{
    // The fixture draws each built-in atlas with the outfit's index in Outfit::defaults() as its
    // tint, so this is the tint expected from that outfit; returns -1 when the id is absent.
    for (int i = 0; i < Outfit::defaults().size(); ++i) {
        if (Outfit::defaults()[i].id == id)
            return i;
    }
    return -1;
}

Outfit downloaded(const QString &id, const QString &layout, char digest)
{
    // Starts from a built-in outfit so every other field is valid; only the id and the sheet
    // change, and the layout argument selects photographic or drawn.
    Outfit outfit = builtIn(QStringLiteral("forest"));
    outfit.id = id;
    outfit.sheet =
        SpriteAsset{QUrl(QStringLiteral("https://wardrobe.example/") + id + QStringLiteral(".png")),
                    QString(64, QLatin1Char(digest)), 1000, layout};
    return outfit;
}

// Drawn frames whose pose k shows cellShown() == k (tint 9), as a drawn sheet decodes them.
Frames drawnFrames(int count)
{
    Frames frames;
    // Each frame is filled whole, so the centre that cellShown reads gives k; no fixture file uses
    // tint 9.
    for (int k = 0; k < count; ++k) {
        QImage frame(380, 380, QImage::Format_RGBA8888_Premultiplied);
        frame.fill(cellColour(k, 9));
        frames.push_back(std::make_shared<const QImage>(frame));
    }
    return frames;
}

struct Art {
    // dusto is declared first, so it is constructed before pebbo receives its address.
    DustoArt dusto{ArtSources{artFixtureResources(), QString()}};
    SpriteArt pebbo{ArtSources{artFixtureResources(), QString()}, &dusto};
};

struct Shown {
    int cell;
    int tint;
};

Shown shown(const Image &frame)
{
    return {cellShown(*frame), tintShown(*frame)};
}

TEST(SpriteArt, CompleteBuiltInArtLoadsWithoutError)
{
    Art art;
    EXPECT_FALSE(art.pebbo.error().has_value());
    for (const Outfit &outfit : Outfit::defaults()) {
        EXPECT_TRUE(art.pebbo.hasRealisticFrames(outfit)) << outfit.id.toStdString();
        EXPECT_TRUE(art.pebbo.hasFrames(outfit)) << outfit.id.toStdString();
    }
    EXPECT_TRUE(art.pebbo.residentKey().isEmpty()); // nothing is decoded for drawing before it is drawn
}

TEST(SpriteArt, LeftStripsBelongToStrawberryOnly)
{
    Art art;
    const Outfit strawberry = builtIn(QStringLiteral("strawberry"));
    // The second argument selects the run strip rather than the walk strip, as
    // MissingRunStripSetsTheError shows.
    EXPECT_TRUE(art.pebbo.hasLeftWalk(strawberry, false, PetID::pebbo));
    EXPECT_TRUE(art.pebbo.hasLeftWalk(strawberry, true, PetID::pebbo));
    EXPECT_FALSE(art.pebbo.hasLeftWalk(strawberry, true, PetID::dusto));
    EXPECT_FALSE(art.pebbo.hasLeftWalk(builtIn(QStringLiteral("natural")), false, PetID::pebbo));
    // A downloaded sheet under the strawberry id gets no left strips; only the built-in outfit has
    // them.
    Outfit withSheet = downloaded(QStringLiteral("strawberry"), SpriteAsset::photographicLayout, 'a');
    EXPECT_FALSE(art.pebbo.hasLeftWalk(withSheet, false, PetID::pebbo));
}

TEST(SpriteArt, ChoosesTheFrameForActionsTicksAndWalkPhases)
{
    Art art;
    const int strawberry = tintOf(QStringLiteral("strawberry"));
    const struct {
        const char *name;
        PetAction action;
        qint64 tick;
        std::optional<double> elapsed;
        std::optional<double> phase;
        bool leftward;
        QString outfit;
        PetID pet;
        int cell;
        int tint;
    } cases[] = {
        {"sit at tick 24", PetAction::sit, 24, {}, {}, false, "natural", PetID::pebbo, 2, 0},
        {"lie in its 18th second", PetAction::lie, 0, 17.5, {}, false, "natural", PetID::pebbo, 5, 0},
        {"shake held on its last frame",
         PetAction::shake,
         0,
         10.0,
         {},
         false,
         "natural",
         PetID::pebbo,
         71,
         0},
        {"walk at the end of a stride", PetAction::walk, 0, {}, 0.99, false, "forest", PetID::pebbo, 39, 1},
        {"run at the end of a stride", PetAction::run, 0, {}, 0.99, true, "forest", PetID::pebbo, 79, 1},
        {"strawberry walking right",
         PetAction::walk,
         0,
         {},
         0.5,
         false,
         "strawberry",
         PetID::pebbo,
         32,
         strawberry},
        {"strawberry walking left",
         PetAction::walk,
         0,
         {},
         0.5,
         true,
         "strawberry",
         PetID::pebbo,
         8,
         kWalkStripTint},
        {"strawberry running left",
         PetAction::run,
         0,
         {},
         0.99,
         true,
         "strawberry",
         PetID::pebbo,
         7,
         kRunStripTint},
        {"strawberry running left, first frame",
         PetAction::run,
         0,
         {},
         0.0,
         true,
         "strawberry",
         PetID::pebbo,
         0,
         kRunStripTint},
        {"strawberry sitting left",
         PetAction::sit,
         0,
         {},
         {},
         true,
         "strawberry",
         PetID::pebbo,
         0,
         strawberry},
        {"the second pet's paw", PetAction::paw, 0, 1.0, {}, false, "stripe", PetID::dusto, 90, 2},
        {"the second pet walking left", PetAction::walk, 0, {}, 0.5, true, "stripe", PetID::dusto, 32, 2},
    };
    // Every case starts from natural with only the id changed, so the tint seen shows that frames
    // are looked up by id. The left strips hold 16 and 8 cells, and the expected cells equal the
    // phase times that count, rounded down: 0.5 × 16 = 8 and 0.99 × 8 = 7. Sitting has no left
    // strip, so strawberry sitting left falls back to its own atlas.
    for (const auto &c : cases) {
        Outfit outfit = builtIn(QStringLiteral("natural"));
        outfit.id = c.outfit;
        const Shown frame =
            shown(art.pebbo.image(c.action, c.tick, 20, outfit, c.elapsed, c.phase, c.leftward, c.pet));
        EXPECT_EQ(frame.cell, c.cell) << c.name;
        EXPECT_EQ(frame.tint, c.tint) << c.name;
    }
}

TEST(SpriteArt, LegacyPosesMapOntoEachKindOfSheet)
{
    Art art;
    const Outfit photo = downloaded(QStringLiteral("meadow"), SpriteAsset::photographicLayout, 'b');
    const Outfit drawn = downloaded(QStringLiteral("doodle"), SpriteAsset::drawnLayout, 'c');
    // The installed photographic sheet is 4 by 8 cells, 32 frames, at tint 8; the drawn one has 20
    // frames.
    art.pebbo.install(SpriteSheet::decodeRealistic(photoSheetPng(4, 8, true, 8)), photo);
    art.pebbo.install(drawnFrames(20), drawn);

    const Outfit natural = builtIn(QStringLiteral("natural"));
    // The same legacy number lands on a different cell for each kind of sheet, so each kind keeps
    // its own table, and a negative number lands on cell 0 of natural.
    EXPECT_EQ(cellShown(*art.pebbo.image(21, natural)), 26);
    EXPECT_EQ(cellShown(*art.pebbo.image(5, natural)), 6);
    EXPECT_EQ(cellShown(*art.pebbo.image(-3, natural)), 0);
    EXPECT_EQ(cellShown(*art.pebbo.image(21, photo)), 25);
    EXPECT_EQ(tintShown(*art.pebbo.image(21, photo)), 8);
    EXPECT_EQ(cellShown(*art.pebbo.image(21, drawn)), 14);
    EXPECT_EQ(cellShown(*art.pebbo.image(24, drawn)), 15);
    EXPECT_EQ(cellShown(*art.pebbo.image(19, drawn)), 19);
    // Past the end of the drawn table, the shared blank frame comes back rather than null.
    EXPECT_EQ(art.pebbo.image(40, drawn), SpriteArt::blank());
    EXPECT_EQ(SpriteArt::blank()->size(), QSize(380, 380));

    // A downloaded photographic outfit draws from its 32-frame table.
    EXPECT_EQ(cellShown(*art.pebbo.image(PetAction::walk, 0, 27, photo, {}, 0.99, false, PetID::pebbo)), 31);
    // A drawn outfit has no photographic frames: the drawn sheet's own pose table.
    EXPECT_EQ(cellShown(*art.pebbo.image(PetAction::bark, 14, 20, drawn, {}, {}, false, PetID::pebbo)), 19);
    EXPECT_EQ(cellShown(*art.pebbo.image(PetAction::walk, 0, 25, drawn, {}, {}, false, PetID::pebbo)), 15);
}

TEST(SpriteArt, InstallsOnlyCompleteSheets)
{
    Art art;
    const Outfit photo = downloaded(QStringLiteral("meadow"), SpriteAsset::photographicLayout, 'b');
    const Outfit drawn = downloaded(QStringLiteral("doodle"), SpriteAsset::drawnLayout, 'c');
    Frames photoFrames = SpriteSheet::decodeRealistic(photoSheetPng(4, 8));

    // These are 31 of the 32 frames, one short of a photographic sheet.
    Frames tooFew(photoFrames.begin(), photoFrames.end() - 1);
    art.pebbo.install(tooFew, photo);
    EXPECT_FALSE(art.pebbo.hasFrames(photo));
    art.pebbo.install(photoFrames, photo);
    EXPECT_TRUE(art.pebbo.hasRealisticFrames(photo));
    EXPECT_TRUE(art.pebbo.hasFrames(photo));

    art.pebbo.install(drawnFrames(19), drawn);
    EXPECT_FALSE(art.pebbo.hasFrames(drawn));
    // The 32 photographic frames under a drawn layout are refused: the layout decides how many
    // frames are expected, 20 for drawn.
    art.pebbo.install(photoFrames, drawn);
    EXPECT_FALSE(art.pebbo.hasFrames(drawn));
    art.pebbo.install(drawnFrames(20), drawn);
    EXPECT_TRUE(art.pebbo.hasFrames(drawn));
    EXPECT_FALSE(art.pebbo.hasRealisticFrames(drawn));

    // A later install under the same key replaces the frames.
    Frames replacement = drawnFrames(20);
    art.pebbo.install(replacement, drawn);
    // Pointer equality shows that image hands out the installed frame itself.
    EXPECT_EQ(art.pebbo.image(3, drawn), replacement[3]);
}

TEST(SpriteArt, DrawingAnotherBuiltInOutfitReplacesTheResidentAtlas)
{
    Art art;
    const Outfit natural = builtIn(QStringLiteral("natural"));
    const Outfit forest = builtIn(QStringLiteral("forest"));
    // The first realisticImage call decodes the outfit's atlas and records it as the resident one.
    const Image first = art.pebbo.realisticImage(3, natural);
    ASSERT_TRUE(first);
    EXPECT_EQ(art.pebbo.residentKey(), QStringLiteral("natural"));
    EXPECT_EQ(art.pebbo.realisticImage(3, natural), first); // no new decode while it stays resident

    // Drawing forest makes it resident in place of natural.
    EXPECT_EQ(tintShown(*art.pebbo.realisticImage(3, forest)), 1);
    EXPECT_EQ(art.pebbo.residentKey(), QStringLiteral("forest"));

    const Image again = art.pebbo.realisticImage(3, natural);
    EXPECT_NE(again, first); // decoded again
    EXPECT_EQ(shown(again).cell, 3);
    EXPECT_EQ(shown(again).tint, 0);
    // The 8 by 10 fixture atlas has cells 0 to 79, so 80 and -1 are out of range.
    EXPECT_EQ(art.pebbo.realisticImage(80, natural), nullptr);
    EXPECT_EQ(art.pebbo.realisticImage(-1, natural), nullptr);
}

TEST(SpriteArt, ReleasesTheResidentAtlasWhenAnotherIsDrawn)
{
    Art art;
    std::weak_ptr<const QImage> natural = art.pebbo.realisticImage(0, builtIn(QStringLiteral("natural")));
    EXPECT_FALSE(natural.expired());
    // Once ocean is decoded, nothing else owns natural's frames any more, so the weak pointer
    // expires.
    art.pebbo.realisticImage(0, builtIn(QStringLiteral("ocean")));
    EXPECT_TRUE(natural.expired());
}

TEST(SpriteArt, MissingRunStripSetsTheError)
{
    QTemporaryDir folder;
    // With the run strip left out, the constructor reports an error, yet the walk strip still
    // loads.
    linkFixtureResources(folder.path(), {"Realistic/strawberry-run-left.png"});
    SpriteArt art(ArtSources{folder.path(), QString()}, nullptr);
    ASSERT_TRUE(art.error().has_value());
    EXPECT_EQ(*art.error(), QStringLiteral("未能读取完整的 Pebbo 写实动作素材"));
    EXPECT_TRUE(art.hasLeftWalk(builtIn(QStringLiteral("strawberry")), false, PetID::pebbo));
    EXPECT_FALSE(art.hasLeftWalk(builtIn(QStringLiteral("strawberry")), true, PetID::pebbo));
}

TEST(SpriteArt, CorruptBuiltInAtlasLeavesThatOutfitEmpty)
{
    QTemporaryDir resources, development;
    linkFixtureResources(resources.path(), {"Realistic/forest.png"});
    // Half of the PNG is dropped. The development copy beside it is whole, but it is not used
    // while the resources copy exists.
    QByteArray corrupt = photoSheetPng(8, 10, true, 1);
    corrupt.truncate(corrupt.size() / 2);
    writeFile(resources.path() + "/Realistic/forest.png", corrupt);
    writeFile(development.path() + "/assets/realistic/forest.png", photoSheetPng(8, 10, true, 1));

    SpriteArt art(ArtSources{resources.path(), development.path()}, nullptr);
    ASSERT_TRUE(art.error().has_value());
    const Outfit forest = builtIn(QStringLiteral("forest"));
    EXPECT_FALSE(art.hasRealisticFrames(forest));
    EXPECT_FALSE(art.hasFrames(forest));
    EXPECT_EQ(art.realisticImage(0, forest), nullptr);
    // Drawing falls back to the legacy poses, cut from the natural atlas.
    const Image sitting = art.image(PetAction::sit, 0, 20, forest, {}, {}, false, PetID::pebbo);
    // With no forest frames, sitting uses legacyMap[1] on the natural atlas, which has tint 0.
    EXPECT_EQ(cellShown(*sitting), SpriteArt::legacyMap[1]);
    EXPECT_EQ(tintShown(*sitting), 0);
    // Only forest is lost; the other atlases still load.
    EXPECT_TRUE(art.hasRealisticFrames(builtIn(QStringLiteral("sunny"))));
}

TEST(SpriteArt, ABuiltInAtlasChangedOnDiskAfterItsCheckIsNotDrawn)
{
    QTemporaryDir folder;
    linkFixtureResources(folder.path(), {"Realistic/forest.png"});
    const QString forestFile = folder.path() + "/Realistic/forest.png";
    writeFile(forestFile, photoSheetPng(8, 10, true, 1));
    SpriteArt art(ArtSources{folder.path(), QString()}, nullptr);
    ASSERT_FALSE(art.error().has_value());
    const Outfit forest = builtIn(QStringLiteral("forest"));
    ASSERT_TRUE(art.hasRealisticFrames(forest));

    // Another valid atlas in its place: not the file the check saw.
    QFile::remove(forestFile);
    writeFile(forestFile, photoSheetPng(8, 10, true, 4));
    // The replacement decodes fine, but it is not the file checked at construction, so nothing is
    // drawn from it and forest loses its frames.
    EXPECT_EQ(art.realisticImage(3, forest), nullptr);
    EXPECT_FALSE(art.hasRealisticFrames(forest));
    // sunny is unaffected; tint 2 is its index.
    EXPECT_EQ(tintShown(*art.realisticImage(3, builtIn(QStringLiteral("sunny")))), 2);
}

TEST(SpriteArt, DevelopmentCopyIsUsedWithoutAResourcesFolder)
{
    QTemporaryDir development;
    linkFixtureResources(development.path() + "/assets/source");
    // Moving source/Realistic to assets/realistic gives the same layout the development path is
    // read from in CorruptBuiltInAtlasLeavesThatOutfitEmpty.
    QDir(development.path() + "/assets").rename("source/Realistic", "realistic");
    SpriteArt art(ArtSources{QString(), development.path()}, nullptr);
    EXPECT_FALSE(art.error().has_value());
    // berry's tint 3 is its index in the defaults.
    EXPECT_EQ(tintShown(*art.realisticImage(0, builtIn(QStringLiteral("berry")))), 3);
}

TEST(SpriteArt, WithoutAnyArtEveryRequestStillGivesAnImage)
{
    QTemporaryDir empty;
    SpriteArt art(ArtSources{empty.path(), empty.path()}, nullptr);
    EXPECT_TRUE(art.error().has_value());
    const Outfit natural = builtIn(QStringLiteral("natural"));
    // Even with every file missing, image returns the blank frame rather than null, both for
    // action requests and for legacy numbers.
    EXPECT_EQ(art.image(PetAction::run, 3, 22, natural, 1.0, 0.4, true, PetID::pebbo), SpriteArt::blank());
    EXPECT_EQ(art.image(4, natural), SpriteArt::blank());
}

} // namespace
} // namespace pebbo
