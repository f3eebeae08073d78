#include "local_desktop_gait.h"

#include "core/crypto.h"
#include "core/json_coding.h"
#include "core/text_rules.h"
#include "nest-service/nest_file.h"
#include "nest-service/nest_http_error.h"

#include <cmath>
#include <functional>

namespace pebbo {

namespace {

const QString walk = QStringLiteral("walk");
const QString run = QStringLiteral("run");

[[noreturn]] void refuse()
{
    // Every failed check surfaces as an invalid-kind NestHTTPError rather than an empty result.
    throw NestHTTPError(NestHTTPError::Kind::invalid);
}

template <typename T>
QMap<QString, T> decodeMap(const QJsonValue &json, const std::function<T(const QJsonValue &)> &decodeValue)
{
    const JsonObjectReader reader(json);
    QMap<QString, T> map;
    for (auto it = reader.object().constBegin(); it != reader.object().constEnd(); ++it) {
        try {
            map.insert(it.key(), decodeValue(it.value()));
        } catch (const JsonDecodingError &error) {
            // Rethrown under the entry's key so the error names the path to the bad value.
            throw error.under(it.key());
        }
    }
    return map;
}

QMap<QString, QString> textMap(const QJsonValue &json)
{
    return decodeMap<QString>(json, [](const QJsonValue &value) { return decodeJson<QString>(value); });
}

template <typename T>
T member(const JsonObjectReader &reader, const QString &key, T (*decodeValue)(const QJsonValue &))
{
    if (!reader.has(key))
        throw JsonDecodingError(QStringLiteral("missing key \"%1\"").arg(key));
    try {
        return decodeValue(reader.object().value(key));
    } catch (const JsonDecodingError &error) {
        throw error.under(key);
    }
}

QMap<QString, QMap<QString, QString>> nestedTextMap(const QJsonValue &json)
{
    return decodeMap<QMap<QString, QString>>(json, [](const QJsonValue &value) { return textMap(value); });
}

QMap<QString, NestAnimation> animationMap(const QJsonValue &json)
{
    return decodeMap<NestAnimation>(json, [](const QJsonValue &value) { return NestAnimation::fromJson(value); });
}

bool isOutfitName(const QString &name)
{
    return matchesWhole(name, QStringLiteral("^[a-z][a-z0-9_-]{0,39}$"));
}

bool framesRun(const QList<qint64> &frames, qint64 first, qint64 last)
{
    // Frames must be exactly first, first+1, … last: for walk, 0 to 15 needs 16 entries in that
    // order.
    if (frames.size() != last - first + 1)
        return false;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        if (frames[i] != first + i)
            return false;
    }
    return true;
}

bool acceptableTiming(const NestAnimation &animation)
{
    // The animation must loop at a finite 1 to 30 fps, with a stride length from 0.08 to 1.5 and
    // no display scale of its own.
    return animation.loop && std::isfinite(animation.fps) && animation.fps >= 1 && animation.fps <= 30
        && animation.strideLength && *animation.strideLength >= 0.08 && *animation.strideLength <= 1.5
        && !animation.displayScale;
}

void checkManifest(const LocalDesktopGait::Manifest &manifest, qint64 frameSize)
{
    const QList<QString> names = manifest.animations.keys();
    if (!manifest.previewOnly || manifest.qualityApproved || manifest.frameSize != frameSize || manifest.columns != 8
        || manifest.frameCount != 28 || names != QList<QString>{run, walk})
        refuse();
    if (!framesRun(manifest.animations.value(walk).frames, 0, 15)
        || !framesRun(manifest.animations.value(run).frames, 16, 27))
        refuse();
    for (const NestAnimation &animation : manifest.animations) {
        if (!acceptableTiming(animation))
            refuse();
    }
}

} // namespace

LocalDesktopGait::Catalog LocalDesktopGait::Catalog::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    Catalog catalog;
    catalog.previewOnly = reader.get<bool>(QStringLiteral("previewOnly"));
    catalog.desktopGaitPets = member(reader, QStringLiteral("desktopGaitPets"), textMap);
    catalog.catSHA256 = member(reader, QStringLiteral("catSHA256"), textMap);
    catalog.catManifestSHA256 = member(reader, QStringLiteral("catManifestSHA256"), textMap);
    catalog.desktopGaitSHA256 = member(reader, QStringLiteral("desktopGaitSHA256"), nestedTextMap);
    catalog.desktopGaitManifestSHA256 = member(reader, QStringLiteral("desktopGaitManifestSHA256"), textMap);
    return catalog;
}

