// Two nest desktop pets from development-service packs on a real X11 display, for the pointer script,
// the captures and the cost figures:
//   nest_desktop_x11 pointer PACKS WORK LOG            two sitting pets; every hook writes a line to LOG
//   nest_desktop_x11 measure PACKS WORK SCENARIO SECS  sitting | quiet | walking: prints the cost as JSON
//   nest_desktop_x11 tour PACKS WORK SHOTS             the captures of the pets' looks, then the break card
// PACKS is the folder of generated pack folders; WORK a scratch folder (the store's data, pack files).
#include "dev_packs.h"
#include "nest-desktop/nest_break_reminder.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-desktop/nest_pet_clock.h"
#include "platform/floating_panel.h"
#include "platform/frame_clock.h"
#include "platform/screen_space.h"
#include "platform/uptime.h"
#include "store/pet_store.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

using namespace pebbo;

namespace {

// Shared state for one run: the store, the two pets, the hook log, and three resident-memory
// readings taken by openDesk. These are taken before the packs are decoded, after decoding, and
// after the pets exist; measure divides the differences by the number of pets.
struct Desk {
    std::unique_ptr<PetStore> store;
    std::vector<std::unique_ptr<NestDesktopPet>> pets;
    QFile log;
    qint64 residentBeforePacks = 0;
    qint64 residentBeforePets = 0;
    qint64 residentAfterPets = 0;

    // Drops the line when the log is closed, which is always the case under measure and tour
    // because only pointer opens it. Each line is flushed at once, so a script reading LOG sees
    // every hook as it fires.
    void write(const QString &line)
    {
        if (!log.isOpen())
            return;
        log.write(line.toUtf8() + '\n');
        log.flush();
    }
};

// The second field of statm is the count of resident pages, multiplied here by the page size:
// "5000 1200 …" with 4096-byte pages gives 4,915,200 bytes. Returns 0 when the file cannot be read
// or has fewer than two fields.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// User plus system time of the whole process; whole seconds and microseconds are summed apart and
// then joined: 1 s + 200000 µs user and 0 s + 900000 µs system give 1 + 1.1 = 2.1 s.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The task whose id equals the process id is the main thread, so this counts only that thread's
// voluntary switches. The 24 skipped bytes are the length of the "voluntary_ctxt_switches:"
// prefix. Returns 0 when the file or the line is missing.
qint64 voluntarySwitches()
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(getpid()));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(24).trimmed().toLongLong();
    }
    return 0;
}

// Two pets at the bottom of the main screen, the first on the left.
void openDesk(Desk &desk, const QString &packs, const QString &work, const std::function<void(PetSettings &)> &settings)
{
    PetStoreOptions options;
    // Fixed seeds here and for each pet below keep runs repeatable.
    options.observeSleep = false;
    options.randomSeed = 5;
    desk.store = std::make_unique<PetStore>(QDir(work).filePath(QStringLiteral("data")), true,
                                            PetStore::TelemetryTransport(), options);
    // Wandering, idle behaviour and health hints are switched off so the pets stay put. The
    // caller's tweak runs last, so it can override these; measure uses it to set quiet mode.
    desk.store->updateSettings([&settings](PetSettings &s) {
        s.wander = false;
        s.idleBehavior = false;
        s.health = false;
        if (settings)
            settings(s);
    });
    // The readings around the two decodes separate the cost of the packs from the cost of the pets
    // themselves.
    desk.residentBeforePacks = residentBytes();
    const NestDecodedPack pebbo = testing::decodeDevPack(packs, QStringLiteral("pebbo"), QStringLiteral("strawberry"), work);
    const NestDecodedPack zell = testing::decodeDevPack(packs, QStringLiteral("zell"), QStringLiteral("natural"), work);
    desk.residentBeforePets = residentBytes();
    const QRectF visible = ScreenSpace::current().mainScreen()->visibleFrame;
    int index = 0;
    // The first pet is placed 300 points from the left of the visible frame and the second 700
    // further on, both at visible.top() + 12. Only the first pet speaks.
    for (const NestDecodedPack *pack : {&pebbo, &zell}) {
        NestDesktopPet::Options petOptions;
        petOptions.randomSeed = 11 + index;
        auto pet = std::make_unique<NestDesktopPet>(*pack, desk.store.get(),
                                                    QPointF(visible.left() + 300 + 700 * index, visible.top() + 12),
                                                    200, petOptions);
        pet->setSpeaks(index == 0);
        desk.pets.push_back(std::move(pet));
        ++index;
    }
    desk.residentAfterPets = residentBytes();
}

