#pragma once

#include "core/outfit.h"
#include "core/pet_action.h"
#include "core/pet_id.h"
#include "store/compact_sheet.h"
#include "store/image.h"
#include "store/sheet_files.h"
#include "store/sprite_art_sources.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <optional>

class QObject;

namespace pebbo {

class DustoArt;

// Every picture of the first pet, and the one place that answers which image shows a pet in an
// outfit doing an action at a moment (the second pet's answers come from DustoArt). Main thread only.
//
// The six built-in atlases and the two left-facing strips stay files (SheetFiles): making the art only
// finds them, and their check runs on a worker once whenChecked() is called, or on the spot for a file
// whose state is asked for first. The atlas being drawn is resident as compact cells, decoded a row of
// cells at a time as its cells are first drawn; drawing another built-in outfit replaces it. The strips
// are decoded the same way when first drawn. Downloaded outfits stay decoded as installed.
class SpriteArt {
public:
    static constexpr int extendedCount = 80;
    static constexpr int photographicCount = 32;
    static constexpr int drawnCount = 20;

    // Atlas cells of the 20 poses of the drawn sheet.
    static constexpr std::array<int, 20> legacyMap{0,  2,  1,  9,  4,  6,  5,  7,  16, 17,
                                                   18, 19, 20, 22, 24, 28, 12, 13, 14, 15};

    // The one instance, made on first use from the standard art sources.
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

    bool hasRealisticFrames(const Outfit &outfit);
    bool hasFrames(const Outfit &outfit);
    bool hasLeftWalk(const Outfit &outfit, bool running, PetID pet);

    // Frames of a downloaded outfit: 32 for a photographic sheet, 20 for a drawn one. Any other count is
    // ignored; a later install under the same key replaces the earlier frames.
    void install(const Frames &frames, const Outfit &outfit);

    // "未能读取完整的 Pebbo 写实动作素材" when the built-in art is incomplete. Waits for the check of
    // every built-in file (or checks them now).
    std::optional<QString> error();

    // Starts decoding the built-in atlas of the outfit on a worker, so that it is ready when the outfit
    // is first drawn.
    void prefetch(const Outfit &outfit);
    // Checks the built-in files on a worker; `done` runs on the main thread once error() is known without
    // waiting, unless `context` is gone by then.
    void whenChecked(QObject *context, std::function<void()> done);

    // The key whose atlas is resident now; empty before the first drawing.
    const QString &residentKey() const { return m_residentKey; }

    // The sheet's digest for an outfit with a sheet, otherwise its id.
    static QString outfitKey(const Outfit &outfit);

    static Image blank();

private:
    // How many photographic frames are known under the key; nothing when none are.
    std::optional<int> atlasCount(const QString &key);
    std::optional<int> atlasCount(const Outfit &outfit);
    // Cell `cell` of the photographic frames under the key, making a built-in atlas resident first;
    // nothing when the key has no frames, nullptr outside them.
    std::optional<Image> atlasCell(const QString &key, int cell);
    bool makeResident(const QString &key);
    // The 20 legacy poses, cut from the natural atlas when first needed.
    const CompactSheet &legacyPoses();
    // The left-facing strip of a built-in outfit, decoded when first drawn; nullptr without one.
    const CompactSheet *strip(const QString &outfitID, bool running);
    const Frames *stored(const std::map<QString, Frames> &map, const QString &key) const;
    DustoArt &dusto();

    void locate(const ArtSources &sources);

    DustoArt *m_dusto = nullptr;
    SheetFiles m_files;
    std::optional<CompactSheet> m_legacy;
    std::map<QString, Frames> m_dressed;
    std::map<QString, Frames> m_realistic;
    std::map<QString, CompactSheet> m_strips;
    QString m_residentKey;
    CompactSheet m_resident;
};

} // namespace pebbo
