/*
 * Runs the wardrobe check end to end without a network. A generated libsodium signing key signs
 * manifest documents, and an injected transport answers every request from a shared
 * TransportState. runScenario drives the phases in order on one Scenario: activate a signed
 * costume, refuse a tampered sheet, restore and then corrupt the cache, activate a photographic
 * pack, and refuse a drawn sheet as a photo sheet. Each phase relies on what the previous one left
 * in the cache and the transport. Any exception ends the run with one failure line and status 1;
 * otherwise report prints each check, writes wardrobe-result.json and exits with 0 or 1.
 * startWardrobeRun stops the store's timer and starts the coroutine without waiting on it.
 */
#include "checks/local/wardrobe_run.h"

#include "checks/local/local_check_run.h"
#include "checks/local/local_check_runs.h"
#include "core/crypto.h"
#include "core/pet_action.h"
#include "core/pet_id.h"
#include "core/wardrobe_verifier.h"
#include "local/app_delegate.h"
#include "store/pet_store.h"
#include "store/private_file.h"
#include "store/service_configuration.h"
#include "store/sprite_art.h"
#include "store/sprite_sheet.h"
#include "store/transfer_error.h"
#include "store/wardrobe_service.h"

#include <sodium.h>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

namespace pebbo {

namespace WardrobeRun {

SigningKey::SigningKey()
    : m_public(crypto_sign_PUBLICKEYBYTES, '\0')
    , m_secret(crypto_sign_SECRETKEYBYTES, '\0')
{
    // libsodium is initialised before its first use here.
    Crypto::ensureInitialized();
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(m_public.data()),
                        reinterpret_cast<unsigned char *>(m_secret.data()));
}

SigningKey::~SigningKey()
{
    // The secret bytes are wiped when the key is destroyed.
    sodium_memzero(m_secret.data(), size_t(m_secret.size()));
}

QByteArray SigningKey::sign(const QByteArray &message) const
{
    // A detached signature of fixed length over the exact message bytes, so the length
    // out-parameter is not needed.
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.constData()),
                         static_cast<unsigned long long>(message.size()),
                         reinterpret_cast<const unsigned char *>(m_secret.constData()));
    return signature;
}

QByteArray signedDocument(const WardrobeManifest &manifest, const SigningKey &key)
{
    // The compact JSON bytes are what gets signed. The envelope carries those same bytes in base64
    // next to the base64 signature, so the signature covers the payload exactly as carried.
    const QByteArray payload = QJsonDocument(manifest.toJson()).toJson(QJsonDocument::Compact);
    const SignedWardrobeEnvelope envelope{QString::fromLatin1(payload.toBase64()),
                                          QString::fromLatin1(key.sign(payload).toBase64())};
    return QJsonDocument(envelope.toJson()).toJson(QJsonDocument::Compact);
}

// Counts every request. The wardrobe document path returns the signed document; every other URL
// gets the sheet, or zeros of the sheet's length when tampered. A body over the caller's maximum
// throws tooLarge.
QByteArray respond(TransportState &state, const BoundedHTTPS::Request &request, qint64 maximum)
{
    ++state.requests;
    QByteArray body;
    if (request.url.isValid() && request.url.path() == QLatin1String("/v1/wardrobe"))
        body = state.document;
    else if (state.tampered)
        body = QByteArray(state.sheet.size(), '\0');
    else
        body = state.sheet;
    if (body.size() > maximum)
        throw TransferError(TransferError::Kind::tooLarge);
    return body;
}

namespace {

// The answer is ready at once; the task only gives it the transfer function's shape.
Task<QByteArray> answer(std::shared_ptr<TransportState> state, BoundedHTTPS::Request request, qint64 maximum)
{
    co_return respond(*state, request, maximum);
}

} // namespace

BoundedHTTPS::Transfer transport(std::shared_ptr<TransportState> state)
{
    // Every transfer made here shares one state, so the scenario changes the answers by editing it
    // between checks.
    return [state](BoundedHTTPS::Request request, qint64 maximum) {
        return answer(state, std::move(request), maximum);
    };
}

QUrl sheetUrl(const QUrl &origin, const QString &sha256)
{
    QUrl url = origin;
    // For example, a hash h gives the origin with path /v1/assets/h.png.
    url.setPath(QStringLiteral("/v1/assets/") + sha256 + QStringLiteral(".png"));
    return url;
}

