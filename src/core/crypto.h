#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <stdexcept>

namespace pebbo {

// The few cryptographic and encoding primitives the signed formats need, over libsodium.
struct Crypto {
    static constexpr qsizetype ed25519PublicKeyBytes = 32;
    static constexpr qsizetype ed25519SignatureBytes = 64;

    // Initialises libsodium once per process; every helper below calls it, so callers need not.
    static void ensureInitialized();

    // Standard RFC 4648 alphabet with "=" padding, decoded strictly: the length must be a multiple of
    // four, padding may only end the text, and any other character (white space included) fails.
    static std::optional<QByteArray> decodeBase64(const QByteArray &text);
    static std::optional<QByteArray> decodeBase64(const QString &text);

    static QByteArray sha256(const QByteArray &data);
    // 64 lower-case hexadecimal digits, two per byte in byte order.
    static QString sha256Hex(const QByteArray &data);
};

// Thrown when bytes do not make an Ed25519 public key (they must be exactly 32).
class CryptoKeyError : public std::runtime_error {
public:
    explicit CryptoKeyError(qsizetype length);
    qsizetype length() const { return m_length; }

private:
    qsizetype m_length = 0;
};

// A raw (RFC 8032) Ed25519 public key.
class Ed25519PublicKey {
public:
    // Throws CryptoKeyError unless `raw` is exactly 32 bytes.
    explicit Ed25519PublicKey(const QByteArray &raw);

    // False for a signature that is not 64 bytes long or does not verify over `message`.
    bool isValidSignature(const QByteArray &signature, const QByteArray &message) const;

private:
    std::array<unsigned char, Crypto::ed25519PublicKeyBytes> m_key{};
};

} // namespace pebbo
