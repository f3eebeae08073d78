// Two of the owner's dogs sitting on the desktop of the real delegate, with a letter card open and
// after it was put away: how often they wake, on a stepped clock.
#include "nest_desktop_fixture.h"

#include "nest-desktop/nest_head_letter.h"
#include "nest-desktop/nest_head_letter_view.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-desktop/nest_pet_clock.h"
#include "platform/frame_clock.h"
#include "store/pet_store.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cmath>

namespace pebbo::testing {
namespace {

// Context switches so far of the worker threads of Qt's thread pool in this process: they run only
// when work is handed to the pool.
qint64 pooledThreadSwitches()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    qint64 total = 0;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "Thread (pooled)")
            continue;
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return total;
}

class NestSittingTest : public NestDesktopFixture {
protected:
    NestSittingTest() { extraPacks = {QStringLiteral(PEBBO_NEST_PACKS_DIR "/pebbo")}; }

    // Two development dogs (a sit of four pictures at 6 a second) on the desktop, staying put.
    void twoDogsSitting()
    {
        start();
        first = service->world->addPet(owner.first, QStringLiteral("pebbo"), QStringLiteral("阿宝"));
        second = service->world->addPet(owner.first, QStringLiteral("pebbo"), QStringLiteral("阿福"));
        refresh();
        delegate->store()->updateSettings([](PetSettings &settings) {
            settings.wander = false;
            settings.idleBehavior = false;
            settings.health = false;
        });
        show(first);
        show(second);
        ASSERT_NE(pet(first), nullptr);
        ASSERT_NE(pet(second), nullptr);
    }

    struct Wakes {
        int frames = 0;
        // Frames at which no pet showed another picture.
        int idle = 0;
    };

    // `seconds` of the pets' time: the store steps every 0.25 s as its timer does, the pets' clock
    // delivers each frame when it is due, and every frame is painted.
    Wakes run(double seconds)
    {
        FrameClock &frames = NestPetClock::shared().frameClock();
        const double end = clock->uptime() + seconds;
        double nextStep = clock->uptime() + storeStep;
        Wakes wakes;
        QHash<NestDesktopPet *, qint64> shown;
        for (NestDesktopPet *member : NestPetClock::shared().members())
            shown.insert(member, member->canvas()->frameIndex());
        while (true) {
            const double due = frames.isArmed() ? std::max(frames.dueAt(), clock->uptime()) : INFINITY;
            const double next = std::min({due, nextStep, end});
            if (next > clock->uptime())
                clock->advance(next - clock->uptime());
            if (next >= end && due > end && nextStep > end)
                return wakes;
            if (nextStep <= next) {
                delegate->store()->step(clock->now());
                nextStep += storeStep;
            } else {
                frames.step(due);
                ++wakes.frames;
                bool changed = false;
                for (NestDesktopPet *member : NestPetClock::shared().members()) {
                    changed = changed || shown.value(member, -1) != member->canvas()->frameIndex();
                    shown.insert(member, member->canvas()->frameIndex());
                }
                wakes.idle += changed ? 0 : 1;
            }
            QCoreApplication::processEvents();
        }
    }

    static constexpr double storeStep = 0.25;
    QString first;
    QString second;
};

TEST_F(NestSittingTest, TwoSittingDogsWakeOnlyForTheirPicturesWithTheLetterCardOpenAndAfterItIsPutAway)
{
    twoDogsSitting();
    service->world->addLetter(first, QStringLiteral("周末来玩呀"), QStringLiteral("阿树"));
    refresh();
    ASSERT_TRUE(pet(first)->letterCard());
    const auto card = std::dynamic_pointer_cast<NestHeadLetter>(pet(first)->letterCard());
    ASSERT_TRUE(card);
    // The first pictures of the sit are scaled and painted once.
    run(1);

    // Each dog shows a new picture 6 times a second, on the same 1/60 s grid; a frame at which no dog
    // changes its picture is one a deadline asked for, and the card's expiry is more than 10 s away.
    const qint64 poolBefore = pooledThreadSwitches();
    const Wakes withCard = run(10);
    EXPECT_GE(withCard.frames, 60);
    EXPECT_LE(withCard.frames, 2 * 60 + 2);
    EXPECT_LE(withCard.idle, 2);
    ASSERT_TRUE(pet(first)->letterCard()) << "the card is still open";

    // "收好": the letter is marked read on the service, and the card goes.
    ASSERT_NE(card->view(), nullptr);
    card->view()->keepButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !pet(first)->letterCard() && settle(); }));
    const Wakes afterwards = run(10);
    EXPECT_GE(afterwards.frames, 60);
    EXPECT_LE(afterwards.frames, 2 * 60 + 2);
    // The envelope's 20 s deadline may fall in here.
    EXPECT_LE(afterwards.idle, 3);
    EXPECT_EQ(pet(first)->action(), QStringLiteral("sit"));
    EXPECT_EQ(pet(second)->action(), QStringLiteral("sit"));
    // No paint handed work to the raster engine's worker threads.
    EXPECT_EQ(pooledThreadSwitches() - poolBefore, 0);
}

} // namespace
} // namespace pebbo::testing
