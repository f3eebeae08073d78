#pragma once

#include "core/outfit.h"
#include "core/pet_action.h"
#include "store/image.h"
#include "store/sprite_art_sources.h"
#include "store/sprite_sheet.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

namespace pebbo {

// Every picture of the second pet: one 96-pose atlas per built-in outfit, a portrait per outfit and
// the atlas cell for an action. Main thread only.
//
// The atlases are checked (without decoding their pixels) when the art is made and kept only as their
// PNG bytes: the one outfit being drawn is decoded into a resident copy, and drawing another outfit
// replaces it. The portraits are cut when they are first asked for.
class DustoArt {
public:
    static constexpr int cellCount = 96;
    static constexpr qsizetype byteLimit = 67108864;

    // The one instance, made (and the atlases read and checked) on first use from the standard art
    // sources.
    static DustoArt &shared();

    explicit DustoArt(const ArtSources &sources);
    DustoArt(const DustoArt &) = delete;
    DustoArt &operator=(const DustoArt &) = delete;

    // The second pet's atlas: a 3072 x 4608 PNG with alpha, cut into 96 cells of 384 pixels.
    static Frames decode(const QByteArray &bytes, Residency residency);

    // Cell `cell` of the outfit's atlas; a blank 384 x 384 image when the outfit or the cell is missing.
    Image frame(int cell, const Outfit &outfit);
    // The frame an action shows at this moment; `elapsed` absent counts tick x 0.25 s.
    Image image(PetAction action, qint64 tick, int walkFrame, const Outfit &outfit,
                std::optional<double> elapsed, std::optional<double> walkPhase);
    // The atlas cell of that frame.
    static int cell(PetAction action, qint64 tick, int walkFrame, std::optional<double> elapsed,
                    std::optional<double> walkPhase);

    // Every outfit of DustoSettings::outfits() has a complete atlas.
    bool isComplete() const;
    // How many frames the outfit's atlas has: 96, or 0 when it is missing or broken.
    int frameCount(const QString &outfitID) const;
    // Portraits by outfit id: the window x 75, y 90, 240 x 294 of the first pose. The first call decodes
    // each atlas once to cut them.
    const std::map<QString, Image> &portraits();

    // The outfit whose atlas is resident now; empty before the first drawing.
    const QString &residentKey() const { return m_residentKey; }

    static Image blank();

private:
    bool makeResident(const QString &outfitID);

    std::map<QString, QByteArray> m_bundledData;
    std::optional<std::map<QString, Image>> m_portraits;
    QString m_residentKey;
    Frames m_residentFrames;
};

} // namespace pebbo
