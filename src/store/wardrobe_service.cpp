/*
 * Fetches, verifies and installs signed outfit wardrobes, and restores the last one from the data
 * folder. check copies what a run needs into a shared Context, so the coroutine depends on no
 * member of the service; only State, shared by pointer, carries the checking flag and applied
 * version back. run verifies the document, totals sheet sizes and prepares each sheet, writing the
 * document and installing frames only after all succeed.
 */
#include "store/wardrobe_service.h"

#include "core/crypto.h"
#include "core/wardrobe_verifier.h"
#include "store/private_file.h"
#include "store/sprite_art.h"
#include "store/sprite_sheet.h"
#include "store/transfer_error.h"

#include <QDir>

#include <chrono>
#include <utility>
#include <vector>

namespace pebbo {

struct WardrobeService::Context {
    ServiceConfiguration config;
    QString cache;
    QString assets;
    BoundedHTTPS::Transfer transfer;
    SpriteArt *art = nullptr;
    std::shared_ptr<State> state;
};

namespace {

using namespace std::chrono_literals;

[[noreturn]] void fail(TransferError::Kind kind)
{
    throw TransferError(kind);
}

// Used by both readCache and prepareSheet; any layout but the two known ones is refused as
// invalid.
Frames decodeSheet(const QByteArray &bytes, const QString &layout)
{
    if (layout == SpriteAsset::photographicLayout)
        return SpriteSheet::decodeRealistic(bytes);
    if (layout == SpriteAsset::drawnLayout)
        return SpriteSheet::decode(bytes, false);
    fail(TransferError::Kind::invalid);
}

// Named by the sheet's digest, an unchanged sheet keeps its file across wardrobe versions and can
// be reused.
QString sheetPath(const QString &assets, const SpriteAsset &sheet)
{
    // The digest is 64 lower-case hex digits in a verified manifest, so it is safe as a file name.
    return assets + QLatin1Char('/') + sheet.sha256 + QStringLiteral(".png");
}

// Both the document and every sheet are fetched with this, so each request carries the
// Authorization header.
BoundedHTTPS::Request serviceRequest(const QUrl &url, const ServiceConfiguration &config)
{
    BoundedHTTPS::Request request;
    request.url = url;
    request.method = "GET";
    request.headers.append({QByteArray("Authorization"), config.authorization()});
    request.timeout = 60s;
    return request;
}

// A sheet may only come from the service itself: the device token travels with every request.
bool onServiceOrigin(const QUrl &url, const QUrl &base)
{
    return url.host() == base.host() && url.port() == base.port();
}

// Reads at most the declared size; a missing file, a failed read or a failed verification all give
// nothing, so prepareSheet downloads instead.
std::optional<QByteArray> verifiedCopy(const QString &path, const SpriteAsset &sheet)
{
    std::optional<QByteArray> bytes = PrivateFile::read(path, sheet.bytes);
    if (!bytes)
        return std::nullopt;
    try {
        WardrobeVerifier::verifyAsset(*bytes, sheet);
    } catch (const WardrobeVerificationError &) {
        return std::nullopt;
    }
    return bytes;
}

QByteArray publicKey(const ServiceConfiguration &config)
{
    std::optional<QByteArray> key = Crypto::decodeBase64(config.wardrobePublicKey);
    if (!key)
        fail(TransferError::Kind::invalid);
    return *key;
}

// check is not a coroutine, so it returns this ready task for its early exits and sets the flag
// before the caller holds the run task.
Task<std::optional<WardrobeManifest>> nothing()
{
    co_return std::nullopt;
}

// Clears the service's check flag however the check ends.
struct CheckingFlag {
    std::function<void()> clear;
    ~CheckingFlag() { clear(); }
};

} // namespace

WardrobeService::WardrobeService(const QString &root, std::optional<ServiceConfiguration> config,
                                 BoundedHTTPS::Transfer transfer, SpriteArt *art)
    : m_config(std::move(config))
    , m_cache(QDir(root).filePath(QStringLiteral("wardrobe.json")))
    , m_assets(QDir(root).filePath(QStringLiteral("wardrobe-assets")))
    , m_transfer(std::move(transfer))
    , m_art(art)
{
    if (!m_transfer) {
        m_transfer = [](BoundedHTTPS::Request request, qint64 maximum) {
            return BoundedHTTPS::request(std::move(request), maximum);
        };
    }
}

std::optional<WardrobeManifest> WardrobeService::readCache()
{
    try {
        const std::optional<QByteArray> document = PrivateFile::read(m_cache, maximumDocumentBytes);
        if (!document || !m_config)
            return std::nullopt;
        const WardrobeManifest manifest = WardrobeVerifier::verify(*document, publicKey(*m_config));
        SpriteArt &art = m_art ? *m_art : SpriteArt::shared();
        for (const Outfit &outfit : manifest.outfits) {
            if (!outfit.sheet)
                continue;
            const std::optional<QByteArray> bytes =
                PrivateFile::read(sheetPath(m_assets, *outfit.sheet), outfit.sheet->bytes);
            // A missing sheet ends the restore; outfits installed earlier in this loop stay and
            // the version is left unchanged.
            if (!bytes)
                return std::nullopt;
            WardrobeVerifier::verifyAsset(*bytes, *outfit.sheet);
            art.install(decodeSheet(*bytes, outfit.sheet->layout), outfit);
        }
        m_state->version = manifest.version;
        return manifest;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

Task<std::optional<WardrobeManifest>> WardrobeService::check()
{
    if (!m_config || m_state->checking)
        return nothing();
    // Set before the first wait, so a second call made meanwhile returns nothing.
    m_state->checking = true;
    auto context =
        std::make_shared<const Context>(Context{*m_config, m_cache, m_assets, m_transfer, m_art, m_state});
    return run(std::move(context));
}

Task<std::optional<WardrobeManifest>> WardrobeService::run(std::shared_ptr<const Context> context)
{
    // The flag holds its own pointer to State, so checking clears when run finishes or throws,
    // even after the service is gone.
    const CheckingFlag flag{[state = context->state] { state->checking = false; }};
    const ServiceConfiguration &config = context->config;

    // Every awaited task is a named local: g++ 12 mishandles temporaries that live across a co_await
    // when an exception leaves the coroutine.
    Task<QByteArray> fetchDocument = context->transfer(
        serviceRequest(config.endpoint(QStringLiteral("v1/wardrobe")), config), maximumDocumentBytes);
    const QByteArray document = co_await std::move(fetchDocument);
    // Checked again because the transfer may be one injected by the caller.
    if (document.size() > maximumDocumentBytes)
        fail(TransferError::Kind::invalid);
    const WardrobeManifest manifest = WardrobeVerifier::verify(document, publicKey(config));
    // With version 7 applied, a document of version 6 is rejected, 7 ends the check with nothing
    // and 8 is applied.
    if (manifest.schema != schema || manifest.version < context->state->version)
        fail(TransferError::Kind::rejected);
    if (manifest.version == context->state->version)
        co_return std::nullopt;

    // Summed before any download: three sheets of 30 MiB make 90 MiB, over 80 MiB, so the check
    // fails as tooLarge without fetching a sheet.
    qint64 total = 0;
    for (const Outfit &outfit : manifest.outfits)
        total += outfit.sheet ? outfit.sheet->bytes : 0;
    if (total > maximumTotalSheetBytes)
        fail(TransferError::Kind::tooLarge);
    PrivateFile::createFolder(context->assets);

    // Frames wait here until every sheet is ready, so a failure midway leaves the installed art as
    // it was.
    std::vector<std::pair<Outfit, Frames>> kept;
    for (const Outfit &outfit : manifest.outfits) {
        if (!outfit.sheet)
            continue;
        Task<Frames> preparing = prepareSheet(context, *outfit.sheet);
        Frames frames = co_await std::move(preparing);
        kept.emplace_back(outfit, std::move(frames));
    }
    // Written only after each sheet it names is on disk, so a later readCache finds them.
    PrivateFile::write(document, context->cache);

    SpriteArt &art = context->art ? *context->art : SpriteArt::shared();
    for (const auto &[outfit, frames] : kept)
        art.install(frames, outfit);
    context->state->version = manifest.version;
    co_return manifest;
}

// One sheet of a new wardrobe: verified bytes (a good copy in the folder, else a download), decoded
// off the main thread, then written to the folder.
Task<Frames> WardrobeService::prepareSheet(std::shared_ptr<const Context> context, SpriteAsset sheet)
{
    const ServiceConfiguration &config = context->config;
    // Tested first, so no request carrying the Authorization header goes to another host or port.
    if (!onServiceOrigin(sheet.url, config.baseURL))
        fail(TransferError::Kind::invalid);
    const QString path = sheetPath(context->assets, sheet);
    std::optional<QByteArray> bytes = verifiedCopy(path, sheet);
    if (!bytes) {
        Task<QByteArray> fetching = context->transfer(serviceRequest(sheet.url, config), sheet.bytes);
        QByteArray fetched = co_await std::move(fetching);
        WardrobeVerifier::verifyAsset(fetched, sheet);
        bytes = std::move(fetched);
    }
    // Decoded off the main thread on its own copy of bytes and layout; the file is written only
    // after the decode succeeded.
    Task<Frames> decoding =
        runDetached([data = *bytes, layout = sheet.layout] { return decodeSheet(data, layout); });
    Frames frames = co_await std::move(decoding);
    PrivateFile::write(*bytes, path);
    co_return frames;
}

} // namespace pebbo
