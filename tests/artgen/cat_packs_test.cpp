#include "artgen/cat_rig.h"
#include "artgen/gait_sheets.h"
#include "artgen/sheet_writer.h"
#include "dev_pack_store.h"
#include "nest-service/local_desktop_gait.h"
#include "nest-service/nest_decoded_pack.h"
#include "nest-service/nest_http_error.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

using namespace pebbo;
using namespace pebbo::artgen;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString packDir(CatCoat coat) { return QStringLiteral(PEBBO_NEST_PACKS_DIR "/") + catFolder(coat); }

QImage atlasOf(CatCoat coat, const QString &outfit)
{
    QImage image;
    image.loadFromData(readFile(packDir(coat) + "/" + outfit + ".png"), "PNG");
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Opaque pixels on the outermost ring of a cell: a pose cut off by its cell.
int edgePixels(const QImage &atlas, int cell)
{
    const int x0 = (cell % 8) * 384, y0 = (cell / 8) * 384;
    int n = 0;
    for (int y = y0; y < y0 + 384; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(atlas.constScanLine(y));
        if (y == y0 || y == y0 + 383) {
            for (int x = x0; x < x0 + 384; ++x)
                n += qAlpha(row[x]) > 0;
        } else {
            n += (qAlpha(row[x0]) > 0) + (qAlpha(row[x0 + 383]) > 0);
        }
    }
    return n;
}

} // namespace

TEST(CatOutfits, ReviewedCatsWearTheirCoatAndEightGarmentsTambaOnlyItsCoat)
{
    for (CatCoat coat : {CatCoat::Zell, CatCoat::Wumi}) {
        QStringList ids;
        for (const CatOutfit &o : catOutfits(coat)) {
            ids << o.id;
            EXPECT_FALSE(o.name.isEmpty());
            if (o.id == QLatin1String("natural"))
                EXPECT_EQ(o.look().style, GarmentStyle::None);
            else
                EXPECT_NE(o.look().style, GarmentStyle::None) << qPrintable(o.id);
        }
        QStringList sorted = ids;
        sorted.sort();
        EXPECT_EQ(ids, sorted) << "listed in id order";
        EXPECT_EQ(ids.size(), 9);
        EXPECT_TRUE(ids.contains("natural"));
    }
    ASSERT_EQ(catOutfits(CatCoat::Tamba).size(), 1u);
    EXPECT_EQ(catOutfits(CatCoat::Tamba).front().id, "natural");
}

// Every cell of every cat atlas holds a whole, visible cat: nothing touches the cell's edge, and a garment
// changes the picture of every pose it is drawn on.
TEST(CatPacks, EveryCellOfEveryOutfitIsWholeAndGarmentsShow)
{
    for (CatCoat coat : {CatCoat::Zell, CatCoat::Wumi, CatCoat::Tamba}) {
        const QImage natural = atlasOf(coat, "natural");
        ASSERT_EQ(natural.size(), QSize(3072, (CatCells::count + 7) / 8 * 384)) << catFolder(coat);
        for (const CatOutfit &o : catOutfits(coat)) {
            SCOPED_TRACE(std::string(catFolder(coat)) + " " + o.id.toStdString());
            const QImage atlas = o.id == QLatin1String("natural") ? natural : atlasOf(coat, o.id);
            ASSERT_EQ(atlas.size(), natural.size());
            int dressed = 0;
            for (int cell = 0; cell < CatCells::count; ++cell) {
                EXPECT_EQ(edgePixels(atlas, cell), 0) << "cell " << cell;
                const QImage picture = atlas.copy((cell % 8) * 384, (cell / 8) * 384, 384, 384);
                EXPECT_GT(SheetWriter::visibleBounds(picture).width(), 100) << "cell " << cell;
                dressed += picture != natural.copy((cell % 8) * 384, (cell / 8) * 384, 384, 384);
            }
            if (o.id != QLatin1String("natural")) {
                EXPECT_GE(dressed, CatCells::count - 8) << "the garment shows in nearly every pose";
            }
        }
    }
}

