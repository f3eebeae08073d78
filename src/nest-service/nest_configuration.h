#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QUrl>

#include <optional>

namespace pebbo {

// The one service the nest edition talks to and the key that verifies its pet packs. Fixed by the
// bundle's Info dictionary, never by the user; loaded once at start-up and copied wherever needed.
struct NestConfiguration {
    // The service origin as parsed from "NestServiceURL"; its path, if any, is ignored by requests.
    QUrl origin;
    // Raw Ed25519 public key, always 32 bytes in a loaded value.
    QByteArray publicKey;
    // A local preview build ("PebboLocalPreview" is the JSON true): allows plain HTTP on 127.0.0.1.
    bool development = false;
    // "NestServiceURL" exactly as written. The parsed origin lower-cases hosts and rewrites short
    // addresses such as "127.1", so texts that must name the same origin are compared with this.
    QString originText = {};

    // The written text, or the parsed origin's text for a value made without one.
    QString writtenOrigin() const { return originText.isEmpty() ? origin.toString() : originText; }

    // Reads the main bundle's Info dictionary; nothing when any setting is missing or refused.
    static std::optional<NestConfiguration> load();
    static std::optional<NestConfiguration> load(const QJsonObject &info);

    // True when the URL's scheme, host and port are those of the origin. A port written out only
    // matches a port written out, so "https://host:443" is not "https://host".
    bool permits(const QUrl &url) const;

    bool operator==(const NestConfiguration &) const = default;
};

} // namespace pebbo
