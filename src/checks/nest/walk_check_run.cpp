/*
 * Runs the walk timing check as a coroutine owned through a shared_ptr. `start` hands the frame a
 * launcher lambda that captures that pointer, so the object lives as long as the coroutine. `run`
 * awaits `scenario` and writes the report if the delegate still exists. Any exception closes the
 * pet and is recorded as an early stop, and `end` is called in both cases. `scenario` loads the
 * fixture pack, builds a quiet store and the pet, then awaits `walkLeg` for each leg. After every
 * await the code checks `alive()` (the delegate still exists) and the pet pointer before touching
 * anything.
 */
#include "checks/nest/walk_check_run.h"

#include "checks/local/check_files.h"
#include "checks/nest/nest_check_error.h"
#include "checks/nest/nest_fixture_pack.h"
#include "core/test_fixture_marker.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "store/pet_store.h"

#include <QCoroTask>
#include <QFile>

namespace pebbo {

const QList<WalkCheckRun::Leg> &WalkCheckRun::legs()
{
    // The first leg walks left (direction -1) from x 750 toward 80. The second walks right from
    // 120 toward 1000.
    static const QList<Leg> all{{-1, 750, 80}, {1, 120, 1000}};
    return all;
}

QString WalkCheckRun::petID(const NestFixture &fixture)
{
    // The first entry whose directory matches wins. Any later duplicates are ignored.
    for (const QMap<QString, QString> &entry : fixture.pets) {
        if (entry.value(QStringLiteral("directory")) != petFolder)
            continue;
        const auto id = entry.constFind(QStringLiteral("id"));
        if (id == entry.constEnd())
            NestCheckError::invalid();
        return *id;
    }
    // The function has no return after this call, so reaching the end of the list must not come
    // back from `invalid`.
    NestCheckError::invalid();
}

WalkCheckRun::WalkCheckRun(NestAppDelegate &delegate)
    : m_frame(delegate, *NestRunRow::of(NestCheckRun::walk))
{
}

void WalkCheckRun::start(NestAppDelegate &delegate)
{
    // The constructor is private, so `new` is used here in place of make_shared.
    const std::shared_ptr<WalkCheckRun> self(new WalkCheckRun(delegate));
    // The lambda holds its own copy of `self`, which keeps the run alive after `start` returns.
    self->m_frame.launch([self](QString fixturePath) { return run(self, std::move(fixturePath)); });
}

Task<> WalkCheckRun::run(std::shared_ptr<WalkCheckRun> self, QString fixturePath)
{
    try {
        Task<> scenario = self->scenario(std::move(fixturePath));
        // The scenario is awaited inside the try, so a failure in the fixture, the pack or the leg
        // setup also takes the early-stop path.
        co_await std::move(scenario);
        if (self->alive())
            self->writeReport();
    } catch (...) {
        // The pet is closed before the stop is recorded. This holds whether or not the pet was
        // ever created, because closePet checks the QPointer.
        self->closePet();
        self->m_frame.recordEarlyStop(std::current_exception());
    }
    // `end` is a callable that may be empty, so it is tested before it is called.
    if (self->alive() && self->m_frame.end)
        self->m_frame.end();
}

Task<> WalkCheckRun::scenario(QString fixturePath)
{
    m_frame.quiet();
    const NestFixture fixture = m_frame.readFixture(fixturePath, NestFixtureRules{});
    m_petID = petID(fixture);
    NestFixturePackRequest request;
    request.folder = fixture.packFolder(petFolder);
    request.petID = m_petID;
    request.outfit = outfit;
    // Revision 0 and no atlas check, so the fixture pack is only required to decode. The two left
    // strips are requested by file name.
    request.minimumRevision = 0;
    request.checkAtlas = false;
    request.leftWalk = leftWalkFile;
    request.leftRun = leftRunFile;
    Task<NestDecodedPack> loading = NestFixturePack::load(request, fixture.publicKey);
    NestDecodedPack pack = co_await std::move(loading);
    NestAppDelegate *delegate = m_frame.delegate();
    // If the delegate disappears while the pack loads, the run stops without creating a store or a
    // pet.
    if (!delegate)
        co_return;

    PetStore *store = m_frame.makeStore();
    if (!store)
        NestCheckError::invalid();
    // Wandering, idle behaviour, health and do-not-disturb are switched off, so only the scripted
    // walk moves the pet.
    store->updateSettings([](PetSettings &settings) { settings.wander = false; });
    store->updateSettings([](PetSettings &settings) { settings.idleBehavior = false; });
    store->updateSettings([](PetSettings &settings) { settings.health = false; });
    store->updateSettings([](PetSettings &settings) { settings.dnd = false; });
    m_store = store;
    // The pet starts at (600, 100) with size 200, and the delegate adopts it. closePet takes it
    // back only if the delegate still holds this same object.
    m_pet = new NestDesktopPet(std::move(pack), store, QPointF(600, 100), 200, delegate);
    delegate->adoptPet(m_pet);

    for (const Leg &leg : legs()) {
        Task<> walking = walkLeg(leg);
        co_await std::move(walking);
        if (!alive() || !m_pet)
            co_return;
    }
    closePet();
}

Task<> WalkCheckRun::walkLeg(Leg leg)
{
    NestDesktopPet &pet = *m_pet;
    // The destination keeps the start's y, so each leg is a purely horizontal walk 20 below the
    // visible frame's top.
    const QPointF origin(leg.startX, pet.visibleFrame().top() + 20);
    pet.setPosition(origin);
    pet.perform(QStringLiteral("walk"), false);
    pet.setDestination(QPointF(leg.destinationX, origin.y()));
    pet.setDirection(leg.direction);
    pet.setLastTime(uptime());

    // The sample is shared with the two callbacks, so they stay valid even if this coroutine
    // returns early.
    const auto sample = std::make_shared<WalkLeg>();
    sample->direction = leg.direction;
    pet.setOnFrameDraw([sample](double time, qint64 frame) { sample->drew(time, frame); });
    pet.setOnMotionTick([sample](double time, qint64, QPointF) { sample->ticked(time); });
    const DisplayState display = m_frame.display();
    sample->awakeAtStart = display.isActive() && !display.isAsleep();
    sample->start = uptime();
    // The loop polls every 0.016 s until 6.3 s of uptime have passed, so a leg lasts at least 6.3
    // s plus up to one pause.
    while (uptime() - sample->start < legSeconds) {
        Task<> waiting = NestRunFrame::pause(0.016);
        co_await std::move(waiting);
        if (!alive() || !m_pet)
            co_return;
    }
    // The callbacks are cleared before the pet sits, so the sitting frames are not counted in the
    // sample.
    pet.setOnFrameDraw({});
    pet.setOnMotionTick({});
    pet.perform(QStringLiteral("sit"), false);
    m_reports.append(sample->report(uptime(), !m_frame.display().isAsleep()));
}

void WalkCheckRun::writeReport() const
{
    // The report is marked as a test fixture and not owner-approved. It holds one record per
    // finished leg.
    const QJsonObject document{
        {QLatin1String(testFixtureMarkerKey), true},
        {QStringLiteral("ownerApproved"), false},
        {QStringLiteral("reports"), m_reports},
    };
    const QByteArray bytes = CheckFiles::json(document);
    QFile file(m_frame.path(m_frame.row().resultFile));
    // A short write counts as a failure in the same way as a failed open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw NestCheckFileError(file.errorString());
}

void WalkCheckRun::closePet()
{
    // The pet is taken back only when the delegate still has this exact pet under the id.
    if (NestAppDelegate *delegate = m_frame.delegate(); delegate && delegate->pet(m_petID) == m_pet.data())
        delegate->takePet(m_petID);
    if (m_pet) {
        m_pet->close();
        // deleteLater defers destruction to the event loop rather than deleting the pet here.
        m_pet->deleteLater();
    }
}

double WalkCheckRun::uptime() const
{
    // Before the store exists the uptime reads 0.
    return m_store ? m_store->clock().uptime() : 0;
}

} // namespace pebbo
