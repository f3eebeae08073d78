#pragma once

#include "core/nest_manifest.h"
#include "nest-service/nest_ready_pack.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace pebbo {

// The development walk and run overlay: in a preview build, 28 frames of new walk and run art from the
// application's own review resources, appended to a test cat's signed pack. The files do not come
// through the signed pack, so the catalog pins the overlay manifest and every sheet by SHA-256.
struct LocalDesktopGait {
    // "local-review.json" in the review root.
    struct Catalog {
        bool previewOnly = false;
        // Pack pet id to overlay folder.
        QMap<QString, QString> desktopGaitPets;
        QMap<QString, QString> catSHA256;
        QMap<QString, QString> catManifestSHA256;
        // Folder to (outfit to sheet digest).
        QMap<QString, QMap<QString, QString>> desktopGaitSHA256;
        // Folder to digest of its "manifest.json".
        QMap<QString, QString> desktopGaitManifestSHA256;

        static Catalog fromJson(const QJsonValue &json);
    };

    // "DesktopGait/<folder>/manifest.json".
    struct Manifest {
        bool previewOnly = false;
        bool qualityApproved = false;
        qint64 frameSize = 0;
        qint64 columns = 0;
        qint64 frameCount = 0;
        QMap<QString, NestAnimation> animations;

        static Manifest fromJson(const QJsonValue &json);
        bool operator==(const Manifest &) const = default;
    };

    static constexpr qint64 manifestLimit = 65535;
    static constexpr qint64 sheetLimit = 16777215;
    static constexpr qint64 catalogLimit = 1048576;

    // Path of the verified sheet.
    QString atlas;
    Manifest manifest;
    // Lower-case hex SHA-256 of the sheet.
    QString sha256;
    // The sheet's bytes exactly as verified; the decoder reads these, never the file again, so the
    // file cannot change between the check and its use.
    QByteArray sheet;

    // The overlay for this pet, or nothing when it does not apply (not enabled, not a plain-HTTP
    // loopback origin, no root, catalog not preview-only or not listing the pet). Throws NestHTTPError
    // invalid when it applies but fails a check; file-read (PrivateFileError) and JSON errors pass
    // through.
    static std::optional<LocalDesktopGait> load(const NestReadyPack &pack, bool enabled, const QUrl &origin,
                                                const std::optional<QString> &root);

    // The overlay's animations with every frame index moved up by `offset` (the frames already decoded).
    QMap<QString, NestAnimation> animations(qint64 offset) const;

    bool operator==(const LocalDesktopGait &) const = default;
};

} // namespace pebbo
