// pebbo-artgen-packs: after pebbo-artgen has drawn the dogs, writes the pet packs of the development nest
// service, the fetch art with the fetch demo's signed pack, and the header of the digests fetch expects.
//   pebbo-artgen-packs --art DIR --fetch DIR --packs DIR --header FILE [--contact DIR]

#include "artgen/art_catalog.h"
#include "artgen/cat_rig.h"
#include "artgen/fetch_art.h"
#include "artgen/gait_sheets.h"
#include "artgen/pack_writer.h"
#include "artgen/sheet_writer.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#include <map>

using namespace pebbo::artgen;

namespace {

// The pet the fetch demo's signed pack belongs to, and its revision; written into the digest header.
constexpr const char *kFetchDemoPetId = "5eb0f37c2d8a4e61b9a0c4d7e3f21a86";
constexpr int kFetchDemoRevision = 5;

bool writeIfChanged(const QString &path, const QByteArray &bytes)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return true;
    return SheetWriter::writeFile(path, bytes);
}

bool writeAll(const QString &folder, const std::vector<PackFile> &files)
{
    bool ok = true;
    for (const PackFile &f : files) {
        if (!writeIfChanged(folder + QLatin1Char('/') + f.path, f.bytes)) {
            std::fprintf(stderr, "pebbo-artgen-packs: could not write %s/%s\n", qPrintable(folder), qPrintable(f.path));
            ok = false;
        }
    }
    return ok;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "pebbo-artgen-packs: cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    return file.readAll();
}

QByteArray thumbnailOf(const QByteArray &atlasPng)
{
    const QImage atlas = QImage::fromData(atlasPng, "PNG");
    return SheetWriter::encodePng(PackWriter::thumbnail(atlas.copy(0, 0, 384, 384)));
}

PackOutfit outfit(const QString &id, const QString &name, const QByteArray &atlas)
{
    return PackOutfit{id, name, atlas, thumbnailOf(atlas), {}, {}, std::nullopt};
}

QByteArray atlasPng(const std::vector<QImage> &cells)
{
    return SheetWriter::encodePng(SheetWriter::grid(GridLayout{8, (int(cells.size()) + 7) / 8, 384}, cells));
}

PackPlan dogSpec(const QString &name, int frames, double mouthX, double mouthY)
{
    PackPlan s;
    s.name = name;
    s.species = QStringLiteral("dog");
    s.frameCount = frames;
    s.mouth = {mouthX, mouthY};
    s.animations = PackWriter::atlasAnimations(frames);
    return s;
}

// The shared cell spans, with the bark cells as a meow and the cats' daily actions after them. Every
// daily action plays at least ten different pictures a second: its keys with an in-between cell after
// each, and the nibble and treat in ten steps each, listed twenty times.
QMap<QString, pebbo::NestAnimation> catAnimations()
{
    QMap<QString, pebbo::NestAnimation> out = PackWriter::atlasAnimations(80);
    out.insert(QStringLiteral("meow"), out.take(QStringLiteral("bark")));
    for (const CatTweenedAction &action : catTweenedActions()) {
        pebbo::NestAnimation a;
        a.frames = tweenedFrames(action);
        a.fps = double(a.frames.size()) / action.seconds;
        a.loop = action.loop;
        out.insert(QLatin1String(action.name), a);
    }
    const auto stepped = [&](const char *name, const std::vector<int> &steps, int (*cell)(int), bool loop) {
        pebbo::NestAnimation a;
        for (int step : steps)
            a.frames.append(cell(step));
        // Twenty steps a second: ten different pictures in each second of the action.
        a.fps = 20;
        a.loop = loop;
        out.insert(QLatin1String(name), a);
    };
    stepped("nibble", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, nibbleCell, true);
    stepped("treat", {0, 1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8, 5, 6, 7, 8, 9, 9, 9}, treatCell, false);
    return out;
}

// One cat in one outfit: its pack atlas and thumbnail, its walk and run review sheet (none for Tamba's
// garments, which it has none of anyway), and small pictures for the contact sheet.
struct CatDrawing {
    CatCoat coat = CatCoat::Zell;
    CatOutfit outfit;
    QByteArray atlas;
    QByteArray thumbnail;
    QByteArray gait;
    std::vector<QImage> review;
};

