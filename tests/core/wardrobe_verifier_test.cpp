/*
 * Tests WardrobeVerifier by building a signed envelope from a sample manifest, changing one thing
 * at a time, and turning whatever verify or verifyAsset throws into an Outcome that each case
 * compares against. Document holds the payload bytes and optional overrides for the signature, the
 * two Base64 texts and the total size, and bytes() assembles the envelope JSON with a test key.
 * The cases pin the document and payload size limits, strict Base64, the key length, signature
 * tampering, payload decoding and manifest rules such as lower-case digests and an outfit id of
 * "natural". Asset checks compare a file against its descriptor's size and digest.
 */
#include "core/wardrobe_verifier.h"

#include "core/crypto.h"
#include "core/json_coding.h"

#include "crypto_test_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace pebbo {
namespace {

// Collapses the exception types into one comparable value; accepted means the call returned
// without throwing.
enum class Outcome { accepted, invalid, untrusted, decodingError, keyError };

// Readable label for failure messages; "?" is reached only for a value outside the enum.
const char *outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::accepted:
        return "accepted";
    case Outcome::invalid:
        return "invalid";
    case Outcome::untrusted:
        return "untrusted";
    case Outcome::decodingError:
        return "decoding error";
    case Outcome::keyError:
        return "key error";
    }
    return "?";
}

// Exception types other than the three caught here propagate and fail the test outright rather
// than mapping to an Outcome.
Outcome outcomeOf(const std::function<void()> &call)
{
    try {
        call();
        return Outcome::accepted;
    } catch (const WardrobeVerificationError &error) {
        // Every kind other than invalid counts as untrusted.
        return error.kind() == WardrobeVerificationError::Kind::invalid ? Outcome::invalid
                                                                        : Outcome::untrusted;
    } catch (const JsonDecodingError &) {
        return Outcome::decodingError;
    } catch (const CryptoKeyError &) {
        return Outcome::keyError;
    }
}

// The descriptor matches file exactly: an https URL, the digest as Crypto::sha256Hex writes it,
// and file's byte count.
SpriteAsset sheetFor(const QByteArray &file)
{
    SpriteAsset sheet;
    sheet.url = QUrl(QStringLiteral("https://wardrobe.example/sheets/forest.png"));
    sheet.sha256 = Crypto::sha256Hex(file);
    sheet.bytes = file.size();
    sheet.layout = SpriteAsset::drawnLayout;
    return sheet;
}

// Built anew on each call, so a decoded manifest can be compared against a fresh copy.
WardrobeManifest sampleManifest()
{
    WardrobeManifest manifest;
    manifest.schema = 2;
    manifest.version = 7;
    Outfit outfit;
    outfit.id = QStringLiteral("autumn-scarf");
    outfit.name = QStringLiteral("秋日围巾");
    outfit.style = QStringLiteral("scarf");
    outfit.primary = QStringLiteral("#A0522D");
    outfit.accent = QStringLiteral("#f5deb3");
    outfit.sheet = sheetFor("png bytes");
    manifest.outfits = {outfit};
    return manifest;
}

// Pads JSON text with trailing blanks to exactly `size` bytes.
QByteArray padded(QByteArray json, qsizetype size)
{
    // When json is already longer, the failure is recorded and json comes back unpadded; 10 bytes
    // padded to 12 gain two spaces.
    if (size < json.size())
        ADD_FAILURE() << "cannot pad " << json.size() << " bytes to " << size;
    return json + QByteArray(std::max<qsizetype>(0, size - json.size()), ' ');
}

// An override left empty makes bytes() derive that part from payload; the signature defaults to
// the signer's over payload, and a size of 0 means no padding.
struct Document {
    QByteArray payload = compactJson(sampleManifest().toJson());
    std::optional<QByteArray> signature;
    std::optional<QString> payloadText;
    std::optional<QString> signatureText;
    qsizetype size = 0;

    QByteArray bytes(const testing::TestSigningKey &signer) const
    {
        SignedWardrobeEnvelope envelope;
        // payloadText replaces only the text; the signature is still made over payload, so the two
        // can disagree on purpose.
        envelope.payload = payloadText.value_or(QString::fromLatin1(payload.toBase64()));
        // signature replaces the raw signature bytes, while signatureText replaces their Base64
        // text outright.
        envelope.signature =
            signatureText.value_or(QString::fromLatin1(signature.value_or(signer.sign(payload)).toBase64()));
        const QByteArray json = compactJson(envelope.toJson());
        // Padding lands after the closing brace of the whole envelope, so it tests the document
        // limit, not the payload.
        return size > 0 ? padded(json, size) : json;
    }
};

