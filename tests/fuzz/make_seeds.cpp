// Writes the seed corpora of the fuzz targets (files named seed-*) from the real encoders and the small
// pack: scripts/fuzz seeds. Inputs kept from findings are named regression-* and are not touched.
#include "fuzz_target.h"
#include "nest_checks.h"
#include "small_pack.h"

#include "core/crypto.h"
#include "core/json_coding.h"
#include "core/local_state.h"
#include "core/metric.h"
#include "core/nest_preferences.h"
#include "core/nest_snapshot.h"
#include "core/test_fixture_marker.h"
#include "core/wardrobe_manifest.h"
#include "store/sprite_sheet.h"
#include "store/telemetry_service.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QUuid>

#include <cstdio>

using namespace pebbo;

namespace {

// The corpus root, taken from the first argument in main before any seed is written.
QString corpus;

// Writes one seed to <corpus>/<target>/seed-<name> and prints its size, making the target folder
// as needed. A seed of the same name is overwritten; regression-* files are never opened here.
void seed(const QString &target, const QString &name, const QByteArray &bytes)
{
    const QString folder = corpus + QLatin1Char('/') + target;
    QDir().mkpath(folder);
    fuzz::writeFile(folder + QStringLiteral("/seed-") + name, bytes);
    std::printf("%s/seed-%s: %lld bytes\n", qPrintable(target), qPrintable(name), qint64(bytes.size()));
}

// Puts one selector byte in front of a file, the form the targets read: slot(2, x) is byte 0x02
// followed by x. Only the low eight bits of selector survive the cast to char.
QByteArray slot(int selector, const QByteArray &file)
{
    return QByteArray(1, char(selector)) + file;
}

// A fixed UUID whose last group is the number padded to 12 decimal digits, so fixedID(7) ends in
// 000000000007. Fixed ids keep the seeds byte-identical from run to run.
QUuid fixedID(int number)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(number, 12, 10, QLatin1Char('0')));
}

// A state that uses every part the document has: reminders of each repeat rule, one snoozed and
// one done, a pinned and a plain note, non-Latin text, an emoji joined from several code points, a
// combining accent, settings, speech phrases and decoration.
LocalState fullDocument()
{
    LocalState state;
    const Date now(757382400); // 2025-01-01 UTC
    // Times are seconds from now: the one-off is due in an hour, the daily in two hours and
    // snoozed to 2 h 10 min (7800 s), and the weekly was due a day ago and is marked done.
    Reminder once(QStringLiteral("喝水"), now + 3600, RepeatRule::once);
    once.id = fixedID(1);
    Reminder daily(QStringLiteral("站起来走一走"), now + 7200, RepeatRule::daily);
    daily.id = fixedID(2);
    daily.snoozedUntil = now + 7800;
    Reminder weekly(QStringLiteral("Water the plants 🌱"), now - 86400, RepeatRule::weekly);
    weekly.id = fixedID(3);
    weekly.done = true;
    state.reminders = {once, daily, weekly};
    Note pinned(QStringLiteral("周五前交报告\n第二行"), now);
    pinned.id = fixedID(4);
    pinned.pinned = true;
    Note plain(QStringLiteral("👩‍👩‍👧 e\u0301"), now - 60);
    plain.id = fixedID(5);
    state.notes = {pinned, plain};
    state.settings.size = 220;
    state.settings.dnd = true;
    state.settings.outfitID = QStringLiteral("forest");
    state.settings.positionX = 120.5;
    state.settings.positionY = 40;
    state.settings.breakReminder = BreakReminderSettings{true, 45, 10};
    PetSpeechSettings speech;
    PetPhrase phrase(QStringLiteral("今天也要加油"));
    phrase.id = fixedID(6);
    speech.phrases = {phrase};
    speech.shareWithVisitors = true;
    state.settings.speech = speech;
    state.decoration = NestDecoration();
    // The migrations run before the end, because the next lines but one dereference family and so
    // rely on migrateFamily having filled it.
    state.migrateReminderMinutes(Calendar(QTimeZone::utc()));
    state.migrateMotionSettings();
    state.migrateFamily();
    state.family->dusto.size = 150;
    return state;
}

