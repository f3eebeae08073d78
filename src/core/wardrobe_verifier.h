#pragma once

#include "core/sprite_asset.h"
#include "core/wardrobe_manifest.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <exception>

namespace pebbo {

// Refusal of a signed wardrobe document or of a sprite-sheet file. Carries only its case.
class WardrobeVerificationError : public std::exception {
public:
    enum class Kind {
        // Document or manifest too large, Base64 not decodable, manifest not valid.
        invalid,
        // A signature that does not verify, a sheet file that does not match its descriptor.
        untrusted,
    };

    explicit WardrobeVerificationError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override;

    bool operator==(const WardrobeVerificationError &other) const { return m_kind == other.m_kind; }
    friend size_t qHash(const WardrobeVerificationError &error, size_t seed = 0)
    {
        return ::qHash(static_cast<int>(error.m_kind), seed);
    }

private:
    Kind m_kind;
};

// The signed wardrobe document: the manifest's JSON bytes and their Ed25519 signature, both Base64.
struct SignedWardrobeEnvelope {
    QString payload;
    QString signature;

    static SignedWardrobeEnvelope fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

    bool operator==(const SignedWardrobeEnvelope &) const = default;
};

// Opens signed wardrobe documents and checks downloaded sheets. Keeps no state.
struct WardrobeVerifier {
    static constexpr qint64 maximumDocumentBytes = 65536;
    static constexpr qint64 maximumManifestBytes = 40000;

    // Returns the manifest of a document signed with the raw 32-byte Ed25519 `publicKeyData`.
    // Throws WardrobeVerificationError; JsonDecodingError and CryptoKeyError pass through.
    static WardrobeManifest verify(const QByteArray &document, const QByteArray &publicKeyData);
    // Throws WardrobeVerificationError(untrusted) unless the descriptor is valid and `file` has its size
    // and SHA-256.
    static void verifyAsset(const QByteArray &file, const SpriteAsset &descriptor);
};

} // namespace pebbo
