/*
 * Helpers for nest-app tests. waitUntil and pump drive the Qt event loop while a test waits.
 * ScriptedKeychain waits for a set delay and may refuse one account before passing each call to an
 * in-memory keychain. NestAppFixture installs that keychain and an accept-all alert script on
 * construction, and launch builds a bundle and a NestAppDelegate, recording every message it
 * sends. The destructor drops the delegate before removing the keychain, alert script and bundle.
 */
#include "nest_app_fixture.h"

#include "platform/alerts.h"
#include "platform/bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

namespace pebbo::testing {

// The condition is tested before each round, so one already true returns at once without
// processing events. The clock is checked only between rounds of up to 20 ms of events plus a 2 ms
// sleep, so a timeout can overrun by about one round.
bool waitUntil(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void pump(int milliseconds)
{
    // The condition never holds, so this processes events until the time runs out and ignores the
    // result.
    waitUntil([] { return false; }, milliseconds);
}

namespace {

Task<> pause(std::chrono::milliseconds delay)
{
    // A zero or negative delay finishes at once without sleeping.
    if (delay.count() > 0) {
        Task<> sleeping = sleepFor(delay, CancelToken());
        co_await std::move(sleeping);
    }
}

} // namespace

Task<std::optional<QByteArray>> ScriptedKeychain::read(QString service, QString account)
{
    // The delay comes before the refusal check, so a refused account still waits; a refused read
    // yields nullopt.
    Task<> waiting = pause(readDelay);
    co_await std::move(waiting);
    if (account == refusedAccount)
        co_return std::nullopt;
    Task<std::optional<QByteArray>> reading = memory.read(service, account);
    co_return co_await std::move(reading);
}

Task<bool> ScriptedKeychain::write(QString service, QString account, QByteArray bytes)
{
    Task<> waiting = pause(writeDelay);
    co_await std::move(waiting);
    // A refused write reports false without touching the in-memory store.
    if (account == refusedAccount)
        co_return false;
    Task<bool> writing = memory.write(service, account, bytes);
    co_return co_await std::move(writing);
}

Task<NestKeychainStore::Removal> ScriptedKeychain::remove(QString service, QString account)
{
    Task<> waiting = pause(removeDelay);
    co_await std::move(waiting);
    // A refused removal reports failed and leaves any stored item in place.
    if (account == refusedAccount)
        co_return Removal::failed;
    Task<Removal> removing = memory.remove(service, account);
    co_return co_await std::move(removing);
}

NestAppFixture::NestAppFixture()
{
    // The delegate will use the fixture's keychain, and every alert is accepted without being
    // shown.
    NestKeychain::setStoreForTesting(keychain);
    Alerts::setScript(Alerts::acceptAll());
}

NestAppFixture::~NestAppFixture()
{
    // The delegate goes first, while the keychain and bundle it may still use are installed.
    delegate.reset();
    NestKeychain::setStoreForTesting(nullptr);
    Alerts::clearScript();
    // An empty main bundle keeps one test's info from reaching the next.
    Bundle::setMainForTesting(Bundle(QString(), QJsonObject()));
}

void NestAppFixture::launch(LaunchOptions options)
{
    // Default info: social features on, local preview following options.development, the service
    // at options.origin, and a resource key that is the base64 of 32 'k' bytes.
    QJsonObject info{
        {QStringLiteral("CFBundleIdentifier"), QStringLiteral("app.pebbo.PebboNest.test")},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("0.7.0")},
        {QStringLiteral("CFBundleVersion"), QStringLiteral("70")},
        {QStringLiteral("PebboSocialEnabled"), true},
        {QStringLiteral("PebboLocalPreview"), options.development},
        {QStringLiteral("NestServiceURL"), options.origin},
        {QStringLiteral("NestResourceKey"), QString::fromLatin1(QByteArray(32, 'k').toBase64())},
    };
    for (auto it = options.info.begin(); it != options.info.end(); ++it) {
        // A null value in options.info removes that key; any other value adds or replaces it.
        if (it.value().isNull())
            info.remove(it.key());
        else
            info.insert(it.key(), it.value());
    }
    Bundle::setMainForTesting(Bundle(bundleRoot(), info));
    NestAppDelegate::Environment environment;
    // The program name comes first, so options.arguments follow it as a real command line would.
    environment.arguments = QStringList{QStringLiteral("pebbo-pet")} + options.arguments;
    environment.applicationSupport = path(QStringLiteral("support"));
    environment.singleInstance = false;
    environment.webEngine = options.webEngine;
    // Exit requests are recorded in exitStatus instead of ending the test process.
    environment.exit = [this](int status) { exitStatus = status; };
    // The hook runs after all defaults are set, so it can override any of them.
    if (options.environment)
        options.environment(environment);
    delegate = std::make_unique<NestAppDelegate>(environment);
    // Connecting before applicationDidFinishLaunching records the messages sent during launch as
    // well.
    QObject::connect(delegate.get(), &NestAppDelegate::sent, delegate.get(),
                     [this](const QString &name, const QJsonValue &payload) { sent.append({name, payload}); });
    delegate->applicationDidFinishLaunching();
}

QList<QJsonValue> NestAppFixture::messages(const QString &name) const
{
    QList<QJsonValue> found;
    // Keeps the payloads sent under one name, in the order they were sent.
    for (const auto &[sentName, payload] : sent) {
        if (sentName == name)
            found.append(payload);
    }
    return found;
}

std::optional<QJsonObject> NestAppFixture::lastStatus() const
{
    const QList<QJsonValue> statuses = messages(QStringLiteral("status"));
    // Gives nullopt when no status was sent, otherwise the most recent one as an object.
    if (statuses.isEmpty())
        return std::nullopt;
    return statuses.last().toObject();
}

NestSnapshot NestAppFixture::snapshot(const QString &id, const QString &home)
{
    NestSnapshot value;
    value.account = NestOwner{id, QStringLiteral("小满"), std::nullopt};
    value.home = NestHome{home, QStringLiteral("pebbo"), QStringLiteral("#624734"), QStringLiteral("#F8F4EE")};
    // One cat named 团子 whose id is 32 'b' characters; its last two fields are empty.
    value.pets.append(NestPetRecord{QString(32, QLatin1Char('b')), QStringLiteral("团子"), QStringLiteral("cat"), 1,
                                    std::nullopt, std::nullopt});
    return value;
}

} // namespace pebbo::testing
