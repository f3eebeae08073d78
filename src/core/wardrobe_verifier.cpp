/*
 * Opens a signed wardrobe document in a fixed order. It caps the document size, reads the
 * envelope, decodes the Base64 payload and caps its size, then decodes the signature and verifies
 * it with Ed25519 over the payload bytes. Only after that does it parse the manifest and apply its
 * rules, so bytes that fail the signature never reach the manifest decoder. verifyAsset separately
 * matches a downloaded sheet against its descriptor.
 */
#include "core/wardrobe_verifier.h"

#include "core/crypto.h"
#include "core/json_coding.h"

namespace pebbo {

namespace {

[[noreturn]] void fail(WardrobeVerificationError::Kind kind)
{
    throw WardrobeVerificationError(kind);
}

} // namespace

const char *WardrobeVerificationError::what() const noexcept
{
    return m_kind == Kind::invalid ? "invalid wardrobe document" : "wardrobe signature or file not trusted";
}

SignedWardrobeEnvelope SignedWardrobeEnvelope::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    SignedWardrobeEnvelope envelope;
    envelope.payload = reader.get<QString>(QStringLiteral("payload"));
    envelope.signature = reader.get<QString>(QStringLiteral("signature"));
    return envelope;
}

QJsonObject SignedWardrobeEnvelope::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("payload"), payload);
    putJson(object, QStringLiteral("signature"), signature);
    return object;
}

WardrobeManifest WardrobeVerifier::verify(const QByteArray &document, const QByteArray &publicKeyData)
{
    using Kind = WardrobeVerificationError::Kind;
    if (document.size() > maximumDocumentBytes)
        fail(Kind::invalid);
    const SignedWardrobeEnvelope envelope = SignedWardrobeEnvelope::fromJson(parseJson(document));
    const std::optional<QByteArray> payload = Crypto::decodeBase64(envelope.payload);
    if (!payload || payload->size() > maximumManifestBytes)
        fail(Kind::invalid);
    const std::optional<QByteArray> signature = Crypto::decodeBase64(envelope.signature);
    if (!signature)
        fail(Kind::invalid);
    const Ed25519PublicKey key(publicKeyData);
    // The signature covers the decoded payload bytes exactly as received, not a re-encoding of the
    // manifest, so any change to those bytes is refused here as untrusted.
    if (!key.isValidSignature(*signature, *payload))
        fail(Kind::untrusted);
    const WardrobeManifest manifest = WardrobeManifest::fromJson(parseJson(*payload));
    if (!manifest.valid())
        fail(Kind::invalid);
    return manifest;
}

void WardrobeVerifier::verifyAsset(const QByteArray &file, const SpriteAsset &descriptor)
{
    // The size is compared before the hash, so a file of the wrong length is refused without
    // computing its digest.
    if (!descriptor.valid() || file.size() != descriptor.bytes ||
        Crypto::sha256Hex(file) != descriptor.sha256)
        fail(WardrobeVerificationError::Kind::untrusted);
}

} // namespace pebbo
