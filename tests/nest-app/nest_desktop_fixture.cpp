/*
 * Sets up a NestAppDelegate test against a NestDesktopService in this process, with every source
 * of time, screen and chance fixed. The constructor switches the shared pet clock to manual frame
 * stepping and points its uptime at the fixture's ManualStoreClock. start() then builds the
 * service, adds one owner with three pets, wraps the caller's environment hook, launches and signs
 * in. refresh, settle and show drive the delegate and wait on its session and downloads. The
 * destructor drops the delegate first and undoes the clock wiring before the service goes.
 */
#include "nest_desktop_fixture.h"

#include "nest-app/nest_session.h"
#include "nest-desktop/nest_pet_clock.h"
#include "platform/frame_clock.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTimeZone>

namespace pebbo::testing {

ScreenSpace deskScreen()
{
    // The visible frame runs from y 25 and is 835 tall, which leaves 900 − 25 − 835 = 40 points
    // below it.
    return ScreenSpace({{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 835)}});
}

NestDesktopFixture::NestDesktopFixture()
    : clock(std::make_shared<ManualStoreClock>(Date::fromUnixSeconds(800000000.0), 5000))
{
    FrameClock &frames = NestPetClock::shared().frameClock();
    frames.setManualStepping(true);
    frames.reset();
    NestPetClock::shared().setWakeOnDemand(true);
    // The shared pet clock holds only a weak reference, so it never keeps the manual clock alive;
    // once that clock is gone, uptime reads 0.
    const std::weak_ptr<ManualStoreClock> weak = clock;
    NestPetClock::shared().setUptimeSource([weak] {
        const auto manual = weak.lock();
        return manual ? manual->uptime() : 0.0;
    });
}

NestDesktopFixture::~NestDesktopFixture()
{
    // The delegate goes first, and queued events are pumped, before any pets still registered with
    // the shared clock are closed.
    delegate.reset();
    pump(20);
    NestPetClock &pets = NestPetClock::shared();
    for (NestDesktopPet *member : pets.members())
        member->close();
    if (pets.isValid())
        pets.frameClock().step(clock->uptime() + 1);
    pets.setUptimeSource({});
    pets.frameClock().reset();
    // The service is last because its destructor stops the server thread, which the delegate may
    // still be using until then.
    service.reset();
}

void NestDesktopFixture::start(double pace, LaunchOptions options)
{
    // extraPacks is read here, in the service constructor, so it must be set before start().
    service = std::make_unique<NestDesktopService>(pace, extraPacks);
    owner = service->account(QStringLiteral("小满"));
    // The two dogs share the "bean" pack; owner.first is the account id and owner.second is its
    // token.
    bean = service->world->addPet(owner.first, QStringLiteral("bean"), QStringLiteral("豆豆"));
    roll = service->world->addPet(owner.first, QStringLiteral("bean"), QStringLiteral("花卷"));
    mochi = service->world->addPet(owner.first, QStringLiteral("mochi"), QStringLiteral("团子"));
    options.origin = service->origin();
    // A key the caller already put in info is kept.
    if (!options.info.contains(QStringLiteral("NestResourceKey")))
        options.info.insert(QStringLiteral("NestResourceKey"), service->publicKey());
    const auto extra = options.environment;
    const std::shared_ptr<ManualStoreClock> manual = clock;
    // The caller's hook runs after the fixed settings, so it can override any of them.
    options.environment = [manual, extra](NestAppDelegate::Environment &environment) {
        PetStoreOptions store;
        store.clock = manual;
        store.calendar = Calendar(QTimeZone::utc());
        store.startTimer = false;
        store.observeSleep = false;
        store.randomSeed = 7;
        store.localPreview = false;
        store.outfitArtReady = [](const Outfit &) { return true; };
        environment.storeOptions = store;
        environment.screens = deskScreen;
        environment.petSeed = 7;
        // This always returns the midpoint, e.g. random(2, 6) gives 4.
        environment.random = [](double low, double high) { return (low + high) / 2; };
        if (extra)
            extra(environment);
    };
    launch(options);
    // Connected after launch with the delegate as context; refresh() compares this count against a
    // snapshot taken before it asks.
    QObject::connect(&delegate->session(), &NestSession::refreshFinished, delegate.get(), [this] { ++refreshes; });
    delegate->session().setToken(owner.second);
}

void NestDesktopFixture::refresh()
{
    const int before = refreshes;
    delegate->refreshState();
    ASSERT_TRUE(waitUntil([&] { return refreshes > before; }));
}

bool NestDesktopFixture::settle(int milliseconds)
{
    return waitUntil([&] { return delegate->downloads().isEmpty() && !delegate->session().isRefreshing(); },
                     milliseconds);
}

void NestDesktopFixture::show(const QString &petID)
{
    delegate->togglePet(petID);
    ASSERT_TRUE(settle());
}

int NestDesktopFixture::logged(const QString &method, const QString &path) const
{
    return service->count(method, path);
}

QString NestDesktopFixture::desktopFile() const
{
    // This dereferences accountRoot, so it needs a signed-in account.
    return QDir(*delegate->accountRoot()).filePath(QStringLiteral("desktop.json"));
}

NestPreferences NestDesktopFixture::savedPreferences() const
{
    QFile file(desktopFile());
    // A missing or unreadable file yields default preferences.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return NestPreferences::decode(file.readAll());
}

QStringList NestDesktopFixture::notices() const
{
    QStringList texts;
    // Values that are not strings come out as empty strings.
    for (const QJsonValue &value : messages(QStringLiteral("notify")))
        texts.append(value.toString());
    return texts;
}

} // namespace pebbo::testing
