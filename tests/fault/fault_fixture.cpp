/*
 * Builds fixed test data for the fault tests: two LocalState versions of different sizes, store
 * options with a manual clock and no timers, and FaultPack, which signs nest manifests whose
 * natural atlas alternates between two small PNG sheets by revision parity. The key comes from a
 * fixed seed, and images and JSON come from constants, so separate processes that build a
 * FaultPack sign the same bytes.
 */
#include "fault_fixture.h"

#include "core/crypto.h"
#include "core/json_coding.h"

#include <sodium.h>

#include <QBuffer>
#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QTimeZone>

namespace pebbo::testing {

namespace {

// For example, which 0 and number 5 give "00000010-0000-4000-8000-000000000005"; ids stay distinct
// while number fits in 12 digits.
QUuid numbered(int which, int number)
{
    return QUuid(QStringLiteral("%1-0000-4000-8000-%2").arg(which + 10, 8, 10, QLatin1Char('0')).arg(number, 12, 10, QLatin1Char('0')));
}

QByteArray png(QImage image)
{
    // The resolution would otherwise follow the screen of whatever application object the process has.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The cache checks sheets by size and digest only and never decodes them, so a small picture serves;
// encoding a full atlas would cost more than the saves the tests are about.
QByteArray sheet(int hue)
{
    // Four dots at x = 4, 20, 36 and 52 on row 8, coloured by hue, so two hues give different
    // bytes and digests.
    QImage image(64, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int x = 4; x < 60; x += 16)
        image.setPixelColor(x, 8, QColor::fromHsv(hue, 180, 200));
    return png(image);
}

NestAsset assetFor(const QByteArray &bytes, int number)
{
    // The number as 32 zero-padded hex digits, so 1 becomes 31 zeros followed by 1; the path is
    // the prefix plus that id.
    const QString id = QStringLiteral("%1").arg(number, 32, 16, QLatin1Char('0'));
    return NestAsset{id, NestAsset::pathPrefix + id, bytes.size(), Crypto::sha256Hex(bytes)};
}

} // namespace

LocalState documentVersion(int which)
{
    LocalState state;
    // A fixed start keeps every built state the same from run to run and process to process.
    const Date start(757382400);
    // Version 0 is larger than version 1, and each note says which version it belongs to. Long notes
    // make the writing, not the encoding, most of a save.
    const int notes = which == 0 ? 30 : 20;
    for (int i = 0; i < notes; ++i) {
        Note note(QStringLiteral("版本 %1，第 %2 条：").arg(which).arg(i) + QString(9000, QChar(u'a' + which)), start + i);
        note.id = numbered(which, i);
        state.notes.append(note);
    }
    Reminder reminder(QStringLiteral("版本 %1").arg(which), start + 3600 * (which + 1), RepeatRule::daily);
    // Number 9999 keeps the reminder's id apart from the note ids 0 to 29.
    reminder.id = numbered(which, 9999);
    state.reminders.append(reminder);
    state.settings.size = which == 0 ? 200 : 160;
    // Runs the migrations with the UTC calendar that quietStoreOptions also uses.
    state.migrateReminderMinutes(Calendar(QTimeZone::utc()));
    state.migrateMotionSettings();
    state.migrateFamily();
    return state;
}

PetStoreOptions quietStoreOptions()
{
    PetStoreOptions options;
    options.clock = std::make_shared<ManualStoreClock>(Date(757382400), 5000);
    options.calendar = Calendar(QTimeZone::utc());
    options.startTimer = false;
    options.observeSleep = false;
    options.randomSeed = 1;
    options.localPreview = false;
    // Every outfit's art counts as ready.
    options.outfitArtReady = [](const Outfit &) { return true; };
    return options;
}

std::unique_ptr<PetStore> openStore(const QString &root)
{
    return std::make_unique<PetStore>(root, true, PetStore::TelemetryTransport(), quietStoreOptions());
}

FaultPack::FaultPack()
{
    // Hashing a fixed phrase gives the 32-byte seed crypto_sign_seed_keypair needs, so every
    // process derives the same key pair.
    Crypto::ensureInitialized();
    const QByteArray seed = Crypto::sha256(QByteArrayLiteral("pebbo fault tests, test key only"));
    m_public.resize(crypto_sign_PUBLICKEYBYTES);
    m_secret.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char *>(m_public.data()),
                             reinterpret_cast<unsigned char *>(m_secret.data()),
                             reinterpret_cast<const unsigned char *>(seed.constData()));
    // Two hues give two distinct sheets; atlas(r) picks one by r % 2.
    m_atlases[0] = sheet(20);
    m_atlases[1] = sheet(200);
    QImage thumbnail(64, 64, QImage::Format_ARGB32);
    thumbnail.fill(Qt::white);
    m_thumbnail = png(thumbnail);
}

NestManifest FaultPack::manifest(qint64 revision) const
{
    NestManifest manifest;
    manifest.petId = pet;
    manifest.revision = revision;
    manifest.name = QStringLiteral("Fault %1").arg(revision);
    manifest.species = QStringLiteral("cat");
    manifest.frameSize = 256;
    manifest.columns = 4;
    manifest.frameCount = 4;
    manifest.mouth = {0.5, 0.4};
    manifest.qualityApproved = true;
    for (const QString &name : NestManifest::requiredAnimations()) {
        NestAnimation animation;
        animation.frames = {0, 1, 2, 3};
        animation.fps = 8;
        if (name == QLatin1String("walk") || name == QLatin1String("run"))
            animation.strideLength = 0.5;
        manifest.animations.insert(name, animation);
    }
    NestClothes natural;
    natural.name = QStringLiteral("自然");
    // Asset number 1 + revision % 2 follows the atlas choice, so each sheet keeps its own id and
    // path across revisions.
    natural.atlas = assetFor(atlas(revision), 1 + int(revision % 2));
    natural.thumbnail = assetFor(m_thumbnail, 9);
    manifest.outfits.insert(QStringLiteral("natural"), natural);
    return manifest;
}

QByteArray FaultPack::envelope(qint64 revision) const
{
    const QByteArray payload = compactJson(manifest(revision).toJson());
    // A detached signature over the compact payload; the envelope carries both as Base64 under
    // "payload" and "signature".
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(payload.constData()), size_t(payload.size()),
                         reinterpret_cast<const unsigned char *>(m_secret.constData()));
    QJsonObject object;
    object.insert(QStringLiteral("payload"), QString::fromLatin1(payload.toBase64()));
    object.insert(QStringLiteral("signature"), QString::fromLatin1(signature.toBase64()));
    return compactJson(object);
}

QString FaultPack::manifestPath() const
{
    return QStringLiteral("/api/nest/pets/%1/manifest").arg(pet);
}

QString FaultPack::atlasPath(qint64 revision) const
{
    // Taken from the manifest itself, so it is the path a client reading that manifest would
    // request.
    return manifest(revision).outfits.value(QStringLiteral("natural")).atlas.path;
}

NestConfiguration FaultPack::configuration(int port) const
{
    return NestConfiguration{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), m_public, true};
}

QString faultHelper()
{
    // The helper's path comes from the build-time PEBBO_FAULT_HELPER macro.
    return QStringLiteral(PEBBO_FAULT_HELPER);
}

} // namespace pebbo::testing