// The cells a garment shows on the contact sheet: sit, lie, sleep, wave, meow, belly, two of walk, stretch,
// shake, two of run and the daily actions.
const std::vector<int> &garmentReviewCells()
{
    static const std::vector<int> cells{0,  4,  6,  9,  13, 17, 24, 30, 58, 66, 72, 76,
                                        CatCells::toy + 3, CatCells::nibble + 1, CatCells::treat + 1, CatCells::drink + 1};
    return cells;
}

CatDrawing drawCat(CatCoat coat, const CatOutfit &outfit)
{
    CatDrawing d;
    d.coat = coat;
    d.outfit = outfit;
    const CatRig rig(coat, outfit.look());
    const bool natural = outfit.id == QLatin1String("natural");
    {
        const std::vector<QImage> cells = rig.cells(CatCells::count);
        d.atlas = atlasPng(cells);
        d.thumbnail = SheetWriter::encodePng(PackWriter::thumbnail(cells.front()));
        const auto small = [](const QImage &cell) {
            return cell.scaled(128, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        };
        if (natural) {
            for (const QImage &cell : cells)
                d.review.push_back(small(cell));
        } else {
            for (int i : garmentReviewCells())
                d.review.push_back(small(cells[size_t(i)]));
        }
    }
    if (natural || coat != CatCoat::Tamba)
        d.gait = SheetWriter::encodePng(gaitSheet(rig));
    return d;
}

QString line(const char *name, const QString &value)
{
    return QStringLiteral("inline constexpr const char *%1 = \"%2\";\n").arg(QLatin1String(name), value);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"art", "Folder of the pictures pebbo-artgen drew.", "dir"});
    parser.addOption({"fetch", "Folder that receives Fetch/.", "dir"});
    parser.addOption({"packs", "Folder of the development service's pack folders.", "dir"});
    parser.addOption({"gait", "Folder that receives the gait review files.", "dir"});
    parser.addOption({"header", "Digest header to write.", "file"});
    parser.addOption({"contact", "Folder for review contact sheets.", "dir"});
    parser.process(app);
    const QString art = parser.value("art");
    const QString fetchDir = parser.value("fetch");
    const QString packsDir = parser.value("packs");
    const QString gaitDir = parser.value("gait");
    const QString contact = parser.value("contact");
    if (art.isEmpty() || fetchDir.isEmpty() || packsDir.isEmpty() || gaitDir.isEmpty()) {
        std::fprintf(stderr, "pebbo-artgen-packs: --art, --fetch, --packs and --gait are required\n");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();

    const OutfitEntry &pebboNatural = *findOutfit(Pet::Pebbo, "natural");
    const OutfitEntry &strawberry = *findOutfit(Pet::Pebbo, "strawberry");
    const OutfitEntry &dustoNatural = *findOutfit(Pet::Dusto, "natural");
    const OutfitEntry &dustoStripe = *findOutfit(Pet::Dusto, "stripe");

    // The slow drawings run side by side: the first pet's stripe atlas, three cats, the fetch tree.
    auto pebboStripe = QtConcurrent::run([&] {
        return atlasPng(renderCells(dressedRig(Pet::Pebbo, dustoStripe), 80));
    });
    // Each cat atlas takes about 130 MB while it is drawn, so only a few are drawn at once.
    QThreadPool catPool;
    catPool.setMaxThreadCount(3);
    std::vector<QFuture<CatDrawing>> catJobs;
    for (CatCoat coat : {CatCoat::Zell, CatCoat::Wumi, CatCoat::Tamba})
        for (const CatOutfit &o : catOutfits(coat))
            catJobs.push_back(QtConcurrent::run(&catPool, drawCat, coat, o));
    const DogRig pebboRig = dressedRig(Pet::Pebbo, pebboNatural);
    const DogRig strawberryRig = dressedRig(Pet::Pebbo, strawberry);
    const DogRig dustoRig = dressedRig(Pet::Dusto, dustoNatural);
    const DogRig stripeRig = dressedRig(Pet::Dusto, dustoStripe);
    auto fetchFiles = QtConcurrent::run([&] {
        return fetchTree(FetchTreeInput{&pebboRig, &strawberryRig, &dustoRig, &stripeRig});
    });

    // The dogs: the atlases the local edition ships, byte for byte, so fetch recognises them.
    const QByteArray pebboAtlas = readFile(art + "/Realistic/natural.png");
    const QByteArray strawberryAtlas = readFile(art + "/Realistic/strawberry.png");
    const QByteArray leftWalk = readFile(art + "/Realistic/strawberry-walk-left.png");
    const QByteArray leftRun = readFile(art + "/Realistic/strawberry-run-left.png");
    const QByteArray dustoAtlas = readFile(art + "/Dusto/natural.png");
    const QByteArray stripeAtlas = readFile(art + "/Dusto/stripe.png");

    PackPlan pebbo = dogSpec(QStringLiteral("Pebbo"), 80, 0.528294117647, 0.515845559846);
    pebbo.outfits.push_back(outfit("natural", QStringLiteral("原色"), pebboAtlas));
    pebbo.outfits.push_back(outfit("sunny", QStringLiteral("阳光背带裤"), readFile(art + "/Realistic/sunny.png")));
    PackOutfit straw = outfit("strawberry", QStringLiteral("草莓马甲"), strawberryAtlas);
    straw.leftWalk = leftWalk;
    straw.leftRun = leftRun;
    pebbo.outfits.push_back(straw);
    pebbo.outfits.push_back(outfit("stripe", QStringLiteral("条纹马甲"), pebboStripe.result()));

    PackPlan dusto = dogSpec(QStringLiteral("Dusto"), 96, 0.517033898305, 0.55779896574);
    dusto.outfits.push_back(outfit("natural", QStringLiteral("原色"), dustoAtlas));
    dusto.outfits.push_back(outfit("stripe", QStringLiteral("条纹马甲"), stripeAtlas));

    bool ok = writeAll(packsDir + "/pebbo", PackWriter::serviceFolder(pebbo));
    ok = writeAll(packsDir + "/dusto", PackWriter::serviceFolder(dusto)) && ok;

    std::map<CatCoat, PackPlan> catPlans;
    std::map<CatCoat, QString> catDigests;
    GaitSheets gaitSheets;
    std::vector<QImage> catReview;
    std::vector<QImage> garmentReview;
    for (QFuture<CatDrawing> &job : catJobs) {
        CatDrawing d = job.result();
        PackPlan &cat = catPlans[d.coat];
        if (cat.name.isEmpty()) {
            cat.name = QString::fromLatin1(catName(d.coat));
            cat.species = QStringLiteral("cat");
            cat.frameCount = CatCells::count;
            cat.mouth = {0.5, 0.52};
            cat.animations = catAnimations();
        }
        if (d.outfit.id == QLatin1String("natural"))
            catDigests[d.coat] = SheetWriter::sha256Hex(d.atlas);
        if (!d.gait.isEmpty())
            gaitSheets[d.coat][d.outfit.id] = d.gait;
        auto &review = d.outfit.id == QLatin1String("natural") ? catReview : garmentReview;
        review.insert(review.end(), d.review.begin(), d.review.end());
        cat.outfits.push_back(PackOutfit{d.outfit.id, d.outfit.name, d.atlas, d.thumbnail, {}, {}, std::nullopt});
    }
    for (const auto &[coat, plan] : catPlans)
        ok = writeAll(packsDir + "/" + catFolder(coat), PackWriter::serviceFolder(plan)) && ok;

    // The fetch demo's own pack: signed with a key made now, whose secret half is never written.
    const SigningKey key = SigningKey::fromSeed(SigningKey::randomSeed());
    PackPlan demo = dogSpec(QStringLiteral("Pebbo"), 80, 0.528294117647, 0.515845559846);
    demo.outfits.push_back(outfit("natural", QStringLiteral("原色"), pebboAtlas));
    std::vector<PackFile> fetch = fetchFiles.result();
    fetch.push_back({QStringLiteral("Fetch/natural.png"), pebboAtlas});
    fetch.push_back({QStringLiteral("Fetch/public-key.txt"), key.publicKey.toBase64() + '\n'});
    fetch.push_back({QStringLiteral("Fetch/signed.json"),
                     PackWriter::signedEnvelope(PackWriter::manifest(demo, QString::fromLatin1(kFetchDemoPetId),
                                                                     kFetchDemoRevision),
                                                key)});
    ok = writeAll(fetchDir, fetch) && ok;

    // The gait review files of the preview tools.
    ok = writeAll(gaitDir, gaitReviewFiles(gaitSheets, catDigests)) && ok;

    const QString header = parser.value("header");
    if (ok && !header.isEmpty()) {
        QString h = QStringLiteral("// Generated by pebbo-artgen-packs from the sheets the packs carry; do not edit.\n#pragma once\n\n"
                                   "namespace pebbo::artgen {\n\n");
        h += line("kFetchPebboNaturalSHA256", SheetWriter::sha256Hex(pebboAtlas));
        h += line("kFetchDustoNaturalSHA256", SheetWriter::sha256Hex(dustoAtlas));
        h += line("kFetchStrawberryAtlasSHA256", SheetWriter::sha256Hex(strawberryAtlas));
        // One left-walk sheet is drawn; it fills both accepted places.
        h += line("kFetchStrawberryLeftWalkSHA256", SheetWriter::sha256Hex(leftWalk));
        h += line("kFetchStrawberryLeftWalkAltSHA256", SheetWriter::sha256Hex(leftWalk));
        h += line("kFetchStrawberryLeftRunSHA256", SheetWriter::sha256Hex(leftRun));
        h += line("kFetchDustoStripeSHA256", SheetWriter::sha256Hex(stripeAtlas));
        h += line("kFetchDemoPetId", QString::fromLatin1(kFetchDemoPetId));
        h += QStringLiteral("inline constexpr int kFetchDemoRevision = %1;\n").arg(kFetchDemoRevision);
        h += QStringLiteral("\n} // namespace pebbo::artgen\n");
        ok = writeIfChanged(header, h.toUtf8());
    }

    if (ok && !contact.isEmpty()) {
        // Every cell of the three cats in their coats, then each garment of Zell and Wumi in sixteen cells.
        ok = SheetWriter::writeFile(contact + "/cats.png",
                                    SheetWriter::encodePng(SheetWriter::contactSheet(catReview, 16, 128)));
        ok = SheetWriter::writeFile(contact + "/cat-outfits.png",
                                    SheetWriter::encodePng(SheetWriter::contactSheet(garmentReview, 16, 128))) && ok;
        // The carry frames as the game composes them, ball included, then every fetch picture as shipped.
        std::vector<QImage> frames;
        const QImage ball = FetchArtPainter::tennisBall();
        const auto carry = [&](const DogRig &rig, FetchPet pet, const QByteArray &atlasBytes) {
            const QImage atlas = QImage::fromData(atlasBytes, "PNG");
            const FetchArtPainter painter(rig, pet);
            const std::vector<BitePatch> bites = painter.bitePatches();
            const std::vector<QImage> pickup = painter.pickupPoses();
            for (int k : {0, 24, 26, 28, 30, 32, 34, 36, 38, 80, 81, 82, 83, 84, 85}) {
                const QImage base = k >= 80 ? pickup[size_t(k - 80)] : atlas.copy((k % 8) * 384, (k / 8) * 384, 384, 384);
                const BitePatch &bite = bites[size_t(k == 0 ? 1 : k < 80 ? 0 : k - 78)];
                frames.push_back(carryFrame(base, bite, FetchAnchors::walkOffset(pet, k), ball));
            }
            frames.push_back(SheetWriter::canvas(QSize(384, 384)));
        };
        carry(pebboRig, FetchPet::Pebbo, pebboAtlas);
        carry(dustoRig, FetchPet::Dusto, dustoAtlas);
        for (const PackFile &f : fetch)
            if (f.path.endsWith(".png") && !f.path.endsWith("natural.png"))
                frames.push_back(QImage::fromData(f.bytes, "PNG"));
        ok = SheetWriter::writeFile(contact + "/fetch.png", SheetWriter::encodePng(SheetWriter::contactSheet(frames, 8, 192))) && ok;
    }
    std::printf("pebbo-artgen-packs: packs, fetch art and gait sheets in %.1f s\n", timer.elapsed() / 1000.0);
    return ok ? 0 : 1;
}
