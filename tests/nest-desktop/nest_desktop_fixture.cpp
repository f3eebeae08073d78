/*
 * Shared helpers for the desktop pet tests: test packs built and signed like service packs, cached
 * development packs, fixed screen layouts, and a fixture that ties a PetStore on a temporary
 * folder to a manual clock. The fixture steps the shared NestPetClock and its FrameClock by hand
 * on that clock's uptime. Pets move only when a test calls `frames` or `runClock`. The destructor
 * closes the remaining pets and unhooks the uptime source, because the shared clocks outlive each
 * fixture.
 */
#include "nest_desktop_fixture.h"

#include "core/crypto.h"
#include "dev_packs.h"
#include "nest-service/pack_fixture.h"
#include "store/private_file.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTimeZone>

#include <stdexcept>

namespace pebbo::testing {

namespace {

// Writes `bytes` to `folder/name`, creating the folder first. Throws if the file cannot be opened
// or if fewer bytes are written.
QString writeFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write a test pack file");
    return path;
}

// One temporary folder for the whole test process, shared by every test pack and development pack.
// It is removed at program exit.
QTemporaryDir &packFolder()
{
    static QTemporaryDir folder;
    return folder;
}

// Default painter: fills the right half of the cell, from a quarter of its height down, and leaves
// the left half transparent, so a mirrored frame differs from an unmirrored one. The frame index
// is ignored, so every frame looks alike. For a 256 cell at (0, 0) the block is (128, 64, 128,
// 192).
void paintBlock(QImage &sheet, int, const QRect &cell)
{
    QPainter painter(&sheet);
    painter.fillRect(QRect(cell.x() + cell.width() / 2, cell.y() + cell.height() / 4, cell.width() / 2,
                           cell.height() * 3 / 4),
                     QColor(150, 100, 60));
}

} // namespace

NestAnimation animationOf(int first, int count, double fps, bool loop)
{
    NestAnimation animation;
    for (int i = 0; i < count; ++i)
        animation.frames.append(first + i);
    animation.fps = fps;
    animation.loop = loop;
    return animation;
}

NestDecodedPack makeTestPack(const TestPackOptions &options)
{
    // The counter gives each pack its own subfolder, so packs made in one process never overwrite
    // each other's files.
    static int serial = 0;
    const QString folder = packFolder().filePath(QStringLiteral("pack-%1").arg(++serial));
    const auto painter = options.painter ? options.painter : paintBlock;
    const int size = int(options.frameSize);
    const QByteArray atlas = png(sheetImage(4, int(options.frameCount), size, painter));
    const QByteArray thumbnail = png(sheetImage(1, 1, 64));
    std::optional<NestAsset> leftWalk;
    std::optional<NestAsset> leftRun;
    QByteArray walkStrip;
    QByteArray runStrip;
    if (options.leftStrips) {
        walkStrip = png(sheetImage(4, 8, size, painter));
        runStrip = png(sheetImage(4, 4, size, painter));
        // Asset IDs 1 to 4 tell atlas, thumbnail, walk strip and run strip apart.
        leftWalk = assetFor(walkStrip, hexID(3));
        leftRun = assetFor(runStrip, hexID(4));
    }
    QMap<QString, NestClothes> outfits{
        {QStringLiteral("natural"), clothes(assetFor(atlas, hexID(1)), assetFor(thumbnail, hexID(2)), leftWalk, leftRun)}};
    NestManifest manifest = testManifest(options.petID, 1, outfits, options.frameCount, options.frameSize);
    manifest.species = options.species;
    // Given animations are inserted after the manifest is made, so a name it already has is
    // replaced.
    for (auto it = options.animations.cbegin(); it != options.animations.cend(); ++it)
        manifest.animations.insert(it.key(), it.value());
    // Removal comes last, so a name in both `animations` and `without` ends up missing.
    for (const QString &name : options.without)
        manifest.animations.remove(name);

    NestReadyPack ready;
    ready.manifest = manifest;
    // The envelope is signed over the final manifest, after additions and removals.
    ready.envelope = PackSigner().envelope(manifest);
    ready.outfit = QStringLiteral("natural");
    ready.atlas = writeFile(folder, QStringLiteral("atlas.png"), atlas);
    if (options.leftStrips) {
        ready.leftWalk = writeFile(folder, QStringLiteral("walk.png"), walkStrip);
        ready.leftRun = writeFile(folder, QStringLiteral("run.png"), runStrip);
    }
    NestDecodedPack pack = NestDecodedPack::decode(ready, std::nullopt);
    // Overlay animations go only on the decoded pack, never into the manifest, so they are not
    // among the manifest's own animations.
    pack.localGaitAnimations = options.overlay;
    return pack;
}

