#include "store/sprite_art.h"

#include "core/realistic_motion.h"
#include "store/dusto_art.h"
#include "store/sprite_sheet.h"

#include <algorithm>

namespace pebbo {

namespace {

const QString kStrawberry = QStringLiteral("strawberry");
const QString kNatural = QStringLiteral("natural");

Frames decodeStrip(const std::optional<QByteArray> &bytes, int count)
{
    if (!bytes)
        return {};
    try {
        return SpriteSheet::decodeDirectionalWalk(*bytes, count);
    } catch (const std::exception &) {
        return {};
    }
}

bool isPhotographic(const Outfit &outfit)
{
    return outfit.sheet && outfit.sheet->layout == SpriteAsset::photographicLayout;
}

} // namespace

SpriteArt &SpriteArt::shared()
{
    static SpriteArt art(ArtSources::standard());
    return art;
}

SpriteArt::SpriteArt(const ArtSources &sources, DustoArt *dusto)
    : m_dusto(dusto)
{
    load(sources);
}

// The built-in atlases are only checked here and kept as their bytes: decoding all six would hold
// several hundred megabytes, and only the outfit on screen is ever drawn.
void SpriteArt::load(const ArtSources &sources)
{
    for (const Outfit &outfit : Outfit::defaults()) {
        const QString file = outfit.id + QStringLiteral(".png");
        std::optional<QByteArray> bytes =
            sources.read(QStringLiteral("Realistic/") + file, QStringLiteral("assets/realistic/") + file,
                         SpriteSheet::extendedByteLimit);
        if (bytes && SpriteSheet::inspectPhotographic(*bytes, SpriteSheet::extendedByteLimit,
                                                      SpriteSheet::isExtendedSize))
            m_bundledData.emplace(outfit.id, std::move(*bytes));
    }
    const auto strip = [&sources](const QString &name, int count) {
        return decodeStrip(sources.read(QStringLiteral("Realistic/") + name,
                                        QStringLiteral("assets/realistic/") + name,
                                        SpriteSheet::directionalByteLimit),
                           count);
    };
    if (Frames frames = strip(QStringLiteral("strawberry-walk-left.png"), 16); !frames.empty())
        m_leftWalks.emplace(kStrawberry, std::move(frames));
    if (Frames frames = strip(QStringLiteral("strawberry-run-left.png"), 8); !frames.empty())
        m_leftRuns.emplace(kStrawberry, std::move(frames));

    bool complete = true;
    for (const Outfit &outfit : Outfit::defaults())
        complete = complete && atlasCount(outfit.id) == extendedCount;
    const Frames *walks = stored(m_leftWalks, kStrawberry);
    const Frames *runs = stored(m_leftRuns, kStrawberry);
    complete = complete && walks && walks->size() == 16 && runs && runs->size() == 8;
    if (!complete)
        m_error = QStringLiteral("未能读取完整的 Pebbo 写实动作素材");
}

QString SpriteArt::outfitKey(const Outfit &outfit)
{
    return outfit.sheet ? outfit.sheet->sha256 : outfit.id;
}

Image SpriteArt::blank()
{
    static const Image image = [] {
        QImage blankImage(SpriteSheet::drawnCanvas, SpriteSheet::drawnCanvas,
                          QImage::Format_RGBA8888_Premultiplied);
        blankImage.fill(Qt::transparent);
        return std::make_shared<const QImage>(std::move(blankImage));
    }();
    return image;
}

DustoArt &SpriteArt::dusto()
{
    return m_dusto ? *m_dusto : DustoArt::shared();
}

const Frames *SpriteArt::stored(const std::map<QString, Frames> &map, const QString &key) const
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

std::optional<int> SpriteArt::atlasCount(const QString &key) const
{
    if (m_bundledData.count(key))
        return extendedCount;
    if (const Frames *frames = stored(m_realistic, key))
        return int(frames->size());
    return std::nullopt;
}

std::optional<int> SpriteArt::atlasCount(const Outfit &outfit) const
{
    if (const auto count = atlasCount(outfitKey(outfit)))
        return count;
    return atlasCount(outfit.id);
}

bool SpriteArt::makeResident(const QString &key)
{
    const auto bytes = m_bundledData.find(key);
    if (bytes == m_bundledData.end())
        return false;
    try {
        Frames frames = SpriteSheet::decodeExtended(bytes->second, Residency::Resident);
        m_residentFrames = std::move(frames);
        m_residentKey = key;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

const Frames *SpriteArt::atlas(const QString &key)
{
    if (m_bundledData.count(key)) {
        if (m_residentKey != key)
            makeResident(key);
        return m_residentKey == key ? &m_residentFrames : nullptr;
    }
    return stored(m_realistic, key);
}

Image SpriteArt::realisticImage(int cell, const Outfit &outfit)
{
    const Frames *frames = atlas(outfitKey(outfit));
    if (!frames)
        frames = atlas(outfit.id);
    if (!frames || cell < 0 || cell >= int(frames->size()))
        return nullptr;
    return (*frames)[size_t(cell)];
}

// The 20 legacy poses are needed only when an outfit has no photographic frames at all; they are cut
// from the natural atlas on first need and copied, so that atlas need not stay decoded for them.
const Frames &SpriteArt::legacyFrames()
{
    if (m_frames)
        return *m_frames;
    Frames poses;
    const auto natural = m_bundledData.find(kNatural);
    if (natural != m_bundledData.end()) {
        try {
            const Frames cells = m_residentKey == kNatural
                                     ? m_residentFrames
                                     : SpriteSheet::decodeExtended(natural->second, Residency::Shared);
            for (const int cell : legacyMap)
                poses.push_back(std::make_shared<const QImage>(cells[size_t(cell)]->copy()));
        } catch (const std::exception &) {
            poses.clear();
        }
    }
    m_frames = std::move(poses);
    return *m_frames;
}

Image SpriteArt::image(int index, const Outfit &outfit)
{
    const bool walking = index >= 20 && index <= 27;
    const int step = atlasCount(outfit) == extendedCount ? 2 : 1;
    const int cell = walking ? 24 + step * (index - 20) : legacyMap[size_t(std::clamp(index, 0, 19))];
    if (Image frame = realisticImage(cell, outfit))
        return frame;
    const Frames *list = stored(m_dressed, outfitKey(outfit));
    if (!list)
        list = &legacyFrames();
    const int position = walking ? 14 + (index - 20) / 4 : index;
    if (position < 0 || position >= int(list->size()))
        return blank();
    return (*list)[size_t(position)];
}

Image SpriteArt::image(PetAction action, qint64 tick, int walkFrame, const Outfit &outfit,
                       std::optional<double> elapsed, std::optional<double> walkPhase, bool leftward,
                       PetID pet)
{
    if (pet == PetID::dusto)
        return dusto().image(action, tick, walkFrame, outfit, elapsed, walkPhase);
    const int cell = atlasCount(outfit) == extendedCount
                         ? RealisticMotion::extendedFrame(action, tick, walkFrame, elapsed, walkPhase)
                         : RealisticMotion::frame(action, tick, walkFrame);
    const bool running = action == PetAction::run;
    if (leftward && isLocomotion(action) && hasLeftWalk(outfit, running, pet)) {
        const Frames &strip = *stored(running ? m_leftRuns : m_leftWalks, outfit.id);
        const int base = running ? 72 : 24;
        return strip[size_t(std::clamp(cell - base, 0, int(strip.size()) - 1))];
    }
    if (Image frame = realisticImage(cell, outfit))
        return frame;
    return image(isLocomotion(action) ? walkFrame : frame(action, tick), outfit);
}

bool SpriteArt::hasLeftWalk(const Outfit &outfit, bool running, PetID pet) const
{
    if (pet != PetID::pebbo || outfit.sheet)
        return false;
    const Frames *strip = stored(running ? m_leftRuns : m_leftWalks, outfit.id);
    return strip && int(strip->size()) == (running ? 8 : 16);
}

bool SpriteArt::hasRealisticFrames(const Outfit &outfit) const
{
    const auto count = atlasCount(isPhotographic(outfit) ? outfit.sheet->sha256 : outfit.id);
    return count == photographicCount || count == extendedCount;
}

bool SpriteArt::hasFrames(const Outfit &outfit) const
{
    if (hasRealisticFrames(outfit))
        return true;
    const Frames *dressed = stored(m_dressed, outfitKey(outfit));
    return dressed && dressed->size() == size_t(drawnCount);
}

void SpriteArt::install(const Frames &frames, const Outfit &outfit)
{
    if (isPhotographic(outfit)) {
        if (frames.size() == size_t(photographicCount))
            m_realistic[outfit.sheet->sha256] = frames;
        return;
    }
    if (frames.size() == size_t(drawnCount))
        m_dressed[outfitKey(outfit)] = frames;
}

} // namespace pebbo
