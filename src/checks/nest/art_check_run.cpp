/*
 * Runs the art checks. For each fixture pet and each outfit, it verifies and decodes the signed
 * pack, shows it as a desktop pet, and compares rendered frames, click masks, size bounds, anchors
 * and pose stability. The results are recorded as named checks and captures on the run frame.
 * Options, read from the command line, narrow the run to lick, rest, gait or daily checks and set
 * the scope written in the result. scenario() reads the fixture, makes the store every pet shares,
 * loads the pets in order, then dresses and measures each pass outfit and ends with a quiet rest.
 * finish() then writes the document.
 */
#include "checks/nest/art_check_run.h"

#include "checks/local/check_files.h"
#include "checks/nest/art_recorders.h"
#include "checks/nest/art_statistics.h"
#include "checks/nest/nest_check_error.h"
#include "checks/nest/nest_fixture_pack.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-desktop/nest_pet_rules.h"
#include "store/pet_store.h"

#include <QCoroTask>

#include <algorithm>

namespace pebbo {

namespace {

// For example, {"zell", "stripe", "sit"} becomes "zell-stripe-sit", the prefix form used in check
// and capture names.
QString joined(std::initializer_list<QString> parts)
{
    return QStringList(parts).join(QLatin1Char('-'));
}

// The image's bytes, to tell two pictures apart exactly.
QByteArray imageBytes(const Image &image)
{
    // A null image gives empty bytes, which checkDelayedLie treats as a failed reference.
    if (!image)
        return {};
    return QByteArray(reinterpret_cast<const char *>(image->constBits()), image->sizeInBytes());
}

} // namespace

// ---- Options ----

ArtCheckRun::Options ArtCheckRun::Options::from(const QStringList &arguments)
{
    // Each flag is looked for anywhere in the arguments, so several can be set at once.
    Options options;
    options.lickOnly = arguments.contains(QStringLiteral("--nest-art-lick-only"));
    options.restOnly = arguments.contains(QStringLiteral("--nest-art-rest-only"));
    options.gaitOnly = arguments.contains(QStringLiteral("--nest-art-gait-only"));
    options.dailyOnly = arguments.contains(QStringLiteral("--nest-art-daily-only"));
    return options;
}

QString ArtCheckRun::Options::scope() const
{
    // Any of the lick, rest or daily flags selects the daily scope. Gait-only, or no flag at all,
    // selects the native scope.
    return lickOnly || restOnly || dailyOnly ? dailyScope : nativeScope;
}

const QStringList &ArtCheckRun::folders()
{
    // loadPet rejects any fixture directory not in this list.
    static const QStringList names{QStringLiteral("zell"), QStringLiteral("wumi"), QStringLiteral("pebbo"),
                                   QStringLiteral("tamba")};
    return names;
}

const QStringList &ArtCheckRun::epilogueActions()
{
    static const QStringList names{QStringLiteral("meow"), QStringLiteral("nibble"), QStringLiteral("treat"),
                                   QStringLiteral("drink"), QStringLiteral("toy")};
    return names;
}

const QStringList &ArtCheckRun::passActions()
{
    static const QStringList names{QStringLiteral("wave"),    QStringLiteral("meow"),   QStringLiteral("belly"),
                                   QStringLiteral("glass"),   QStringLiteral("lick"),   QStringLiteral("stretch"),
                                   QStringLiteral("nibble"),  QStringLiteral("treat"),  QStringLiteral("drink"),
                                   QStringLiteral("toy")};
    return names;
}

// ---- Start and end ----

ArtCheckRun::ArtCheckRun(NestAppDelegate &delegate)
    : m_frame(delegate, *NestRunRow::of(NestCheckRun::art))
    , m_options(Options::from(delegate.arguments()))
{
}

void ArtCheckRun::start(NestAppDelegate &delegate)
{
    // Same ownership pattern as the visit run: the launch lambda holds `self` until the coroutine
    // finishes.
    const std::shared_ptr<ArtCheckRun> self(new ArtCheckRun(delegate));
    self->m_frame.launch([self](QString fixturePath) { return run(self, std::move(fixturePath)); });
}

Task<> ArtCheckRun::run(std::shared_ptr<ArtCheckRun> self, QString fixturePath)
{
    // An exception is recorded as an early stop. No logout follows here, and finish() runs
    // whenever the application still exists.
    try {
        Task<> scenario = self->scenario(std::move(fixturePath));
        co_await std::move(scenario);
    } catch (...) {
        self->m_frame.recordEarlyStop(std::current_exception());
    }
    if (self->alive())
        self->finish();
}

Task<> ArtCheckRun::scenario(QString fixturePath)
{
    // The fixture must have a 32-long key and two pets. Without a store the run stops as invalid.
    // Live settings are turned off before any pet is made.
    m_frame.quiet();
    m_frame.section(QStringLiteral("metrics"));
    m_frame.noteDisplayAtStart();
    NestFixtureRules rules;
    rules.keyLength = 32;
    rules.petCount = 2;
    m_fixture = m_frame.readFixture(fixturePath, rules);
    PetStore *store = m_frame.makeStore();
    if (!store)
        NestCheckError::invalid();
    NestRunFrame::turnOffLiveSettings(*store);
    m_store = store;

    // Pets load in fixture order, and the index also sets each pet's starting position. Once the
    // application has gone, the scenario returns quietly without further checks.
    for (qsizetype index = 0; index < m_fixture.pets.size(); ++index) {
        Task<> loading = loadPet(index);
        co_await std::move(loading);
        if (!alive())
            co_return;
    }
    // For each pass outfit, gait cadence is sampled when the options ask for it, and daily draws
    // are measured unless the run is gait-only.
    for (const QString &outfit : passOutfits()) {
        Task<> dressing = dress(outfit);
        co_await std::move(dressing);
        if (m_options.samplesGait()) {
            Task<> measuring = measureCadence(outfit);
            co_await std::move(measuring);
        }
        if (!m_options.gaitOnly) {
            Task<> measuring = measureDailyDraws(outfit);
            co_await std::move(measuring);
        }
        if (!alive())
            co_return;
    }
    Task<> resting = quietRest();
    co_await std::move(resting);
}

void ArtCheckRun::finish()
{
    // The display's state at the end is checked here. naturalnessApproved is always written as
    // false.
    const bool awakeAtEnd = m_frame.checkDisplayAtEnd();
    const QJsonObject own{
        {QStringLiteral("display"),
         QJsonObject{{QStringLiteral("awakeAtStart"), m_frame.awakeAtStart()}, {QStringLiteral("awakeAtEnd"), awakeAtEnd}}},
        {QStringLiteral("scope"), m_options.scope()},
        {QStringLiteral("naturalnessApproved"), false},
    };
    m_frame.write(m_frame.document(own));
    if (m_frame.end)
        m_frame.end();
}

// ---- The pack loop ----

Task<> ArtCheckRun::loadPet(qsizetype index)
{
    // The pet is appended to m_pets before its pack is read, so a later failure still leaves it
    // listed.
    FixturePet fixturePet;
    fixturePet.index = index;
    fixturePet.id = m_fixture.text(index, QStringLiteral("id"));
    fixturePet.directory = m_fixture.directory(index);
    if (!folders().contains(fixturePet.directory))
        NestCheckError::invalid();
    fixturePet.folder = m_fixture.packFolder(fixturePet.directory);
    m_pets.append(fixturePet);

    // The envelope is verified against the fixture's public key and the pet's id. The "pebbo"
    // directory is checked only in "stripe"; every other directory is checked in all of its
    // manifest's outfits. An empty outfit list is invalid.
    const QByteArray envelope = NestFixturePack::readSigned(fixturePet.folder);
    const NestManifest manifest = NestFixturePack::verify(envelope, m_fixture.publicKey, fixturePet.id, 1);
    const QStringList outfits =
        fixturePet.directory == QLatin1String("pebbo") ? QStringList{QStringLiteral("stripe")} : manifest.outfits.keys();
    if (outfits.isEmpty())
        NestCheckError::invalid();

    for (const QString &outfit : outfits) {
        NestFixturePackRequest request;
        request.folder = fixturePet.folder;
        request.petID = fixturePet.id;
        request.outfit = outfit;
        // Each outfit is decoded, checked and then installed into one desktop pet per id. Three
        // poses are captured: "stretch" shown at 1.6 s, "sit" and "belly" at 0.
        Task<NestDecodedPack> decoding = NestFixturePack::decode(NestFixturePack::ready(request, manifest, envelope));
        NestDecodedPack pack = co_await std::move(decoding);
        if (!alive())
            co_return;
        checkPack(fixturePet, outfit, pack);
        NestDesktopPet *shown = showPack(fixturePet, std::move(pack));
        const QString prefix = joined({fixturePet.directory, outfit});
        for (const QString &pose : {QStringLiteral("sit"), QStringLiteral("belly"), QStringLiteral("stretch")}) {
            shown->perform(pose, true);
            shown->setElapsed(pose == QLatin1String("stretch") ? 1.6 : 0);
            shown->tick();
            captureFrame(*shown, joined({prefix, pose}));
        }
        m_frame.check(prefix + QStringLiteral("-poseScale"), shown->canvas()->scale() == 1.0);
        checkBlinkAnchor(*shown, prefix);
        checkSizeLimits(*shown, prefix);
        checkDelayedLie(*shown, prefix);
        // Lick timing runs only for "wumi" under the lick flag, and rest frames only for "zell"
        // under the rest flag.
        if (m_options.lickOnly && fixturePet.directory == QLatin1String("wumi")) {
            Task<> licking = checkLick(shown, prefix);
            co_await std::move(licking);
            if (!alive())
                co_return;
        }
        if (m_options.restOnly && fixturePet.directory == QLatin1String("zell"))
            registerRestFrames(*shown, prefix);
    }
    Task<> ending = epilogue(fixturePet);
    co_await std::move(ending);
}

void ArtCheckRun::checkPack(const FixturePet &pet, const QString &outfit, const NestDecodedPack &pack)
{
    const NestManifest &manifest = pack.ready.manifest;
    const QString prefix = joined({pet.directory, outfit});
    // The decoded frame count must equal the manifest's count.
    m_frame.check(prefix + QStringLiteral("-decoded"), qint64(pack.frames.size()) == manifest.frameCount);

    // The probes are frame 0 plus the first and last frames of walk and run. For walk [3..8] and
    // run [9..14], they are 0, 3, 8, 9 and 14. A missing or empty gait, or a probe out of range,
    // is invalid. A single disagreeing probe makes the clickMask check false.
    QList<qint64> probes{0};
    for (const QString &gait : {QStringLiteral("walk"), QStringLiteral("run")}) {
        const auto animation = manifest.animations.constFind(gait);
        if (animation == manifest.animations.constEnd() || animation->frames.isEmpty())
            NestCheckError::invalid();
        probes << animation->frames.first() << animation->frames.last();
    }
    bool agrees = true;
    for (const qint64 index : std::as_const(probes)) {
        if (index < 0 || index >= qint64(pack.frames.size()))
            NestCheckError::invalid();
        const Image image = pack.frames.at(size_t(index));
        if (!ArtStatistics::clickMaskAgrees(*image, pack.hitMaskOf(image.get()), manifest.frameSize))
            agrees = false;
    }
    m_frame.check(prefix + QStringLiteral("-clickMask"), agrees);
}

NestDesktopPet *ArtCheckRun::showPack(const FixturePet &fixturePet, NestDecodedPack pack)
{
    // A pet that already exists gets the new pack installed, so later outfits replace earlier ones
    // in the same window. A new pet starts at x = 250 + 300 × index, which is 250 for index 0 and
    // 550 for index 1.
    if (NestDesktopPet *existing = pet(fixturePet.id)) {
        existing->install(std::move(pack));
        return existing;
    }
    auto *made = new NestDesktopPet(std::move(pack), m_store, QPointF(250 + 300 * double(fixturePet.index), 120), 200,
                                    NestDesktopPet::Options{});
    registerPet(fixturePet.id, made);
    return made;
}

void ArtCheckRun::captureFrame(NestDesktopPet &pet, const QString &name)
{
    m_frame.capture(pet.canvas(), name);
}

double ArtCheckRun::uptime(const NestDesktopPet &pet)
{
    // Without a store the uptime is 0.
    return pet.store() ? pet.store()->clock().uptime() : 0;
}

void ArtCheckRun::showAt(NestDesktopPet &pet, double poseTime)
{
    // Sets the pose time, aligns the pet's last time with the store clock, then ticks and
    // repaints, so the canvas shows the frame for poseTime.
    pet.setElapsed(poseTime);
    pet.setLastTime(uptime(pet));
    pet.tick();
    pet.canvas()->repaint();
}

// ---- Blink anchor, size bounds and the delayed lie ----

void ArtCheckRun::checkBlinkAnchor(NestDesktopPet &pet, const QString &prefix)
{
    // A missing "sit" animation is invalid. Each distinct sit frame, in ascending order, is shown
    // at its first position plus 1 ms; at 10 fps, position 3 gives 0.301 s. The dog rectangle, the
    // pet position and the anchor band must all equal those of the first frame. The set of drawn
    // frames must equal the distinct sit frames.
    const auto sit = pet.pack().ready.manifest.animations.constFind(QStringLiteral("sit"));
    if (sit == pet.pack().ready.manifest.animations.constEnd())
        NestCheckError::invalid();
    NestPetCanvas &canvas = *pet.canvas();
    pet.perform(QStringLiteral("sit"), true);
    const QPointF position = pet.position();
    QSet<qint64> drawn;
    QList<qint64> frames = ArtStatistics::distinct(sit->frames).values();
    std::sort(frames.begin(), frames.end());
    std::optional<QRectF> firstRect;
    std::optional<QByteArray> reference;
    bool consistent = true;
    for (const qint64 frame : std::as_const(frames)) {
        const qsizetype first = sit->frames.indexOf(frame);
        showAt(pet, double(first) / sit->fps + 0.001);
        drawn.insert(canvas.frameIndex());
        const QRectF rect = canvas.dogRect();
        const QByteArray band = ArtStatistics::anchorBand(CheckFiles::render(&canvas), rect, canvas.height());
        if (!reference) {
            firstRect = rect;
            reference = band;
        }
        consistent = consistent && rect == *firstRect && pet.position() == position && band == *reference;
    }
    m_frame.check(prefix + QStringLiteral("-renderedBlinkAnchor"),
                  consistent && drawn == ArtStatistics::distinct(sit->frames) && reference.has_value());
}

void ArtCheckRun::checkSizeLimits(NestDesktopPet &pet, const QString &prefix)
{
    const NestManifest &manifest = pet.pack().ready.manifest;
    NestPetCanvas &canvas = *pet.canvas();
    // At both the minimum and the maximum size, every distinct frame of every animation must fit
    // the canvas, using the animation's display scale or 1. Frame indexes outside the pack are
    // skipped. Afterwards the original size is restored and sit is replayed.
    const double kept = pet.size();
    bool fits = true;
    for (const double size : {NestPetRules::minimumSize, NestPetRules::maximumSize}) {
        pet.setSize(size);
        pet.perform(QStringLiteral("sit"), true);
        pet.tick();
        canvas.repaint();
        const QSizeF bounds = canvas.size();
        for (const NestAnimation &animation : manifest.animations) {
            for (const qint64 frame : ArtStatistics::distinct(animation.frames)) {
                if (frame < 0 || frame >= qint64(pet.pack().frames.size()))
                    continue;
                const Image image = pet.pack().frames.at(size_t(frame));
                if (!ArtStatistics::fitsCanvas(bounds, size, animation.displayScale.value_or(1),
                                               pet.pack().hitMaskOf(image.get()), manifest.frameSize))
                    fits = false;
            }
        }
    }
    pet.setSize(kept);
    pet.perform(QStringLiteral("sit"), true);
    pet.tick();
    m_frame.check(prefix + QStringLiteral("-allFramesFitSizeLimits"), fits);
}

void ArtCheckRun::checkDelayedLie(NestDesktopPet &pet, const QString &prefix)
{
    // The lie pose is given a distant deadline so it does not end while being sampled. Every
    // sampled time must render the same bytes as the first, with the pet unmoved; after the first
    // mismatch, further comparisons are skipped. An empty first image fails the check.
    pet.perform(QStringLiteral("lie"), true);
    pet.setDeadline(NestPetRules::distantFuture);
    const QPointF position = pet.position();
    std::optional<QByteArray> reference;
    bool holds = true;
    for (const double poseTime : {0.0, 8.35, 8.5, 8.65, 8.8, 9.0, 9.2, 9.4, 18.1, 18.6}) {
        showAt(pet, poseTime);
        const QByteArray bytes = imageBytes(pet.canvas()->lastImage());
        if (!reference)
            reference = bytes;
        else if (holds)
            holds = bytes == *reference && pet.position() == position;
    }
    m_frame.check(prefix + QStringLiteral("-delayedLieKeepsShape"), holds && reference && !reference->isEmpty());
    captureFrame(pet, prefix + QStringLiteral("-lie-stable"));
}

// ---- Lick registration and rest frames ----

Task<> ArtCheckRun::checkLick(NestDesktopPet *pet, QString outfitPrefix)
{
    // The QPointer notices if the pet is deleted during the pauses below. Without a "lick"
    // animation, no lick checks are recorded. Frame i is shown at (i + 0.05) / fps, so i = 3 at 20
    // fps gives 0.1525 s. Every fourth frame is captured.
    const QPointer<NestDesktopPet> guard(pet);
    const auto lick = pet->pack().ready.manifest.animations.constFind(QStringLiteral("lick"));
    if (lick == pet->pack().ready.manifest.animations.constEnd())
        co_return;
    const NestAnimation animation = *lick;
    const QString prefix = outfitPrefix + QStringLiteral("-lick");
    const QPointF origin = pet->position();
    bool everyFrame = true;
    for (qsizetype i = 0; i < animation.frames.size(); ++i) {
        pet->perform(QStringLiteral("lick"), true);
        showAt(*pet, (double(i) + 0.05) / animation.fps);
        everyFrame = everyFrame && pet->canvas()->frameIndex() == animation.frames.at(i) && pet->position() == origin;
        if (i % 4 == 0)
            captureFrame(*pet, prefix + QStringLiteral("-frame-") + QString::number(i));
    }

    // A frame recorder runs over two full plays, each paused for the animation's duration plus
    // 0.35 s, and is then removed. The timing is computed from the recorded frames and times, and
    // stored under the prefix in the metrics section.
    const auto record = std::make_shared<ArtRecorders::Frames>();
    pet->setOnFrameDraw(ArtRecorders::frameRecorder(record));
    for (int play = 0; play < 2; ++play) {
        pet->perform(QStringLiteral("lick"), true);
        Task<> pausing = NestRunFrame::pause(animation.duration() + 0.35);
        co_await std::move(pausing);
        if (!guard)
            co_return;
    }
    pet->setOnFrameDraw({});
    const ArtStatistics::LickTiming timing = ArtStatistics::lickTiming(animation.frames, record->frames, record->times);
    m_frame.check(prefix + QStringLiteral("-everyRegisteredFrame"), everyFrame);
    m_frame.check(prefix + QStringLiteral("-liveFrames"), timing.liveFrames);
    m_frame.check(prefix + QStringLiteral("-positionStable"), pet->position() == origin);
    m_frame.section(QStringLiteral("metrics")).insert(prefix, timing.toJson());
}

void ArtCheckRun::registerRestFrames(NestDesktopPet &pet, const QString &prefix)
{
    // Every frame is written privately as a png, while the canvas is captured only at positions 0,
    // 5, 10, 15 and 19.
    static const QList<qsizetype> captured{0, 5, 10, 15, 19};
    for (const QString &action : {QStringLiteral("nibble"), QStringLiteral("treat")}) {
        const auto found = pet.pack().ready.manifest.animations.constFind(action);
        // A rest pack without one of them would leave its checks out unseen.
        if (found == pet.pack().ready.manifest.animations.constEnd())
            NestCheckError::invalid();
        const NestAnimation animation = *found;
        pet.perform(action, true);
        pet.setDeadline(NestPetRules::distantFuture);
        const QPointF origin = pet.position();
        bool stationary = true;
        const QString name = prefix + QLatin1Char('-') + action;
        // Frame i is shown at (i + 0.1) / fps, with a distant deadline set first so the action
        // does not end early. The window must stay put, and each drawn frame must match its
        // position in the animation.
        for (qsizetype i = 0; i < animation.frames.size(); ++i) {
            showAt(pet, (double(i) + 0.1) / animation.fps);
            stationary = stationary && pet.position() == origin && pet.canvas()->frameIndex() == animation.frames.at(i);
            if (const Image image = pet.canvas()->lastImage()) {
                const QByteArray png = CheckFiles::png(*image);
                if (!png.isEmpty())
                    m_frame.writePrivate(QStringLiteral("registered-%1-%2.png").arg(name).arg(i), png);
            }
            if (captured.contains(i))
                captureFrame(pet, QStringLiteral("canvas-%1-%2").arg(name).arg(i));
        }
        m_frame.check(name + QStringLiteral("-windowStationary"), stationary);
    }
}

// ---- The application's pet table ----

NestDesktopPet *ArtCheckRun::pet(const QString &id) const
{
    // Returns null once the application has gone.
    NestAppDelegate *delegate = m_frame.delegate();
    return delegate ? delegate->pet(id) : nullptr;
}

void ArtCheckRun::registerPet(const QString &id, NestDesktopPet *pet)
{
    // The frame adopts the pet under its id, so pet() can later find it through the delegate.
    m_frame.adoptPet(id, pet);
}

QList<NestDesktopPet *> ArtCheckRun::pets() const
{
    // Lists the pets in fixture order, skipping any that are not currently shown.
    QList<NestDesktopPet *> all;
    for (const FixturePet &fixturePet : m_pets) {
        if (NestDesktopPet *shown = pet(fixturePet.id))
            all.append(shown);
    }
    return all;
}

} // namespace pebbo