void logHooks(Desk &desk)
{
    // Every lambda captures the Desk by reference, so the Desk must outlive the pets; each caller
    // keeps it in a static. Each pet logs "move", "action", "speech", "menu", "letter" and
    // "reminder" lines, plus one "pet" line with its panel's corner so a script can find it.
    for (const auto &owned : desk.pets) {
        NestDesktopPet *pet = owned.get();
        const QString name = pet->name();
        pet->onMove = [&desk, name](QPointF p) { desk.write(QStringLiteral("move %1 %2 %3").arg(name).arg(p.x()).arg(p.y())); };
        pet->onAction = [&desk, name, pet](const QString &action) {
            desk.write(QStringLiteral("action %1 %2").arg(name, action));
            // The reaction comes before the line is said; report the line once the click is over.
            QTimer::singleShot(0, pet, [&desk, name, pet] {
                if (pet->spokenLine())
                    desk.write(QStringLiteral("speech %1 %2 %3").arg(name, *pet->spokenLine()).arg(
                        pet->canvas()->speechRect().isEmpty() ? QStringLiteral("hidden") : QStringLiteral("shown")));
            });
        };
        pet->onMenu = [&desk, name] {
            desk.write(QStringLiteral("menu %1").arg(name));
            // Three plain action items with empty callbacks, so the menu can be opened and chosen
            // from without changing anything.
            MenuModel menu;
            for (const QString &title : {QStringLiteral("坐下"), QStringLiteral("趴下"), QStringLiteral("收回")})
                menu.append(MenuItem{MenuItem::Kind::action, title, true, false, [] {}, {}});
            return menu;
        };
        pet->onLetter = [&desk, name] { desk.write(QStringLiteral("letter %1").arg(name)); };
        pet->onReminder = [&desk, name] { desk.write(QStringLiteral("reminder %1").arg(name)); };
        const QRectF frame = pet->panelFrame();
        desk.write(QStringLiteral("pet %1 %2 %3").arg(name).arg(frame.left()).arg(frame.top()));
    }
}

// The Desk is static because the hooks and the event loop use it until exec returns. The log is
// truncated on open, and "ready" is written only once the pets exist and are hooked, so a script
// can wait for it.
int pointer(const QString &packs, const QString &work, const QString &logPath)
{
    static Desk desk;
    desk.log.setFileName(logPath);
    desk.log.open(QIODevice::WriteOnly | QIODevice::Truncate);
    openDesk(desk, packs, work, {});
    logHooks(desk);
    desk.write(QStringLiteral("ready"));
    return qApp->exec();
}

