// The fetch game's bite layout, "layout.json" of a pet's bite folder, read with the bite patches and
// masks beside it. The first byte picks the pet (bit 0) and whether the carry frames are composed too
// (bit 1), as the game does before it reads the grips.
#include "fuzz_target.h"
#include "small_pack.h"

#include "core/json_coding.h"
#include "fetch/fetch_bite_art.h"
#include "fetch/fetch_files.h"
#include "nest-service/nest_http_error.h"
#include "platform/bundle.h"
#include "store/private_file.h"

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

using namespace pebbo;

namespace {

// Makes a square image of one colour in a premultiplied RGBA format. It serves as the ball, the
// patches, the masks and the input frames.
QImage solid(int side, QColor colour)
{
    QImage image(side, side, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return image;
}

// A bundle whose resources hold the ball and, for both pets, eight small patches and masks.
QString bundleResources()
{
    // Built once per process by the lambda and never deleted, so the folder, its files and the
    // bundle setting last across every input; later calls only return the path. It prefers
    // /dev/shm when that folder exists, so each input's write stays in memory.
    static QTemporaryDir *folder = [] {
        auto *made = new QTemporaryDir(
            (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath())
            + QStringLiteral("/pebbo-fuzz-fetch-XXXXXX"));
        // Without a valid folder none of the art below can be written, so the run stops here.
        if (!made->isValid())
            fuzz::fail("no bundle folder");
        const QString resources = made->filePath(QStringLiteral("Resources"));
        QDir().mkpath(resources + QStringLiteral("/Fetch"));
        fuzz::writeFile(resources + QStringLiteral("/Fetch/tennis-ball.png"), fuzz::png(solid(24, QColor(200, 220, 40))));
        // Both pets get their folders, so whichever pet an input picks, its layout.json lies
        // beside patches numbered 0 to 7 and their -mask companions. The patches are 12 pixels
        // square and the masks 8.
        for (const FetchCharacter character : {FetchCharacter::pebbo, FetchCharacter::dusto}) {
            const QString bite = resources + QLatin1Char('/') + FetchBiteArt::folder(character);
            QDir().mkpath(bite);
            for (int index = 0; index < 8; ++index) {
                fuzz::writeFile(bite + QLatin1Char('/') + FetchFiles::numbered(index), fuzz::png(solid(12, Qt::red)));
                fuzz::writeFile(bite + QLatin1Char('/') + FetchFiles::numbered(index, QStringLiteral("-mask")),
                                fuzz::png(solid(8, Qt::white)));
            }
        }
        // Points the main bundle at this folder, so FetchBiteArt reads its art from here. It sits
        // inside the once-only lambda, so it happens before the first read.
        Bundle::setMainForTesting(Bundle(made->path(), QJsonObject()));
        return made;
    }();
    return folder->filePath(QStringLiteral("Resources"));
}

// Returns count entries that share one 16-pixel image made once, so frames(40) costs 40 pointer
// copies, not 40 images.
Frames frames(int count)
{
    static const Image frame = std::make_shared<const QImage>(solid(16, QColor(120, 90, 60)));
    return Frames(size_t(count), frame);
}

// True only when there are exactly count values and each is finite and strictly between 0 and 1.
// With count 2, {0.56, 0.5} passes, while {1.0, 0.5} or a NaN fails.
bool fractions(const QList<double> &values, qsizetype count)
{
    return values.size() == count
           && std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v) && v > 0 && v < 1; });
}

} // namespace

PEBBO_FUZZ_TARGET(fetch_layout)
{
    if (size < 1)
        return 0;
    // Bit 0 of the first byte picks the pet and bit 1 turns composing on: 0 is the first pet
    // alone, 3 is the second pet composed.
    const FetchCharacter character = data[0] & 1 ? FetchCharacter::dusto : FetchCharacter::pebbo;
    const bool compose = data[0] & 2;
    const QString resources = bundleResources();
    // Overwrites only the chosen pet's layout.json, with the rest of the input, which may be
    // empty. The other pet's file keeps whatever an earlier input left there, if any.
    fuzz::writeFile(resources + QLatin1Char('/') + FetchBiteArt::folder(character) + QStringLiteral("/layout.json"),
                    fuzz::bytes(data + 1, size - 1));

    std::vector<FetchBiteArt::Patch> layout;
    // A refusal may come only as an invalid-kind NestHTTPError or as a JsonDecodingError. Any
    // other exception escapes, and the fuzzer reports it.
    try {
        layout = FetchBiteArt::readLayout(character);
    } catch (const NestHTTPError &error) {
        fuzz::require(error.kind() == NestHTTPError::Kind::invalid, "a layout refused for another reason than invalid");
        return 0;
    } catch (const JsonDecodingError &) {
        return 0;
    }
    // An accepted layout has eight entries, each numbered 0 to 7, and each must come back equal
    // after toJson and then fromJson.
    fuzz::require(layout.size() == 8, "a layout of other than eight entries");
    for (const FetchBiteArt::Patch &patch : layout) {
        fuzz::require(patch.index >= 0 && patch.index < 8, "a layout entry numbered outside 0 to 7");
        fuzz::require(FetchBiteArt::Patch::fromJson(patch.toJson()) == patch, "a layout entry reads back different");
    }

    if (compose) {
        try {
            // Composes the carry frames from 40 and 6 plain frames, with an empty last argument.
            // Every carry frame must come back as an image of frameSide by frameSide.
            const std::map<int, Image> carried = FetchBiteArt::load(frames(40), frames(6), character, {});
            fuzz::require(carried.size() == size_t(FetchBiteArt::carryFrameCount), "not every carry frame was composed");
            for (const auto &[frame, image] : carried)
                fuzz::require(image && image->width() == FetchFiles::frameSide && image->height() == FetchFiles::frameSide,
                              "a carry frame of the wrong size");
        } catch (const NestHTTPError &error) {
            // Composing may still refuse the layout, but only as invalid. That ends the input, so
            // the grips are not read.
            fuzz::require(error.kind() == NestHTTPError::Kind::invalid, "carry frames refused for another reason");
            return 0;
        }
    }
    std::map<int, FetchBallGrip> grips;
    try {
        // The grips are read after composing, the order the game uses. A refusal here must also be
        // of the invalid kind.
        grips = FetchBiteArt::loadGrips(character);
    } catch (const NestHTTPError &error) {
        fuzz::require(error.kind() == NestHTTPError::Kind::invalid, "grips refused for another reason");
        return 0;
    }
    // Each carry frame needs one grip, and each grip must be valid, with a ball centre of two
    // fractions strictly inside the frame.
    fuzz::require(grips.size() == size_t(FetchBiteArt::carryFrameCount), "not every carry frame has a grip");
    for (const auto &[frame, grip] : grips) {
        fuzz::require(grip.valid(), "an invalid grip was taken");
        fuzz::require(fractions(grip.center, 2), "a grip's ball centre outside the frame");
        // The game composes the carry frames first, which refuses a patch reaching outside the frame.
        if (compose)
            fuzz::require(fractions(grip.rect, 4) && grip.rect[0] + grip.rect[2] <= 1 && grip.rect[1] + grip.rect[3] <= 1,
                          "a grip's patch outside the frame");
    }
    // Reached only once every check has passed. With tracing on, this shows that the input got
    // past the layout reader.
    fuzz::accepted();
    return 0;
}
