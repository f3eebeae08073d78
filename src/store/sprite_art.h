#pragma once

#include "core/outfit.h"
#include "core/pet_action.h"
#include "core/pet_id.h"
#include "store/image.h"
#include "store/sprite_art_sources.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <map>
#include <optional>

namespace pebbo {

class DustoArt;

// Every picture of the first pet, and the one place that answers which image shows a pet in an
// outfit doing an action at a moment (the second pet's answers come from DustoArt). Main thread only.
//
// The six built-in atlases are checked (without decoding their pixels) when the art is made and kept
// only as their PNG bytes; the one being drawn is decoded into a resident copy, which drawing another
// built-in outfit replaces. Downloaded outfits and the left-facing strips stay decoded.
class SpriteArt {
public:
    static constexpr int extendedCount = 80;
    static constexpr int photographicCount = 32;
    static constexpr int drawnCount = 20;

    // Atlas cells of the 20 poses of the drawn sheet.
    static constexpr std::array<int, 20> legacyMap{0,  2,  1,  9,  4,  6,  5,  7,  16, 17,
                                                   18, 19, 20, 22, 24, 28, 12, 13, 14, 15};

    // The one instance, made (and the built-in art read and checked) on first use from the standard art
    // sources.
    static SpriteArt &shared();

    // `dusto` answers for the second pet; without one, DustoArt::shared() does when first asked.
    explicit SpriteArt(const ArtSources &sources, DustoArt *dusto = nullptr);
    SpriteArt(const SpriteArt &) = delete;
    SpriteArt &operator=(const SpriteArt &) = delete;

    // The frame a desktop pet shows now. `walkFrame` is the walk cycle's 20...27, `elapsed` the seconds
    // in the current pose, `walkPhase` the phase within a stride. A left-facing frame is returned only
    // when hasLeftWalk() holds; otherwise the caller mirrors a pet that faces left.
    Image image(PetAction action, qint64 tick, int walkFrame, const Outfit &outfit,
                std::optional<double> elapsed, std::optional<double> walkPhase, bool leftward, PetID pet);
    // A pose of the drawn sheet (0...19, or 20...27 for the walk cycle); a blank 380 x 380 image when
    // nothing fits.
    Image image(int index, const Outfit &outfit);
    // Cell `cell` of the outfit's photographic frames, or nullptr.
    Image realisticImage(int cell, const Outfit &outfit);

    bool hasRealisticFrames(const Outfit &outfit) const;
    bool hasFrames(const Outfit &outfit) const;
    bool hasLeftWalk(const Outfit &outfit, bool running, PetID pet) const;

    // Frames of a downloaded outfit: 32 for a photographic sheet, 20 for a drawn one. Any other count is
    // ignored; a later install under the same key replaces the earlier frames.
    void install(const Frames &frames, const Outfit &outfit);

    // "未能读取完整的 Pebbo 写实动作素材" when the built-in art is incomplete.
    const std::optional<QString> &error() const { return m_error; }

    // The key whose atlas is resident now; empty before the first drawing.
    const QString &residentKey() const { return m_residentKey; }

    // The sheet's digest for an outfit with a sheet, otherwise its id.
    static QString outfitKey(const Outfit &outfit);

    static Image blank();

private:
    // How many photographic frames are known under the key; nothing when none are.
    std::optional<int> atlasCount(const QString &key) const;
    std::optional<int> atlasCount(const Outfit &outfit) const;
    // The photographic frames under the key, making a built-in atlas resident first.
    const Frames *atlas(const QString &key);
    bool makeResident(const QString &key);
    const Frames &legacyFrames();
    const Frames *stored(const std::map<QString, Frames> &map, const QString &key) const;
    DustoArt &dusto();

    void load(const ArtSources &sources);

    DustoArt *m_dusto = nullptr;
    std::optional<Frames> m_frames;
    std::optional<QString> m_error;
    std::map<QString, Frames> m_dressed;
    std::map<QString, Frames> m_realistic;
    std::map<QString, Frames> m_leftWalks;
    std::map<QString, Frames> m_leftRuns;
    std::map<QString, QByteArray> m_bundledData;
    QString m_residentKey;
    Frames m_residentFrames;
};

} // namespace pebbo
