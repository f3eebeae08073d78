#include "nest_keychain.h"

#include "nest-service/nest_http_error.h"
#include "platform/bundle.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <QStringDecoder>
#include <QTimer>

namespace pebbo {

namespace {

// Used when the running bundle reports no identifier, so the service name never changes between runs.
const QString builtInIdentifier = QStringLiteral("app.pebbo.PebboNest");

// Starts the job once the caller waits for it, so that a job finishing at once is not missed.
Task<> finished(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    // The keychain or nothing: never a plain file beside it.
    job.setInsecureFallback(false);
    QTimer::singleShot(0, &job, [&job] { job.start(); });
    co_await qCoro(&job, &QKeychain::Job::finished);
}

// The Secret Service through qtkeychain. Items stay on this machine: the Secret Service has no
// notion of syncing them elsewhere, and nothing here exports them.
class SystemKeychain : public NestKeychainStore {
public:
    Task<std::optional<QByteArray>> read(QString service, QString account) override
    {
        QKeychain::ReadPasswordJob job(service);
        job.setKey(account);
        co_await finished(job);
        if (job.error() != QKeychain::NoError)
            co_return std::nullopt;
        co_return job.binaryData();
    }

    Task<bool> write(QString service, QString account, QByteArray bytes) override
    {
        QKeychain::WritePasswordJob job(service);
        job.setKey(account);
        job.setBinaryData(bytes);
        co_await finished(job);
        co_return job.error() == QKeychain::NoError;
    }

    Task<Removal> remove(QString service, QString account) override
    {
        QKeychain::DeletePasswordJob job(service);
        job.setKey(account);
        co_await finished(job);
        switch (job.error()) {
        case QKeychain::NoError:
            co_return Removal::removed;
        case QKeychain::EntryNotFound:
            co_return Removal::missing;
        default:
            co_return Removal::failed;
        }
    }
};

std::shared_ptr<NestKeychainStore> &installedStore()
{
    static std::shared_ptr<NestKeychainStore> store;
    return store;
}

std::shared_ptr<NestKeychainStore> currentStore()
{
    std::shared_ptr<NestKeychainStore> &store = installedStore();
    if (!store)
        store = std::make_shared<SystemKeychain>();
    return store;
}

} // namespace

QString NestKeychain::service()
{
    const QString identifier = Bundle::main().identifier();
    return (identifier.isEmpty() ? builtInIdentifier : identifier) + QStringLiteral(".session");
}

void NestKeychain::setStoreForTesting(std::shared_ptr<NestKeychainStore> store)
{
    installedStore() = std::move(store);
}

Task<std::optional<QByteArray>> NestKeychain::readData(QString account)
{
    // The store is held for the whole call, so a test that swaps it meanwhile cannot pull it away.
    const std::shared_ptr<NestKeychainStore> store = currentStore();
    // Calls are made apart from their co_await: g++ 12 destroys temporaries of a co_await expression twice.
    Task<std::optional<QByteArray>> reading = store->read(service(), account);
    co_return co_await std::move(reading);
}

Task<> NestKeychain::saveData(std::optional<QByteArray> bytes, QString account)
{
    const std::shared_ptr<NestKeychainStore> store = currentStore();
    if (bytes) {
        Task<bool> writing = store->write(service(), account, *bytes);
        if (!co_await std::move(writing))
            throw NestHTTPError(NestHTTPError::Kind::invalid);
        co_return;
    }
    Task<NestKeychainStore::Removal> removing = store->remove(service(), account);
    if (co_await std::move(removing) == NestKeychainStore::Removal::failed)
        throw NestHTTPError(NestHTTPError::Kind::invalid);
}

Task<std::optional<NestSavedLogin>> NestKeychain::savedLogin()
{
    Task<std::optional<QByteArray>> reading = readData(savedLoginAccount);
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!bytes)
        co_return std::nullopt;
    co_return NestSavedLogin::fromJson(*bytes);
}

Task<std::optional<QString>> NestKeychain::token()
{
    Task<std::optional<QByteArray>> reading = readData(ownerAccount);
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!bytes)
        co_return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        co_return std::nullopt;
    co_return text;
}

} // namespace pebbo