void personalSeeds()
{
    // Three shapes of the personal document: a default state, the full one and an older compact
    // one.
    seed(QStringLiteral("personal_json"), QStringLiteral("empty"), LocalState().encode());
    seed(QStringLiteral("personal_json"), QStringLiteral("full"), fullDocument().encode());
    // A document of the first versions: no family, no migration marks, written compact.
    LocalState old = fullDocument();
    old.family.reset();
    old.decoration.reset();
    old.motionSettingsVersion.reset();
    old.reminderMinuteVersion.reset();
    seed(QStringLiteral("personal_json"), QStringLiteral("before-migrations"), compactJson(old.toJson()));
}

void usageSeeds()
{
    // A queue of three metrics: the i-th uses MetricName(i), the values 5*i and 30*i, and a time i
    // seconds after the base, so the first metric carries zeros.
    TelemetryService::Saved saved;
    saved.installation = fixedID(7);
    for (int i = 0; i < 3; ++i) {
        Metric metric(MetricName(i), 5 * i, 30 * i, Date(757382400 + i));
        metric.id = fixedID(10 + i);
        saved.events.append(metric);
    }
    seed(QStringLiteral("usage_json"), QStringLiteral("queue"), compactJson(saved.toJson()));
    // The same installation with no events, for the empty-queue case.
    saved.events.clear();
    seed(QStringLiteral("usage_json"), QStringLiteral("empty-queue"), compactJson(saved.toJson()));
}

// Two outfits, where the scarf starts as a copy of the coat and then gets its own id, name and
// style, so both share the colours. Schema 2 adds a sprite sheet to each: one with a 64-character
// run of one letter and the drawn layout, the other with a 64-character hex string, an upper-case
// extension and the photographic layout.
QByteArray wardrobePayload(qint64 schema)
{
    WardrobeManifest manifest;
    manifest.schema = schema;
    manifest.version = 4;
    Outfit coat;
    coat.id = QStringLiteral("rain-coat");
    coat.name = QStringLiteral("雨衣");
    coat.style = QStringLiteral("vest");
    coat.primary = QStringLiteral("#F2C94C");
    coat.accent = QStringLiteral("#2D9CDB");
    Outfit scarf = coat;
    scarf.id = QStringLiteral("scarf_2");
    scarf.name = QStringLiteral("Winter scarf");
    scarf.style = QStringLiteral("scarf");
    if (schema == 2) {
        coat.sheet = SpriteAsset{QUrl(QStringLiteral("https://pets.example.com/sheets/coat.png")),
                                 QString(64, QLatin1Char('a')), 524288, SpriteAsset::drawnLayout};
        scarf.sheet = SpriteAsset{QUrl(QStringLiteral("https://pets.example.com/sheets/Scarf.PNG")),
                                  QStringLiteral("0123456789abcdef").repeated(4), 900000,
                                  SpriteAsset::photographicLayout};
    }
    manifest.outfits = {coat, scarf};
    return compactJson(manifest.toJson());
}

void wardrobeSeeds()
{
    // Each schema gives a bare manifest seed and the same payload in a signed envelope, whose
    // signature verifies with the fuzzing key.
    for (const qint64 schema : {1, 2}) {
        const QByteArray payload = wardrobePayload(schema);
        const QString name = QStringLiteral("schema-%1").arg(schema);
        seed(QStringLiteral("wardrobe_manifest"), name, payload);
        seed(QStringLiteral("wardrobe_envelope"), name, fuzz::signedEnvelope(payload));
    }
}

