/*
 * Decodes, encodes and validates a pet resource pack manifest with its animations, outfits and
 * file records, and opens the signed envelope that carries it. verify checks sizes and the Ed25519
 * signature over the raw payload bytes before any payload JSON is parsed. It then decodes through
 * the fromJson methods and judges the result with valid(), which hands off to animationsValid,
 * outfitsValid and each record's own valid(). The fromJson methods apply no range or naming rule,
 * so a decoded manifest must pass valid() before use. NestAsset::check later ties each downloaded
 * file to its record by size and SHA-256 digest.
 */
#include "core/nest_manifest.h"

#include "core/crypto.h"
#include "core/json_coding.h"
#include "core/text_rules.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace pebbo {

namespace {

// Longest time an animation is followed; a non-looping one holds its last frame long before.
constexpr double longestElapsed = 86400;
// Frame positions beyond any real animation; keeps the arithmetic below exact and finite.
constexpr double largestPosition = 1e15;

// Decodes every member of a JSON object as T. An error in one entry is rethrown with that entry's
// key prepended through under(), so the message names the entry that failed.
template <typename T> QMap<QString, T> decodeMap(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    QMap<QString, T> map;
    for (auto it = reader.object().constBegin(); it != reader.object().constEnd(); ++it) {
        try {
            map.insert(it.key(), JsonCoding<T>::decode(it.value()));
        } catch (const JsonDecodingError &error) {
            throw error.under(it.key());
        }
    }
    return map;
}

// Counterpart of decodeMap: each entry is written with JsonCoding<T>::encode under its own key.
template <typename T> QJsonObject encodeMap(const QMap<QString, T> &map)
{
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), JsonCoding<T>::encode(it.value()));
    return object;
}

// Presence is tested on the raw object, and a missing key throws outside the try, so that message
// gets no prefix. Errors inside the map get this key added above the entry key from decodeMap,
// giving a path such as animations, then walk.
template <typename T> QMap<QString, T> requiredMap(const JsonObjectReader &reader, const QString &key)
{
    if (!reader.object().contains(key))
        throw JsonDecodingError(QStringLiteral("missing key \"%1\"").arg(key));
    try {
        return decodeMap<T>(reader.object().value(key));
    } catch (const JsonDecodingError &error) {
        throw error.under(key);
    }
}

// Like requiredMap, but a key that reader.has reports absent yields nullopt instead of an error.
template <typename T>
std::optional<QMap<QString, T>> optionalMap(const JsonObjectReader &reader, const QString &key)
{
    if (!reader.has(key))
        return std::nullopt;
    try {
        return decodeMap<T>(reader.object().value(key));
    } catch (const JsonDecodingError &error) {
        throw error.under(key);
    }
}

// Inclusive at both ends. NaN and the infinities always fail, so decoded doubles need no separate
// finiteness test.
bool within(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

// strideLength and useAuthoredSpeed are allowed only on animations this test accepts.
bool isWalkOrRun(const QString &name)
{
    return name == QLatin1String("walk") || name == QLatin1String("run");
}

// "7" is a frame index; "07", "+7", "-0", "7.0" and " 7" are not.
std::optional<qint64> canonicalIndex(const QString &key)
{
    bool ok = false;
    const qint64 index = key.toLongLong(&ok, 10);
    // The round trip through QString::number refuses every spelling but the plain shortest
    // decimal. A canonical negative such as "-3" still passes here and is refused by the caller's
    // range test.
    if (!ok || QString::number(index) != key)
        return std::nullopt;
    return index;
}

// At most 30 animations, every required name present, and each name a lower-case letter followed
// by up to 29 letters or digits.
bool animationsValid(const QMap<QString, NestAnimation> &animations, qint64 frameCount)
{
    if (animations.size() > 30)
        return false;
    for (const QString &name : NestManifest::requiredAnimations()) {
        if (!animations.contains(name))
            return false;
    }
    for (auto it = animations.constBegin(); it != animations.constEnd(); ++it) {
        if (!matchesWhole(it.key(), QStringLiteral("^[a-z][a-zA-Z0-9]{0,29}$")) ||
            !it.value().valid(it.key(), frameCount))
            return false;
    }
    return true;
}

// One to 80 outfits, one of them keyed "natural", which is also the outfit a new NestPetPreference
// starts with. Keys start with a lower-case letter and run to 40 characters of lower-case letters,
// digits, "_" or "-".
bool outfitsValid(const QMap<QString, NestClothes> &outfits, qint64 frameCount, qint64 frameSize)
{
    if (outfits.isEmpty() || outfits.size() > 80 || !outfits.contains(QStringLiteral("natural")))
        return false;
    for (auto it = outfits.constBegin(); it != outfits.constEnd(); ++it) {
        if (!matchesWhole(it.key(), QStringLiteral("^[a-z][a-z0-9_-]{0,39}$")) ||
            !it.value().valid(frameCount, frameSize))
            return false;
    }
    return true;
}

// Marked noreturn, so verify and NestAsset::check need no code after a failing test.
[[noreturn]] void fail(NestResourceError::Kind kind)
{
    throw NestResourceError(kind);
}

} // namespace