NestDecodedPack devPack(const QString &name, const QString &outfit)
{
    // Each name and outfit pair is decoded once per process; later calls return a copy of the
    // cached pack.
    static std::map<QString, NestDecodedPack> cache;
    const QString key = name + QLatin1Char('/') + outfit;
    if (const auto found = cache.find(key); found == cache.end())
        cache.emplace(key, decodeDevPack(QStringLiteral(PEBBO_NEST_PACKS_DIR), name, outfit, packFolder().path()));
    return cache.at(key);
}

ScreenSpace oneScreen()
{
    return ScreenSpace({{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)}});
}

ScreenSpace twoScreens()
{
    // The second screen's second rectangle starts 25 points lower and is 25 points shorter. Read
    // y-up against the 900-point main screen, it becomes the visible frame (1440, 100, 1280, 775)
    // the pet test expects: 900 - (25 + 775) = 100.
    return ScreenSpace({{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)},
                        {QRect(1440, 0, 1280, 800), QRect(1440, 25, 1280, 775)}});
}

NestDesktopFixture::NestDesktopFixture()
    : clock(std::make_shared<ManualStoreClock>(Date(800000000), 5000))
    , petClock(NestPetClock::shared())
    , frameClock(NestPetClock::shared().frameClock())
{
    PetStoreOptions options;
    options.clock = clock;
    options.calendar = Calendar(QTimeZone::utc());
    // No store timer, no sleep observation and a fixed seed: only the test moves time, and random
    // choices repeat from run to run.
    options.startTimer = false;
    options.observeSleep = false;
    options.randomSeed = 7;
    options.localPreview = false;
    // Every outfit counts as ready, so no art is waited for.
    options.outfitArtReady = [](const Outfit &) { return true; };
    store = std::make_unique<PetStore>(folder.filePath(QStringLiteral("data")), true, PetStore::TelemetryTransport(),
                                       options);
    // Quiet defaults: no wandering, no idle actions; tests switch on what they look at.
    store->updateSettings([](PetSettings &settings) {
        settings.wander = false;
        settings.idleBehavior = false;
    });
    // With manual stepping the frame clock delivers frames only when `step` is called, as
    // `runClock` and the destructor do.
    frameClock.setManualStepping(true);
    frameClock.reset();
    petClock.setWakeOnDemand(true);
    // The uptime source holds a weak pointer, so once the clock is gone uptime reads 0 instead of
    // touching a freed clock.
    const std::weak_ptr<ManualStoreClock> weak = clock;
    petClock.setUptimeSource([weak] {
        const auto manual = weak.lock();
        return manual ? manual->uptime() : 0.0;
    });
}

NestDesktopFixture::~NestDesktopFixture()
{
    // Pets still registered on the shared clock are closed first.
    for (NestDesktopPet *pet : petClock.members())
        pet->close();
    // Pets a test freed without closing leave at the next frame.
    if (petClock.isValid())
        frameClock.step(clock->uptime() + 1);
    // Unhooked last, so the shared pet clock no longer reads this fixture's clock once it is
    // destroyed.
    petClock.setUptimeSource({});
    frameClock.reset();
}

std::unique_ptr<NestDesktopPet> NestDesktopFixture::makePet(const NestDecodedPack &pack, std::optional<QPointF> position,
                                                            double size, quint64 seed,
                                                            std::function<ScreenSpace()> screens)
{
    NestDesktopPet::Options options;
    options.randomSeed = seed;
    options.screens = std::move(screens);
    return std::make_unique<NestDesktopPet>(pack, store.get(), position, size, options);
}

void NestDesktopFixture::frames(NestDesktopPet &pet, double seconds, double interval)
{
    // The 1e-9 slack stops float error from adding a frame: 0.5 s at 1/60 gives 30 ticks, not 31.
    // An interval longer than `seconds` still gives one full tick, so `frames(pet, 2, 2)` is a
    // single 2 s frame.
    for (double done = 0; done + 1e-9 < seconds; done += interval) {
        clock->advance(interval);
        pet.tick();
    }
}

int NestDesktopFixture::runClock(double seconds, const std::function<void()> &afterFrame)
{
    const double end = clock->uptime() + seconds;
    int delivered = 0;
    while (true) {
        // Stops when nothing is armed or the next frame falls past the end. It first moves the
        // clock to the end, so a call always uses up all of `seconds`.
        if (!frameClock.isArmed() || frameClock.dueAt() > end + 1e-9) {
            if (end > clock->uptime())
                clock->advance(end - clock->uptime());
            return delivered;
        }
        // A frame due in the past is delivered at the current time, so the clock never goes
        // backwards.
        const double due = std::max(frameClock.dueAt(), clock->uptime());
        if (due > clock->uptime())
            clock->advance(due - clock->uptime());
        frameClock.step(due);
        ++delivered;
        if (afterFrame)
            afterFrame();
    }
}

} // namespace pebbo::testing
