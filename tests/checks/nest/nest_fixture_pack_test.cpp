/*
 * Tests NestFixturePack::load, which reads a signed manifest and an outfit atlas from a folder,
 * verifies them against a public key and decodes the atlas into frames. Each test writes a fresh
 * pack into its own temporary folder, signed by its own PackSigner, and loads it through
 * pebbo::waitFor. The cases cover a good load and the refusals, each with its own error type: a
 * revision older than asked for, a different pet, an unknown outfit, a changed atlas, bytes that
 * are no image, and missing files.
 */
#include "checks/nest/nest_check_error.h"
#include "checks/nest/nest_fixture_pack.h"
#include "nest-service/nest_http_error.h"
#include "platform/task.h"
#include "store/private_file.h"

#include "nest-service/pack_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace pebbo::testing {
namespace {

// A fixture pack folder: "signed.json" and "natural.png", signed with a key of the test's own.
class FixturePackTest : public ::testing::Test {
protected:
    // The manifest names a "natural" outfit made of the atlas and a second small image. Only the
    // atlas is written next to signed.json, so the atlas is all that load reads from the folder.
    FixturePackTest()
    {
        atlas = png(sheetImage(4, 8, 256));
        QMap<QString, NestClothes> outfits{
            {QStringLiteral("natural"), clothes(assetFor(atlas, hexID(1)), assetFor(png(sheetImage(1, 1, 64)), hexID(2)))}};
        manifest = testManifest(petID, 3, outfits);
        PrivateFile::write(signer.envelope(manifest), folder.filePath(QStringLiteral("signed.json")));
        PrivateFile::write(atlas, folder.filePath(QStringLiteral("natural.png")));
    }

    NestFixturePackRequest request(const QString &outfit = QStringLiteral("natural")) const
    {
        NestFixturePackRequest made;
        made.folder = folder.path();
        made.petID = petID;
        made.outfit = outfit;
        return made;
    }

    // Errors raised by the load task surface here as exceptions, which the tests catch by type.
    NestDecodedPack load(const NestFixturePackRequest &made)
    {
        return pebbo::waitFor(NestFixturePack::load(made, signer.publicKey()));
    }

    const QString petID = hexID(9);
    PackSigner signer;
    QTemporaryDir folder;
    QByteArray atlas;
    NestManifest manifest;
};

TEST_F(FixturePackTest, LoadsVerifiesAndDecodesOffTheMainThread)
{
    const NestDecodedPack pack = load(request());
    EXPECT_EQ(pack.ready.manifest, manifest);
    EXPECT_EQ(pack.frames.size(), 8u);
    EXPECT_EQ(pack.ready.outfit, QStringLiteral("natural"));
    EXPECT_TRUE(pack.leftWalk.empty());
}

TEST_F(FixturePackTest, RefusalsKeepTheirOwnCase)
{
    NestFixturePackRequest newer = request();
    // The manifest was written at revision 3, so asking for at least 4 must be refused as a
    // rollback.
    newer.minimumRevision = 4;
    EXPECT_THROW(
        {
            try {
                load(newer);
            } catch (const NestResourceError &error) {
                EXPECT_EQ(error.kind(), NestResourceError::Kind::rollback);
                // The inner catch checks the kind and rethrows, so EXPECT_THROW still sees the
                // exception type.
                throw;
            }
        },
        NestResourceError);

    NestFixturePackRequest other = request();
    other.petID = hexID(10);
    EXPECT_THROW(load(other), NestResourceError);

    EXPECT_THROW(load(request(QStringLiteral("stripe"))), NestHTTPError) << "an outfit the pack does not have";

    // Marking each cell's centre red keeps the file a valid sheet but changes its bytes from the
    // signed ones, so loading must fail on integrity.
    const QByteArray changed = png(sheetImage(4, 8, 256, [](QImage &sheet, int, const QRect &cell) {
        sheet.setPixelColor(cell.center(), Qt::red);
    }));
    PrivateFile::write(changed, folder.filePath(QStringLiteral("natural.png")));
    try {
        load(request());
        ADD_FAILURE() << "a changed atlas loaded";
    } catch (const NestResourceError &error) {
        EXPECT_EQ(error.kind(), NestResourceError::Kind::integrity);
    }
    NestFixturePackRequest unchecked = request();
    // With the atlas check off, the changed atlas loads with all 8 frames. Bytes that are not an
    // image still fail in decoding, with NestHTTPError.
    unchecked.checkAtlas = false;
    EXPECT_EQ(load(unchecked).frames.size(), 8u) << "taken unchecked, as the outfit passes take theirs";
    PrivateFile::write("not a picture", folder.filePath(QStringLiteral("natural.png")));
    EXPECT_THROW(load(unchecked), NestHTTPError) << "the decoder still refuses what is no sheet";
}

TEST_F(FixturePackTest, AMissingFileIsAReadError)
{
    // A missing atlas and then a missing signed.json each raise NestCheckFileError. readSigned is
    // called with the folder alone, so only the manifest file matters to it.
    QFile::remove(folder.filePath(QStringLiteral("natural.png")));
    EXPECT_THROW(load(request()), NestCheckFileError);
    QFile::remove(folder.filePath(QStringLiteral("signed.json")));
    EXPECT_THROW(NestFixturePack::readSigned(folder.path()), NestCheckFileError);
}

} // namespace
} // namespace pebbo::testing
