/*
 * Tests the Crypto helpers: strict Base64 decoding that gives no value for non-canonical input,
 * lower-case SHA-256 hex, a 32-byte Ed25519 public key that throws CryptoKeyError otherwise, and
 * detached signature checks against keys made fresh by TestSigningKey.
 */
#include "core/crypto.h"

#include "crypto_test_keys.h"

#include <gtest/gtest.h>

namespace pebbo {
namespace {

TEST(Crypto, DecodesCanonicalBase64)
{
    const struct {
        QByteArray text;
        QByteArray bytes;
    } cases[] = {
        {"", ""},        {"Zg==", "f"},          {"Zm8=", "fo"},
        {"Zm9v", "foo"}, {"Zm9vYmFy", "foobar"}, {"+/+/", QByteArray::fromHex("fbffbf")},
    };
    for (const auto &c : cases) {
        // An empty input must decode to an empty array, not to no value.
        const auto decoded = Crypto::decodeBase64(c.text);
        ASSERT_TRUE(decoded.has_value()) << c.text.constData();
        EXPECT_EQ(*decoded, c.bytes) << c.text.constData();
    }
}

TEST(Crypto, RefusesBase64ThatIsNotStrict)
{
    const QByteArray cases[] = {
        "Zg",         // missing padding
        "Zm8",        // missing padding
        "Zm9v\n",     // line break
        "Zm9v\nYmFy", // line break inside
        " Zm9v",      // leading blank
        "Zm9v YmFy",  // blank inside
        "Zm9vYmFy\r\n",
        "Zg=a", // padding not at the end
        "Z===", // too much padding
        "====",
        "Zm-v", // URL-safe alphabet
        "Zm_v",
        "Zm9vY", // length not a multiple of four
        "Zg===",
    };
    // Percent-encoding makes the line breaks and blanks of a failing case visible in the log.
    for (const QByteArray &text : cases)
        EXPECT_FALSE(Crypto::decodeBase64(text).has_value()) << text.toPercentEncoding().constData();
    // The QString overload refuses a non-ASCII character even when the rest is valid Base64, yet
    // decodes plain ASCII text like the byte overload.
    EXPECT_FALSE(Crypto::decodeBase64(QStringLiteral("Zm9v\u00e9AAA")).has_value());
    EXPECT_EQ(Crypto::decodeBase64(QStringLiteral("Zm9v")), QByteArray("foo"));
}

TEST(Crypto, Sha256HexIsLowerCase)
{
    EXPECT_EQ(Crypto::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Crypto::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Crypto, PublicKeyMustBe32Bytes)
{
    // Shorter and longer lengths, 64 bytes included, must throw, and the error reports the length
    // it was given.
    for (const int length : {0, 31, 33, 64}) {
        try {
            Ed25519PublicKey key{QByteArray(length, 'k')};
            ADD_FAILURE() << "accepted a key of " << length << " bytes";
        } catch (const CryptoKeyError &error) {
            EXPECT_EQ(error.length(), length);
        }
    }
}

TEST(Crypto, VerifiesDetachedSignatures)
{
    const testing::TestSigningKey signer;
    const QByteArray message = "{\"schema\":1}";
    const QByteArray signature = signer.sign(message);
    const Ed25519PublicKey key(signer.publicKey);
    EXPECT_TRUE(key.isValidSignature(signature, message));

    QByteArray flipped = signature;
    // Flipping one bit in byte 10 must break the signature.
    flipped[10] = static_cast<char>(flipped[10] ^ 0x01);
    EXPECT_FALSE(key.isValidSignature(flipped, message));
    EXPECT_FALSE(key.isValidSignature(signature, message + " "));
    // A signature cut to 63 bytes or grown by one byte is refused although its other bytes are
    // unchanged.
    EXPECT_FALSE(key.isValidSignature(signature.left(63), message));
    EXPECT_FALSE(key.isValidSignature(signature + '\0', message));

    const testing::TestSigningKey other;
    // A valid signature made by another key pair must fail under this key.
    EXPECT_FALSE(Ed25519PublicKey(other.publicKey).isValidSignature(signature, message));
}

} // namespace
} // namespace pebbo
