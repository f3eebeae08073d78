#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace pebbo {

// The optional online service of the local edition, as read from "secrets/service.json" in the data
// folder. Nothing of it is built into the program: without a usable file there is no service.
struct ServiceConfiguration {
    QUrl baseURL;
    // Bearer token of this installation; never logged or shown.
    QString deviceToken;
    // Base64 of the 32-byte Ed25519 key that signs wardrobe documents.
    QString wardrobePublicKey;

    // Reads and validates the file under the data folder `root`. Any failure (disabled, missing,
    // unreadable, over 8191 bytes, malformed, insecure address, bad token or key) gives nothing; with
    // `disabled` the disk is not touched.
    static std::optional<ServiceConfiguration> load(const QString &root, bool disabled);

    // The address of a service request: `relativePath` (such as "v1/events") appended to baseURL as
    // further path segments.
    QUrl endpoint(const QString &relativePath) const;
    // The value of the "Authorization" header of every service request.
    QByteArray authorization() const;

    bool operator==(const ServiceConfiguration &) const = default;
};

} // namespace pebbo