TEST(WardrobeVerifier, AcceptsAWellSignedManifest)
{
    const testing::TestSigningKey signer;
    const WardrobeManifest manifest = WardrobeVerifier::verify(Document().bytes(signer), signer.publicKey);
    EXPECT_EQ(manifest, sampleManifest());
}

TEST(WardrobeVerifier, RefusesEachWayADocumentCanBeWrong)
{
    const testing::TestSigningKey signer;
    const testing::TestSigningKey stranger;
    // Signed over the default payload, so it matches every Document whose payload is left alone.
    const QByteArray goodSignature = signer.sign(Document().payload);
    QByteArray flipped = goodSignature;
    // Changes one bit of byte 33 and leaves the length unchanged, so only the signature check can
    // catch it.
    flipped[33] = static_cast<char>(flipped[33] ^ 0x40);
    const QByteArray goodBase64 = Document().payload.toBase64();

    // Signed and well formed apart from the outfit id "natural".
    WardrobeManifest natural = sampleManifest();
    natural.outfits[0].id = QStringLiteral("natural");
    const QByteArray naturalPayload = compactJson(natural.toJson());
    WardrobeManifest upperDigest = sampleManifest();
    // The same digest in upper-case hex, so it differs only in letter case.
    upperDigest.outfits[0].sheet->sha256 = upperDigest.outfits[0].sheet->sha256.toUpper();
    const QByteArray upperDigestPayload = compactJson(upperDigest.toJson());
    const QByteArray bigPayload = compactJson(sampleManifest().toJson());

    // A length of one more than a multiple of three encodes with "==" at the end.
    const QByteArray paddedPayload = padded(bigPayload, (bigPayload.size() / 3 + 1) * 3 + 1);
    // For instance, a 300-byte payload is padded to (100 + 1) * 3 + 1 = 304, and 304 mod 3 = 1;
    // the target always exceeds the original size, so padded never fails.
    ASSERT_TRUE(paddedPayload.toBase64().endsWith("=="));

    using Change = std::function<void(Document &)>;
    // Each entry changes a fresh Document, picks the key and states the expected outcome; pairs
    // such as 65536 and 65537 pin each limit to the byte.
    const struct {
        const char *name;
        Change change;
        QByteArray key;
        Outcome expected;
    } cases[] = {
        {"document of exactly 65536 bytes", [](Document &d) { d.size = 65536; }, signer.publicKey,
         Outcome::accepted},
        {"document of 65537 bytes", [](Document &d) { d.size = 65537; }, signer.publicKey, Outcome::invalid},
        {"payload of exactly 40000 bytes", [&](Document &d) { d.payload = padded(bigPayload, 40000); },
         signer.publicKey, Outcome::accepted},
        {"payload of 40001 bytes", [&](Document &d) { d.payload = padded(bigPayload, 40001); },
         signer.publicKey, Outcome::invalid},
        {"payload Base64 with a line break",
         [&](Document &d) {
             // Breaks the text after 40 characters; the bytes it decodes to are still the signed
             // ones.
             d.payloadText = QString::fromLatin1(goodBase64.left(40) + "\n" + goodBase64.mid(40));
         },
         signer.publicKey, Outcome::invalid},
        {"payload Base64 with its padding", [&](Document &d) { d.payload = paddedPayload; }, signer.publicKey,
         Outcome::accepted},
        {"payload Base64 without its padding",
         [&](Document &d) {
             // The payload must change too, so the signature covers these bytes and only the
             // missing "==" differs.
             d.payload = paddedPayload;
             d.payloadText = QString::fromLatin1(paddedPayload.toBase64(QByteArray::OmitTrailingEquals));
         },
         signer.publicKey, Outcome::invalid},
        {"signature text that is not Base64",
         [](Document &d) { d.signatureText = QStringLiteral("not base64!"); }, signer.publicKey,
         Outcome::invalid},
        {"key of 31 bytes", [](Document &) {}, signer.publicKey.left(31), Outcome::keyError},
        {"key of 33 bytes", [](Document &) {}, signer.publicKey + 'x', Outcome::keyError},
        {"signature with one byte flipped", [&](Document &d) { d.signature = flipped; }, signer.publicKey,
         Outcome::untrusted},
        {"signature of 63 bytes", [&](Document &d) { d.signature = goodSignature.left(63); },
         signer.publicKey, Outcome::untrusted},
        {"signature over other bytes", [&](Document &d) { d.signature = signer.sign("other"); },
         signer.publicKey, Outcome::untrusted},
        {"signed by another key", [&](Document &d) { d.signature = stranger.sign(d.payload); },
         signer.publicKey, Outcome::untrusted},
        {"signed text that is no manifest", [](Document &d) { d.payload = "{\"schema\":1}"; },
         signer.publicKey, Outcome::decodingError},
        {"signed text that is not JSON", [](Document &d) { d.payload = "schema 1"; }, signer.publicKey,
         Outcome::decodingError},
        {"signed manifest with a sheet digest in upper case",
         [&](Document &d) { d.payload = upperDigestPayload; }, signer.publicKey, Outcome::invalid},
        {"signed manifest replacing natural", [&](Document &d) { d.payload = naturalPayload; },
         signer.publicKey, Outcome::invalid},
    };
    // A fresh Document per case keeps one change from leaking into the next.
    for (const auto &c : cases) {
        Document document;
        c.change(document);
        const QByteArray bytes = document.bytes(signer);
        // The manifest is discarded; only whether verify throws, and what, matters.
        const Outcome outcome = outcomeOf([&] { WardrobeVerifier::verify(bytes, c.key); });
        EXPECT_EQ(outcome, c.expected) << c.name << ": " << outcomeName(outcome);
    }
}

