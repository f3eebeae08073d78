/*
 * Serves the second pet's photographic atlas pictures. The constructor only registers one atlas
 * file per built-in outfit with SheetFiles, and decoding waits until a cell or portrait is asked
 * for. Drawing a cell makes its outfit resident and replaces the outfit resident before it.
 * Portraits are cut from the resident sheet or from a decode of the first cells, then cached per
 * outfit. cell() turns an action and its time into an atlas index: it handles paw and toy through
 * small tables and passes every other action to RealisticMotion.
 */
#include "store/dusto_art.h"

#include "core/pet_family.h"
#include "core/realistic_motion.h"

#include <array>
#include <cmath>

namespace pebbo {

namespace {

// cell() adds these entries to a base cell, 80 for toy and 88 for paw. Each table has eleven
// entries, so tableIndex's cap of 10 always stays inside it.
constexpr std::array<int, 11> kToy{0, 0, 1, 2, 3, 4, 5, 5, 6, 7, 7};
constexpr std::array<int, 11> kPaw{0, 1, 2, 3, 2, 3, 4, 5, 6, 7, 7};
const QRect kPortraitWindow(75, 90, 240, 294);

bool isAtlasSize(QSize size)
{
    // 3072 / 384 = 8 columns and 4608 / 384 = 12 rows give the 96 cells of cellCount.
    return size.width() == 3072 && size.height() == 4608;
}

// The portrait window of a first pose, copied so that the cells it came from need not stay.
Image portraitOf(const Image &firstPose)
{
    if (!firstPose)
        return nullptr;
    const QImage portrait = firstPose->copy(kPortraitWindow);
    // A null copy, or one of another size, yields nullptr, so callers get no portrait rather than
    // a partial one.
    if (portrait.isNull() || portrait.size() != kPortraitWindow.size())
        return nullptr;
    return std::make_shared<const QImage>(portrait);
}

// One table entry by a scaled time: whole part of e x rate, at most 10.
int tableIndex(double elapsed, double rate)
{
    // Example: paw at e = 1.0 gives floor(1.0 x 2.8) = 2, so kPaw[2] = 2 and cell 90. From e = 10
    // / 2.8, about 3.57 s, the index stays at 10.
    return int(std::min(std::floor(elapsed * rate), 10.0));
}

} // namespace

DustoArt &DustoArt::shared()
{
    static DustoArt art(ArtSources::standard());
    return art;
}

// Only finds the files; see the class comment.
DustoArt::DustoArt(const ArtSources &sources)
{
    for (const Outfit &outfit : DustoSettings::outfits()) {
        const QString file = outfit.id + QStringLiteral(".png");
        m_files.add(outfit.id, sources.locate(QStringLiteral("Dusto/") + file, QStringLiteral("assets/dusto/") + file),
                    {byteLimit, isAtlasSize, 8, cellCount, 8});
    }
}

void DustoArt::prefetch(const Outfit &outfit)
{
    if (m_residentKey != outfit.id)
        m_files.prefetch(outfit.id);
}

void DustoArt::whenChecked(QObject *context, std::function<void()> done)
{
    m_files.whenChecked(context, std::move(done));
}

Image DustoArt::portrait(const QString &outfitID)
{
    const auto found = m_portraits.find(outfitID);
    if (found != m_portraits.end())
        return found->second;
    Image portrait;
    if (m_residentKey == outfitID) {
        portrait = portraitOf(m_resident.frame(0));
    } else if (const std::optional<CompactSheet> first = m_files.decodeFirst(outfitID, 1)) {
        portrait = portraitOf(first->frame(0));
    }
    // Only a found portrait is cached; a missing one is tried again on the next call.
    if (portrait)
        m_portraits.emplace(outfitID, portrait);
    return portrait;
}

std::map<QString, Image> DustoArt::portraits()
{
    std::map<QString, Image> portraits;
    for (const Outfit &outfit : DustoSettings::outfits()) {
        if (Image picture = portrait(outfit.id))
            portraits.emplace(outfit.id, std::move(picture));
    }
    return portraits;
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
    std::optional<CompactSheet> sheet = m_files.decode(outfitID);
    // A failed or short decode leaves the previous resident outfit and its key in place.
    if (!sheet || sheet->count() != cellCount)
        return false;
    m_resident = std::move(*sheet);
    m_residentKey = outfitID;
    return true;
}

Image DustoArt::frame(int cell, const Outfit &outfit)
{
    if (m_residentKey != outfit.id)
        makeResident(outfit.id);
    // This is checked again after makeResident. When the decode failed, the key still names
    // another outfit, so a blank frame is returned instead of a cell of the wrong outfit.
    if (m_residentKey != outfit.id || cell < 0 || cell >= m_resident.count())
        return blank();
    // A sheet whose later rows turn out broken gives no frame for them.
    if (Image frame = m_resident.frame(cell))
        return frame;
    return blank();
}

int DustoArt::cell(PetAction action, qint64 tick, int walkFrame, std::optional<double> elapsed,
                   std::optional<double> walkPhase)
{
    double e = elapsed ? *elapsed : double(std::max<qint64>(tick, 0)) * 0.25;
    // This also catches NaN and negative times, which would otherwise give tableIndex a negative
    // index into the tables.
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

bool DustoArt::isComplete()
{
    for (const Outfit &outfit : DustoSettings::outfits()) {
        if (frameCount(outfit.id) != cellCount)
            return false;
    }
    return true;
}

int DustoArt::frameCount(const QString &outfitID)
{
    // A resident outfit has passed makeResident's check for all 96 cells. The empty test stops an
    // empty id from matching before anything is resident.
    if (!m_residentKey.isEmpty() && m_residentKey == outfitID)
        return cellCount;
    return m_files.isGood(outfitID) ? cellCount : 0;
}

} // namespace pebbo
