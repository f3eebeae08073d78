/*
 * Tests for the local wardrobe run helpers. They cover signing a manifest with the run's own key,
 * a transport that serves either the signed document or a sheet and counts each request, cutting
 * one cell out of a photographic sheet, and the check that the walking frame is the sheet's own
 * cell object. Fixture sheets are drawn in memory, saved as PNG and cached per changed cell, so
 * repeated calls give identical bytes and therefore identical digests. Each outfit takes its sheet
 * address, digest and size from those bytes.
 */
#include "checks/local/wardrobe_run.h"

#include "core/crypto.h"
#include "core/wardrobe_verifier.h"
#include "store/sprite_art.h"
#include "store/sprite_sheet.h"
#include "store/transfer_error.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <map>

namespace pebbo {
namespace {

using namespace WardrobeRun;

// Side length in pixels of one cell. The fixture sheet is 4 cells wide and 8 high, so it has 32
// cells.
constexpr int kCell = SpriteSheet::photoCell;

// A 4 x 8 photographic sheet: cell k is opaque with red 7k, except `changed`, which gets another
// colour; the lower half of each cell is half transparent so premultiplication matters.
QByteArray makePhotoSheet(int changed)
{
    // Format_ARGB32 stores straight, non-premultiplied colour, so the qRgba values below are
    // written exactly as given. Any premultiplication has to happen when photoCell converts the
    // cell.
    QImage sheet(4 * kCell, 8 * kCell, QImage::Format_ARGB32);
    for (int k = 0; k < 32; ++k) {
        // Red 7k stays within range: cell 31 gets 217, which is also the value the tests later
        // read back from cell 31.
        const QColor colour = k == changed ? QColor(10, 250, 10) : QColor(7 * k, 90, 200);
        // Cells are laid out row by row, four per row. For example, k = 31 gives column 3 and row
        // 7, which is the bottom-right cell.
        const QRect cell((k % 4) * kCell, (k / 4) * kCell, kCell, kCell);
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(sheet.scanLine(y));
            // Rows in the upper half are opaque and rows in the lower half have alpha 131. Pixels
            // sampled near a cell's top-left corner therefore keep their straight colour after
            // premultiplication.
            const int alpha = y - cell.top() < kCell / 2 ? 255 : 131;
            for (int x = cell.left(); x <= cell.right(); ++x)
                row[x] = qRgba(colour.red(), colour.green(), colour.blue(), alpha);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // PNG keeps the alpha channel, so the half-transparent rows survive the encoding.
    sheet.save(&buffer, "PNG");
    return bytes;
}

// A value of -1 means no cell is changed, because k never takes that value. The returned reference
// stays valid because std::map never moves its nodes on insertion.
const QByteArray &photoSheet(int changed = -1)
{
    // Caching by `changed` makes the same sheet come back as the same bytes. Outfits and cells
    // built from separate calls then agree on the digest.
    static std::map<int, QByteArray> made;
    auto found = made.find(changed);
    if (found == made.end())
        found = made.emplace(changed, makePhotoSheet(changed)).first;
    return found->second;
}

Outfit photoOutfit(const QByteArray &sheet)
{
    // The one digest is used both in the asset's address and as its declared checksum. Together
    // with the byte size, this is what makes the descriptor consistent with the sheet.
    const QString sha256 = Crypto::sha256Hex(sheet);
    return Outfit{QStringLiteral("qa-photo"),
                  QStringLiteral("隔离写实服装"),
                  QStringLiteral("none"),
                  QStringLiteral("#B17949"),
                  QStringLiteral("#7A6048"),
                  SpriteAsset{sheetUrl(QUrl(QStringLiteral("https://wardrobe-fixture.invalid/")), sha256),
                              sha256, sheet.size(), SpriteAsset::photographicLayout}};
}

WardrobeManifest manifestWith(qint64 version, const QByteArray &sheet)
{
    return WardrobeManifest{2, version, {photoOutfit(sheet)}};
}

TEST(WardrobeRunSigning, DocumentsVerifyWithTheRunsOwnKeyOnly)
{
    const SigningKey key;
    const SigningKey other;
    EXPECT_EQ(key.publicKey().size(), Crypto::ed25519PublicKeyBytes);
    EXPECT_NE(key.publicKey(), other.publicKey());

    const WardrobeManifest manifest = manifestWith(4, photoSheet());
    const QByteArray document = signedDocument(manifest, key);
    // A good signature returns the decoded manifest, which must compare equal to the one that was
    // signed. The same document checked against another key throws.
    EXPECT_EQ(WardrobeVerifier::verify(document, key.publicKey()), manifest);
    EXPECT_THROW(WardrobeVerifier::verify(document, other.publicKey()), WardrobeVerificationError);

    // The signature covers the payload as served: a changed version no longer verifies.
    QJsonObject envelope = QJsonDocument::fromJson(document).object();
    QByteArray payload =
        QByteArray::fromBase64(envelope.value(QStringLiteral("payload")).toString().toLatin1());
    // This relies on the payload being serialized with no space after the colon. Only the payload
    // changes; the signature stays the original one.
    payload.replace("\"version\":4", "\"version\":5");
    envelope.insert(QStringLiteral("payload"), QString::fromLatin1(payload.toBase64()));
    EXPECT_THROW(
        WardrobeVerifier::verify(QJsonDocument(envelope).toJson(QJsonDocument::Compact), key.publicKey()),
        WardrobeVerificationError);
}

TEST(WardrobeRunTransport, ServesTheDocumentOrTheSheetAndCountsEveryCall)
{
    // The fields are: request count, document bytes, the tampered switch and the sheet bytes.
    TransportState state{0, QByteArray("document"), false, QByteArray("sheet-bytes")};
    const auto request = [](const QString &url) {
        BoundedHTTPS::Request r;
        r.url = QUrl(url);
        return r;
    };
    const QString origin = QStringLiteral("https://wardrobe-fixture.invalid/");
    // The third argument is the largest body allowed. 11 is exactly the length of "sheet-bytes".
    EXPECT_EQ(respond(state, request(origin + "v1/wardrobe"), 65536), QByteArray("document"));
    EXPECT_EQ(respond(state, request(origin + "v1/assets/x.png"), 11), QByteArray("sheet-bytes"));
    // A default request with an empty URL is not the document path, so it falls through to the
    // sheet.
    EXPECT_EQ(respond(state, BoundedHTTPS::Request{}, 11), QByteArray("sheet-bytes"));
    // Only the exact path names the document.
    EXPECT_EQ(respond(state, request(origin + "v1/wardrobe/"), 11), QByteArray("sheet-bytes"));
    state.tampered = true;
    // When tampered, the sheet is replaced by zero bytes of the same length. The document on the
    // next line is unaffected.
    EXPECT_EQ(respond(state, request(origin + "v1/assets/x.png"), 11), QByteArray(11, '\0'));
    EXPECT_EQ(respond(state, request(origin + "v1/wardrobe"), 65536), QByteArray("document"));
    // All six calls so far are counted, whichever body each one served.
    EXPECT_EQ(state.requests, 6);

    try {
        // The maximum of 10 is one byte below the sheet's length, so serving it must throw. The
        // request is still counted, as the next check shows.
        respond(state, request(origin + "v1/assets/x.png"), 10);
        ADD_FAILURE() << "a body over the maximum was served";
    } catch (const TransferError &error) {
        EXPECT_EQ(error.kind(), TransferError::Kind::tooLarge);
    }
    EXPECT_EQ(state.requests, 7);

    // The shared state starts as a copy of the state so far, with 7 requests. The transfer adds to
    // this copy, not to the local `state`.
    auto shared = std::make_shared<TransportState>(state);
    const BoundedHTTPS::Transfer transfer = transport(shared);
    EXPECT_EQ(pebbo::waitFor(transfer(request(origin + "v1/wardrobe"), 65536)), QByteArray("document"));
    EXPECT_EQ(shared->requests, 8);
}

TEST(WardrobeRunTransport, SheetAddressesMakeValidDescriptors)
{
    const QByteArray sheet = photoSheet();
    const Outfit outfit = photoOutfit(sheet);
    // The expected address is the origin plus v1/assets/, the sheet's SHA-256 in hex, and ".png".
    EXPECT_EQ(outfit.sheet->url.toString(), QStringLiteral("https://wardrobe-fixture.invalid/v1/assets/") +
                                                Crypto::sha256Hex(sheet) + ".png");
    EXPECT_TRUE(outfit.valid());
}

TEST(WardrobeRunPhotoCell, CutsTheCellInTheFramesFormat)
{
    // Cell 31 is the bottom-right cell. Its pixel (5, 5) lies in the opaque half, so the
    // premultiplied colour equals the drawn one.
    const QImage cell = photoCell(photoSheet(), 31);
    ASSERT_FALSE(cell.isNull());
    EXPECT_EQ(cell.size(), QSize(kCell, kCell));
    EXPECT_EQ(cell.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(cell.pixelColor(5, 5), QColor(7 * 31, 90, 200));
    // Indices outside 0..31 give a null image, and so do bytes that do not decode as PNG.
    EXPECT_TRUE(photoCell(photoSheet(), 32).isNull());
    EXPECT_TRUE(photoCell(photoSheet(), -1).isNull());
    EXPECT_TRUE(photoCell(QByteArray("not a png"), 0).isNull());
}

// The walking-frame comparison against a frame source of its own.
class WardrobeRunGait : public ::testing::Test {
protected:
    QTemporaryDir empty;
    // Both source folders point at a fresh temporary directory. Frames therefore come only from
    // what a test installs.
    SpriteArt art{ArtSources{empty.path(), empty.path()}, nullptr};
    const QByteArray sheet = photoSheet();
    const Outfit outfit = photoOutfit(sheet);

    bool judge()
    {
        // This compares the walking picture with frame 31 from the art and with cell 31 cut
        // straight from the fixture sheet.
        return usesOwnGait(walkingPicture(art, outfit), art.realisticImage(31, outfit), photoCell(sheet, 31));
    }
};

TEST_F(WardrobeRunGait, PassesForTheSheetsOwnWalkingCell)
{
    art.install(SpriteSheet::decodeRealistic(sheet), outfit);
    const Image walking = walkingPicture(art, outfit);
    ASSERT_TRUE(walking);
    EXPECT_EQ(walking->pixelColor(5, 5), QColor(7 * 31, 90, 200));
    EXPECT_TRUE(judge());
}

TEST_F(WardrobeRunGait, FailsWhenTheInstalledWalkingCellIsNotTheSheets)
{
    // Frames of another sheet under this outfit's key: the frame source agrees with itself, but the
    // picture is not the fixture sheet's cell.
    art.install(SpriteSheet::decodeRealistic(photoSheet(31)), outfit);
    EXPECT_FALSE(judge());
}

TEST_F(WardrobeRunGait, FailsWithoutInstalledFrames)
{
    EXPECT_FALSE(judge());
}

TEST_F(WardrobeRunGait, NeedsTheSameImageObjectNotOnlyEqualPixels)
{
    art.install(SpriteSheet::decodeRealistic(sheet), outfit);
    const Image own = art.realisticImage(31, outfit);
    ASSERT_TRUE(own);
    const QImage cell = photoCell(sheet, 31);
    // This is a separate image object with identical pixels. The checks below show that
    // usesOwnGait needs the very same object, not just an equal copy.
    const Image copy = std::make_shared<const QImage>(own->copy());
    ASSERT_TRUE(samePixels(*copy, *own));
    EXPECT_FALSE(usesOwnGait(copy, own, cell));
    // Each of these fails: frame 30 instead of 31, a null walking picture, and an empty reference
    // cell. Only the installed frame 31 compared against itself with the real cell passes.
    EXPECT_FALSE(usesOwnGait(art.realisticImage(30, outfit), own, cell));
    EXPECT_FALSE(usesOwnGait(nullptr, own, cell));
    EXPECT_FALSE(usesOwnGait(own, own, QImage()));
    EXPECT_TRUE(usesOwnGait(own, own, cell));
}

} // namespace
} // namespace pebbo
