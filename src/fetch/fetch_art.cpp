/*
 * Decides whether a decoded pet pack can play fetch, and builds its fetch art. A pack is
 * recognised as one of the two characters by species, frame size, frame count and the digest of
 * its natural sheet. An outfit passes only when its sheets match the approved digests and carry no
 * frame offsets. load then reads the pick-up poses from resources, derives bite frames, adds
 * mirrored left-facing frames for "strawberry", and stores a hit mask for every image, keyed by
 * that image's address.
 */
#include "fetch/fetch_art.h"

#include "fetch/fetch_bite_art.h"
#include "fetch/fetch_files.h"
#include "store/sprite_sheet.h"

#include "artgen/fetch_digests.h"

#include <QPainter>

#include <algorithm>

namespace pebbo {

namespace FetchArt {

namespace {

constexpr int side = FetchFiles::frameSide;

// Offsets that are absent, or whose entries are all exactly [0, 0], count as none; an entry of [0]
// or [0, 0, 0] counts as an offset.
bool hasNoOffsets(const NestClothes &clothes)
{
    if (!clothes.frameOffsets)
        return true;
    return std::all_of(clothes.frameOffsets->cbegin(), clothes.frameOffsets->cend(),
                       [](const QList<qint64> &offset) { return offset == QList<qint64>{0, 0}; });
}

const NestClothes *outfitOf(const NestManifest &manifest, const QString &id)
{
    const auto found = manifest.outfits.constFind(id);
    // The pointer refers into the manifest's map, so it is usable only while that manifest lives
    // unchanged.
    return found == manifest.outfits.constEnd() ? nullptr : &*found;
}

bool strawberrySupported(const NestManifest &manifest, const Digests &digests)
{
    const NestClothes *clothes = outfitOf(manifest, QStringLiteral("strawberry"));
    if (!clothes || clothes->atlas.sha256 != digests.strawberryAtlas || !hasNoOffsets(*clothes))
        return false;
    const QString leftWalk = clothes->leftWalk ? clothes->leftWalk->sha256 : QString();
    // The left walk may match either of two approved digests; an absent strip gives an empty
    // string, which never passes.
    const bool walkApproved = !leftWalk.isEmpty()
                              && (leftWalk == digests.strawberryLeftWalk || leftWalk == digests.strawberryLeftWalkAlternative);
    return walkApproved && clothes->leftRun && clothes->leftRun->sha256 == digests.strawberryLeftRun;
}

bool stripeSupported(const NestManifest &manifest, const Digests &digests)
{
    const NestClothes *clothes = outfitOf(manifest, QStringLiteral("stripe"));
    return clothes && clothes->atlas.sha256 == digests.dustoStripe && hasNoOffsets(*clothes);
}

QString pickupFolder(FetchCharacter character, const QString &outfit, PickupFacing facing)
{
    QString folder;
    if (outfit == QLatin1String("strawberry"))
        folder = QStringLiteral("Fetch/strawberry");
    else if (outfit == QLatin1String("stripe"))
        folder = QStringLiteral("Fetch/dusto/stripe");
    else
        folder = character == FetchCharacter::pebbo ? QStringLiteral("Fetch") : QStringLiteral("Fetch/dusto");
    // For example, "strawberry" facing left reads "Fetch/strawberry/pickup-left-normalized", and
    // the second pet in "natural" standing reads "Fetch/dusto/pickup-standing".
    return folder + (facing == PickupFacing::left ? QStringLiteral("/pickup-left-normalized")
                                                  : QStringLiteral("/pickup-standing"));
}

QImage bitmap()
{
    QImage image(side, side, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull() || !image.bits())
        FetchFiles::refuse();
    image.fill(Qt::transparent);
    return image;
}

void addMasks(QHash<const QImage *, QByteArray> &masks, const Frames &images)
{
    // Masks are keyed by raw image address, so a lookup finds them only while the prepared art's
    // shared pointers keep those same images alive.
    for (const Image &image : images)
        masks.insert(image.get(), mask(*image));
}

void addMasks(QHash<const QImage *, QByteArray> &masks, const std::map<int, Image> &images)
{
    for (const auto &[frame, image] : images)
        masks.insert(image.get(), mask(*image));
}

// The left-facing frames and carry frames of "strawberry": the pack's own left strips and the left
// pick-up poses, all stored mirrored.
void prepareLeft(FetchPreparedArt &art, FetchCharacter character)
{
    const NestDecodedPack &pack = art.pack;
    // Exactly 16 walk and 8 run frames are required, because the loops below index that many
    // entries.
    if (pack.leftWalk.size() != 16 || pack.leftRun.size() != 8)
        FetchFiles::refuse();
    // The mirrored walk goes to slots 24…39, the mirrored run to 72…79, and the left pick-up poses
    // to 80…85 of leftFrames.
    for (int i = 0; i < 16; ++i)
        art.leftFrames[24 + i] = mirrored(*pack.leftWalk[size_t(i)]);
    for (int i = 0; i < 8; ++i)
        art.leftFrames[72 + i] = mirrored(*pack.leftRun[size_t(i)]);
    const Frames leftPickup = loadPickup(character, QStringLiteral("strawberry"), PickupFacing::left);
    for (int i = 0; i < 6; ++i)
        art.leftFrames[80 + i] = leftPickup[size_t(i)];
    // The left bites are derived from a copy of the frames whose slots 24…39 hold the left walk,
    // paired with the left pick-up poses, so they match the left-facing carry.
    Frames base = art.frames;
    for (int k = 24; k <= 39; ++k)
        base[size_t(k)] = art.leftFrames[k];
    art.leftBites = FetchBiteArt::load(base, leftPickup, character, {.preserveGarment = true});
}

} // namespace

const Digests &Digests::approved()
{
    static const Digests digests{
        QString::fromLatin1(artgen::kFetchPebboNaturalSHA256),
        QString::fromLatin1(artgen::kFetchDustoNaturalSHA256),
        QString::fromLatin1(artgen::kFetchStrawberryAtlasSHA256),
        QString::fromLatin1(artgen::kFetchStrawberryLeftWalkSHA256),
        QString::fromLatin1(artgen::kFetchStrawberryLeftWalkAltSHA256),
        QString::fromLatin1(artgen::kFetchStrawberryLeftRunSHA256),
        QString::fromLatin1(artgen::kFetchDustoStripeSHA256),
    };
    return digests;
}

std::optional<FetchCharacter> character(const NestManifest &manifest, const Digests &digests)
{
    if (manifest.species != QLatin1String("dog") || manifest.frameSize != side)
        return std::nullopt;
    const NestClothes *natural = outfitOf(manifest, QStringLiteral("natural"));
    if (!natural || !hasNoOffsets(*natural))
        return std::nullopt;
    // Both the frame count and the natural sheet's digest must match the same candidate; a pack
    // with the first pet's digest but the second's frame count is refused.
    for (FetchCharacter candidate : {FetchCharacter::pebbo, FetchCharacter::dusto}) {
        const QString &expected = candidate == FetchCharacter::pebbo ? digests.pebboNatural : digests.dustoNatural;
        if (manifest.frameCount == FetchCharacterTable::frameCount(candidate) && natural->atlas.sha256 == expected)
            return candidate;
    }
    return std::nullopt;
}

std::optional<FetchCharacter> character(const NestDecodedPack &pack, const Digests &digests)
{
    return character(pack.ready.manifest, digests);
}

bool supportsOutfit(const NestDecodedPack &pack, const Digests &digests)
{
    const std::optional<FetchCharacter> who = character(pack, digests);
    // The decoded frame list must also have the character's count, so a pack whose frames disagree
    // with its manifest is refused.
    if (!who || pack.frames.size() != size_t(FetchCharacterTable::frameCount(*who)))
        return false;
    const QString &outfit = pack.ready.outfit;
    if (outfit == QLatin1String("natural"))
        return true;
    if (*who == FetchCharacter::pebbo && outfit == QLatin1String("strawberry"))
        return strawberrySupported(pack.ready.manifest, digests);
    if (*who == FetchCharacter::dusto && outfit == QLatin1String("stripe"))
        return stripeSupported(pack.ready.manifest, digests);
    return false;
}

Frames loadPickup(FetchCharacter character, const QString &outfit, PickupFacing facing)
{
    const QString folder = FetchFiles::resource(pickupFolder(character, outfit, facing));
    Frames poses;
    for (int n = 0; n < 6; ++n) {
        const QImage decoded = FetchFiles::decode(FetchFiles::read(folder + QLatin1Char('/') + FetchFiles::numbered(n), pickupByteLimit));
        if (decoded.size() != QSize(side, side) || !FetchFiles::carriesAlpha(decoded))
            FetchFiles::refuse();
        poses.push_back(std::make_shared<const QImage>(SpriteSheet::residentCopy(decoded)));
    }
    return poses;
}

FetchPreparedArt load(const NestDecodedPack &pack, const Digests &digests)
{
    const std::optional<FetchCharacter> who = character(pack, digests);
    if (!who || !supportsOutfit(pack, digests))
        FetchFiles::refuse();
    const QString &outfit = pack.ready.outfit;
    FetchPreparedArt art;
    art.pack = pack;
    art.frames = pack.frames.toFrames();
    art.pickup = loadPickup(*who, outfit, PickupFacing::standing);
    // The bites keep the garment for "strawberry" and the stripe for "stripe"; "natural" sets
    // neither.
    art.bites = FetchBiteArt::load(art.frames, art.pickup, *who,
                                   {.preserveGarment = outfit == QLatin1String("strawberry"),
                                    .preserveStripe = outfit == QLatin1String("stripe")});
    if (outfit == QLatin1String("strawberry"))
        prepareLeft(art, *who);
    // The pack's own frames reuse the masks the pack already holds, looked up by index; every
    // derived image gets a fresh mask from mask().
    for (size_t k = 0; k < art.frames.size(); ++k)
        art.masks.insert(art.frames[k].get(), pack.frames.hitMask(k));
    addMasks(art.masks, art.pickup);
    addMasks(art.masks, art.bites);
    addMasks(art.masks, art.leftFrames);
    addMasks(art.masks, art.leftBites);
    art.grips = FetchBiteArt::loadGrips(*who);
    return art;
}

Image mirrored(const QImage &image)
{
    if (image.isNull())
        FetchFiles::refuse();
    QImage result = bitmap();
    QPainter painter(&result);
    // Maps x to side − x, so the left edge of the frame lands on its right edge and the image is
    // flipped horizontally.
    painter.setTransform(QTransform(-1, 0, 0, 1, side, 0));
    painter.drawImage(QRectF(0, 0, side, side), image);
    painter.end();
    return std::make_shared<const QImage>(std::move(result));
}

QByteArray mask(const QImage &image)
{
    return NestDecodedPack::hitMask(image, side, nullptr);
}

} // namespace FetchArt

} // namespace pebbo
