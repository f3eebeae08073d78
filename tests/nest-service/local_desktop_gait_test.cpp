/*
 * Tests LocalDesktopGait::load, which reads a preview-only walk and run overlay for a pack's pet
 * from a DesktopGait folder beside a local-review.json catalog. The fixture writes a
 * DesktopGait/zell folder holding a manifest and a sheet, plus a catalog that maps the pack's pet
 * to that folder and pins the SHA-256 of both files. Each test then changes one thing and rewrites
 * the files. The tests expect nullopt when the feature is off, the origin is not the http
 * loopback, no root is given or the catalog does not apply. Any refused pet, folder, outfit,
 * manifest field, size or digest is expected to throw a NestHTTPError of kind invalid.
 */
#include "pack_fixture.h"
#include "qt_printers.h"

#include "core/crypto.h"
#include "core/json_coding.h"
#include "nest-service/local_desktop_gait.h"
#include "nest-service/nest_http_error.h"
#include "store/private_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

using namespace pebbo;
using namespace pebbo::testing;

namespace {

const QUrl loopback(QStringLiteral("http://127.0.0.1:48330"));

// Builds one animation entry with the consecutive frame indexes first through last inclusive and
// settings the manifest rules accept. For example, animation(0, 15) lists 16 frames, 0 to 15.
QJsonObject animation(int first, int last)
{
    QJsonArray frames;
    for (int i = first; i <= last; ++i)
        frames.append(i);
    return QJsonObject{{QStringLiteral("frames"), frames},
                       {QStringLiteral("fps"), 12},
                       {QStringLiteral("loop"), true},
                       {QStringLiteral("strideLength"), 0.5},
                       {QStringLiteral("useAuthoredSpeed"), true}};
}

class LocalDesktopGaitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkpath(QStringLiteral("DesktopGait/zell"));
        // The pack's pet id must match the key in the catalog's desktopGaitPets. Its outfit names
        // both the sheet file natural.png and its digest entry.
        pack.manifest = testManifest(hexID(0xabc), 1, {});
        pack.outfit = QStringLiteral("natural");
        // There are 28 frames: walk uses indexes 0 to 15 and run uses 16 to 27, so together they
        // cover every frame once. ManifestRules breaks this good manifest one field at a time.
        manifest = QJsonObject{{QStringLiteral("previewOnly"), true},
                               {QStringLiteral("qualityApproved"), false},
                               {QStringLiteral("frameSize"), 256},
                               {QStringLiteral("columns"), 8},
                               {QStringLiteral("frameCount"), 28},
                               {QStringLiteral("animations"),
                                QJsonObject{{QStringLiteral("walk"), animation(0, 15)},
                                            {QStringLiteral("run"), animation(16, 27)}}}};
        sheet = QByteArray("sheet bytes are not decoded here");
        writeAll();
    }

    // Writes the manifest and sheet, and a catalog that pins exactly them.
    void writeAll(bool pinCatalog = true)
    {
        const QByteArray manifestBytes = compactJson(manifest);
        write(QStringLiteral("DesktopGait/zell/manifest.json"), manifestBytes);
        write(QStringLiteral("DesktopGait/zell/natural.png"), sheet);
        // With pinCatalog false, the catalog is written as it stands. A test can then edit catalog
        // fields by hand and keep those edits, and the digests stay whatever was pinned before.
        if (pinCatalog) {
            catalog = QJsonObject{
                {QStringLiteral("previewOnly"), true},
                {QStringLiteral("desktopGaitPets"), QJsonObject{{hexID(0xabc), QStringLiteral("zell")}}},
                {QStringLiteral("catSHA256"), QJsonObject()},
                {QStringLiteral("catManifestSHA256"), QJsonObject()},
                {QStringLiteral("desktopGaitSHA256"),
                 QJsonObject{{QStringLiteral("zell"), QJsonObject{{QStringLiteral("natural"), Crypto::sha256Hex(sheet)}}}}},
                {QStringLiteral("desktopGaitManifestSHA256"),
                 QJsonObject{{QStringLiteral("zell"), Crypto::sha256Hex(manifestBytes)}}}};
        }
        write(QStringLiteral("local-review.json"), compactJson(catalog));
    }

    void write(const QString &name, const QByteArray &bytes)
    {
        QFile file(root.filePath(name));
        // ASSERT in a void helper returns only from write; gtest still records the failure for the
        // test.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    std::optional<LocalDesktopGait> load(bool enabled = true, const QUrl &origin = loopback)
    {
        return LocalDesktopGait::load(pack, enabled, origin, root.path());
    }

    // Reports the kind of a NestHTTPError thrown by load, or nullopt if load returned, whether or
    // not it found an overlay. Other exception types propagate and fail the test.
    std::optional<NestHTTPError::Kind> failure()
    {
        try {
            load();
        } catch (const NestHTTPError &error) {
            return error.kind();
        }
        return std::nullopt;
    }

    QTemporaryDir root;
    NestReadyPack pack;
    QJsonObject manifest;
    QJsonObject catalog;
    QByteArray sheet;
};

} // namespace