void nestSeeds()
{
    const fuzz::SmallPack &pack = fuzz::SmallPack::shared();
    NestManifest manifest = pack.manifest();
    const QByteArray payload = compactJson(manifest.toJson());
    // The optional members a real pack may carry.
    NestManifest dressed = manifest;
    // Each assignment sets one optional member on a named animation or outfit. If the pack lacked
    // that name, operator[] would insert a default entry rather than fail.
    dressed.animations[QStringLiteral("walk")].useAuthoredSpeed = true;
    dressed.animations[QStringLiteral("run")].displayScale = 1.2;
    dressed.animations[QStringLiteral("sleep")].loop = false;
    dressed.outfits[QStringLiteral("natural")].accessory = false;
    // The hat copies the natural outfit, drops its walk and run strips and its frame offsets, and
    // is marked an accessory, so it is an outfit whose optional members are absent.
    NestClothes hat = dressed.outfits.value(QStringLiteral("natural"));
    hat.name = QStringLiteral("Hat");
    hat.leftWalk.reset();
    hat.leftRun.reset();
    hat.frameOffsets.reset();
    hat.accessory = true;
    dressed.outfits.insert(QStringLiteral("hat-1"), hat);
    const QByteArray dressedPayload = compactJson(dressed.toJson());

    // The manifest target and the cache target read the same bytes, so they share these seeds.
    for (const QString &target : {QStringLiteral("nest_manifest"), QStringLiteral("nest_cache")}) {
        seed(target, QStringLiteral("small-pack"), payload);
        seed(target, QStringLiteral("dressed-pack"), dressedPayload);
    }
    seed(QStringLiteral("nest_envelope"), QStringLiteral("small-pack"), fuzz::signedEnvelope(payload));
    seed(QStringLiteral("nest_envelope"), QStringLiteral("dressed-pack"), fuzz::signedEnvelope(dressedPayload));

    // The slot byte chooses which pack file the input stands in for: 0 the manifest, 1 the atlas,
    // 2 the walk strip, 3 the run strip, 4 the overlay. The last seed sets the high bit on top of
    // slot 1, giving byte 0x81.
    seed(QStringLiteral("nest_pack"), QStringLiteral("manifest"), slot(0, payload));
    seed(QStringLiteral("nest_pack"), QStringLiteral("manifest-dressed"), slot(0, dressedPayload));
    seed(QStringLiteral("nest_pack"), QStringLiteral("atlas"), slot(1, pack.atlas));
    seed(QStringLiteral("nest_pack"), QStringLiteral("walk-strip"), slot(2, pack.leftWalk));
    seed(QStringLiteral("nest_pack"), QStringLiteral("run-strip"), slot(3, pack.leftRun));
    seed(QStringLiteral("nest_pack"), QStringLiteral("overlay"), slot(4, pack.overlay));
    seed(QStringLiteral("nest_pack"), QStringLiteral("atlas-with-overlay"), slot(0x80 | 1, pack.atlas));
}

// A looping 12 fps animation of count consecutive frame numbers starting at first, with a stride
// length of 0.6; gaitAnimation(16, 12) lists frames 16 to 27.
QJsonObject gaitAnimation(int first, int count)
{
    QJsonArray frames;
    for (int i = 0; i < count; ++i)
        frames.append(first + i);
    return QJsonObject{{QStringLiteral("frames"), frames}, {QStringLiteral("fps"), 12}, {QStringLiteral("loop"), true},
                       {QStringLiteral("strideLength"), 0.6}};
}

void gaitSeeds()
{
    // The same files the target writes for the slot it does not fuzz.
    const QByteArray manifest = QJsonDocument(QJsonObject{
        {QStringLiteral("previewOnly"), true},
        {QStringLiteral("qualityApproved"), false},
        {QStringLiteral("frameSize"), fuzz::SmallPack::frameSize},
        {QStringLiteral("columns"), 8},
        {QStringLiteral("frameCount"), 28},
        {QStringLiteral("animations"),
         QJsonObject{{QStringLiteral("walk"), gaitAnimation(0, 16)}, {QStringLiteral("run"), gaitAnimation(16, 12)}}}})
                                    .toJson();
    // The catalog ties the small pack's pet to the gait name zell and holds SHA-256 hex digests of
    // the small pack's overlay and of the exact indented manifest bytes above, so the two seeds
    // match each other only while those bytes stay as they are.
    const QByteArray catalog = QJsonDocument(QJsonObject{
        {QStringLiteral("previewOnly"), true},
        {QStringLiteral("desktopGaitPets"), QJsonObject{{fuzz::SmallPack::shared().manifest().petId, QStringLiteral("zell")}}},
        {QStringLiteral("catSHA256"), QJsonObject()},
        {QStringLiteral("catManifestSHA256"), QJsonObject()},
        {QStringLiteral("desktopGaitSHA256"),
         QJsonObject{{QStringLiteral("zell"),
                      QJsonObject{{QStringLiteral("natural"), Crypto::sha256Hex(fuzz::SmallPack::shared().overlay)}}}}},
        {QStringLiteral("desktopGaitManifestSHA256"), QJsonObject{{QStringLiteral("zell"), Crypto::sha256Hex(manifest)}}}})
                                   .toJson();
    seed(QStringLiteral("desktop_gait"), QStringLiteral("catalog"), slot(0, catalog));
    seed(QStringLiteral("desktop_gait"), QStringLiteral("manifest"), slot(1, manifest));
}

