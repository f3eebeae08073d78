#pragma once

#include "core/outfit.h"
#include "core/pet_action.h"
#include "store/compact_sheet.h"
#include "store/image.h"
#include "store/sheet_files.h"
#include "store/sprite_art_sources.h"
#include "store/sprite_sheet.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class QObject;

namespace pebbo {

// Every picture of the second pet: one 96-pose atlas per built-in outfit, a portrait per outfit and
// the atlas cell for an action. Main thread only.
//
// The atlases stay files (SheetFiles): making the art only finds them, and their check runs on a worker
// once whenChecked() is called, or on the spot for a file whose state is asked for first. The outfit
// being drawn is resident as compact cells, decoded a row of cells at a time as its cells are first
// drawn; drawing another outfit replaces it. A portrait is cut when it is first asked for, from the
// resident cells or from the first cells of its atlas alone.
class DustoArt {
public:
    static constexpr int cellCount = 96;
    static constexpr qsizetype byteLimit = 67108864;

    // The one instance, made on first use from the standard art sources.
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

    // Every outfit of DustoSettings::outfits() has a complete atlas. Waits for the check of every atlas
    // (or checks them now), as frameCount() does for one.
    bool isComplete();
    // How many frames the outfit's atlas has: 96, or 0 when it is missing or broken.
    int frameCount(const QString &outfitID);
    // The portrait of an outfit: the window x 75, y 90, 240 x 294 of its first pose; nullptr when its
    // atlas is missing or broken.
    Image portrait(const QString &outfitID);
    // Portraits by outfit id, of every outfit that has one.
    std::map<QString, Image> portraits();

    // Starts decoding the outfit's atlas on a worker, so that it is ready when the outfit is first drawn.
    void prefetch(const Outfit &outfit);
    // Checks the atlases on a worker; `done` runs on the main thread once isComplete() is known without
    // waiting, unless `context` is gone by then.
    void whenChecked(QObject *context, std::function<void()> done);

    // The outfit whose atlas is resident now; empty before the first drawing.
    const QString &residentKey() const { return m_residentKey; }

    static Image blank();

private:
    bool makeResident(const QString &outfitID);

    SheetFiles m_files;
    std::map<QString, Image> m_portraits;
    QString m_residentKey;
    CompactSheet m_resident;
};

} // namespace pebbo