// Two runs of the generator give the same bytes: a garment atlas and its walk and run sheet drawn again
// here equal what the build wrote.
TEST(CatPacks, DrawingAgainGivesTheSameBytes)
{
    const CatOutfit *stripe = nullptr;
    for (const CatOutfit &o : catOutfits(CatCoat::Wumi))
        if (o.id == QLatin1String("stripe"))
            stripe = &o;
    ASSERT_NE(stripe, nullptr);
    const CatRig rig(CatCoat::Wumi, stripe->look());
    const QByteArray atlas =
        SheetWriter::encodePng(SheetWriter::grid(GridLayout{8, (CatCells::count + 7) / 8, 384}, rig.cells(CatCells::count)));
    EXPECT_TRUE(atlas == readFile(packDir(CatCoat::Wumi) + "/stripe.png"));
    const QByteArray sheet = SheetWriter::encodePng(gaitSheet(rig));
    EXPECT_TRUE(sheet == readFile(QStringLiteral(PEBBO_GAIT_ART_DIR "/DesktopGait/wumi/stripe.png")));
    const QJsonObject pack = QJsonDocument::fromJson(readFile(packDir(CatCoat::Wumi) + "/pack.json")).object();
    EXPECT_EQ(pack.value("outfits").toObject().value("stripe").toObject().value("name").toString(), stripe->name);
}

// The nest edition's own overlay loader and decoder take the generated review files for the cats as the
// development service serves them: under their fixed pet ids, in every outfit of their packs.
TEST(CatPacks, TheEditionsOverlayLoaderAcceptsEveryOutfitOfTheServicesCats)
{
    DevPackStore store;
    const QUrl loopback(QStringLiteral("http://127.0.0.1:48330"));
    const QString root = QStringLiteral(PEBBO_GAIT_ART_DIR);
    for (const auto &[coat, id] : {std::pair{CatCoat::Zell, kZellPetId}, std::pair{CatCoat::Wumi, kWumiPetId}}) {
        SCOPED_TRACE(catFolder(coat));
        QString error;
        ASSERT_TRUE(store.loadPack(packDir(coat), &error)) << qPrintable(error);
        const DevPack *pack = store.pack(catFolder(coat));
        ASSERT_NE(pack, nullptr);
        NestReadyPack ready;
        ready.envelope = store.signedManifest(*pack, QLatin1String(id), 1, pack->displayName);
        ready.manifest = NestManifest::verify(ready.envelope, store.publicKey(), QLatin1String(id), 1);
        for (const CatOutfit &o : catOutfits(coat)) {
            ready.outfit = o.id;
            ready.atlas = packDir(coat) + "/" + o.id + ".png";
            const std::optional<LocalDesktopGait> overlay = LocalDesktopGait::load(ready, true, loopback, root);
            ASSERT_TRUE(overlay.has_value()) << qPrintable(o.id);
            EXPECT_EQ(overlay->sha256, SheetWriter::sha256Hex(readFile(root + "/DesktopGait/" + catFolder(coat) + "/" + o.id + ".png")));
        }
        // One outfit decoded whole: the pack's frames, then the 28 of the overlay.
        ready.outfit = QStringLiteral("stripe");
        ready.atlas = packDir(coat) + "/stripe.png";
        const NestDecodedPack decoded = NestDecodedPack::decode(ready, LocalDesktopGait::load(ready, true, loopback, root));
        EXPECT_EQ(decoded.frames.size(), size_t(CatCells::count + 28));
        EXPECT_EQ(decoded.localGaitAnimations.value("walk").frames.front(), CatCells::count);
        // An outfit the review has no sheet for is refused, never given another outfit's sheet.
        ready.outfit = QStringLiteral("missing-garment");
        EXPECT_THROW(LocalDesktopGait::load(ready, true, loopback, root), NestHTTPError);
    }
}
