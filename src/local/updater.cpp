/*
 * Checks a single signed update feed and reports the result to a delegate. configuration() takes
 * the feed address and public key from the bundle. checkForUpdates() starts a coroutine that
 * fetches the feed with a size cap, either through an injected transfer or through BoundedHTTPS.
 * evaluate() then checks the Ed25519 signature over the item bytes before it parses them, and
 * compares the build with the running one. The delegate gets one result call (found, not found or
 * abort) followed by a finish-cycle call. m_checking stops checks from overlapping and is cleared
 * once the fetch has ended.
 */
#include "local/updater.h"

#include "core/crypto.h"
#include "core/secure_endpoint.h"
#include "platform/bundle.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace pebbo {

namespace {

// Accepts only a JSON object whose "version" is non-empty text and whose "build" is a JSON number;
// any other shape yields none.
std::optional<UpdateItem> decodeItem(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue build = object.value(QStringLiteral("build"));
    if (!version.isString() || version.toString().isEmpty() || !build.isDouble())
        return std::nullopt;
    const double number = build.toDouble();
    // The build must be a whole, finite number from 0 to 9e15. For example, 12.5, -1 and infinity
    // are all rejected. 9e15 is below 2^53, so every accepted value is an exact integer in the
    // double and fits qint64 unchanged.
    if (!std::isfinite(number) || number != std::floor(number) || number < 0 || number > 9e15)
        return std::nullopt;
    return UpdateItem{version.toString(), qint64(number)};
}

} // namespace

std::optional<Updater::Configuration> Updater::configuration(const Bundle &bundle)
{
    const QJsonValue feed = bundle.value(feedKey);
    const QJsonValue key = bundle.value(publicKeyKey);
    // A missing or non-text feed entry, or an empty key, leaves the updater unconfigured.
    if (!feed.isString() || !key.isString() || key.toString().isEmpty())
        return std::nullopt;
    const QUrl url(feed.toString(), QUrl::StrictMode);
    // StrictMode rejects a malformed address before the endpoint check is made.
    if (!url.isValid() || !SecureEndpoint::valid(url))
        return std::nullopt;
    return Configuration{url, key.toString()};
}

Updater::Outcome Updater::evaluate(const QByteArray &feed, const QString &publicKey, qint64 currentBuild)
{
    // Built once and returned from every shape failure, both before and after the signature step.
    const auto invalid =
        Outcome{std::nullopt, UpdaterError{UpdaterError::updaterDomain, UpdaterError::invalidFeed}};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(feed, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return invalid;
    const QJsonObject object = document.object();
    const QJsonValue itemText = object.value(QStringLiteral("item"));
    const QJsonValue signatureText = object.value(QStringLiteral("signature"));
    if (!itemText.isString() || !signatureText.isString())
        return invalid;
    const auto item = Crypto::decodeBase64(itemText.toString());
    const auto signature = Crypto::decodeBase64(signatureText.toString());
    const auto key = Crypto::decodeBase64(publicKey);
    const auto badSignature =
        Outcome{std::nullopt, UpdaterError{UpdaterError::updaterDomain, UpdaterError::badSignature}};
    // Any base64 that fails to decode, or a key whose decoded length is not ed25519PublicKeyBytes,
    // counts as a bad signature rather than an invalid feed.
    if (!item || !signature || !key || key->size() != Crypto::ed25519PublicKeyBytes)
        return badSignature;
    if (!Ed25519PublicKey(*key).isValidSignature(*signature, *item))
        return badSignature;
    // Only signed bytes are decoded.
    const std::optional<UpdateItem> decoded = decodeItem(*item);
    if (!decoded)
        return invalid;
    // An equal build is not an update. With currentBuild 42, a feed build of 42 gives noUpdate and
    // 43 gives the item.
    if (decoded->build <= currentBuild)
        return {std::nullopt, UpdaterError{UpdaterError::updaterDomain, UpdaterError::noUpdate}};
    // The error is left default-constructed here. check() looks at the item first, so that code is
    // never reported.
    return {decoded, {}};
}

Updater::Updater(Configuration configuration, qint64 currentBuild, UpdaterDelegate *delegate,
                 BoundedHTTPS::Transfer transfer, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_currentBuild(currentBuild)
    , m_delegate(delegate)
    , m_transfer(std::move(transfer))
{
}

void Updater::start()
{
    m_started = true;
}

bool Updater::canCheckForUpdates() const
{
    return m_started && m_configuration.feed.isValid() && !m_configuration.feed.isEmpty() &&
           !m_configuration.publicKey.isEmpty();
}

void Updater::checkForUpdates()
{
    // Does nothing before start() and while a fetch is outstanding. The flag stays set until
    // check() resumes after the fetch.
    if (!m_started || m_checking)
        return;
    m_checking = true;
    // run() holds the updater only through a QPointer, so it does nothing if the object has
    // already been destroyed.
    run(this);
}

Task<> Updater::run(QPointer<Updater> updater)
{
    if (updater)
        co_await updater->check();
}

Task<QByteArray> Updater::fetch()
{
    BoundedHTTPS::Request request;
    request.url = m_configuration.feed;
    request.headers.append(std::pair<QByteArray, QByteArray>("Accept", "application/json"));
    request.timeout = BoundedHTTPS::idleTimeout;
    // An injected transfer replaces the network request and gets the same byte cap.
    if (m_transfer)
        co_return co_await m_transfer(request, maximumFeedBytes);
    co_return co_await BoundedHTTPS::request(request, maximumFeedBytes);
}

Task<> Updater::check()
{
    QPointer<Updater> self(this);
    std::optional<QByteArray> bytes;
    // Any exception leaves bytes empty. That later becomes a default UpdaterError, whose code is
    // transfer.
    try {
        bytes = co_await fetch();
    } catch (...) {
        // Transfer details stay out of the texts the user sees.
    }
    // The updater may have been destroyed while the fetch was awaited, so no member is touched
    // until this check passes.
    if (!self)
        co_return;
    // Cleared before the delegate is called, so a delegate can start another check from inside its
    // callbacks.
    m_checking = false;
    const Outcome outcome = bytes ? evaluate(*bytes, m_configuration.publicKey, m_currentBuild)
                                  : Outcome{std::nullopt, UpdaterError{}};
    if (!m_delegate)
        co_return;
    // Each branch makes two calls: a result call, then the finish-cycle call. Finish-cycle gets
    // nullopt for a found update or noUpdate, and the error otherwise.
    if (outcome.item) {
        m_delegate->updaterDidFindValidUpdate(*outcome.item);
        m_delegate->updaterDidFinishUpdateCycle(std::nullopt);
    } else if (outcome.error.code == UpdaterError::noUpdate) {
        m_delegate->updaterDidNotFindUpdate();
        m_delegate->updaterDidFinishUpdateCycle(std::nullopt);
    } else {
        m_delegate->updaterDidAbort(outcome.error);
        m_delegate->updaterDidFinishUpdateCycle(outcome.error);
    }
}

} // namespace pebbo