const char *NestResourceError::what() const noexcept
{
    switch (m_kind) {
    case Kind::invalid:
        return "invalid pet resource pack";
    case Kind::signature:
        return "pet resource pack signature not trusted";
    case Kind::integrity:
        return "pet resource file does not match its record";
    case Kind::rollback:
        return "pet resource pack older than accepted";
    }
    // Reached only for a Kind value outside the four enumerators, since each case returns.
    return "pet resource pack refused";
}

bool NestAsset::hex(const QString &text, qsizetype count)
{
    return isLowerHex(text, count);
}

bool NestAsset::valid() const
{
    // The path must be exactly pathPrefix followed by id, so a record cannot name any location
    // other than the one its id gives.
    return hex(id, 32) && path == pathPrefix + id && bytes >= 1 && bytes <= maximumBytes && hex(sha256, 64);
}

void NestAsset::check(const QByteArray &data) const
{
    // valid() is repeated here so an unvalidated record cannot pass. The size test short-circuits
    // before hashing, so a file of the wrong length is never digested.
    if (!valid() || data.size() != bytes || Crypto::sha256Hex(data) != sha256)
        fail(NestResourceError::Kind::integrity);
}

NestAsset NestAsset::fromJson(const QJsonValue &json)
{
    // Reads the four fields with no range checks; valid() judges them afterwards.
    const JsonObjectReader reader(json);
    NestAsset asset;
    asset.id = reader.get<QString>(QStringLiteral("id"));
    asset.path = reader.get<QString>(QStringLiteral("path"));
    asset.bytes = reader.get<qint64>(QStringLiteral("bytes"));
    asset.sha256 = reader.get<QString>(QStringLiteral("sha256"));
    return asset;
}

QJsonObject NestAsset::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("id"), id);
    putJson(object, QStringLiteral("path"), path);
    putJson(object, QStringLiteral("bytes"), bytes);
    putJson(object, QStringLiteral("sha256"), sha256);
    return object;
}

double NestAnimation::duration() const
{
    // Gives 0 for no frames. In a valid animation, 1 to 120 frames at 0.1 to 60 fps give anywhere
    // from 1/60 s to 1200 s.
    return double(frames.size()) / fps;
}

qint64 NestAnimation::frame(double elapsed, std::optional<double> phase) const
{
    if (frames.isEmpty())
        return 0;
    const double last = double(frames.size() - 1);
    if (phase) {
        // Not a number counts as the start; the infinities clamp to the ends.
        const double position = double(frames.size()) * *phase;
        // Example with 4 frames: phase 0.6 gives position 2.4, truncated to frames[2]; phase 1
        // gives 4, clamped to the last index 3.
        return frames.at(qsizetype(std::isnan(position) ? 0 : std::clamp(position, 0.0, last)));
    }
    // Time is held within one day so that time * fps stays small. NaN becomes 0.
    const double time = std::isnan(elapsed) ? 0 : std::clamp(elapsed, 0.0, longestElapsed);
    double position = time * fps;
    // Guards an fps no valid manifest has (zero, negative, not finite) as much as the time itself.
    position = std::isnan(position) ? 0 : std::trunc(std::clamp(position, 0.0, largestPosition));
    // Example at 12 fps with 4 frames: elapsed 0.5 s gives position 6. A loop shows frames[6 mod
    // 4], which is frames[2], while a one-shot stops at frames[3].
    if (loop)
        return frames.at(qsizetype(std::fmod(position, double(frames.size()))));
    return frames.at(qsizetype(std::min(position, last)));
}

std::optional<double> NestAnimation::authoredSpeed(double size) const
{
    if (!useAuthoredSpeed.value_or(false) || !strideLength)
        return std::nullopt;
    // Example: size 200, strideLength 0.5, no displayScale, and 8 frames at 12 fps (duration 2/3
    // s) give 200 * 0.5 * 1.12 * 1 / (2/3) = 168 points per second.
    return size * *strideLength * 1.12 * displayScale.value_or(1) / duration();
}

bool NestAnimation::valid(const QString &name, qint64 frameCount) const
{
    if (frames.isEmpty() || frames.size() > 120)
        return false;
    // Every frame must index into the atlas of frameCount frames, so frame() on a valid animation
    // returns an index in [0, frameCount).
    for (const qint64 index : frames) {
        if (index < 0 || index >= frameCount)
            return false;
    }
    if (!within(fps, 0.1, 60))
        return false;
    if (displayScale && !within(*displayScale, 0.8, 1.4))
        return false;
    if (strideLength && (!isWalkOrRun(name) || !within(*strideLength, 0.08, 1.5)))
        return false;
    // Authored speed needs a stride to compute from, and it is allowed only on a looping
    // animation.
    if (useAuthoredSpeed.value_or(false) && (!isWalkOrRun(name) || !strideLength || !loop))
        return false;
    return true;
}

