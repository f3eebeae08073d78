#include "pack_fixture.h"
#include "qt_printers.h"

#include "core/crypto.h"
#include "nest-service/nest_decoded_pack.h"
#include "nest-service/nest_http_error.h"
#include "store/private_file.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

using namespace pebbo;
using namespace pebbo::testing;

namespace {

class NestDecodedPackTest : public ::testing::Test {
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A ready pack of `frameCount` frames of `size` whose atlas is `atlas`.
    NestReadyPack ready(const QImage &atlas, qint64 frameCount, qint64 size = 256,
                        std::optional<QMap<QString, QList<qint64>>> offsets = std::nullopt)
    {
        const QByteArray bytes = png(atlas);
        NestClothes natural = clothes(assetFor(bytes, hexID(1)), assetFor(bytes, hexID(2)));
        natural.frameOffsets = std::move(offsets);
        NestReadyPack pack;
        pack.manifest = testManifest(hexID(0xabc), 1, {{QStringLiteral("natural"), natural}}, frameCount, size);
        pack.outfit = QStringLiteral("natural");
        pack.atlas = write(QStringLiteral("atlas-%1.png").arg(++m_files), bytes);
        return pack;
    }

    static std::optional<NestHTTPError::Kind> failure(const NestReadyPack &pack,
                                                      const std::optional<LocalDesktopGait> &gait = std::nullopt)
    {
        try {
            NestDecodedPack::decode(pack, gait);
        } catch (const NestHTTPError &error) {
            return error.kind();
        }
        return std::nullopt;
    }

    QTemporaryDir folder;
    int m_files = 0;
};

QImage cellPainted(int columns, int count, int size, const std::function<void(QImage &, int, QPoint)> &paint)
{
    return sheetImage(columns, count, size, [&](QImage &sheet, int index, const QRect &cell) {
        paint(sheet, index, cell.topLeft());
    });
}

int alphaAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

} // namespace

TEST_F(NestDecodedPackTest, OnePixelFrameMaskAndBounds)
{
    const NestReadyPack pack = ready(cellPainted(4, 1, 256, [](QImage &sheet, int, QPoint origin) {
        sheet.setPixelColor(origin + QPoint(5, 2), QColor(10, 20, 30, 255));
    }), 1);
    const NestDecodedPack decoded = NestDecodedPack::decode(pack, std::nullopt);
    ASSERT_EQ(decoded.frames.size(), 1u);
    const Image &frame = decoded.frames[0];
    EXPECT_EQ(frame->size(), QSize(256, 256));
    EXPECT_EQ(frame->format(), QImage::Format_RGBA8888_Premultiplied);
    const QByteArray mask = decoded.hitMasks.value(frame.get());
    ASSERT_EQ(mask.size(), 8192);
    EXPECT_EQ(uchar(mask[64]), 0x20);
    EXPECT_EQ(mask.count('\0'), 8191);
    EXPECT_EQ(decoded.opaqueBounds.value(frame.get()), QRectF(5, 2, 1, 1));
    EXPECT_TRUE(decoded.leftWalk.empty());
    EXPECT_TRUE(decoded.leftRun.empty());
    EXPECT_TRUE(decoded.localGaitAnimations.isEmpty());
    EXPECT_EQ(decoded.localGaitSHA256, std::nullopt);
    EXPECT_EQ(decoded.ready, pack);

    // Identity, not pixels: a copy has no entry.
    const Image copy = std::make_shared<const QImage>(frame->copy());
    EXPECT_FALSE(decoded.hitMasks.contains(copy.get()));
}

TEST_F(NestDecodedPackTest, AlphaThresholdAndEmptyFrames)
{
    const NestReadyPack pack = ready(cellPainted(4, 2, 256, [](QImage &sheet, int index, QPoint origin) {
        if (index == 0) {
            sheet.setPixelColor(origin + QPoint(0, 0), QColor(255, 255, 255, 38));
            sheet.setPixelColor(origin + QPoint(1, 0), QColor(255, 255, 255, 39));
        }
    }), 2);
    const NestDecodedPack decoded = NestDecodedPack::decode(pack, std::nullopt);
    ASSERT_EQ(decoded.frames.size(), 2u);
    const QByteArray threshold = decoded.hitMasks.value(decoded.frames[0].get());
    EXPECT_EQ(uchar(threshold[0]), 0x02);
    EXPECT_EQ(decoded.opaqueBounds.value(decoded.frames[0].get()), QRectF(1, 0, 1, 1));
    const QByteArray empty = decoded.hitMasks.value(decoded.frames[1].get());
    EXPECT_EQ(empty, QByteArray(8192, '\0'));
    EXPECT_EQ(decoded.opaqueBounds.value(decoded.frames[1].get()), QRectF(256, 256, 0, 0));
}

