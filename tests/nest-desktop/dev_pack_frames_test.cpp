#include "nest_desktop_fixture.h"
#include "nest-service/whole_decode_fixture.h"

#include <gtest/gtest.h>

namespace pebbo::testing {
namespace {

// The development service's dog packs, with their generated art and strips: the frames the pets get
// from their compact cells are what decoding each sheet whole gives, with its masks and bounds.
TEST(DevPackFrames, CompactFramesAreTheWholeDecode)
{
    const QList<std::pair<QString, QString>> packs{
        {QStringLiteral("pebbo"), QStringLiteral("strawberry")},
        {QStringLiteral("dusto"), QStringLiteral("natural")},
    };
    for (const auto &[name, outfit] : packs) {
        const NestDecodedPack pack = devPack(name, outfit);
        const WholeDecode whole = WholeDecode::of(pack.ready);
        const std::string what = (name + QLatin1Char('/') + outfit).toStdString();
        EXPECT_GT(pack.frames.size(), 0u) << what;
        EXPECT_EQ(differenceFromWhole(pack, pack.frames, whole.frames), QString()) << what;
        EXPECT_EQ(differenceFromWhole(pack, pack.leftWalk, whole.leftWalk), QString()) << what;
        EXPECT_EQ(differenceFromWhole(pack, pack.leftRun, whole.leftRun), QString()) << what;
    }
}

} // namespace
} // namespace pebbo::testing
