// A pet pack as the nest edition decodes it, with the mutated file in one slot: the first byte picks
// the slot (the signed manifest, the atlas, the left walk or run strip, or the overlay sheet), the
// rest is that file. The other slots hold the small pack's good files.
#include "fuzz_target.h"
#include "nest_checks.h"
#include "small_pack.h"

#include "core/crypto.h"
#include "core/json_coding.h"
#include "nest-service/nest_decoded_pack.h"
#include "nest-service/nest_http_error.h"
#include "store/private_file.h"
#include "store/transfer_error.h"

#include <QDir>
#include <QSet>

using namespace pebbo;

namespace {

// The first input byte picks the slot as its value modulo slotCount, so the order here fixes the
// mapping: byte 0x83 is 131, and 131 % 5 = 1 selects atlasSlot.
enum Slot { manifestSlot, atlasSlot, walkSlot, runSlot, overlaySlot, slotCount };

// Checks a decoded pack against its manifest. With an overlay, the strips must be empty and every
// gait animation must index the overlay frames that follow the atlas frames. Without one, each
// strip's length must match its animation when the ready pack names that strip. overlayFrames is
// zero when there is no overlay.
void requireSoundPack(const NestDecodedPack &pack, qint64 overlayFrames)
{
    const NestManifest &manifest = pack.ready.manifest;
    const qint64 size = manifest.frameSize;
    // The frame list holds the atlas frames followed by any overlay frames: with the small pack
    // and its overlay that is 4 + 4 = 8.
    fuzz::require(qint64(pack.frames.size()) == manifest.frameCount + overlayFrames, "a pack with missing frames");
    if (overlayFrames > 0) {
        fuzz::require(pack.leftWalk.empty() && pack.leftRun.empty(), "strips beside an overlay");
        for (const NestAnimation &animation : pack.localGaitAnimations) {
            // Overlay frames are numbered after the atlas frames, so with frameCount 4 and eight
            // frames only indices 4 to 7 pass.
            for (const qint64 frame : animation.frames)
                fuzz::require(frame >= manifest.frameCount && frame < qint64(pack.frames.size()),
                              "an overlay animation outside the overlay's frames");
        }
    } else {
        // A strip the ready pack does not name must be empty; one it names must have as many
        // frames as the manifest's walk animation.
        fuzz::require(qint64(pack.leftWalk.size()) ==
                          (pack.ready.leftWalk ? manifest.animations.value(QStringLiteral("walk")).frames.size() : 0),
                      "a left walk strip of the wrong length");
        fuzz::require(qint64(pack.leftRun.size()) ==
                          (pack.ready.leftRun ? manifest.animations.value(QStringLiteral("run")).frames.size() : 0),
                      "a left run strip of the wrong length");
    }
    // Held all at once, so that every image the lists hand out is alive and its own object.
    Frames held;
    // Pointers to the images seen, compared with held's size at the end, so that two list entries
    // sharing one QImage fail.
    QSet<const QImage *> images;
    for (const NestFrameList *list : {&pack.frames, &pack.leftWalk, &pack.leftRun}) {
        for (const Image &image : *list) {
            fuzz::require(image && !image->isNull() && image->width() == size && image->height() == size,
                          "a frame that is not a square of the frame size");
            fuzz::require(image->format() == QImage::Format_RGBA8888_Premultiplied, "a frame in another format");
            held.push_back(image);
            images.insert(image.get());
            // The mask holds one bit per pixel, rounded up to whole bytes: a 256-pixel frame gives
            // 65536 bits, or 8192 bytes.
            const QByteArray mask = pack.hitMaskOf(image.get());
            fuzz::require(mask.size() == (size * size + 7) / 8, "a hit mask of the wrong size");
            const std::optional<QRectF> bounds = pack.opaqueBoundsOf(image.get());
            fuzz::require(bounds.has_value(), "a frame without opaque bounds");
            fuzz::require(bounds->left() >= 0 && bounds->top() >= 0 && bounds->right() <= size && bounds->bottom() <= size,
                          "opaque bounds outside the frame");
            // Any nonzero mask byte means some pixel hits, and then the bounds must have width; an
            // all-zero mask must come with zero-width bounds.
            const bool anyHit = mask.count('\0') != mask.size();
            fuzz::require(anyHit == (bounds->width() > 0), "opaque bounds that disagree with the hit mask");
        }
    }
    fuzz::require(images.size() == qsizetype(held.size()), "one image for two frames");
    if (!held.empty()) {
        // A deep copy is another object with the same pixels, so the pack must answer with an
        // empty mask and no bounds; this requires lookups to go by the held object, not by
        // content.
        const QImage copy = held.front()->copy();
        fuzz::require(pack.hitMaskOf(&copy).isEmpty() && !pack.opaqueBoundsOf(&copy),
                      "a mask for an image the pack does not hold");
    }
}

} // namespace

