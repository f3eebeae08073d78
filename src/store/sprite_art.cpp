/*
 * Answers which image shows the first pet in an outfit at a moment. It delegates the second pet to
 * DustoArt. At construction it only registers the built-in atlas and left-strip files with
 * SheetFiles, and decodes one when it is first drawn. Photographic frames come from the single
 * resident CompactSheet for registered keys, or from downloaded Frames kept in m_realistic. Drawn
 * 20-pose sheets live in m_dressed. The action overload picks an atlas cell through
 * RealisticMotion, then tries a left-facing strip, then the photographic cell, then the pose
 * overload. The pose overload falls back to dressed frames, to legacy poses cut from the natural
 * atlas, and finally to a blank canvas.
 */
#include "store/sprite_art.h"

#include "core/realistic_motion.h"
#include "store/dusto_art.h"
#include "store/sprite_sheet.h"

#include <algorithm>

namespace pebbo {

namespace {

const QString kStrawberry = QStringLiteral("strawberry");
const QString kNatural = QStringLiteral("natural");

// An outfit whose sheet has any other layout counts as drawn, and so does one without a sheet.
bool isPhotographic(const Outfit &outfit)
{
    return outfit.sheet && outfit.sheet->layout == SpriteAsset::photographicLayout;
}

// The files of the left-facing strips are kept under their own keys beside the atlases (outfit ids).
QString stripKey(const QString &outfitID, bool running)
{
    // For example "strawberry" with running gives "strawberry-run-left".
    return outfitID + (running ? QStringLiteral("-run-left") : QStringLiteral("-walk-left"));
}

SheetFiles::Kind stripKind(int count)
{
    // Four cells per row, so 16 walk frames need 4 rows and 8 run frames need 2, each photoCell
    // high. The width must be exactly 1536.
    const int height = count / 4 * SpriteSheet::photoCell;
    return {SpriteSheet::directionalByteLimit, [height](QSize size) { return size == QSize(1536, height); }, 4,
            count, 4};
}

} // namespace

SpriteArt &SpriteArt::shared()
{
    // A function-local static, built on the first call and kept until exit.
    static SpriteArt art(ArtSources::standard());
    return art;
}

SpriteArt::SpriteArt(const ArtSources &sources, DustoArt *dusto)
    : m_dusto(dusto)
{
    locate(sources);
}

// Only finds the files: decoding all six atlases would hold hundreds of megabytes, only the outfit on
// screen is ever drawn, and the checks run later (see the class comment).
void SpriteArt::locate(const ArtSources &sources)
{
    // Each default outfit's atlas is "<id>.png", looked for in the bundle first and then in the
    // development copy.
    for (const Outfit &outfit : Outfit::defaults()) {
        const QString file = outfit.id + QStringLiteral(".png");
        m_files.add(outfit.id,
                    sources.locate(QStringLiteral("Realistic/") + file, QStringLiteral("assets/realistic/") + file),
                    {SpriteSheet::extendedByteLimit, SpriteSheet::isExtendedSize, 8, extendedCount, 8});
    }
    // Only the strawberry outfit has strips: 16 walk frames and 8 run frames.
    for (const bool running : {false, true}) {
        const QString file = stripKey(kStrawberry, running) + QStringLiteral(".png");
        m_files.add(stripKey(kStrawberry, running),
                    sources.locate(QStringLiteral("Realistic/") + file, QStringLiteral("assets/realistic/") + file),
                    stripKind(running ? 8 : 16));
    }
}

std::optional<QString> SpriteArt::error()
{
    bool complete = true;
    // isGood() comes before `&& complete` so that every file is still checked after one has
    // failed, instead of being skipped by short-circuiting.
    for (const Outfit &outfit : Outfit::defaults())
        complete = m_files.isGood(outfit.id) && complete;
    for (const bool running : {false, true})
        complete = m_files.isGood(stripKey(kStrawberry, running)) && complete;
    if (complete)
        return std::nullopt;
    // A fixed message; callers only learn that something is incomplete, not which file.
    return QStringLiteral("未能读取完整的 Pebbo 写实动作素材");
}

void SpriteArt::prefetch(const Outfit &outfit)
{
    const QString key = outfitKey(outfit);
    // Keys that are not registered (downloaded outfits keyed by digest) and the atlas already
    // resident need no prefetch.
    if (m_files.contains(key) && m_residentKey != key)
        m_files.prefetch(key);
}

void SpriteArt::whenChecked(QObject *context, std::function<void()> done)
{
    m_files.whenChecked(context, std::move(done));
}

QString SpriteArt::outfitKey(const Outfit &outfit)
{
    return outfit.sheet ? outfit.sheet->sha256 : outfit.id;
}

Image SpriteArt::blank()
{
    // Built once and shared by every caller: a transparent drawnCanvas square.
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

std::optional<int> SpriteArt::atlasCount(const QString &key)
{
    // The atlas on screen decoded, so it is complete whatever the check would say.
    if (!m_residentKey.isEmpty() && m_residentKey == key)
        return extendedCount;
    if (m_files.contains(key) && m_files.isGood(key))
        return extendedCount;
    // Downloaded frames report their own size, 32 after install() accepted them.
    if (const Frames *frames = stored(m_realistic, key))
        return int(frames->size());
    return std::nullopt;
}

std::optional<int> SpriteArt::atlasCount(const Outfit &outfit)
{
    // An outfit whose sheet digest has no frames falls back to the built-in atlas under its id.
    if (const auto count = atlasCount(outfitKey(outfit)))
        return count;
    return atlasCount(outfit.id);
}

bool SpriteArt::makeResident(const QString &key)
{
    std::optional<CompactSheet> sheet = m_files.decode(key);
    // On failure the previous resident atlas and its key stay as they were.
    if (!sheet || sheet->count() != extendedCount)
        return false;
    m_resident = std::move(*sheet);
    m_residentKey = key;
    return true;
}

std::optional<Image> SpriteArt::atlasCell(const QString &key, int cell)
{
    if (m_files.contains(key)) {
        // A failed decode leaves the key non-resident, so the next call decodes again.
        if (m_residentKey != key)
            makeResident(key);
        if (m_residentKey != key)
            return std::nullopt;
        return m_resident.frame(cell);
    }
    const Frames *frames = stored(m_realistic, key);
    if (!frames)
        return std::nullopt;
    // Out of range this returns an engaged optional holding nullptr, so realisticImage does not
    // then try the outfit's id.
    return cell >= 0 && cell < int(frames->size()) ? (*frames)[size_t(cell)] : nullptr;
}

Image SpriteArt::realisticImage(int cell, const Outfit &outfit)
{
    std::optional<Image> frame = atlasCell(outfitKey(outfit), cell);
    if (!frame)
        frame = atlasCell(outfit.id, cell);
    return frame.value_or(nullptr);
}

// The 20 legacy poses are needed only when an outfit has no photographic frames at all; they are cut
// from the natural atlas on first need, so that atlas need not stay decoded for them.
const CompactSheet &SpriteArt::legacyPoses()
{
    if (m_legacy)
        return *m_legacy;
    // The result is cached even when empty, so a natural atlas that failed to decode is not
    // decoded again.
    const std::vector<int> cells(legacyMap.begin(), legacyMap.end());
    // Cutting from the resident atlas avoids decoding the natural file a second time.
    if (m_residentKey == kNatural)
        m_legacy = m_resident.subset(cells);
    else if (std::optional<CompactSheet> natural = m_files.decode(kNatural);
             natural && natural->count() == extendedCount)
        m_legacy = natural->subset(cells);
    else
        m_legacy = CompactSheet();
    return *m_legacy;
}

Image SpriteArt::image(int index, const Outfit &outfit)
{
    const bool walking = index >= 20 && index <= 27;
    const int step = atlasCount(outfit) == extendedCount ? 2 : 1;
    // With 80 cells the walk takes every other cell: index 23 gives 24 + 2*3 = 30; with 32 cells
    // it gives 27. Other indexes are clamped to 0..19 and mapped, e.g. 5 to cell 6.
    const int cell = walking ? 24 + step * (index - 20) : legacyMap[size_t(std::clamp(index, 0, 19))];
    if (Image frame = realisticImage(cell, outfit))
        return frame;
    // The drawn sheet has two walk poses: indexes 20..23 map to 14 and 24..27 map to 15. Other
    // indexes are used unclamped.
    const int position = walking ? 14 + (index - 20) / 4 : index;
    if (const Frames *dressed = stored(m_dressed, outfitKey(outfit))) {
        if (position < 0 || position >= int(dressed->size()))
            return blank();
        return (*dressed)[size_t(position)];
    }
    if (Image pose = legacyPoses().frame(position))
        return pose;
    return blank();
}

const CompactSheet *SpriteArt::strip(const QString &outfitID, bool running)
{
    const QString key = stripKey(outfitID, running);
    const auto found = m_strips.find(key);
    if (found != m_strips.end())
        return &found->second;
    // A failed decode is not cached, so a later call tries again.
    std::optional<CompactSheet> sheet = m_files.decode(key);
    if (!sheet)
        return nullptr;
    return &m_strips.emplace(key, std::move(*sheet)).first->second;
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
        if (const CompactSheet *frames = strip(outfit.id, running)) {
            // Strip cells follow the atlas's walk cells from 24 and run cells from 72: walk cell
            // 30 becomes strip frame 6, clamped into the strip.
            const int base = running ? 72 : 24;
            return frames->frame(std::clamp(cell - base, 0, frames->count() - 1));
        }
    }
    if (Image frame = realisticImage(cell, outfit))
        return frame;
    // Without photographic frames, locomotion uses the caller's walkFrame (20..27) as a
    // drawn-sheet pose.
    return image(isLocomotion(action) ? walkFrame : frame(action, tick), outfit);
}

bool SpriteArt::hasLeftWalk(const Outfit &outfit, bool running, PetID pet)
{
    // Strips belong only to Pebbo's built-in outfits; any outfit with a downloaded sheet faces
    // left by mirroring.
    if (pet != PetID::pebbo || outfit.sheet)
        return false;
    const QString key = stripKey(outfit.id, running);
    return m_files.contains(key) && m_files.isGood(key);
}

bool SpriteArt::hasRealisticFrames(const Outfit &outfit)
{
    // A photographic outfit is judged only by its digest, without falling back to its id as
    // atlasCount(Outfit) does.
    const auto count = atlasCount(isPhotographic(outfit) ? outfit.sheet->sha256 : outfit.id);
    return count == photographicCount || count == extendedCount;
}

bool SpriteArt::hasFrames(const Outfit &outfit)
{
    if (hasRealisticFrames(outfit))
        return true;
    const Frames *dressed = stored(m_dressed, outfitKey(outfit));
    // Only a complete set of 20 counts.
    return dressed && dressed->size() == size_t(drawnCount);
}

void SpriteArt::install(const Frames &frames, const Outfit &outfit)
{
    // A photographic sheet with the wrong count is dropped rather than stored as drawn frames.
    if (isPhotographic(outfit)) {
        if (frames.size() == size_t(photographicCount))
            m_realistic[outfit.sheet->sha256] = frames;
        return;
    }
    if (frames.size() == size_t(drawnCount))
        m_dressed[outfitKey(outfit)] = frames;
}

} // namespace pebbo
