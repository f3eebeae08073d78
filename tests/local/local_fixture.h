#pragma once

#include "local/desktop_pet.h"
#include "store/pet_store.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>

namespace pebbo::testing {

// A 100 x 100 frame: transparent, with an opaque block in its right half (so mirroring shows).
inline Image testFrame()
{
    static const Image frame = [] {
        QImage image(100, 100, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::transparent);
        for (int y = 20; y < 100; ++y)
            for (int x = 50; x < 100; ++x)
                image.setPixelColor(x, y, QColor(120, 80, 40, 255));
        return std::make_shared<const QImage>(image);
    }();
    return frame;
}

// A store on a temporary folder with a manual clock, and (on demand) its two desktop pets on a fixed
// 1920 x 1080 screen, stepped by hand.
class LocalFixture {
public:
    static constexpr double screenWidth = 1920;
    static constexpr double screenHeight = 1080;

    LocalFixture()
        : clock(std::make_shared<ManualStoreClock>(Date(800000000), 5000))
    {
        PetStoreOptions options;
        options.clock = clock;
        options.calendar = Calendar(QTimeZone::utc());
        options.startTimer = false;
        options.observeSleep = false;
        options.randomSeed = 7;
        options.localPreview = false;
        options.outfitArtReady = [](const Outfit &) { return true; };
        store = std::make_unique<PetStore>(folder.filePath(QStringLiteral("data")), true,
                                           PetStore::TelemetryTransport(), options);
    }

    DesktopPet::Options petOptions(quint64 seed = 3) const
    {
        DesktopPet::Options options;
        options.poseSource = [](const PoseRequest &) { return testFrame(); };
        options.startTimer = false;
        options.visibleFrame = [] { return QRectF(0, 0, screenWidth, screenHeight); };
        options.randomSeed = seed;
        return options;
    }

    DesktopPet &makePet(PetID id)
    {
        auto pet = std::make_unique<DesktopPet>(store.get(), id, petOptions(id == PetID::pebbo ? 3 : 4));
        DesktopPet &result = *pet;
        (id == PetID::pebbo ? pebbo : dusto) = std::move(pet);
        return result;
    }

    // Moves the clocks on frame by frame and ticks the pets.
    void frames(double seconds, double interval = 1.0 / 60)
    {
        for (double done = 0; done + 1e-9 < seconds; done += interval) {
            clock->advance(interval);
            if (pebbo)
                pebbo->tick();
            if (dusto)
                dusto->tick();
        }
    }

    Date now() const { return clock->now(); }

    QTemporaryDir folder;
    std::shared_ptr<ManualStoreClock> clock;
    std::unique_ptr<PetStore> store;
    std::unique_ptr<DesktopPet> pebbo;
    std::unique_ptr<DesktopPet> dusto;
};

} // namespace pebbo::testing