PEBBO_FUZZ_TARGET(nest_pack)
{
    if (size < 1)
        return 0;
    // data[0] is an unsigned byte, 0 to 255.
    const int selector = data[0];
    const Slot slot = Slot(selector % slotCount);
    // The overlay also comes in when the selector's top bit is set, so any slot can be mutated
    // beside an overlay.
    const bool withOverlay = slot == overlaySlot || (selector & 0x80);
    const QByteArray file = fuzz::bytes(data + 1, size - 1);
    const fuzz::SmallPack &small = fuzz::SmallPack::shared();

    NestReadyPack ready;
    if (slot == manifestSlot) {
        try {
            // The mutated bytes are signed with the fuzz key so that they pass the signature check
            // and reach manifest decoding; a resource or JSON error ends the run.
            ready.manifest = NestManifest::verify(fuzz::signedEnvelope(file), fuzz::publicKey(), fuzz::nestPetID, 0);
        } catch (const NestResourceError &) {
            return 0;
        } catch (const JsonDecodingError &) {
            return 0;
        }
    } else {
        ready.manifest = small.manifest();
    }
    // With a fuzzed manifest that has no "natural" outfit, value() gives default clothes, and then
    // no strips are written.
    ready.outfit = QStringLiteral("natural");
    const NestClothes clothes = ready.manifest.outfits.value(ready.outfit);

    // Clearing the scratch folder keeps files from an earlier input from being read for this one.
    fuzz::clearScratch();
    const QDir folder(fuzz::scratch());
    // Writes the mutated file only in the chosen slot and the small pack's good file everywhere
    // else, then returns the path.
    const auto place = [&](Slot own, const QString &name, const QByteArray &good) {
        const QString path = folder.filePath(name);
        fuzz::writeFile(path, slot == own ? file : good);
        return path;
    };
    ready.atlas = place(atlasSlot, QStringLiteral("atlas.png"), small.atlas);
    // A strip file is written, and its path set, only when the outfit names that strip.
    if (clothes.leftWalk)
        ready.leftWalk = place(walkSlot, QStringLiteral("walk.png"), small.leftWalk);
    if (clothes.leftRun)
        ready.leftRun = place(runSlot, QStringLiteral("run.png"), small.leftRun);

    std::optional<LocalDesktopGait> overlay;
    if (withOverlay) {
        const QByteArray sheet = slot == overlaySlot ? file : small.overlay;
        // The digest is taken over the very bytes handed in, so the check after decoding can
        // require the pack to keep it.
        overlay = LocalDesktopGait{folder.filePath(QStringLiteral("overlay.png")), small.overlayManifest(),
                                   Crypto::sha256Hex(sheet), sheet};
    }

    NestDecodedPack pack;
    try {
        pack = NestDecodedPack::decode(ready, overlay);
    } catch (const NestHTTPError &error) {
        // A refused input must be reported as the invalid kind; any other kind of NestHTTPError
        // fails the target.
        fuzz::require(error.kind() == NestHTTPError::Kind::invalid, "a refused sheet reported as another error");
        return 0;
    } catch (const TransferError &) {
        return 0;
    } catch (const PrivateFileError &) {
        return 0;
    }
    // The overlay's own manifest gives its frame count, which is 4 for the small pack.
    requireSoundPack(pack, overlay ? overlay->manifest.frameCount : 0);
    if (overlay)
        fuzz::require(pack.localGaitSHA256 == overlay->sha256, "an overlay's digest was lost");
    fuzz::accepted();
    return 0;
}
