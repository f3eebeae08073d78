/*
 * Makes a new Ed25519 key pair with libsodium for each TestSigningKey and signs messages with its
 * secret key, giving detached signatures that tests check through Ed25519PublicKey.
 */
#pragma once

#include "core/crypto.h"

#include <sodium.h>

#include <QByteArray>

namespace pebbo::testing {

// A fresh Ed25519 key pair made by the test; nothing is built in.
struct TestSigningKey {
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');

    TestSigningKey()
    {
        // libsodium must be initialised before key generation, so the Crypto setup runs first.
        Crypto::ensureInitialized();
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                            reinterpret_cast<unsigned char *>(secretKey.data()));
    }

    QByteArray sign(const QByteArray &message) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        // Detached signing writes exactly crypto_sign_BYTES bytes; the length output is null
        // because that size is fixed.
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(message.constData()),
                             static_cast<unsigned long long>(message.size()),
                             reinterpret_cast<const unsigned char *>(secretKey.constData()));
        return signature;
    }
};

} // namespace pebbo::testing