int measure(const QString &packs, const QString &work, const QString &scenario, double seconds)
{
    static Desk desk;
    // Quiet mode is on only for the "quiet" scenario; "sitting" and "walking" differ only in the
    // walk set up below.
    openDesk(desk, packs, work, [&scenario](PetSettings &s) { s.dnd = scenario == QLatin1String("quiet"); });
    if (scenario == QLatin1String("walking")) {
        // Walk back and forth across the screen without pause.
        for (const auto &owned : desk.pets) {
            NestDesktopPet *pet = owned.get();
            // Each reported move queues another walk for the next turn of the event loop.
            pet->onMove = [pet](QPointF) { QTimer::singleShot(0, pet, [pet] { pet->perform(QStringLiteral("walk"), false); }); };
            pet->perform(QStringLiteral("walk"), false);
        }
    }
    FrameClock &frames = NestPetClock::shared().frameClock();
    struct Start {
        qint64 frames = 0;
        double cpu = 0;
        double wall = 0;
        qint64 redraws = 0;
        qint64 switches = 0;
    };
    // Shared so that the baseline written by the first timer is the one the second timer reads.
    auto start = std::make_shared<Start>();
    // Captures nothing because desk is a static local.
    const auto redraws = [] {
        qint64 total = 0;
        for (const auto &pet : desk.pets)
            total += pet->canvas()->redrawCount();
        return total;
    };
    // The first two seconds are left out as warm-up. The baseline is taken at 2 s and the report
    // at 2 + SECS: for SECS = 10 the second timer fires at 12000 ms. Rates divide by the wall time
    // actually elapsed, not by SECS.
    QTimer::singleShot(2000, qApp, [&frames, start, redraws] {
        *start = Start{frames.framesDelivered(), cpuSeconds(), Uptime::seconds(), redraws(), voluntarySwitches()};
    });
    QTimer::singleShot(int(2000 + seconds * 1000), qApp, [&frames, start, redraws, scenario] {
        const double wall = Uptime::seconds() - start->wall;
        // Each rate is a difference over the wall time; 0.3 s of CPU over 10 s gives
        // cpuPercentOfOneCore 3. The per-pet memory figures split the growth across the pets, with
        // and without the pack decoding: 40 MiB over two pets gives 20.
        const QJsonObject result{
            {QStringLiteral("scenario"), scenario},
            {QStringLiteral("seconds"), wall},
            {QStringLiteral("clockFramesPerSecond"), double(frames.framesDelivered() - start->frames) / wall},
            {QStringLiteral("mainThreadWakeupsPerSecond"), double(voluntarySwitches() - start->switches) / wall},
            {QStringLiteral("cpuPercentOfOneCore"), 100 * (cpuSeconds() - start->cpu) / wall},
            {QStringLiteral("redrawsPerSecond"), double(redraws() - start->redraws) / wall},
            {QStringLiteral("residentMiBPerPet"),
             double(desk.residentAfterPets - desk.residentBeforePacks) / desk.pets.size() / (1024 * 1024)},
            {QStringLiteral("residentMiBPerPetWithoutPack"),
             double(desk.residentAfterPets - desk.residentBeforePets) / desk.pets.size() / (1024 * 1024)},
            {QStringLiteral("residentMiB"), double(residentBytes()) / (1024 * 1024)},
        };
        // One compact JSON line, flushed before quitting so a reader of stdout always gets it
        // whole.
        std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        qApp->quit();
    });
    return qApp->exec();
}

// Runs the steps one after the other: each sets something up, waits, and saves a picture of the screen
// around the pets.
class Tour : public QObject {
public:
    // name becomes NAME.png in the shots folder; setUp runs first, then the shot is taken after
    // waitMs.
    struct Step {
        QString name;
        std::function<void()> setUp;
        int waitMs = 700;
    };

    Tour(Desk &desk, QString shots, QList<Step> steps)
        : m_desk(desk)
        , m_shots(std::move(shots))
        , m_steps(std::move(steps))
    {
        QDir().mkpath(m_shots);
    }

    // m_index moves on only once the picture is saved, and next() is called again from that timer.
    // Each step therefore starts only after the previous shot, and the loop ends by quitting the
    // application.
    void next()
    {
        if (m_index >= m_steps.size()) {
            qApp->quit();
            return;
        }
        const Step &step = m_steps.at(m_index);
        step.setUp();
        QTimer::singleShot(step.waitMs, this, [this] {
            const Step &done = m_steps.at(m_index++);
            const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
            // Keeps a full-width band of the bottom 620 pixels, where the pets sit: on a
            // 1080-pixel-high screen, rows 460 to 1079.
            QRect area(0, screen.height() - 620, screen.width(), 620);
            screen.copy(area).save(QDir(m_shots).filePath(done.name + QStringLiteral(".png")));
            std::printf("shot %s\n", qPrintable(done.name));
            std::fflush(stdout);
            next();
        });
    }

private:
    Desk &m_desk;
    QString m_shots;
    QList<Step> m_steps;
    // Index of the step whose picture is still to be taken.
    qsizetype m_index = 0;
};

