#include "store/dusto_art.h"

#include "core/pet_family.h"
#include "core/realistic_motion.h"

#include <array>
#include <cmath>

namespace pebbo {

namespace {

constexpr std::array<int, 11> kToy{0, 0, 1, 2, 3, 4, 5, 5, 6, 7, 7};
constexpr std::array<int, 11> kPaw{0, 1, 2, 3, 2, 3, 4, 5, 6, 7, 7};
const QRect kPortraitWindow(75, 90, 240, 294);

bool isAtlasSize(QSize size)
{
    return size.width() == 3072 && size.height() == 4608;
}

// The portrait window of an atlas's first pose, copied so that the atlas need not stay decoded.
Image portraitOf(const QByteArray &bytes)
{
    try {
        const Frames frames = DustoArt::decode(bytes, Residency::Shared);
        const QImage portrait = frames.front()->copy(kPortraitWindow);
        if (portrait.isNull() || portrait.size() != kPortraitWindow.size())
            return nullptr;
        return std::make_shared<const QImage>(portrait);
    } catch (const std::exception &) {
        return nullptr;
    }
}

// One table entry by a scaled time: whole part of e x rate, at most 10.
int tableIndex(double elapsed, double rate)
{
    return int(std::min(std::floor(elapsed * rate), 10.0));
}

} // namespace

DustoArt &DustoArt::shared()
{
    static DustoArt art(ArtSources::standard());
    return art;
}

// The atlases are only checked here and kept as their bytes; see the class comment.
DustoArt::DustoArt(const ArtSources &sources)
{
    for (const Outfit &outfit : DustoSettings::outfits()) {
        const QString file = outfit.id + QStringLiteral(".png");
        std::optional<QByteArray> bytes =
            sources.read(QStringLiteral("Dusto/") + file, QStringLiteral("assets/dusto/") + file, byteLimit);
        if (bytes && SpriteSheet::inspectPhotographic(*bytes, byteLimit, isAtlasSize))
            m_bundledData.emplace(outfit.id, std::move(*bytes));
    }
}

const std::map<QString, Image> &DustoArt::portraits()
{
    if (m_portraits)
        return *m_portraits;
    std::map<QString, Image> portraits;
    for (const auto &[id, bytes] : m_bundledData) {
        if (Image portrait = portraitOf(bytes))
            portraits.emplace(id, std::move(portrait));
    }
    m_portraits = std::move(portraits);
    return *m_portraits;
}

Frames DustoArt::decode(const QByteArray &bytes, Residency residency)
{
    return SpriteSheet::decodePhotographicGrid(bytes, byteLimit, isAtlasSize, 8, cellCount, residency);
}

Image DustoArt::blank()
{
    static const Image image = [] {
        QImage blankImage(SpriteSheet::photoCell, SpriteSheet::photoCell,
                          QImage::Format_RGBA8888_Premultiplied);
        blankImage.fill(Qt::transparent);
        return std::make_shared<const QImage>(std::move(blankImage));
    }();
    return image;
}

bool DustoArt::makeResident(const QString &outfitID)
{
    const auto bytes = m_bundledData.find(outfitID);
    if (bytes == m_bundledData.end())
        return false;
    try {
        Frames frames = decode(bytes->second, Residency::Resident);
        m_residentFrames = std::move(frames);
        m_residentKey = outfitID;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

Image DustoArt::frame(int cell, const Outfit &outfit)
{
    if (m_residentKey != outfit.id)
        makeResident(outfit.id);
    if (m_residentKey != outfit.id || cell < 0 || cell >= int(m_residentFrames.size()))
        return blank();
    return m_residentFrames[size_t(cell)];
}

int DustoArt::cell(PetAction action, qint64 tick, int walkFrame, std::optional<double> elapsed,
                   std::optional<double> walkPhase)
{
    double e = elapsed ? *elapsed : double(std::max<qint64>(tick, 0)) * 0.25;
    if (!(e > 0))
        e = 0;
    switch (action) {
    case PetAction::paw:
        return 88 + kPaw[size_t(tableIndex(e, 2.8))];
    case PetAction::toy:
        return 80 + kToy[size_t(tableIndex(e, 1.6))];
    default:
        return RealisticMotion::extendedFrame(action, tick, walkFrame, elapsed, walkPhase);
    }
}

Image DustoArt::image(PetAction action, qint64 tick, int walkFrame, const Outfit &outfit,
                      std::optional<double> elapsed, std::optional<double> walkPhase)
{
    return frame(cell(action, tick, walkFrame, elapsed, walkPhase), outfit);
}

bool DustoArt::isComplete() const
{
    for (const Outfit &outfit : DustoSettings::outfits()) {
        if (frameCount(outfit.id) != cellCount)
            return false;
    }
    return true;
}

int DustoArt::frameCount(const QString &outfitID) const
{
    return m_bundledData.count(outfitID) ? cellCount : 0;
}

} // namespace pebbo