TEST_F(NestDecodedPackTest, FrameOffsetsShiftOnlyTheirFrame)
{
    const QImage atlas = cellPainted(4, 4, 256, [](QImage &sheet, int index, QPoint origin) {
        QPainter painter(&sheet);
        painter.fillRect(QRect(origin, QSize(256, 256)), QColor::fromHsv(index * 60, 200, 200));
    });
    const NestDecodedPack plain = NestDecodedPack::decode(ready(atlas, 4), std::nullopt);
    const NestDecodedPack moved = NestDecodedPack::decode(
        ready(atlas, 4, 256, QMap<QString, QList<qint64>>{{QStringLiteral("1"), {0, 0}}, {QStringLiteral("3"), {10, -5}}}),
        std::nullopt);
    for (int index : {0, 1, 2})
        EXPECT_EQ(*moved.frames[size_t(index)], *plain.frames[size_t(index)]) << index;

    const QImage &shifted = *moved.frames[3];
    EXPECT_EQ(shifted.size(), QSize(256, 256));
    EXPECT_EQ(alphaAt(shifted, 9, 100), 0);     // the band uncovered on the left
    EXPECT_EQ(alphaAt(shifted, 100, 251), 0);   // and at the bottom
    EXPECT_EQ(alphaAt(shifted, 10, 250), 255);
    EXPECT_EQ(alphaAt(shifted, 255, 0), 255);
    EXPECT_EQ(shifted.pixel(10, 0), plain.frames[3]->pixel(0, 5));
    EXPECT_EQ(moved.opaqueBounds.value(moved.frames[3].get()), QRectF(10, 0, 246, 251));
}

TEST_F(NestDecodedPackTest, SheetSizeMustMatchTheManifest)
{
    EXPECT_EQ(failure(ready(sheetImage(4, 10, 384), 10, 384)), std::nullopt);
    EXPECT_EQ(failure(ready(sheetImage(4, 12, 384), 10, 384)), std::nullopt) << "three rows either way";
    EXPECT_EQ(failure(ready(sheetImage(4, 16, 384), 10, 384)), NestHTTPError::Kind::invalid);
    EXPECT_EQ(failure(ready(sheetImage(4, 10, 256), 10, 384)), NestHTTPError::Kind::invalid);
}

TEST_F(NestDecodedPackTest, RefusesWhatIsNotAPNGWithAlpha)
{
    NestReadyPack pack = ready(sheetImage(4, 1, 256), 1);
    const QImage opaque = sheetImage(4, 1, 256).convertToFormat(QImage::Format_RGB32);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(sheetImage(4, 1, 256).save(&buffer, "JPEG"));
    }
    for (const QByteArray &bytes : {jpeg, png(opaque), QByteArray("not a picture"), png(sheetImage(4, 1, 256)).left(200)}) {
        pack.atlas = write(QStringLiteral("refused.png"), bytes);
        EXPECT_EQ(failure(pack), NestHTTPError::Kind::invalid);
    }
    pack.atlas = folder.filePath(QStringLiteral("missing.png"));
    EXPECT_THROW(NestDecodedPack::decode(pack, std::nullopt), PrivateFileError);
}

TEST_F(NestDecodedPackTest, SheetByteLimit)
{
    NestReadyPack pack = ready(sheetImage(4, 1, 256), 1);
    QFile atlas(pack.atlas);
    ASSERT_TRUE(atlas.open(QIODevice::ReadOnly));
    const QByteArray bytes = atlas.readAll();
    atlas.close();
    // Bytes after the end of a PNG are never read as picture data; the padding is a hole in the file.
    for (const qint64 size : {NestDecodedPack::sheetLimit, NestDecodedPack::sheetLimit + 1}) {
        pack.atlas = write(QStringLiteral("padded-%1.png").arg(size), bytes);
        ASSERT_TRUE(QFile::resize(pack.atlas, size));
        EXPECT_EQ(failure(pack), size == NestDecodedPack::sheetLimit ? std::nullopt
                                                                     : std::optional(NestHTTPError::Kind::invalid));
    }
}

