// The local walk and run overlay's review files: the catalog ("local-review.json", first byte even) or
// the overlay's manifest (first byte odd; the catalog then pins its digest). Only files under the
// review root named by the two review pets' folders may be used.
#include "fuzz_target.h"
#include "small_pack.h"

#include "core/crypto.h"
#include "core/json_coding.h"
#include "nest-service/local_desktop_gait.h"
#include "nest-service/nest_http_error.h"
#include "store/private_file.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace pebbo;

namespace {

// Frames first to first + count − 1 in order, looping at 12 fps with a stride of 0.6.
QJsonObject animation(int first, int count)
{
    QJsonArray frames;
    for (int i = 0; i < count; ++i)
        frames.append(first + i);
    return QJsonObject{{QStringLiteral("frames"), frames}, {QStringLiteral("fps"), 12}, {QStringLiteral("loop"), true},
                       {QStringLiteral("strideLength"), 0.6}};
}

// A 28-frame overlay sized like the shared small pack, 8 columns wide: walk uses frames 0 to 15
// and run uses 16 to 27.
QByteArray goodManifest()
{
    const QJsonObject manifest{
        {QStringLiteral("previewOnly"), true},
        {QStringLiteral("qualityApproved"), false},
        {QStringLiteral("frameSize"), fuzz::SmallPack::frameSize},
        {QStringLiteral("columns"), 8},
        {QStringLiteral("frameCount"), 28},
        {QStringLiteral("animations"),
         QJsonObject{{QStringLiteral("walk"), animation(0, 16)}, {QStringLiteral("run"), animation(16, 12)}}}};
    return QJsonDocument(manifest).toJson();
}

// Sends `pet` to the "zell" folder and pins the SHA-256 of both the sheet, for the "natural"
// outfit, and the manifest. The cat maps stay empty.
QByteArray catalogFor(const QString &pet, const QByteArray &manifest, const QByteArray &sheet)
{
    const QJsonObject catalog{
        {QStringLiteral("previewOnly"), true},
        {QStringLiteral("desktopGaitPets"), QJsonObject{{pet, QStringLiteral("zell")}}},
        {QStringLiteral("catSHA256"), QJsonObject()},
        {QStringLiteral("catManifestSHA256"), QJsonObject()},
        {QStringLiteral("desktopGaitSHA256"),
         QJsonObject{{QStringLiteral("zell"), QJsonObject{{QStringLiteral("natural"), Crypto::sha256Hex(sheet)}}}}},
        {QStringLiteral("desktopGaitManifestSHA256"),
         QJsonObject{{QStringLiteral("zell"), Crypto::sha256Hex(manifest)}}}};
    return QJsonDocument(catalog).toJson();
}

// True only for the exact run first, first + 1, …, with count entries. With first 28 and count 3
// that is 28, 29, 30.
bool isRun(const QList<qint64> &frames, qint64 first, qint64 count)
{
    if (frames.size() != count)
        return false;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        if (frames.at(i) != first + i)
            return false;
    }
    return true;
}

} // namespace

PEBBO_FUZZ_TARGET(desktop_gait)
{
    // At least one byte is needed to choose which file the input replaces.
    if (size < 1)
        return 0;
    // An even first byte makes the rest of the input the catalog beside a known manifest. An odd
    // byte makes it the manifest, under a catalog that pins that manifest's digest.
    const bool catalogSlot = data[0] % 2 == 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    const fuzz::SmallPack &small = fuzz::SmallPack::shared();
    NestReadyPack pack;
    pack.manifest = small.manifest();
    pack.outfit = QStringLiteral("natural");

    // The scratch area is cleared so no files from an earlier input reach this run.
    fuzz::clearScratch();
    const QString root = fuzz::scratch() + QStringLiteral("/review");
    // Both review folders exist, so a fuzzed catalog can name either one. catalogFor itself names
    // only zell.
    QDir().mkpath(root + QStringLiteral("/DesktopGait/zell"));
    QDir().mkpath(root + QStringLiteral("/DesktopGait/wumi"));
    const QByteArray manifest = catalogSlot ? goodManifest() : input;
    fuzz::writeFile(root + QStringLiteral("/local-review.json"),
                    catalogSlot ? input : catalogFor(pack.manifest.petId, manifest, small.overlay));
    // The same manifest and the real overlay sheet go into both folders, so either folder holds
    // matching files.
    for (const QString &folder : {QStringLiteral("zell"), QStringLiteral("wumi")}) {
        fuzz::writeFile(root + QStringLiteral("/DesktopGait/") + folder + QStringLiteral("/manifest.json"), manifest);
        fuzz::writeFile(root + QStringLiteral("/DesktopGait/") + folder + QStringLiteral("/natural.png"), small.overlay);
    }

    std::optional<LocalDesktopGait> gait;
    try {
        gait = LocalDesktopGait::load(pack, true, QUrl(QStringLiteral("http://127.0.0.1:8080")), root);
    } catch (const NestHTTPError &error) {
        fuzz::require(error.kind() == NestHTTPError::Kind::invalid, "a refused overlay reported as another error");
        return 0;
    } catch (const JsonDecodingError &) {
        return 0;
    } catch (const PrivateFileError &) {
        return 0;
    }
    // Loading nothing is a valid result for any input.
    if (!gait)
        return 0;
    // An accepted overlay's sheet must come from one of the two review folders, and the checks
    // below require its bytes and hash to match the pinned sheet.
    fuzz::require(gait->atlas == root + QStringLiteral("/DesktopGait/zell/natural.png") ||
                      gait->atlas == root + QStringLiteral("/DesktopGait/wumi/natural.png"),
                  "an overlay sheet outside the review pets' folders");
    fuzz::require(gait->sheet == small.overlay && gait->sha256 == Crypto::sha256Hex(small.overlay),
                  "an overlay sheet other than the pinned one");
    // Its geometry must match goodManifest: the pack's frame size, 8 columns and 28 frames.
    fuzz::require(gait->manifest.frameSize == pack.manifest.frameSize && gait->manifest.columns == 8 &&
                      gait->manifest.frameCount == 28,
                  "an overlay of another geometry");
    // Overlay frames are shifted past the pack's own frames. With pack frameCount N, walk must be
    // N to N + 15 and run N + 16 to N + 27.
    const QMap<QString, NestAnimation> moved = gait->animations(pack.manifest.frameCount);
    fuzz::require(moved.size() == 2 && isRun(moved.value(QStringLiteral("walk")).frames, pack.manifest.frameCount, 16) &&
                      isRun(moved.value(QStringLiteral("run")).frames, pack.manifest.frameCount + 16, 12),
                  "overlay animations outside the overlay's frames");
    fuzz::accepted();
    return 0;
}
