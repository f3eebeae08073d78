/*
 * Wraps libsodium's SHA-256 and detached Ed25519 verification, and adds a strict Base64 decoder.
 * Each libsodium call is preceded by ensureInitialized, which throws if the library cannot start.
 * A key's length is checked once, in its constructor; a signature's length is checked at each
 * verification.
 */
#include "core/crypto.h"

#include <sodium.h>

#include <cstring>

namespace pebbo {

namespace {

bool isBase64Letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

void Crypto::ensureInitialized()
{
    // sodium_init() is itself safe to call repeatedly; the static makes it once and thread-safe.
    static const bool initialized = sodium_init() >= 0;
    if (!initialized)
        throw std::runtime_error("libsodium could not be initialised");
}

std::optional<QByteArray> Crypto::decodeBase64(const QByteArray &text)
{
    // A 6-character text fails here; 8 characters go on to the character check.
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    // At most two trailing '=' are set aside. Any other '=' is not a letter and fails the loop
    // below, so text ending in "===" fails on its third-to-last character.
    if (text.endsWith("=="))
        padding = 2;
    else if (text.endsWith('='))
        padding = 1;
    const qsizetype letters = text.size() - padding;
    for (qsizetype i = 0; i < letters; ++i) {
        if (!isBase64Letter(text.at(i)))
            return std::nullopt;
    }
    // Qt's aborting mode adds its own validation on top of the checks above; any failure it
    // reports gives nothing.
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

std::optional<QByteArray> Crypto::decodeBase64(const QString &text)
{
    // Refuses anything outside ASCII before the Latin-1 conversion, so only ASCII text reaches the
    // byte decoder.
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    return decodeBase64(text.toLatin1());
}

QByteArray Crypto::sha256(const QByteArray &data)
{
    ensureInitialized();
    // The buffer is left uninitialised because crypto_hash_sha256 fills all 32 bytes.
    QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256(reinterpret_cast<unsigned char *>(digest.data()),
                       reinterpret_cast<const unsigned char *>(data.constData()),
                       static_cast<unsigned long long>(data.size()));
    return digest;
}

QString Crypto::sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(sha256(data).toHex());
}

CryptoKeyError::CryptoKeyError(qsizetype length)
    : std::runtime_error("an Ed25519 public key must be 32 bytes")
    , m_length(length)
{
}

Ed25519PublicKey::Ed25519PublicKey(const QByteArray &raw)
{
    if (raw.size() != Crypto::ed25519PublicKeyBytes)
        throw CryptoKeyError(raw.size());
    std::memcpy(m_key.data(), raw.constData(), m_key.size());
}

bool Ed25519PublicKey::isValidSignature(const QByteArray &signature, const QByteArray &message) const
{
    // A wrong length is rejected before libsodium is called, which also keeps the verify call from
    // reading past the signature's bytes.
    if (signature.size() != Crypto::ed25519SignatureBytes)
        return false;
    Crypto::ensureInitialized();
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(message.constData()),
                                       static_cast<unsigned long long>(message.size()), m_key.data()) == 0;
}

} // namespace pebbo