// The envelope must be a JSON object with string values for both payload and signature; each
// malformed form here is a decoding error.
TEST(WardrobeVerifier, EnvelopeMustBeJsonWithTwoTexts)
{
    const testing::TestSigningKey signer;
    const QByteArray cases[] = {
        "",
        "not json",
        "{\"payload\":\"e30=\"}",
        "{\"signature\":\"e30=\"}",
        "{\"payload\":5,\"signature\":\"e30=\"}",
        "{\"payload\":\"e30=\",\"signature\":null}",
        "[\"e30=\",\"e30=\"]",
    };
    for (const QByteArray &document : cases) {
        EXPECT_EQ(outcomeOf([&] { WardrobeVerifier::verify(document, signer.publicKey); }),
                  Outcome::decodingError)
            << document.constData();
    }
    // The size test comes first: a large document is refused before any JSON is read.
    EXPECT_EQ(outcomeOf([&] { WardrobeVerifier::verify(QByteArray(65537, 'x'), signer.publicKey); }),
              Outcome::invalid);
}

// QJsonObject lists its keys in sorted order, so the second check shows that exactly these two
// keys are written.
TEST(WardrobeVerifier, EnvelopeRoundTrips)
{
    SignedWardrobeEnvelope envelope;
    envelope.payload = QStringLiteral("cGF5bG9hZA==");
    envelope.signature = QStringLiteral("c2lnbmF0dXJl");
    EXPECT_EQ(SignedWardrobeEnvelope::fromJson(envelope.toJson()), envelope);
    EXPECT_EQ(envelope.toJson().keys(), (QStringList{"payload", "signature"}));
}

TEST(WardrobeVerifier, ChecksSheetFilesAgainstTheirDescriptor)
{
    // 208 bytes in all, so "one byte short" is 207 and byte 100 falls in the filler.
    const QByteArray file = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, 'p');
    const SpriteAsset sheet = sheetFor(file);
    EXPECT_NO_THROW(WardrobeVerifier::verifyAsset(file, sheet));

    QByteArray changed = file;
    changed[100] = 'q';
    SpriteAsset upper = sheet;
    upper.sha256 = upper.sha256.toUpper();
    SpriteAsset insecure = sheet;
    insecure.url = QUrl(QStringLiteral("http://wardrobe.example/sheets/forest.png"));
    const struct {
        const char *name;
        QByteArray file;
        SpriteAsset descriptor;
    } cases[] = {
        {"one byte short", file.left(file.size() - 1), sheet},
        {"one byte longer", file + 'p', sheet},
        {"one byte changed", changed, sheet},
        {"digest in upper case", file, upper},
        {"descriptor not valid", file, insecure},
    };
    for (const auto &c : cases) {
        // Every mismatch, including a descriptor that is itself not valid, is reported as
        // untrusted rather than invalid.
        EXPECT_EQ(outcomeOf([&] { WardrobeVerifier::verifyAsset(c.file, c.descriptor); }), Outcome::untrusted)
            << c.name;
    }
}

// Errors compare and hash by their kind alone.
TEST(WardrobeVerifier, ErrorsCompareByCase)
{
    using Kind = WardrobeVerificationError::Kind;
    EXPECT_EQ(WardrobeVerificationError(Kind::invalid), WardrobeVerificationError(Kind::invalid));
    EXPECT_FALSE(WardrobeVerificationError(Kind::invalid) == WardrobeVerificationError(Kind::untrusted));
    EXPECT_NE(qHash(WardrobeVerificationError(Kind::invalid)),
              qHash(WardrobeVerificationError(Kind::untrusted)));
}

} // namespace
} // namespace pebbo
