/*
 * A single shared instance that lazily loads brand pictures from the bundle's resources or the
 * working directory. It caches each outfit lookup, including lookups that found nothing.
 * `portrait` picks the art source from the pet and the outfit. `forget` drops the outfit caches so
 * the next lookup reads the files again.
 */
#include "companion/companion_brand.h"

#include "platform/bundle.h"
#include "store/dusto_art.h"
#include "store/sprite_art.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace pebbo {

namespace {

// Portraits are small pictures; anything far larger is not one of ours.
constexpr qint64 maximumPortraitBytes = 16 * 1024 * 1024;

Image readPicture(const QString &path)
{
    // An empty path or a file over 16 MiB gives null without decoding anything.
    if (path.isEmpty() || QFileInfo(path).size() > maximumPortraitBytes)
        return nullptr;
    QImageReader reader(path);
    // Auto-transform is off, so orientation metadata stored in the file is ignored.
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    return std::make_shared<const QImage>(image.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
}

} // namespace

CompanionBrand &CompanionBrand::shared()
{
    static CompanionBrand brand;
    return brand;
}

CompanionBrand::CompanionBrand() = default;

Image CompanionBrand::builtInPortrait(const QString &outfitID) const
{
    // `m_loaded` also remembers failed loads, so a missing file is not searched for again until
    // `forget`. `m_portraits` holds only pictures that were found.
    const auto found = m_loaded.find(outfitID);
    if (found != m_loaded.end())
        return found->second;
    Image picture = load(outfitID);
    m_loaded.emplace(outfitID, picture);
    if (picture)
        m_portraits[outfitID] = picture;
    return picture;
}

const std::map<QString, Image> &CompanionBrand::portraits() const
{
    // Every default outfit is looked up first, so the returned map covers all built-in portraits
    // that exist.
    for (const Outfit &outfit : Outfit::defaults())
        builtInPortrait(outfit.id);
    return m_portraits;
}

const Image &CompanionBrand::icon() const
{
    // The icon is loaded on the first call only. A failed load stays cached as null, and `forget`
    // does not clear it.
    if (!m_icon)
        m_icon = load(QStringLiteral("icon"));
    return *m_icon;
}

void CompanionBrand::forget()
{
    m_loaded.clear();
    m_portraits.clear();
}

Image CompanionBrand::load(const QString &name)
{
    QStringList candidates;
    const Bundle &bundle = Bundle::main();
    // The bundle path is tried only when the bundle has a root, and it is tried before the
    // working-directory path.
    const QString resources = bundle.root().isEmpty() ? QString() : bundle.resourcesPath();
    if (!resources.isEmpty())
        candidates << QDir(resources).filePath(QStringLiteral("Brand/") + name + QStringLiteral(".png"));
    candidates << QDir::current().filePath(QStringLiteral("assets/brand/") + name + QStringLiteral(".png"));
    for (const QString &path : candidates) {
        if (Image picture = readPicture(path))
            return picture;
    }
    return nullptr;
}

Image CompanionBrand::portrait(const Outfit &outfit, PetID pet) const
{
    // This pet always uses its own art: the stored portrait, or else frame 0 for the outfit.
    if (pet == PetID::dusto) {
        DustoArt &art = DustoArt::shared();
        if (Image portrait = art.portrait(outfit.id))
            return portrait;
        return art.frame(0, outfit);
    }
    const bool builtIn =
        std::any_of(Outfit::defaults().cbegin(), Outfit::defaults().cend(),
                    [&outfit](const Outfit &candidate) { return candidate.id == outfit.id; });
    // Only a default outfit with no sheet may use a brand portrait. Anything else, or a missing
    // file, falls back to sprite frame 0.
    if (!outfit.sheet && builtIn) {
        if (Image picture = builtInPortrait(outfit.id))
            return picture;
    }
    return SpriteArt::shared().image(0, outfit);
}

} // namespace pebbo
