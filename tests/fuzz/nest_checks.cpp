/*
 * Checks what must hold of any manifest that verification returned. It must be valid, for the
 * requested pet, and unchanged by re-encoding. Each animation must pick a listed frame for any
 * elapsed time. Outfit keys, asset digests and asset paths must be usable as file names and
 * service paths. Frame offsets must name existing frames.
 */
#include "nest_checks.h"

#include "fuzz_target.h"

#include "core/text_rules.h"

#include <cmath>
#include <limits>

namespace pebbo::fuzz {

namespace {

void requireSoundAsset(const NestAsset &asset)
{
    require(asset.valid(), "a verified asset record is not valid");
    // The digest names the cached file and the path is what is requested from the service.
    require(isLowerHex(asset.sha256, 64), "an asset digest that is not safe as a file name");
    require(asset.path == NestAsset::pathPrefix + asset.id && isLowerHex(asset.id, 32),
            "an asset path outside the service's file folder");
}

void requireSoundAnimation(const NestAnimation &animation, qint64 frameCount)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    require(std::isfinite(animation.duration()) && animation.duration() > 0, "an animation without a duration");
    // The probes include zero, huge, negative, NaN and infinite times. Whatever the input, frame
    // must return a listed frame within [0, frameCount).
    for (const double elapsed : {0.0, 0.04, 1.0, 59.9, 1e6, 1e300, -1.0, nan, infinity, -infinity}) {
        const qint64 frame = animation.frame(elapsed);
        require(animation.frames.contains(frame) && frame >= 0 && frame < frameCount,
                "an animation shows a frame it does not list");
        const qint64 phased = animation.frame(0, elapsed);
        require(animation.frames.contains(phased), "an animation phase shows a frame it does not list");
    }
    // Only checked when the animation gives a speed for the argument 200.
    if (const std::optional<double> speed = animation.authoredSpeed(200))
        require(std::isfinite(*speed) && *speed > 0, "an authored speed that is not a positive number");
}

} // namespace

void requireSoundManifest(const NestManifest &manifest, const QString &pet)
{
    require(manifest.valid(), "a verified manifest is not valid");
    require(manifest.petId == pet, "a verified manifest of another pet");
    require(NestManifest::fromJson(manifest.toJson()) == manifest, "a verified manifest re-encodes different");
    for (const NestAnimation &animation : manifest.animations)
        requireSoundAnimation(animation, manifest.frameCount);
    for (auto it = manifest.outfits.constBegin(); it != manifest.outfits.constEnd(); ++it) {
        // A lowercase letter followed by at most 39 lowercase letters, digits, underscores or
        // hyphens, so 40 characters at most.
        require(matchesWhole(it.key(), QStringLiteral("[a-z][a-z0-9_-]{0,39}")), "an outfit key unsafe as a name");
        for (const NestAsset &asset : it->files())
            requireSoundAsset(asset);
        if (!it->frameOffsets)
            continue;
        for (auto offset = it->frameOffsets->constBegin(); offset != it->frameOffsets->constEnd(); ++offset) {
            bool isNumber = false;
            const qint64 index = offset.key().toLongLong(&isNumber);
            // Each offset key must parse as an integer naming an existing frame, and each offset
            // must hold two values.
            require(isNumber && index >= 0 && index < manifest.frameCount && offset->size() == 2,
                    "a frame offset for a frame the pack does not have");
        }
    }
}

} // namespace pebbo::fuzz