// A sheet of the right size in few bytes: one bit per pixel, a transparent ground and one colour.
QByteArray paletteSheet(QSize size, int cells, int columns, int cell)
{
    // Format_Mono with a two-entry colour table keeps the PNG small: index 0 is transparent and
    // index 1 is opaque.
    QImage image(size, QImage::Format_Mono);
    image.setColorTable({qRgba(0, 0, 0, 0), qRgba(190, 120, 60, 255)});
    image.fill(0);
    // Cell k sits in column k % columns and row k / columns. Its body starts a quarter of the cell
    // from the left and a third down, and is half a cell wide and a third tall. With cell 100, k 5
    // and 4 columns, that is column 1, row 1, with a body at (125, 133) of 50 by 33.
    for (int k = 0; k < cells; ++k) {
        const QRect body((k % columns) * cell + cell / 4, (k / columns) * cell + cell / 3, cell / 2, cell / 3);
        for (int y = body.top(); y <= body.bottom(); ++y)
            for (int x = body.left(); x <= body.right(); ++x)
                image.setPixel(x, y, 1);
    }
    return fuzz::png(image);
}

// A drawn 4 x 5 sheet on the magenta ground the decoder keys out, one pose per cell.
QByteArray drawnSheet()
{
    // 800 pixels square, so each of the four columns is 200 wide.
    QImage image(800, 800, QImage::Format_RGB32);
    image.fill(QColor(236, 40, 230));
    QPainter painter(&image);
    // Row edges as fractions of the height, giving five unequal rows; the first spans 0 to 0.258,
    // about 206 pixels.
    const double rows[] = {0, 0.258, 0.431, 0.637, 0.817, 1.0};
    for (int k = 0; k < 20; ++k) {
        // Cell k lies in column k % 4 and row k / 4. The last row reads rows[5], which is why the
        // table holds six edges for five rows.
        const QRectF cell(k % 4 * 200, rows[k / 4] * 800, 200, (rows[k / 4 + 1] - rows[k / 4]) * 800);
        painter.setBrush(QColor::fromHsv(k * 9, 120, 150));
        painter.setPen(Qt::NoPen);
        // Each ellipse is inset from its cell and shrinks by k more pixels on the right, so no two
        // poses share a shape; the hue steps by 9 degrees per cell.
        painter.drawEllipse(cell.adjusted(30, 20, -30 - k, -15));
    }
    painter.end();
    return fuzz::png(image);
}

void spriteSeeds()
{
    // The slot byte names the sheet kind, sized in photoCell units: 0 drawn, 1 realistic 4 by 8
    // with all 32 cells filled, 2 extended 8 by 10, 3 a walk strip 4 by 4, 4 a run strip 4 by 2,
    // and 5 and 6 small 2 by 2 cell sheets.
    const int cell = SpriteSheet::photoCell;
    seed(QStringLiteral("sprite_sheet"), QStringLiteral("drawn"), slot(0, drawnSheet()));
    seed(QStringLiteral("sprite_sheet"), QStringLiteral("realistic"),
         slot(1, paletteSheet(QSize(4 * cell, 8 * cell), 32, 4, cell)));
    seed(QStringLiteral("sprite_sheet"), QStringLiteral("extended"),
         slot(2, paletteSheet(QSize(8 * cell, 10 * cell), 80, 8, cell)));
    seed(QStringLiteral("sprite_sheet"), QStringLiteral("walk-strip"),
         slot(3, paletteSheet(QSize(4 * cell, 4 * cell), 16, 4, cell)));
    seed(QStringLiteral("sprite_sheet"), QStringLiteral("run-strip"),
         slot(4, paletteSheet(QSize(4 * cell, 2 * cell), 8, 4, cell)));
    seed(QStringLiteral("sprite_sheet"), QStringLiteral("inspect"),
         slot(5, fuzz::png(fuzz::cellSheet(2, 2, cell, 7))));
    seed(QStringLiteral("sprite_sheet"), QStringLiteral("small-grid"),
         slot(6, fuzz::png(fuzz::cellSheet(2, 2, cell, 8))));
}