QImage photoCell(const QByteArray &sheetBytes, int cell)
{
    // 4 columns by 8 rows make 32 cells; cell 31 is column 3, row 7, the bottom right.
    constexpr int columns = 4;
    constexpr int rows = 8;
    if (cell < 0 || cell >= columns * rows)
        return {};
    QImage sheet = QImage::fromData(sheetBytes, "PNG");
    // The sheet must be exactly 4 by 8 photo cells; undecodable bytes or any other size give a
    // null image.
    if (sheet.size() != QSize(columns * SpriteSheet::photoCell, rows * SpriteSheet::photoCell))
        return {};
    // Converted so the copied cell has a known format; samePixels refuses images whose formats
    // differ.
    sheet.convertTo(QImage::Format_RGBA8888_Premultiplied);
    return sheet.copy((cell % columns) * SpriteSheet::photoCell, (cell / columns) * SpriteSheet::photoCell,
                      SpriteSheet::photoCell, SpriteSheet::photoCell);
}

bool samePixels(const QImage &a, const QImage &b)
{
    // Null images, different sizes and different formats all count as different.
    if (a.isNull() || b.isNull() || a.size() != b.size() || a.format() != b.format())
        return false;
    // Only width times bytes per pixel of each row is compared, so padding at the end of a scan
    // line is ignored.
    const size_t rowBytes = size_t(a.width()) * size_t(a.depth() / 8);
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), rowBytes) != 0)
            return false;
    }
    return true;
}

Image walkingPicture(SpriteArt &art, const Outfit &outfit)
{
    // The walking picture is always asked for with the same fixed arguments, for Pebbo.
    return art.image(PetAction::walk, 0, 27, outfit, std::nullopt, std::nullopt, false, PetID::pebbo);
}

bool usesOwnGait(const Image &walking, const Image &ownCell, const QImage &sheetCell)
{
    // Both images must exist, the walking picture must equal the art's own cell, and its pixels
    // must match that cell cut from the sheet.
    return walking && ownCell && walking == ownCell && samePixels(*walking, sheetCell);
}

} // namespace WardrobeRun