LocalDesktopGait::Manifest LocalDesktopGait::Manifest::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    Manifest manifest;
    manifest.previewOnly = reader.get<bool>(QStringLiteral("previewOnly"));
    manifest.qualityApproved = reader.get<bool>(QStringLiteral("qualityApproved"));
    manifest.frameSize = reader.get<qint64>(QStringLiteral("frameSize"));
    manifest.columns = reader.get<qint64>(QStringLiteral("columns"));
    manifest.frameCount = reader.get<qint64>(QStringLiteral("frameCount"));
    manifest.animations = member(reader, QStringLiteral("animations"), animationMap);
    return manifest;
}

std::optional<LocalDesktopGait> LocalDesktopGait::load(const NestReadyPack &pack, bool enabled, const QUrl &origin,
                                                       const std::optional<QString> &root)
{
    if (!enabled || origin.scheme() != QLatin1String("http") || origin.host() != QLatin1String("127.0.0.1") || !root)
        return std::nullopt;

    const QByteArray catalogBytes = NestFile::readCapped(*root + QStringLiteral("/local-review.json"), catalogLimit);
    // Anything longer than the limit is refused rather than parsed.
    if (catalogBytes.size() > catalogLimit)
        refuse();
    const Catalog catalog = Catalog::fromJson(parseJson(catalogBytes));
    const NestManifest &pet = pack.manifest;
    // A catalog that isn't preview-only or doesn't list this pet means no local gait, not an
    // error.
    if (!catalog.previewOnly || !catalog.desktopGaitPets.contains(pet.petId))
        return std::nullopt;

    // Only the two review pets' folders exist; anything else never becomes part of a path.
    const QString folder = catalog.desktopGaitPets.value(pet.petId);
    if (folder != QLatin1String("zell") && folder != QLatin1String("wumi"))
        refuse();
    if (pet.species != QLatin1String("cat"))
        refuse();
    const auto sheets = catalog.desktopGaitSHA256.constFind(folder);
    // The outfit must have a pinned sheet digest in this folder's map.
    if (sheets == catalog.desktopGaitSHA256.constEnd() || !sheets->contains(pack.outfit))
        refuse();
    const QString expectedSheet = sheets->value(pack.outfit);

    const QString base = *root + QStringLiteral("/DesktopGait/") + folder + QLatin1Char('/');
    const QByteArray manifestBytes = NestFile::readCapped(base + QStringLiteral("manifest.json"), manifestLimit);
    if (manifestBytes.size() > manifestLimit)
        refuse();
    const auto pinnedManifest = catalog.desktopGaitManifestSHA256.constFind(folder);
    // The manifest must match its pinned digest before it is parsed, and a folder without a pin is
    // refused.
    if (pinnedManifest == catalog.desktopGaitManifestSHA256.constEnd()
        || Crypto::sha256Hex(manifestBytes) != *pinnedManifest)
        refuse();
    const Manifest manifest = Manifest::fromJson(parseJson(manifestBytes));
    // The manifest must describe the pet's own frame size.
    checkManifest(manifest, pet.frameSize);

    // The outfit key becomes a file name: only the plain names a verified manifest allows.
    if (!isOutfitName(pack.outfit))
        refuse();
    // The name pattern allows only a lowercase letter followed by up to 39 lowercase letters,
    // digits, '_' or '-', so no slash or dot reaches this path: "snow_2" passes, "../x" is
    // refused.
    const QString sheetPath = base + pack.outfit + QStringLiteral(".png");
    const QByteArray sheet = NestFile::readCapped(sheetPath, sheetLimit);
    if (sheet.size() > sheetLimit)
        refuse();
    const QString digest = Crypto::sha256Hex(sheet);
    // The sheet counts only when its bytes hash to the digest the catalog pinned for this folder
    // and outfit.
    if (digest != expectedSheet)
        refuse();
    return LocalDesktopGait{sheetPath, manifest, digest, sheet};
}

QMap<QString, NestAnimation> LocalDesktopGait::animations(qint64 offset) const
{
    // A copy, so the stored manifest keeps its own frame numbers. With offset 28, walk's 0 to 15
    // become 28 to 43, and run's 16 to 27 become 44 to 55.
    QMap<QString, NestAnimation> moved = manifest.animations;
    for (NestAnimation &animation : moved) {
        for (qint64 &frame : animation.frames)
            frame += offset;
    }
    return moved;
}

} // namespace pebbo