// Seeds from the art generator's output: a real pack description completed into a manifest, the real
// overlay manifest and review catalog, and real frames cut down to the small sheets' sizes.
void artSeeds(const QString &generated)
{
    // Every art path is under the generator's output folder. Without the pack description no art
    // seed is written, including the fetch, gait and frame seeds further down.
    const QString zell = generated + QStringLiteral("/nest-packs/zell");
    QFile description(zell + QStringLiteral("/pack.json"));
    if (!description.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no generated art in %s\n", qPrintable(generated));
        return;
    }
    // The description is completed with schema 1, the fuzzing pet id, revision 7 and approval, the
    // members a manifest carries that the description does not.
    QJsonObject pack = QJsonDocument::fromJson(description.readAll()).object();
    pack.insert(QStringLiteral("schema"), 1);
    pack.insert(QStringLiteral("petId"), fuzz::nestPetID);
    pack.insert(QStringLiteral("revision"), 7);
    pack.insert(QStringLiteral("qualityApproved"), true);
    QJsonObject outfits = pack.value(QStringLiteral("outfits")).toObject();
    int number = 1;
    // Each outfit's atlas and thumbnail, given as file names, become asset records that carry that
    // file's real size and SHA-256. Ids are a running number in hexadecimal padded to 32 digits,
    // so the first is 31 zeros then 1.
    for (auto it = outfits.begin(); it != outfits.end(); ++it) {
        QJsonObject outfit = it->toObject();
        for (const QString &key : {QStringLiteral("atlas"), QStringLiteral("thumbnail")}) {
            QFile file(zell + QLatin1Char('/') + outfit.value(key).toString());
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            const QString id = QStringLiteral("%1").arg(number++, 32, 16, QLatin1Char('0'));
            outfit.insert(key, NestAsset{id, NestAsset::pathPrefix + id, bytes.size(), Crypto::sha256Hex(bytes)}.toJson());
        }
        *it = outfit;
    }
    pack.insert(QStringLiteral("outfits"), outfits);
    const QByteArray payload = QJsonDocument(pack).toJson(QJsonDocument::Compact);
    seed(QStringLiteral("nest_manifest"), QStringLiteral("artgen-zell"), payload);
    seed(QStringLiteral("nest_envelope"), QStringLiteral("artgen-zell"), fuzz::signedEnvelope(payload));

    // The generated fetch layouts keep their bytes as they are. Slot 2 is the first pet composed
    // and slot 1 the second pet alone, going by the fetch target's bits.
    QFile layout(generated + QStringLiteral("/fetch-art/Fetch/bite/layout.json"));
    if (layout.open(QIODevice::ReadOnly))
        seed(QStringLiteral("fetch_layout"), QStringLiteral("artgen-first-pet-composed"), slot(2, layout.readAll()));
    QFile dustoLayout(generated + QStringLiteral("/fetch-art/Fetch/dusto/bite/layout.json"));
    if (dustoLayout.open(QIODevice::ReadOnly))
        seed(QStringLiteral("fetch_layout"), QStringLiteral("artgen-second-pet"), slot(1, dustoLayout.readAll()));

    QFile gait(generated + QStringLiteral("/gait-art/DesktopGait/zell/manifest.json"));
    if (gait.open(QIODevice::ReadOnly))
        seed(QStringLiteral("desktop_gait"), QStringLiteral("artgen-manifest"), slot(1, gait.readAll()));
    QFile catalog(generated + QStringLiteral("/gait-art/local-review.json"));
    if (catalog.open(QIODevice::ReadOnly))
        seed(QStringLiteral("desktop_gait"), QStringLiteral("artgen-catalog"), slot(0, catalog.readAll()));

    // Real frames, made smaller: two dog cells for the small grid, four cat frames for the pack atlas.
    const QImage dog(generated + QStringLiteral("/art/Realistic/natural.png"));
    const int cell = SpriteSheet::photoCell;
    // Two dog cells from the top left, converted to 8-bit indexed colour to keep the seed small.
    if (!dog.isNull())
        seed(QStringLiteral("sprite_sheet"), QStringLiteral("artgen-small-grid"),
             slot(6, fuzz::png(dog.copy(0, 0, 2 * cell, cell).convertToFormat(QImage::Format_Indexed8))));
    const QImage cat(zell + QStringLiteral("/natural.png"));
    // Four cat frames are cut from the first row and scaled to the small pack's frame size,
    // ignoring the aspect ratio, so they fit the small atlas.
    if (!cat.isNull()) {
        const QImage frames = cat.copy(0, 0, 4 * cell, cell).scaled(4 * fuzz::SmallPack::frameSize, fuzz::SmallPack::frameSize,
                                                                    Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        seed(QStringLiteral("nest_pack"), QStringLiteral("artgen-atlas"),
             slot(1, fuzz::png(frames.convertToFormat(QImage::Format_Indexed8))));
    }
}

void updateSeeds()
{
    // A newer item (0.8.0, build 80) and an older one (0.6.9, build 69). Slot 1 carries a bare
    // item; slot 0 carries a feed with the newer item signed under the key item.
    const QByteArray item = QJsonDocument(QJsonObject{{QStringLiteral("version"), QStringLiteral("0.8.0")},
                                                      {QStringLiteral("build"), 80}})
                                .toJson(QJsonDocument::Compact);
    const QByteArray older = QJsonDocument(QJsonObject{{QStringLiteral("version"), QStringLiteral("0.6.9")},
                                                       {QStringLiteral("build"), 69}})
                                 .toJson(QJsonDocument::Compact);
    seed(QStringLiteral("update_feed"), QStringLiteral("item-newer"), slot(1, item));
    seed(QStringLiteral("update_feed"), QStringLiteral("item-older"), slot(1, older));
    seed(QStringLiteral("update_feed"), QStringLiteral("feed-newer"), slot(0, fuzz::signedEnvelope(item, QStringLiteral("item"))));
}

NestSnapshot fullSnapshot()
{
    // Ids are 32 repeats of one character per record, so every id has the same length and each
    // record can be told apart at a glance.
    const QString owner(32, QLatin1Char('a'));
    const QString friendID(32, QLatin1Char('c'));
    NestSnapshot snapshot;
    snapshot.account = NestOwner{owner, QStringLiteral("小满"), QStringLiteral("admin")};
    snapshot.home = NestHome{QStringLiteral("小满的窝"), QStringLiteral("pebbo"), QStringLiteral("#624734"),
                             QStringLiteral("#F8F4EE")};
    const NestPetRecord cat{QString(32, QLatin1Char('b')), QStringLiteral("团子"), QStringLiteral("cat"), 3,
                            std::nullopt, QStringLiteral("natural")};
    const NestPetRecord dog{QString(32, QLatin1Char('d')), QStringLiteral("Biscuit 🐶"), QStringLiteral("dog"), 1,
                            std::nullopt, std::nullopt};
    snapshot.pets = {cat, dog};
    // The visiting pet copies the dog but has its own id and an active state, inside an active
    // visit that names both the owner and the friend.
    NestPetRecord guest = dog;
    guest.id = QString(32, QLatin1Char('e'));
    guest.state = QStringLiteral("active");
    snapshot.visits = {NestVisitRecord{QString(32, QLatin1Char('f')), owner, friendID, QStringLiteral("active"),
                                       1797000000.5, {guest}, QStringLiteral("阿布"), QStringLiteral("小满"),
                                       QStringList{QStringLiteral("你好呀"), QStringLiteral("see you")}}};
    // The two letters cover both shapes of their optional members: one with only the text and name
    // set, the other with only the fractional time set.
    snapshot.letters = {NestLetterRecord{QString(32, QLatin1Char('1')), cat.id, 1796000000, std::nullopt,
                                         QStringLiteral("今天去阿布家玩了。\n第二行"), QStringLiteral("阿布")},
                        NestLetterRecord{QString(32, QLatin1Char('2')), cat.id, 1796000100, 1796000200.25,
                                         std::nullopt, std::nullopt}};
    snapshot.testPets = QList<NestPetRecord>{NestPetRecord{QString(32, QLatin1Char('9')), QStringLiteral("Test"),
                                                           QStringLiteral("cat"), 0, std::nullopt, std::nullopt}};
    snapshot.speechTravel = true;
    return snapshot;
}

void nestAppSeeds()
{
    // The state reply as the service sends it, its smallest form, and the same states as cached files.
    const NestSnapshot full = fullSnapshot();
    // The smallest state: an account with its optional third member empty, and a home.
    NestSnapshot least;
    least.account = NestOwner{QString(32, QLatin1Char('a')), QStringLiteral("x"), std::nullopt};
    least.home = NestHome{QStringLiteral("窝"), QStringLiteral("original"), QStringLiteral("#000000"), QStringLiteral("#FFFFFF")};
    // The state reply and the cached file share one encoding, so each state seeds both targets.
    for (const QString &target : {QStringLiteral("nest_snapshot"), QStringLiteral("last_account_json")}) {
        seed(target, QStringLiteral("full"), full.encode());
        seed(target, QStringLiteral("least"), least.encode());
    }

    // Every set is present; one pet is placed at a fractional x, a negative y and the largest
    // size, and another is left at its defaults.
    NestPreferences preferences;
    preferences.active = {QString(32, QLatin1Char('b')), QString(32, QLatin1Char('e'))};
    NestPetPreference placed;
    placed.outfit = QStringLiteral("strawberry");
    placed.x = 640.5;
    placed.y = -20;
    placed.size = NestPetPreference::maximumSize;
    preferences.pets.insert(QString(32, QLatin1Char('b')), placed);
    preferences.pets.insert(QString(32, QLatin1Char('e')), NestPetPreference());
    preferences.deliveredLetters = {QString(32, QLatin1Char('1'))};
    preferences.seenArrivals = QSet<QString>{QString(32, QLatin1Char('f'))};
    preferences.guestIDs = QSet<QString>{QString(32, QLatin1Char('e'))};
    preferences.travelingPets = QSet<QString>();
    preferences.returnDesktopPets = QSet<QString>{QString(32, QLatin1Char('b'))};
    preferences.seenReleaseHints = QSet<QString>{QStringLiteral("0.7.0")};
    seed(QStringLiteral("desktop_json"), QStringLiteral("full"), preferences.encode());
    // A file of an earlier version: none of the visit and release-notice sets.
    NestPreferences earlier = preferences;
    // The sets are reset rather than emptied, so they are absent as in an earlier file;
    // travelingPets above is present but empty, which keeps that case apart from absent.
    earlier.seenArrivals.reset();
    earlier.guestIDs.reset();
    earlier.travelingPets.reset();
    earlier.returnDesktopPets.reset();
    earlier.seenReleaseHints.reset();
    seed(QStringLiteral("desktop_json"), QStringLiteral("earlier-version"), earlier.encode());

    // The session carries the test fixture marker, a local origin, a 48-character token and two
    // pets, one by id and one by its gait name.
    const QJsonObject session{{QString::fromLatin1(testFixtureMarkerKey), true},
                              {QStringLiteral("origin"), QStringLiteral("http://127.0.0.1:8765")},
                              {QStringLiteral("token"), QString(48, QLatin1Char('s'))},
                              {QStringLiteral("pets"), QJsonArray{QString(32, QLatin1Char('b')), QStringLiteral("zell")}}};
    seed(QStringLiteral("preview_session"), QStringLiteral("session"), QJsonDocument(session).toJson());

    // Every action the page sends, from the page's main frame (first byte 0), in one list and one by one.
    const auto action = [](const char *name, QJsonObject fields = {}) {
        fields.insert(QStringLiteral("action"), QString::fromLatin1(name));
        return fields;
    };
    const QString pet(32, QLatin1Char('b'));
    const QJsonArray actions{
        action("session", {{QStringLiteral("token"), QString(64, QLatin1Char('t'))}, {QStringLiteral("remember"), true},
                           {QStringLiteral("username"), QStringLiteral("xiaoman")}, {QStringLiteral("password"), QStringLiteral("pw-123456")}}),
        action("saved-login"),
        action("state"),
        action("desktop", {{QStringLiteral("petId"), pet}}),
        action("wear", {{QStringLiteral("petId"), pet}, {QStringLiteral("outfit"), QStringLiteral("natural")}}),
        action("perform", {{QStringLiteral("petId"), pet}, {QStringLiteral("pose"), QStringLiteral("sit")}}),
        action("size", {{QStringLiteral("petId"), pet}, {QStringLiteral("size"), 180}}),
        action("dnd"),
        action("local", {{QStringLiteral("page"), QStringLiteral("notes")}}),
        action("together"),
        action("visit-response", {{QStringLiteral("visitId"), QString(32, QLatin1Char('f'))}, {QStringLiteral("accept"), true}}),
        action("online-plaza", {{QStringLiteral("kind"), QStringLiteral("open")}}),
        action("release-notice", {{QStringLiteral("version"), QStringLiteral("0.7.0")}}),
        action("plaza", {{QStringLiteral("viewport"), QJsonObject{{QStringLiteral("width"), 800}, {QStringLiteral("height"), 600}}}}),
        action("plaza-close"),
        action("gait-review", {{QStringLiteral("pet"), QStringLiteral("zell")}}),
        action("update"),
        action("logout"),
    };
    // Slot 0 is the page's main frame. Slot 1 sends the same list from a frame that is not the
    // main frame, for which the bridge target requires that nothing changes.
    seed(QStringLiteral("hub_bridge"), QStringLiteral("every-action"),
         slot(0, QJsonDocument(actions).toJson(QJsonDocument::Compact)));
    seed(QStringLiteral("hub_bridge"), QStringLiteral("sign-in"),
         slot(0, QJsonDocument(actions.at(0).toObject()).toJson(QJsonDocument::Compact)));
    seed(QStringLiteral("hub_bridge"), QStringLiteral("other-frame"),
         slot(1, QJsonDocument(actions).toJson(QJsonDocument::Compact)));

    // Release notices as the page posts them, for the signed-in account: new content, a newer client
    // with and without a build, an older one; the first byte picks the running version "0.7.0" build 42.
    const auto notice = [](QJsonObject fields) {
        return slot(0, QJsonDocument(QJsonObject{{QStringLiteral("action"), QStringLiteral("release-notice")},
                                                 {QStringLiteral("accountId"), QStringLiteral("acct-1")},
                                                 {QStringLiteral("notice"), fields}})
                           .toJson(QJsonDocument::Compact));
    };
    // Client ids join kind, version and build with colons and leave the build empty when it is
    // absent, as client:0.8: shows.
    seed(QStringLiteral("release_notice"), QStringLiteral("content"),
         notice({{QStringLiteral("id"), QStringLiteral("spring-2025.1")}, {QStringLiteral("kind"), QStringLiteral("content")}}));
    seed(QStringLiteral("release_notice"), QStringLiteral("client-build"),
         notice({{QStringLiteral("id"), QStringLiteral("client:0.7.0:43")}, {QStringLiteral("kind"), QStringLiteral("client")},
                 {QStringLiteral("version"), QStringLiteral("0.7.0")}, {QStringLiteral("build"), QStringLiteral("43")}}));
    seed(QStringLiteral("release_notice"), QStringLiteral("client-version"),
         notice({{QStringLiteral("id"), QStringLiteral("client:0.8:")}, {QStringLiteral("kind"), QStringLiteral("client")},
                 {QStringLiteral("version"), QStringLiteral("0.8")}}));
    seed(QStringLiteral("release_notice"), QStringLiteral("client-older"),
         notice({{QStringLiteral("id"), QStringLiteral("client:0.6.9.9:100")}, {QStringLiteral("kind"), QStringLiteral("client")},
                 {QStringLiteral("version"), QStringLiteral("0.6.9.9")}, {QStringLiteral("build"), QStringLiteral("100")}}));

    // Eight patches with their ball centres, as the art generator lays them out, for each pet.
    QJsonArray layout;
    // All eight entries share one rect and one centre: the patch spans 0.5 to 0.62 across and 0.45
    // to 0.55 down, and the centre at 0.56, 0.5 lies inside it, so the fetch target's fraction and
    // edge checks hold whether or not it composes.
    for (int index = 0; index < 8; ++index)
        layout.append(QJsonObject{{QStringLiteral("index"), index},
                                  {QStringLiteral("rect"), QJsonArray{0.5, 0.45, 0.12, 0.1}},
                                  {QStringLiteral("ballCenter"), QJsonArray{0.56, 0.5}}});
    const QByteArray layoutBytes = QJsonDocument(layout).toJson();
    // Selector 0 is the first pet without composing, and 3 is the second pet composed.
    seed(QStringLiteral("fetch_layout"), QStringLiteral("first-pet"), slot(0, layoutBytes));
    seed(QStringLiteral("fetch_layout"), QStringLiteral("second-pet-composed"), slot(3, layoutBytes));
}

} // namespace

int main(int argc, char **argv)
{
    // Started before any seed is built, just as the fuzz targets start it.
    fuzz::startApplication(&argc, &argv);
    // One argument writes the seeds built here, and a second, the generator's output folder, adds
    // the art seeds; any other count exits with status 2.
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER [GENERATED_ART_FOLDER]\n", argv[0]);
        return 2;
    }
    corpus = QString::fromLocal8Bit(argv[1]);
    personalSeeds();
    usageSeeds();
    wardrobeSeeds();
    nestSeeds();
    gaitSeeds();
    spriteSeeds();
    updateSeeds();
    nestAppSeeds();
    if (argc == 3)
        artSeeds(QString::fromLocal8Bit(argv[2]));
    return 0;
}
