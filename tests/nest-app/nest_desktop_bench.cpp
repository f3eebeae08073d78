// Figures of the nest edition's desktop, on the real delegate against the development service in this
// process with the generated packs (run it on a display, e.g. under xvfb-run with a compositor):
//   nest_desktop_bench PACKS [SECONDS]
// Not a test: prints one JSON object with, for the first pet switched on, the time from the switch to its
// panel on screen and the longest stall of the main thread meanwhile, and for two pets sitting and then
// walking, one core's CPU share and the resident memory.
#include "dev_nest_server.h"
#include "dev_nest_world.h"
#include "dev_pack_store.h"

#include "nest-app/nest_app_delegate.h"
#include "nest-app/nest_session.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "platform/alerts.h"
#include "platform/bundle.h"
#include "platform/floating_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

using namespace pebbo;

namespace {

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Runs the event loop until the condition holds or the time is up; the longest gap between two passes
// of a 1 ms timer is the longest the main thread was held.
struct Watch {
    double longestGapMs = 0;
    bool until(const std::function<bool()> &condition, int milliseconds)
    {
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer gap;
        gap.start();
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, double(gap.nsecsElapsed()) / 1e6);
            gap.restart();
        });
        beat.start();
        while (!condition() && clock.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        return condition();
    }
};

// Runs the event loop alone, so the figures hold only the program's own wake-ups.
void pump(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The service in this process holds every pack in memory: the pets' own share is what comes above it.
qint64 baselineBytes = 0;

// CPU share of one core and resident memory over a stretch of the running pets.
QJsonObject cost(double seconds, const std::function<void()> &everySecond)
{
    const double cpu = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    for (int second = 0; second < int(seconds); ++second) {
        if (everySecond)
            everySecond();
        pump(1000);
    }
    return QJsonObject{{QStringLiteral("cpuShare"), (cpuSeconds() - cpu) / (double(wall.elapsed()) / 1000)},
                       {QStringLiteral("residentMiB"), double(residentBytes()) / 1048576},
                       {QStringLiteral("aboveServiceMiB"), double(residentBytes() - baselineBytes) / 1048576}};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: nest_desktop_bench PACKS [SECONDS]\n");
        return 2;
    }
    const QString packsFolder = QString::fromLocal8Bit(argv[1]);
    const double seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toDouble() : 20;
    Alerts::setScript(Alerts::acceptAll());

    DevPackStore packs;
    packs.loadFolder(packsFolder);
    std::atomic<double> now{800000000.0};
    DevNestWorld world(packs, [&now] { return now.load(); });
    const QString owner = world.addAccount(QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
    const QString token = world.issueToken(owner);
    const QString first = world.addPet(owner, QStringLiteral("pebbo"));
    const QString second = world.addPet(owner, QStringLiteral("dusto"));
    QTemporaryDir folder;
    DevNestServer server(world, DevServerOptions{folder.filePath(QStringLiteral("hub")), QString()});
    const int port = server.bind("127.0.0.1", 0);
    std::thread serving([&server] { server.run(); });
    server.waitUntilReady();
    baselineBytes = residentBytes();

    Bundle::setMainForTesting(Bundle(folder.filePath(QStringLiteral("bundle")),
                                     QJsonObject{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("app.pebbo.bench")},
                                                 {QStringLiteral("PebboSocialEnabled"), true},
                                                 {QStringLiteral("PebboLocalPreview"), true},
                                                 {QStringLiteral("NestServiceURL"),
                                                  QStringLiteral("http://127.0.0.1:%1").arg(port)},
                                                 {QStringLiteral("NestResourceKey"),
                                                  QString::fromLatin1(packs.publicKey().toBase64())}}));
    NestAppDelegate::Environment environment;
    environment.arguments = QStringList{QStringLiteral("pebbo-pet")};
    environment.applicationSupport = folder.filePath(QStringLiteral("support"));
    environment.singleInstance = false;
    environment.webEngine = false;
    environment.exit = [](int) {};
    QJsonObject result;
    {
        NestAppDelegate delegate(environment);
        delegate.applicationDidFinishLaunching();
        delegate.session().setToken(token);
        delegate.refreshState();
        Watch().until([&] { return delegate.state().has_value(); }, 10000);

        Watch load;
        QElapsedTimer clock;
        clock.start();
        delegate.togglePet(first);
        const bool shown = load.until([&] {
            NestDesktopPet *pet = delegate.pet(first);
            return pet && pet->panel()->isVisible();
        }, 30000);
        result.insert(QStringLiteral("switchToShownMs"), shown ? double(clock.nsecsElapsed()) / 1e6 : -1);
        result.insert(QStringLiteral("longestStallMs"), load.longestGapMs);
        load.until([&] { return delegate.downloads().isEmpty(); }, 10000);

        delegate.togglePet(second);
        Watch().until([&] { return delegate.petCount() == 2 && delegate.downloads().isEmpty(); }, 30000);
        for (NestDesktopPet *pet : delegate.pets())
            pet->perform(QStringLiteral("sit"), false);
        pump(2000);
        result.insert(QStringLiteral("sitting"), cost(seconds, {}));
        result.insert(QStringLiteral("walking"), cost(seconds, [&delegate] {
            for (NestDesktopPet *pet : delegate.pets()) {
                if (pet->action() != QLatin1String("walk"))
                    pet->perform(QStringLiteral("walk"), false);
            }
        }));
        delegate.applicationWillTerminate();
    }
    server.stop();
    serving.join();
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Indented).constData());
    return 0;
}
