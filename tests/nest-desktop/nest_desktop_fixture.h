#pragma once

#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-desktop/nest_pet_clock.h"
#include "nest-service/nest_decoded_pack.h"
#include "platform/frame_clock.h"
#include "store/pet_store.h"

#include <QImage>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>

namespace pebbo::testing {

// Packs made the way the service makes them, from the nest client's test-pack helpers: a cat whose
// frames are an opaque block in the right half of a transparent square (so mirroring shows), with the
// required animations one frame long, "walk" eight and "run" four frames, all at 8 fps.
struct TestPackOptions {
    QString petID = QStringLiteral("0123456789abcdef0123456789abcdef");
    QString species = QStringLiteral("cat");
    qint64 frameSize = 256;
    qint64 frameCount = 8;
    // Extra animations or replacements, by name.
    QMap<QString, NestAnimation> animations;
    // Names to leave out of the manifest after it was made (it may then not pass validation; the pet
    // never sees such a pack in the program, tests use it for what the pet does with a missing name).
    QStringList without;
    bool leftStrips = false;
    // Paints a frame; by default the block in the right half.
    std::function<void(QImage &sheet, int index, const QRect &cell)> painter;
    // Overlay animations as the development overlay provides them.
    QMap<QString, NestAnimation> overlay;
};

NestDecodedPack makeTestPack(const TestPackOptions &options = {});
// A development service pack ("pebbo", "dusto", "zell", ...) from the art generator's output, signed,
// verified and decoded like a download.
NestDecodedPack devPack(const QString &name, const QString &outfit = QStringLiteral("natural"));

// An animation of `count` frames starting at atlas index `first`.
NestAnimation animationOf(int first, int count, double fps, bool loop);

// One screen of 1440 by 900 points (visible frame (0, 0, 1440, 900)), or two side by side.
ScreenSpace oneScreen();
ScreenSpace twoScreens();

// A store on a temporary folder with a manual clock, pets on a fixed screen, and the shared pet clock
// stepped by hand on the store's time.
class NestDesktopFixture {
public:
    NestDesktopFixture();
    ~NestDesktopFixture();

    std::unique_ptr<NestDesktopPet> makePet(const NestDecodedPack &pack, std::optional<QPointF> position = QPointF(500, 5),
                                            double size = 200, quint64 seed = 7,
                                            std::function<ScreenSpace()> screens = oneScreen);

    // Moves the clocks on in frames of `interval` and ticks the pets directly.
    void frames(NestDesktopPet &pet, double seconds, double interval = 1.0 / 60);
    // Runs the shared clock for `seconds` of uptime: the clocks jump to each frame it armed. Returns the
    // frames delivered. `afterFrame` runs after each.
    int runClock(double seconds, const std::function<void()> &afterFrame = {});

    Date now() const { return clock->now(); }
    double uptime() const { return clock->uptime(); }
    void updateSettings(const std::function<void(PetSettings &)> &change) { store->updateSettings(change); }

    QTemporaryDir folder;
    std::shared_ptr<ManualStoreClock> clock;
    std::unique_ptr<PetStore> store;
    NestPetClock &petClock;
    FrameClock &frameClock;
};

} // namespace pebbo::testing