TEST_F(LocalDesktopGaitTest, LoadsAPinnedOverlay)
{
    const std::optional<LocalDesktopGait> gait = load();
    ASSERT_TRUE(gait);
    EXPECT_EQ(gait->atlas, root.filePath(QStringLiteral("DesktopGait/zell/natural.png")));
    EXPECT_EQ(gait->sha256, Crypto::sha256Hex(sheet));
    EXPECT_EQ(gait->sheet, sheet);
    EXPECT_EQ(gait->manifest.frameCount, 28);
    // The animations map is keyed in sorted order, so run comes before walk.
    EXPECT_EQ(gait->manifest.animations.keys(), (QList<QString>{QStringLiteral("run"), QStringLiteral("walk")}));
}

TEST_F(LocalDesktopGaitTest, DoesNotApplyOutsideThePreviewLoopback)
{
    // Nothing is read in these cases: without a catalog any read would throw.
    QFile::remove(root.filePath(QStringLiteral("local-review.json")));
    EXPECT_EQ(load(false), std::nullopt);
    EXPECT_EQ(load(true, QUrl(QStringLiteral("https://127.0.0.1:48330"))), std::nullopt);
    EXPECT_EQ(load(true, QUrl(QStringLiteral("http://192.168.1.2:48330"))), std::nullopt);
    EXPECT_EQ(LocalDesktopGait::load(pack, true, loopback, std::nullopt), std::nullopt);
    // With the catalog gone and everything else in order, load is expected to throw
    // PrivateFileError. That shows the four calls above returned before reading it.
    EXPECT_THROW(load(), PrivateFileError);
}

TEST_F(LocalDesktopGaitTest, CatalogDecidesWhetherItApplies)
{
    // A catalog whose own previewOnly is false is expected to make load return nullopt rather than
    // fail.
    catalog[QStringLiteral("previewOnly")] = false;
    writeAll(false);
    EXPECT_EQ(load(), std::nullopt);

    writeAll();
    // A pet id absent from desktopGaitPets is likewise expected to give nullopt, not an error.
    pack.manifest.petId = hexID(0xdef);
    EXPECT_EQ(load(), std::nullopt);

    // catSHA256 is an empty object in the valid catalog, yet removing the key is expected to fail
    // decoding: the key must be present.
    catalog.remove(QStringLiteral("catSHA256"));
    writeAll(false);
    EXPECT_THROW(load(), JsonDecodingError);
}

