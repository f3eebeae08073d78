// Times FetchArt::load for the first pet in "natural" and in "strawberry" on the generated art:
//   fetch_art_bench [ROUNDS]
// Not a test: a figure to watch, printed as the median and the slowest of the rounds in milliseconds.
#include "fetch/fetch_art.h"
#include "fetch_fixture.h"

#include "artgen/fetch_digests.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace pebbo;

namespace {

NestAsset asset(const char *sha256)
{
    NestAsset a;
    a.sha256 = QString::fromLatin1(sha256);
    return a;
}

// Adds the strawberry outfit with its approved digests to the demo manifest and decodes it from
// the generated Realistic sheets: the atlas, the left walk and the left run.
NestDecodedPack strawberryPack()
{
    NestManifest manifest = testing::demoManifest();
    NestClothes strawberry;
    strawberry.atlas = asset(artgen::kFetchStrawberryAtlasSHA256);
    strawberry.leftWalk = asset(artgen::kFetchStrawberryLeftWalkSHA256);
    strawberry.leftRun = asset(artgen::kFetchStrawberryLeftRunSHA256);
    manifest.outfits.insert(QStringLiteral("strawberry"), strawberry);
    const QString art = testing::artDir() + QStringLiteral("/Realistic/");
    return NestDecodedPack::decode(NestReadyPack{manifest, {}, QStringLiteral("strawberry"), art + "strawberry.png",
                                                 art + "strawberry-walk-left.png", art + "strawberry-run-left.png"},
                                   std::nullopt);
}

void time(const char *name, const NestDecodedPack &pack, int rounds)
{
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        // The time is read before art leaves scope at the end of the loop body, so freeing the
        // prepared art is not counted.
        const FetchPreparedArt art = FetchArt::load(pack);
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // After sorting, index size / 2 is the median for an odd count (5 rounds: the third) and the
    // upper of the middle two for an even count; rounds is at least 1, so ms is never empty.
    std::printf("FetchArt::load %-10s median %.0f ms, slowest %.0f ms (%d rounds)\n", name, ms[ms.size() / 2], ms.back(), rounds);
}

} // namespace

int main(int argc, char **argv)
{
    // Set before the QGuiApplication exists so the bench runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // No argument gives 5 rounds; an argument that is not a number or is below 1 gives 1.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    testing::FetchBundle bundle;
    time("natural", testing::demoPack(), rounds);
    time("strawberry", strawberryPack(), rounds);
    return 0;
}