NestAnimation NestAnimation::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    NestAnimation animation;
    animation.frames = reader.get<QList<qint64>>(QStringLiteral("frames"));
    animation.fps = reader.get<double>(QStringLiteral("fps"));
    animation.loop = reader.get<bool>(QStringLiteral("loop"));
    animation.displayScale = reader.optional<double>(QStringLiteral("displayScale"));
    animation.strideLength = reader.optional<double>(QStringLiteral("strideLength"));
    animation.useAuthoredSpeed = reader.optional<bool>(QStringLiteral("useAuthoredSpeed"));
    return animation;
}

QJsonObject NestAnimation::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("frames"), frames);
    putJson(object, QStringLiteral("fps"), fps);
    putJson(object, QStringLiteral("loop"), loop);
    putJson(object, QStringLiteral("displayScale"), displayScale);
    putJson(object, QStringLiteral("strideLength"), strideLength);
    putJson(object, QStringLiteral("useAuthoredSpeed"), useAuthoredSpeed);
    return object;
}

QList<NestAsset> NestClothes::files() const
{
    QList<NestAsset> list = {atlas, thumbnail};
    if (leftWalk)
        list.append(*leftWalk);
    if (leftRun)
        list.append(*leftRun);
    return list;
}

// Absent offsets are allowed. Each shift is limited to a quarter of the frame size, so for
// 256-pixel frames both x and y must lie in [-64, 64].
bool NestClothes::validOffsets(qint64 frameCount, qint64 frameSize) const
{
    if (!frameOffsets)
        return true;
    // Distinct canonical keys within range can number at most frameCount, so a larger map is
    // refused before it is walked.
    if (frameOffsets->size() > frameCount)
        return false;
    const qint64 limit = frameSize / 4;
    for (auto it = frameOffsets->constBegin(); it != frameOffsets->constEnd(); ++it) {
        const std::optional<qint64> index = canonicalIndex(it.key());
        if (!index || *index < 0 || *index >= frameCount)
            return false;
        const QList<qint64> &shift = it.value();
        if (shift.size() != 2)
            return false;
        for (const qint64 value : shift) {
            if (value < -limit || value > limit)
                return false;
        }
    }
    return true;
}

bool NestClothes::valid(qint64 frameCount, qint64 frameSize) const
{
    // The optional walk and run records are judged only when present.
    return !name.isEmpty() && atlas.valid() && thumbnail.valid() && (!leftWalk || leftWalk->valid()) &&
           (!leftRun || leftRun->valid()) && validOffsets(frameCount, frameSize);
}

NestClothes NestClothes::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    NestClothes clothes;
    clothes.name = reader.get<QString>(QStringLiteral("name"));
    clothes.atlas = reader.get<NestAsset>(QStringLiteral("atlas"));
    clothes.thumbnail = reader.get<NestAsset>(QStringLiteral("thumbnail"));
    clothes.leftWalk = reader.optional<NestAsset>(QStringLiteral("leftWalk"));
    clothes.leftRun = reader.optional<NestAsset>(QStringLiteral("leftRun"));
    clothes.accessory = reader.optional<bool>(QStringLiteral("accessory"));
    // Read through optionalMap, so an error in one entry is reported under frameOffsets and that
    // entry's key.
    clothes.frameOffsets = optionalMap<QList<qint64>>(reader, QStringLiteral("frameOffsets"));
    return clothes;
}

QJsonObject NestClothes::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("name"), name);
    putJson(object, QStringLiteral("atlas"), atlas);
    putJson(object, QStringLiteral("thumbnail"), thumbnail);
    putJson(object, QStringLiteral("leftWalk"), leftWalk);
    putJson(object, QStringLiteral("leftRun"), leftRun);
    putJson(object, QStringLiteral("accessory"), accessory);
    // Written only when present, and through encodeMap.
    if (frameOffsets)
        object.insert(QStringLiteral("frameOffsets"), encodeMap(*frameOffsets));
    return object;
}

const QStringList &NestManifest::requiredAnimations()
{
    // Built once on first call and shared. animationsValid requires each of these seven names.
    static const QStringList names = {
        QStringLiteral("sit"), QStringLiteral("lie"),   QStringLiteral("sleep"),   QStringLiteral("walk"),
        QStringLiteral("run"), QStringLiteral("belly"), QStringLiteral("stretch"),
    };
    return names;
}