TEST_F(LocalDesktopGaitTest, RefusedPetsFoldersAndOutfits)
{
    // Only a cat pack is accepted; the dog species is expected to be refused as invalid.
    pack.manifest.species = QStringLiteral("dog");
    EXPECT_EQ(failure(), NestHTTPError::Kind::invalid);
    pack.manifest.species = QStringLiteral("cat");

    // An unpinned folder name, a path that climbs with .., and the pinned name in other capitals
    // are each expected to be refused.
    for (const char *folder : {"other", "../zell", "Zell"}) {
        SCOPED_TRACE(folder);
        catalog[QStringLiteral("desktopGaitPets")] = QJsonObject{{hexID(0xabc), QLatin1String(folder)}};
        writeAll(false);
        EXPECT_EQ(failure(), NestHTTPError::Kind::invalid);
    }
    writeAll();

    // An outfit without a pinned digest is refused before any overlay file is read.
    QFile::remove(root.filePath(QStringLiteral("DesktopGait/zell/manifest.json")));
    // The manifest file was removed first, so a refusal of kind invalid rather than a read failure
    // shows the outfit was checked before any overlay file.
    pack.outfit = QStringLiteral("sunny");
    EXPECT_EQ(failure(), NestHTTPError::Kind::invalid);
}

TEST_F(LocalDesktopGaitTest, ManifestRules)
{
    const QJsonObject good = manifest;
    using Change = std::function<void(QJsonObject &)>;
    // Edits one named animation by copying out the animations object and the entry, changing the
    // copy and writing both back, since QJsonObject values are copies. A name that is absent
    // starts from an empty entry, which is how "extra animation" adds sit.
    auto animationChange = [](const char *name, const std::function<void(QJsonObject &)> &change) {
        return Change([name, change](QJsonObject &object) {
            QJsonObject animations = object.value(QStringLiteral("animations")).toObject();
            QJsonObject entry = animations.value(QLatin1String(name)).toObject();
            change(entry);
            animations[QLatin1String(name)] = entry;
            object[QStringLiteral("animations")] = animations;
        });
    };
    const std::pair<const char *, Change> cases[] = {
        {"not preview only", [](QJsonObject &o) { o[QStringLiteral("previewOnly")] = false; }},
        {"quality approved", [](QJsonObject &o) { o[QStringLiteral("qualityApproved")] = true; }},
        {"other frame size", [](QJsonObject &o) { o[QStringLiteral("frameSize")] = 384; }},
        {"4 columns", [](QJsonObject &o) { o[QStringLiteral("columns")] = 4; }},
        {"27 frames", [](QJsonObject &o) { o[QStringLiteral("frameCount")] = 27; }},
        {"extra animation", animationChange("sit", [](QJsonObject &a) { a = animation(0, 1); })},
        {"walk out of order", animationChange("walk", [](QJsonObject &a) {
             QJsonArray frames = a.value(QStringLiteral("frames")).toArray();
             frames[0] = 1;
             frames[1] = 0;
             a[QStringLiteral("frames")] = frames;
         })},
        {"walk too short", animationChange("walk", [](QJsonObject &a) { a = animation(0, 14); })},
        {"run fps 31", animationChange("run", [](QJsonObject &a) { a[QStringLiteral("fps")] = 31; })},
        {"run fps 0.5", animationChange("run", [](QJsonObject &a) { a[QStringLiteral("fps")] = 0.5; })},
        {"run display scale", animationChange("run", [](QJsonObject &a) { a[QStringLiteral("displayScale")] = 1; })},
        {"run not looping", animationChange("run", [](QJsonObject &a) { a[QStringLiteral("loop")] = false; })},
        {"walk without stride", animationChange("walk", [](QJsonObject &a) { a.remove(QStringLiteral("strideLength")); })},
        {"walk stride 1.6", animationChange("walk", [](QJsonObject &a) { a[QStringLiteral("strideLength")] = 1.6; })},
    };
    // writeAll re-pins the digests for each changed manifest, so any refusal comes from the
    // manifest's content, not from a stale digest.
    for (const auto &[name, change] : cases) {
        SCOPED_TRACE(name);
        manifest = good;
        change(manifest);
        writeAll();
        EXPECT_EQ(failure(), NestHTTPError::Kind::invalid);
    }

    // Pinned digests: one changed character, or a manifest over 65535 bytes, is refused.
    manifest = good;
    writeAll();
    QString pinned = catalog.value(QStringLiteral("desktopGaitManifestSHA256")).toObject().value(QStringLiteral("zell")).toString();
    // The first hex digit is flipped between 0 and 1, and any other digit becomes 0. The result is
    // always a different digest of the same length.
    pinned[0] = pinned[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    catalog[QStringLiteral("desktopGaitManifestSHA256")] = QJsonObject{{QStringLiteral("zell"), pinned}};
    writeAll(false);
    EXPECT_EQ(failure(), NestHTTPError::Kind::invalid);

    QByteArray padded = compactJson(good);
    // Trailing spaces keep the JSON valid while bringing it to manifestLimit + 1 bytes. The digest
    // is re-pinned, so only the size is at fault.
    padded += QByteArray(int(LocalDesktopGait::manifestLimit + 1 - padded.size()), ' ');
    write(QStringLiteral("DesktopGait/zell/manifest.json"), padded);
    catalog[QStringLiteral("desktopGaitManifestSHA256")] = QJsonObject{{QStringLiteral("zell"), Crypto::sha256Hex(padded)}};
    write(QStringLiteral("local-review.json"), compactJson(catalog));
    EXPECT_EQ(failure(), NestHTTPError::Kind::invalid);
    // One byte fewer gives exactly manifestLimit, which is expected to load without error.
    padded.chop(1);
    write(QStringLiteral("DesktopGait/zell/manifest.json"), padded);
    catalog[QStringLiteral("desktopGaitManifestSHA256")] = QJsonObject{{QStringLiteral("zell"), Crypto::sha256Hex(padded)}};
    write(QStringLiteral("local-review.json"), compactJson(catalog));
    EXPECT_EQ(failure(), std::nullopt);
}

TEST_F(LocalDesktopGaitTest, SheetLimitAndDigest)
{
    // A sheet of exactly sheetLimit bytes is accepted, and one byte more is refused.
    sheet = QByteArray(int(LocalDesktopGait::sheetLimit), 'x');
    writeAll();
    EXPECT_EQ(failure(), std::nullopt);
    sheet.append('x');
    writeAll();
    EXPECT_EQ(failure(), NestHTTPError::Kind::invalid);

    sheet = QByteArray("other");
    writeAll();
    // The catalog pins the digest of "other" while the file holds "changed", so the digest
    // mismatch alone causes the refusal.
    write(QStringLiteral("DesktopGait/zell/natural.png"), "changed");
    EXPECT_EQ(failure(), NestHTTPError::Kind::invalid);
}

TEST_F(LocalDesktopGaitTest, AnimationsMoveByTheOffset)
{
    const std::optional<LocalDesktopGait> gait = load();
    ASSERT_TRUE(gait);
    // An offset of 40 shifts every frame index by 40: walk 0 to 15 becomes 40 to 55, and run 16 to
    // 27 becomes 56 to 67. fps, useAuthoredSpeed and strideLength pass through unchanged.
    const QMap<QString, NestAnimation> moved = gait->animations(40);
    QList<qint64> walk, run;
    for (int i = 40; i <= 55; ++i)
        walk.append(i);
    for (int i = 56; i <= 67; ++i)
        run.append(i);
    EXPECT_EQ(moved.value(QStringLiteral("walk")).frames, walk);
    EXPECT_EQ(moved.value(QStringLiteral("run")).frames, run);
    EXPECT_EQ(moved.value(QStringLiteral("run")).fps, 12);
    EXPECT_EQ(moved.value(QStringLiteral("run")).useAuthoredSpeed, true);
    EXPECT_EQ(moved.value(QStringLiteral("walk")).strideLength, 0.5);
}
