// The art run's outfit passes, with the gait cadence and the daily draw sequences of each, and the
// quiet rest that ends it.
#include "checks/nest/art_check_run.h"

#include "checks/nest/art_recorders.h"
#include "checks/nest/art_statistics.h"
#include "checks/nest/nest_fixture_pack.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-app/nest_session.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-desktop/nest_pet_rules.h"
#include "store/pet_store.h"

#include <QDir>

#include <algorithm>

namespace pebbo {

// Gathers the outfit names from every shown pet's manifest, drops repeats and sorts them, so the
// passes run once per outfit in alphabetical order; for example, pets offering {b, a} and {c, b}
// give [a, b, c]. In rest-only mode the list is empty and no outfit pass runs.
QStringList ArtCheckRun::passOutfits() const
{
    if (m_options.restOnly)
        return {};
    QStringList outfits;
    for (NestDesktopPet *shown : pets())
        outfits += shown->pack().ready.manifest.outfits.keys();
    outfits.removeDuplicates();
    std::sort(outfits.begin(), outfits.end());
    return outfits;
}

// Re-decodes each shown pet's atlas for the outfit, keeping its current manifest and envelope, and
// installs the result one pet at a time. The "pebbo" fixture always wears "stripe", and a pet
// whose manifest lacks the outfit falls back to "natural"; the atlas is read from
// "<folder>/<worn>.png".
Task<> ArtCheckRun::dress(QString outfit)
{
    for (const FixturePet &fixturePet : std::as_const(m_pets)) {
        QPointer<NestDesktopPet> shown = pet(fixturePet.id);
        if (!shown)
            continue;
        const NestManifest &manifest = shown->pack().ready.manifest;
        QString worn = outfit;
        if (fixturePet.directory == QLatin1String("pebbo"))
            worn = QStringLiteral("stripe");
        else if (!manifest.outfits.contains(outfit))
            worn = QStringLiteral("natural");
        NestReadyPack ready;
        ready.manifest = manifest;
        ready.envelope = shown->pack().ready.envelope;
        ready.outfit = worn;
        ready.atlas = QDir(fixturePet.folder).filePath(worn + QStringLiteral(".png"));
        Task<NestDecodedPack> decoding = NestFixturePack::decode(std::move(ready));
        NestDecodedPack pack = co_await std::move(decoding);
        // Decoding is awaited, so the pet may have been destroyed (the QPointer is then null) or
        // the delegate gone; either ends the dressing without installing.
        if (!shown || !alive())
            co_return;
        shown->install(std::move(pack));
        // Sitting, ticking and repainting at once puts the new atlas on screen before the next pet
        // is decoded.
        shown->perform(QStringLiteral("sit"), false);
        shown->tick();
        shown->canvas()->repaint();
    }
    Task<> pausing = NestRunFrame::pause(0.4);
    co_await std::move(pausing);
}

// For walk and then run, first rightwards and then leftwards, every shown pet crosses the visible
// area at the same time while motion ticks and frame draws are recorded per pet id; after the
// wait, each pet's samples feed a cadence check keyed like "live-<directory>-<outfit>-walk-right".
Task<> ArtCheckRun::measureCadence(QString outfit)
{
    for (const QString &gait : {QStringLiteral("walk"), QStringLiteral("run")}) {
        for (const double direction : {1.0, -1.0}) {
            const auto ticks = std::make_shared<ArtRecorders::Ticks>();
            const auto draws = std::make_shared<ArtRecorders::Samples>();
            QHash<QString, QPointF> starts;
            // The wait is at least 4.3 s and grows to 5.25 cycles of the slowest pet's gait; a 1 s
            // cycle gives 5.25 s.
            double wait = 4.3;
            for (const FixturePet &fixturePet : std::as_const(m_pets)) {
                NestDesktopPet *shown = pet(fixturePet.id);
                if (!shown)
                    continue;
                const QRectF visible = shown->visibleFrame();
                const NestAnimation animation = shown->pack().ready.manifest.animations.value(gait);
                wait = std::max(wait, 5.25 * ArtStatistics::cycleSeconds(gait, animation));
                const double width = shown->panelFrame().width();
                // A rightward pet starts 5 px inside the left edge and a leftward one with its
                // right side 5 px inside the right edge. Rows sit 440 px apart by fixture index
                // (index 1 starts at y + 448) so pets do not overlap.
                const double x = direction > 0 ? visible.x() + 5 : visible.right() - width - 5;
                shown->setPosition(QPointF(x, visible.y() + 8 + 440 * double(fixturePet.index)));
                shown->clamp();
                shown->perform(gait, true);
                const double targetX = direction > 0 ? visible.right() - width : visible.x();
                shown->chooseDestination(QPointF(targetX, shown->position().y()));
                starts.insert(fixturePet.id, shown->position());
                // Seeding the last tick time with the pet's uptime makes the first recorded
                // interval start now, not at some earlier tick.
                ticks->last.insert(fixturePet.id, uptime(*shown));
                shown->setOnMotionTick(ArtRecorders::tickRecorder(ticks, fixturePet.id));
                shown->setOnFrameDraw(ArtRecorders::sampleRecorder(draws, fixturePet.id));
            }
            Task<> pausing = NestRunFrame::pause(wait);
            co_await std::move(pausing);
            if (!alive())
                co_return;
            for (const FixturePet &fixturePet : std::as_const(m_pets)) {
                NestDesktopPet *shown = pet(fixturePet.id);
                // Pets that were not set up before the pause have no start position and are left
                // out of the check.
                if (!shown || !starts.contains(fixturePet.id))
                    continue;
                // The callbacks are cleared before the samples are read so no further tick or draw
                // adds to them.
                shown->setOnMotionTick({});
                shown->setOnFrameDraw({});
                ArtStatistics::CadenceInput input;
                input.tickIntervals = ticks->intervals.value(fixturePet.id);
                input.gaitFrames = ticks->frames.value(fixturePet.id);
                input.draws = draws->samples.value(fixturePet.id);
                input.animation = shown->pack().ready.manifest.animations.value(gait);
                input.startX = starts.value(fixturePet.id).x();
                input.endX = shown->position().x();
                input.direction = direction;
                // The expected stride scales the gait's factor by the pet's size.
                input.stride = ArtStatistics::strideFactor(gait, input.animation) * shown->size();
                input.reviewSeconds = wait;
                const ArtStatistics::Cadence result = ArtStatistics::cadence(input);
                const QString key = QStringList{QStringLiteral("live"), fixturePet.directory, outfit, gait,
                                                direction > 0 ? QStringLiteral("right") : QStringLiteral("left")}
                                        .join(QLatin1Char('-'));
                m_frame.check(key, result.passed);
                m_frame.section(QStringLiteral("metrics")).insert(key, result.metrics);
                shown->perform(QStringLiteral("sit"), false);
            }
        }
    }
}

// For each pass action, every shown pet whose manifest has that animation performs it once, set
// 420 px apart by index, while both drawn and prepared frames are recorded; after the longest
// duration plus 0.15 s each pet's samples are judged under a key like
// "draw-<directory>-<outfit>-<action>".
Task<> ArtCheckRun::measureDailyDraws(QString outfit)
{
    for (const QString &action : passActions()) {
        const auto draws = std::make_shared<ArtRecorders::Samples>();
        const auto prepared = std::make_shared<ArtRecorders::Samples>();
        QHash<QString, double> starts;
        double wait = 0;
        for (const FixturePet &fixturePet : std::as_const(m_pets)) {
            NestDesktopPet *shown = pet(fixturePet.id);
            if (!shown || !shown->pack().ready.manifest.animations.contains(action))
                continue;
            const NestAnimation animation = shown->pack().ready.manifest.animations.value(action);
            const QRectF visible = shown->visibleFrame();
            shown->setPosition(QPointF(visible.x() + 30 + 420 * double(fixturePet.index), visible.y() + 30));
            shown->clamp();
            shown->perform(action, true);
            // The deadline runs 0.3 s past the animation's duration on the store clock.
            shown->setDeadline(shown->store()->clock().now() + animation.duration() + 0.3);
            // An empty entry marks the pet as measured even if no frame is drawn; the check after
            // the pause skips pets without one.
            draws->samples.insert(fixturePet.id, {});
            starts.insert(fixturePet.id, uptime(*shown));
            shown->setOnFrameDraw(ArtRecorders::sampleRecorder(draws, fixturePet.id));
            shown->setOnFramePrepared(ArtRecorders::sampleRecorder(prepared, fixturePet.id));
            wait = std::max(wait, animation.duration());
        }
        // A zero wait means no pet has this action, so the pause is skipped.
        if (wait == 0)
            continue;
        Task<> pausing = NestRunFrame::pause(wait + 0.15);
        co_await std::move(pausing);
        if (!alive())
            co_return;
        for (const FixturePet &fixturePet : std::as_const(m_pets)) {
            NestDesktopPet *shown = pet(fixturePet.id);
            if (!shown)
                continue;
            shown->setOnFrameDraw({});
            shown->setOnFramePrepared({});
            // Callbacks are cleared on every pet, but only pets that still have the action and
            // were started get a result.
            const auto animation = shown->pack().ready.manifest.animations.constFind(action);
            if (animation == shown->pack().ready.manifest.animations.constEnd() || !draws->samples.contains(fixturePet.id))
                continue;
            ArtStatistics::DailyInput input;
            input.draws = draws->samples.value(fixturePet.id);
            input.prepared = prepared->samples.value(fixturePet.id);
            input.startTime = starts.value(fixturePet.id);
            input.animation = *animation;
            input.pebbo = fixturePet.directory == QLatin1String("pebbo");
            const ArtStatistics::Daily result = ArtStatistics::daily(input);
            const QString key =
                QStringList{QStringLiteral("draw"), fixturePet.directory, outfit, action}.join(QLatin1Char('-'));
            m_frame.check(key, result.passed);
            m_frame.section(QStringLiteral("metrics")).insert(key, result.metrics);
            shown->perform(QStringLiteral("sit"), false);
        }
    }
}

// Hands every pet back from manual control, turns coordination off, sits them and sets
// do-not-disturb; after 0.5 s to settle it snapshots each pet's action, waits 22 s (1 s in
// rest-only mode) and requires the actions to be stable.
Task<> ArtCheckRun::quietRest()
{
    for (NestDesktopPet *shown : pets()) {
        shown->setManualUntil(NestPetRules::distantPast);
        shown->setCoordinated(false);
        shown->perform(QStringLiteral("sit"), false);
    }
    if (m_store)
        m_store->updateSettings([](PetSettings &settings) { settings.dnd = true; });
    Task<> settling = NestRunFrame::pause(0.5);
    co_await std::move(settling);
    if (!alive())
        co_return;
    QMap<QString, QString> snapshot;
    for (NestDesktopPet *shown : pets())
        snapshot.insert(shown->id(), shown->action());
    Task<> resting = NestRunFrame::pause(m_options.restOnly ? 1 : 22);
    co_await std::move(resting);
    if (!alive())
        co_return;
    QMap<QString, QString> now;
    for (NestDesktopPet *shown : pets())
        now.insert(shown->id(), shown->action());
    m_frame.check(QStringLiteral("quietRestStable"), ArtStatistics::quietRestStable(snapshot, now));
    const NestAppDelegate &delegate = *m_frame.delegate();
    // The run must leave the delegate with no state, no session token and no account root.
    m_frame.check(QStringLiteral("noOwnerOrLoginCreated"),
                  !delegate.state() && !delegate.session().token() && !delegate.accountRoot());
}

} // namespace pebbo