bool NestManifest::valid() const
{
    // Header fields are checked first, then animations and outfits against frameCount and
    // frameSize. A pack without qualityApproved is refused however well formed it is.
    if (schema != 1 || !NestAsset::hex(petId, 32) || revision < 1 || revision > 100000)
        return false;
    const qsizetype nameLength = characterCount(name);
    if (nameLength < 1 || nameLength > 40)
        return false;
    if (species != QLatin1String("dog") && species != QLatin1String("cat"))
        return false;
    if ((frameSize != 256 && frameSize != 384 && frameSize != 512) || (columns != 4 && columns != 8) ||
        frameCount < 1 || frameCount > 256)
        return false;
    // mouth must hold exactly two values, each in [0, 1].
    if (mouth.size() != 2 || !within(mouth.at(0), 0, 1) || !within(mouth.at(1), 0, 1))
        return false;
    return animationsValid(animations, frameCount) && outfitsValid(outfits, frameCount, frameSize) &&
           qualityApproved;
}

NestManifest NestManifest::verify(const QByteArray &envelope, const QByteArray &key, const QString &petID,
                                  qint64 minimumRevision)
{
    using Kind = NestResourceError::Kind;
    // Size limits come before any parsing or decoding.
    if (envelope.size() > maximumEnvelopeBytes)
        fail(Kind::invalid);
    if (key.size() != Crypto::ed25519PublicKeyBytes)
        fail(Kind::invalid);
    // JSON errors in the envelope are not caught and reach the caller as JsonDecodingError.
    const JsonObjectReader reader(parseJson(envelope));
    const QString payloadText = reader.get<QString>(QStringLiteral("payload"));
    const QString signatureText = reader.get<QString>(QStringLiteral("signature"));

    const std::optional<QByteArray> payload = Crypto::decodeBase64(payloadText);
    if (!payload || payload->size() > maximumPayloadBytes)
        fail(Kind::signature);
    const std::optional<QByteArray> signature = Crypto::decodeBase64(signatureText);
    if (!signature || signature->size() != Crypto::ed25519SignatureBytes)
        fail(Kind::signature);
    // The signature covers the decoded payload bytes rather than the Base64 text, and no payload
    // JSON has been parsed before this succeeds.
    if (!Ed25519PublicKey(key).isValidSignature(*signature, *payload))
        fail(Kind::signature);

    const NestManifest manifest = fromJson(parseJson(*payload));
    // A validly signed manifest for another pet is refused as invalid.
    if (!manifest.valid() || manifest.petId != petID)
        fail(Kind::invalid);
    // Tested last, only for a manifest that passed everything else. With minimumRevision 5,
    // revision 4 throws rollback and revision 5 is returned.
    if (manifest.revision < minimumRevision)
        fail(Kind::rollback);
    return manifest;
}

NestManifest NestManifest::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    NestManifest manifest;
    manifest.schema = reader.get<qint64>(QStringLiteral("schema"));
    manifest.petId = reader.get<QString>(QStringLiteral("petId"));
    manifest.revision = reader.get<qint64>(QStringLiteral("revision"));
    manifest.name = reader.get<QString>(QStringLiteral("name"));
    manifest.species = reader.get<QString>(QStringLiteral("species"));
    manifest.frameSize = reader.get<qint64>(QStringLiteral("frameSize"));
    manifest.columns = reader.get<qint64>(QStringLiteral("columns"));
    manifest.frameCount = reader.get<qint64>(QStringLiteral("frameCount"));
    manifest.mouth = reader.get<QList<double>>(QStringLiteral("mouth"));
    // Both maps go through requiredMap, so a bad entry reports animations or outfits together with
    // its own key.
    manifest.animations = requiredMap<NestAnimation>(reader, QStringLiteral("animations"));
    manifest.outfits = requiredMap<NestClothes>(reader, QStringLiteral("outfits"));
    manifest.qualityApproved = reader.get<bool>(QStringLiteral("qualityApproved"));
    return manifest;
}

QJsonObject NestManifest::toJson() const
{
    // Keys mirror fromJson; the two maps are written through encodeMap.
    QJsonObject object;
    putJson(object, QStringLiteral("schema"), schema);
    putJson(object, QStringLiteral("petId"), petId);
    putJson(object, QStringLiteral("revision"), revision);
    putJson(object, QStringLiteral("name"), name);
    putJson(object, QStringLiteral("species"), species);
    putJson(object, QStringLiteral("frameSize"), frameSize);
    putJson(object, QStringLiteral("columns"), columns);
    putJson(object, QStringLiteral("frameCount"), frameCount);
    putJson(object, QStringLiteral("mouth"), mouth);
    object.insert(QStringLiteral("animations"), encodeMap(animations));
    object.insert(QStringLiteral("outfits"), encodeMap(outfits));
    putJson(object, QStringLiteral("qualityApproved"), qualityApproved);
    return object;
}

} // namespace pebbo