namespace {

using namespace WardrobeRun;

// A fixture or pipeline step failed: the run ends with its one line and no verdict.
class FixtureFailure : public std::runtime_error {
public:
    FixtureFailure()
        : std::runtime_error("wardrobe fixture")
    {
    }
};

// An address on a reserved name that never resolves: nothing of the run can reach a network.
const QUrl &fixtureOrigin()
{
    static const QUrl origin(QStringLiteral("https://wardrobe-fixture.invalid/"));
    return origin;
}

// A fixed placeholder that no service accepts; the stand-in transport never looks at it.
const QString &sandboxToken()
{
    static const QString token = QStringLiteral("SANDBOX_SAMPLE_PASS_FOR_LOCAL_RUNS_ONLY");
    return token;
}

const QString costumeSheetPath = QStringLiteral("assets/v2/sunny.png");
const QString photoSheetPath = QStringLiteral("Tests/Fixtures/realistic-v1.png");

void makeFolder(const QString &path)
{
    // mkpath also succeeds for a folder that already exists; a failure aborts the whole run.
    if (!QDir().mkpath(path))
        throw FixtureFailure();
}

QByteArray readFile(const QString &path, qint64 limit)
{
    // An empty result turns into FixtureFailure, which ends the run in runScenario.
    std::optional<QByteArray> bytes = PrivateFile::read(path, limit);
    if (!bytes)
        throw FixtureFailure();
    return *bytes;
}

// Sheets are read from the folder the process was started in.
QByteArray readSheet(const QString &relativePath)
{
    // Both sheets are read under realisticByteLimit.
    return readFile(QDir::current().filePath(relativePath), SpriteSheet::realisticByteLimit);
}

SpriteAsset descriptor(const QByteArray &bytes, const QString &layout)
{
    const QString sha256 = Crypto::sha256Hex(bytes);
    // The URL, hash and size all come from the bytes themselves, so the descriptor matches what
    // the transport serves for them.
    return SpriteAsset{sheetUrl(fixtureOrigin(), sha256), sha256, bytes.size(), layout};
}

Outfit costumeOutfit(const QByteArray &sheet)
{
    return Outfit{QStringLiteral("qa-costume"), QStringLiteral("隔离服装"),
                  QStringLiteral("overalls"),   QStringLiteral("#E9C98F"),
                  QStringLiteral("#7A6048"),    descriptor(sheet, SpriteAsset::drawnLayout)};
}

Outfit tamperedOutfit(Outfit costume)
{
    // Only the sheet's hash and URL change; everything else of the costume stays.
    costume.sheet->sha256 = QString(64, QLatin1Char('a'));
    costume.sheet->url = sheetUrl(fixtureOrigin(), costume.sheet->sha256);
    return costume;
}

Outfit photoOutfit(const QByteArray &sheet)
{
    return Outfit{QStringLiteral("qa-photo"), QStringLiteral("隔离写实服装"),
                  QStringLiteral("none"),     QStringLiteral("#B17949"),
                  QStringLiteral("#7A6048"),  descriptor(sheet, SpriteAsset::photographicLayout)};
}

void printLine(const QString &line)
{
    // Each line is written as UTF-8 and flushed at once, because the run ends through _Exit.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// The run ends the process itself, never through the application's normal termination.
[[noreturn]] void endProcess(AppDelegate &delegate, int status)
{
    // The store is finished and both streams flushed before _Exit, which runs no destructors or
    // exit handlers.
    if (PetStore *store = delegate.store())
        store->finish();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// Everything the scenario's phases share. Service A is the one that answers every check; the other
// services of the run only read its cache.
struct Scenario {
    // The cache is a subfolder of the result folder.
    Scenario(AppDelegate &owner, QString resultFolder)
        : delegate(owner)
        , folder(std::move(resultFolder))
        , cache(QDir(folder).filePath(QStringLiteral("fixture-cache")))
    {
    }

    AppDelegate &delegate;
    QString folder;
    QString cache;
    SigningKey key;
    // Shared with every transport this scenario creates, so an edit changes what every service
    // sees.
    std::shared_ptr<TransportState> state = std::make_shared<TransportState>();
    std::optional<ServiceConfiguration> config;
    std::unique_ptr<WardrobeService> serviceA;
    QByteArray costumeSheet;
    Outfit costume;
    // A std::map keeps the check names sorted, so report prints and records them in name order.
    std::map<QString, bool> checks;

    std::unique_ptr<WardrobeService> service() const
    {
        // Each call builds a new service on the same cache, configuration and transport; only
        // service A is kept.
        return std::make_unique<WardrobeService>(cache, config, transport(state));
    }
    QString documentPath() const { return QDir(cache).filePath(QStringLiteral("wardrobe.json")); }
};

Task<std::optional<WardrobeManifest>> checkOnce(WardrobeService &service)
{
    Task<std::optional<WardrobeManifest>> checking = service.check();
    co_return co_await std::move(checking);
}

bool hasVersion(const std::optional<WardrobeManifest> &manifest, qint64 version)
{
    // A missing manifest never matches.
    return manifest && manifest->version == version;
}

// The signed costume is served and activated with exactly its document and its one sheet.
Task<> activateCostume(std::shared_ptr<Scenario> scenario)
{
    Scenario &s = *scenario;
    makeFolder(s.folder);
    makeFolder(s.cache);
    s.costumeSheet = readSheet(costumeSheetPath);
    s.costume = costumeOutfit(s.costumeSheet);
    *s.state =
        TransportState{0, signedDocument(WardrobeManifest{2, 2, {s.costume}}, s.key), false, s.costumeSheet};
    s.config = ServiceConfiguration{fixtureOrigin(), sandboxToken(),
                                    QString::fromLatin1(s.key.publicKey().toBase64())};
    s.serviceA = s.service();
    Task<std::optional<WardrobeManifest>> checking = checkOnce(*s.serviceA);
    const std::optional<WardrobeManifest> manifest = co_await std::move(checking);
    s.checks[QStringLiteral("signed-costume-activated")] =
        hasVersion(manifest, 2) && SpriteArt::shared().hasFrames(s.costume) && s.state->requests == 2;
}

// A newer document, correctly signed, whose sheet arrives as zeros: refused, and the last good
// document stays as it was.
Task<> refuseTamperedSheet(std::shared_ptr<Scenario> scenario)
{
    Scenario &s = *scenario;
    // The cached document bytes are taken before the tampered check so they can be compared
    // afterwards.
    const QByteArray lastGood = readFile(s.documentPath(), WardrobeService::maximumDocumentBytes);
    // Signed with the same key, so only the sheet's hash and its zeroed bytes can make the check
    // fail.
    s.state->document = signedDocument(WardrobeManifest{2, 3, {tamperedOutfit(s.costume)}}, s.key);
    s.state->tampered = true;
    bool refused = false;
    // Any exception from the check counts as a refusal; a check that returns normally fails this
    // entry.
    try {
        Task<std::optional<WardrobeManifest>> checking = checkOnce(*s.serviceA);
        co_await std::move(checking);
    } catch (...) {
        refused = true;
    }
    s.checks[QStringLiteral("tampered-download-rejected")] = refused;
    // The cached document must be byte for byte unchanged, and service A must still be at version
    // 2.
    s.checks[QStringLiteral("last-good-cache-preserved")] =
        readFile(s.documentPath(), WardrobeService::maximumDocumentBytes) == lastGood &&
        s.serviceA->version() == 2;
}

// A fresh service restores the cache alone, and refuses it once the cached sheet is zeroed.
void restoreAndCorruptCache(Scenario &s)
{
    // A new service reads only the cache, without any transfer.
    s.checks[QStringLiteral("offline-cache-restored")] = hasVersion(s.service()->readCache(), 2);
    // The cached sheet, named by its hash under service A's assets path, is overwritten with zeros
    // of the same length.
    QFile cached(QDir(s.serviceA->assetsPath()).filePath(s.costume.sheet->sha256 + QStringLiteral(".png")));
    const QByteArray zeros(s.costumeSheet.size(), '\0');
    if (!cached.open(QIODevice::WriteOnly | QIODevice::Truncate) || cached.write(zeros) != zeros.size())
        throw FixtureFailure();
    cached.close();
    // A second new service must then refuse the cache.
    s.checks[QStringLiteral("corrupt-cache-rejected")] = !s.service()->readCache();
}

// The photographic pack: activated, restored from the cache, and walking in its own frames.
Task<> activatePhotoPack(std::shared_ptr<Scenario> scenario)
{
    Scenario &s = *scenario;
    const QByteArray photoSheet = readSheet(photoSheetPath);
    // From here on the transport serves the photo sheet unchanged.
    s.state->sheet = photoSheet;
    s.state->tampered = false;
    const Outfit photo = photoOutfit(photoSheet);
    s.state->document = signedDocument(WardrobeManifest{2, 4, {photo}}, s.key);
    Task<std::optional<WardrobeManifest>> checking = checkOnce(*s.serviceA);
    const std::optional<WardrobeManifest> manifest = co_await std::move(checking);
    SpriteArt &art = SpriteArt::shared();
    s.checks[QStringLiteral("signed-photographic-pack-activated")] =
        hasVersion(manifest, 4) && art.hasRealisticFrames(photo);
    s.checks[QStringLiteral("photographic-pack-restored-offline")] = hasVersion(s.service()->readCache(), 4);
    s.checks[QStringLiteral("downloaded-photo-pack-uses-own-gait")] =
        usesOwnGait(walkingPicture(art, photo), art.realisticImage(31, photo), photoCell(photoSheet, 31));
}

void refuseDrawnSheetAsPhoto(Scenario &s)
{
    bool refused = false;
    try {
        // Decoding the drawn costume sheet as a realistic sheet must throw; if it returns
        // normally, this check fails.
        SpriteSheet::decodeRealistic(s.costumeSheet);
    } catch (const std::exception &) {
        refused = true;
    }
    s.checks[QStringLiteral("photo-layout-rejects-old-pixel-atlas")] = refused;
}

void report(Scenario &s)
{
    bool passed = true;
    QJsonObject checks;
    for (const auto &[key, value] : s.checks) {
        // One PASS or FAIL line per check, in name order.
        printLine((value ? QStringLiteral("PASS ") : QStringLiteral("FAIL ")) + key);
        checks.insert(key, value);
        passed = passed && value;
    }
    QJsonObject result;
    result.insert(QStringLiteral("passed"), passed);
    result.insert(QStringLiteral("checks"), checks);
    result.insert(QStringLiteral("network"),
                  QStringLiteral("Injected transport, no network or production credentials"));
    // A failed write becomes FixtureFailure, so the run ends with the failure line and status 1.
    if (!LocalCheckRun(s.delegate, s.folder).writeJson(result, QStringLiteral("wardrobe-result.json")))
        throw FixtureFailure();
    printLine(passed ? QStringLiteral("WARDROBE_OK") : QStringLiteral("WARDROBE_FAILED"));
    // The process exits here, so report never returns to runScenario.
    endProcess(s.delegate, passed ? 0 : 1);
}

Task<> runScenario(std::shared_ptr<Scenario> scenario)
{
    // Phases run in this fixed order because each one uses what the one before left in the cache
    // and the transport.
    try {
        Task<> costume = activateCostume(scenario);
        co_await std::move(costume);
        Task<> tampered = refuseTamperedSheet(scenario);
        co_await std::move(tampered);
        restoreAndCorruptCache(*scenario);
        Task<> photo = activatePhotoPack(scenario);
        co_await std::move(photo);
        refuseDrawnSheetAsPhoto(*scenario);
        report(*scenario);
    } catch (...) {
        printLine(QStringLiteral("WARDROBE_FAILED fixture or pipeline error"));
        // Exits with status 1; no result file is written from this path.
        endProcess(scenario->delegate, 1);
    }
}

} // namespace

void startWardrobeRun(AppDelegate &delegate)
{
    const std::optional<QString> folder = delegate.smokeDirectory();
    if (!folder)
        return;
    if (PetStore *store = delegate.store())
        store->stopTimer();
    // The scenario ends the process itself; nothing waits for it.
    QCoro::connect(runScenario(std::make_shared<Scenario>(delegate, *folder)), &delegate, [] {});
}

} // namespace pebbo