TEST_F(NestDecodedPackTest, LeftStripsFollowTheirAnimations)
{
    NestReadyPack pack = ready(sheetImage(4, 8, 256), 8);
    ASSERT_EQ(pack.manifest.animations.value(QStringLiteral("walk")).frames.size(), 8);
    ASSERT_EQ(pack.manifest.animations.value(QStringLiteral("run")).frames.size(), 4);
    pack.leftWalk = write(QStringLiteral("walk.png"), png(sheetImage(4, 8, 256)));
    pack.leftRun = write(QStringLiteral("run.png"), png(sheetImage(4, 4, 256)));
    const NestDecodedPack decoded = NestDecodedPack::decode(pack, std::nullopt);
    EXPECT_EQ(decoded.leftWalk.size(), 8u);
    EXPECT_EQ(decoded.leftRun.size(), 4u);
    for (const Image &image : decoded.leftWalk) {
        EXPECT_EQ(decoded.hitMasks.value(image.get()).size(), 8192);
        EXPECT_EQ(decoded.opaqueBounds.value(image.get()), QRectF(64, 64, 128, 128));
    }
    EXPECT_EQ(decoded.hitMasks.size(), 8 + 8 + 4);
    EXPECT_EQ(decoded.opaqueBounds.size(), 8 + 8 + 4);

    // A walk strip of the wrong height for its animation is refused.
    pack.leftWalk = write(QStringLiteral("short.png"), png(sheetImage(4, 4, 256)));
    EXPECT_EQ(failure(pack), NestHTTPError::Kind::invalid);
}

TEST_F(NestDecodedPackTest, OverlayFramesAreAppended)
{
    NestReadyPack pack = ready(sheetImage(4, 8, 256), 8);
    pack.leftWalk = write(QStringLiteral("walk.png"), png(sheetImage(4, 8, 256)));
    LocalDesktopGait gait;
    const QByteArray sheet = png(sheetImage(8, 28, 256));
    gait.atlas = write(QStringLiteral("gait.png"), sheet);
    gait.sha256 = Crypto::sha256Hex(sheet);
    gait.sheet = sheet;
    gait.manifest.previewOnly = true;
    gait.manifest.frameSize = 256;
    gait.manifest.columns = 8;
    gait.manifest.frameCount = 28;
    NestAnimation walk, run;
    for (int i = 0; i < 16; ++i)
        walk.frames.append(i);
    for (int i = 16; i < 28; ++i)
        run.frames.append(i);
    walk.strideLength = run.strideLength = 0.5;
    gait.manifest.animations = {{QStringLiteral("walk"), walk}, {QStringLiteral("run"), run}};

    const NestDecodedPack decoded = NestDecodedPack::decode(pack, gait);
    ASSERT_EQ(decoded.frames.size(), 8u + 28u);
    EXPECT_TRUE(decoded.leftWalk.empty());
    EXPECT_TRUE(decoded.leftRun.empty());
    QList<qint64> expectedWalk;
    for (int i = 8; i < 24; ++i)
        expectedWalk.append(i);
    EXPECT_EQ(decoded.localGaitAnimations.value(QStringLiteral("walk")).frames, expectedWalk);
    EXPECT_EQ(decoded.localGaitAnimations.value(QStringLiteral("run")).frames.first(), 24);
    EXPECT_EQ(decoded.localGaitSHA256, gait.sha256);
    for (const Image &image : decoded.frames)
        EXPECT_TRUE(decoded.hitMasks.contains(image.get()));
    EXPECT_EQ(decoded.hitMasks.size(), 36);

    // The verified bytes are decoded, not the file, which may have changed since.
    write(QStringLiteral("gait.png"), "changed after the check");
    EXPECT_EQ(NestDecodedPack::decode(pack, gait).frames.size(), 36u);

    // The overlay sheet is read at the pack's frame size.
    gait.sheet = png(sheetImage(8, 28, 128));
    EXPECT_EQ(failure(pack, gait), NestHTTPError::Kind::invalid);
}