int tour(const QString &packs, const QString &work, const QString &shots)
{
    // The Desk, menu, break reminder and Tour are statics so they stay alive through exec. The
    // break reminder's hooks read the store and whether any pet is left.
    static Desk desk;
    openDesk(desk, packs, work, {});
    logHooks(desk);
    NestDesktopPet &pebbo = *desk.pets.at(0);
    NestDesktopPet &zell = *desk.pets.at(1);
    PetStore &store = *desk.store;
    static std::unique_ptr<QMenu> menu;
    static NestBreakReminder breaks(NestBreakReminder::Hooks{[] { return desk.store.get(); },
                                                             [] { return !desk.pets.empty(); }, {}, {}});
    // Starts the walk, then sends the pet dx points along from where it stands; negative dx goes
    // left.
    const auto walk = [](NestDesktopPet &pet, double dx) {
        pet.perform(QStringLiteral("walk"), false);
        pet.chooseDestination(pet.position() + QPointF(dx, 0));
    };
    // Sets quiet mode, sits both pets and clears their speech, so nothing from the step before
    // shows in the next shot.
    const auto settle = [&](bool dnd) {
        store.updateSettings([dnd](PetSettings &s) { s.dnd = dnd; });
        for (const auto &pet : desk.pets) {
            pet->perform(QStringLiteral("sit"), false);
            pet->clearSpokenLine();
        }
    };
    QList<Tour::Step> steps{
        {QStringLiteral("sitting"), [] {}, 1500},
        {QStringLiteral("walking-right"), [&] { walk(pebbo, 400); walk(zell, 400); }, 900},
        {QStringLiteral("walking-left"), [&] { walk(pebbo, -400); walk(zell, -400); }, 900},
        {QStringLiteral("menu"),
         [&] {
             settle(false);
             menu = std::make_unique<QMenu>();
             fillMenu(menu.get(), pebbo.onMenu());
             const QRectF frame = pebbo.panelFrame();
             // The menu opens 150 points above the panel's lower edge at its centre; toQt converts
             // that point to Qt's screen coordinates.
             menu->popup(ScreenSpace::current().toQt(QPointF(frame.center().x(), frame.top() + 150)).toPoint());
         }},
        {QStringLiteral("speech"),
         [&] {
             // Closes the menu from the step before.
             menu.reset();
             pebbo.saySomething();
             zell.saySomething();
         }},
        {QStringLiteral("reminder-card"),
         [&] {
             settle(false);
             // Due two minutes ago and not repeating; recalculateDue makes it due now, so the
             // speaking pet shows the card.
             store.addReminder(QStringLiteral("下午三点和设计组开会，记得带上新的草图"), store.clock().now() - 120,
                               RepeatRule::once);
             store.recalculateDue(store.clock().now());
         }},
        {QStringLiteral("quiet-badge"), [&] { settle(true); }, 1000},
        {QStringLiteral("health-card"),
         [&] {
             // Completes every due reminder so the reminder card goes away. It then applies the
             // same health settings and six-hour step the canvas tests use to bring up the health
             // hint.
             settle(false);
             for (const Reminder &reminder : store.due())
                 store.complete(reminder.id);
             store.recalculateDue(store.clock().now());
             store.updateSettings([](PetSettings &s) {
                 s.health = true;
                 s.healthStartHour = 0;
                 s.healthEndHour = 0;
             });
             store.step(store.clock().now() + 6 * 3600);
         }},
        {QStringLiteral("envelope-and-letter-mark"),
         [&] {
             store.dismissHealthHint(false, store.clock().now());
             // The first pet carries an envelope and the second shows the letter mark.
             pebbo.receiveLetter();
             zell.setLetterPending(true);
         }},
        {QStringLiteral("break-card"),
         [&] {
             // The pets are closed and removed so only the break card is in the last shot; the
             // reminder's pet hook now reports none.
             for (const auto &pet : desk.pets)
                 pet->close();
             desk.pets.clear();
             breaks.show(BreakReminderEvent::started);
         }},
    };
    // Never deleted; it lives until the process exits. The first step starts 300 ms after the loop
    // begins.
    static Tour *running = new Tour(desk, shots, steps);
    QTimer::singleShot(300, running, [] { running->next(); });
    return qApp->exec();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Without this, closing the pets in the last tour step could quit the application before its
    // picture is taken.
    app.setQuitOnLastWindowClosed(false);
    const QStringList args = app.arguments();
    try {
        // Argument counts include the program name: "pointer" needs 5 in all and "measure" 6. An
        // exception from any mode prints its message and returns 1; anything else prints usage and
        // returns 2.
        if (args.size() == 5 && args[1] == QLatin1String("pointer"))
            return pointer(args[2], args[3], args[4]);
        if (args.size() == 6 && args[1] == QLatin1String("measure"))
            return measure(args[2], args[3], args[4], args[5].toDouble());
        if (args.size() == 5 && args[1] == QLatin1String("tour"))
            return tour(args[2], args[3], args[4]);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "nest_desktop_x11: %s\n", error.what());
        return 1;
    }
    std::fputs("usage: nest_desktop_x11 pointer PACKS WORK LOG | measure PACKS WORK SCENARIO SECONDS | "
               "tour PACKS WORK SHOTS\n",
               stderr);
    return 2;
}
