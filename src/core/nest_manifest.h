#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <exception>
#include <optional>

namespace pebbo {

// Refusal of a pet resource pack: its signed manifest or one of its files. Carries only its case.
class NestResourceError : public std::exception {
public:
    enum class Kind {
        // Envelope too large, key not 32 bytes, manifest not valid or of another pet.
        invalid,
        // Payload or signature undecodable, payload too large, signature not 64 bytes or not verifying.
        signature,
        // A downloaded file that does not match its record.
        integrity,
        // A revision below the lowest one the caller accepts.
        rollback,
    };

    explicit NestResourceError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override;

    bool operator==(const NestResourceError &other) const { return m_kind == other.m_kind; }
    friend size_t qHash(const NestResourceError &error, size_t seed = 0)
    {
        return ::qHash(static_cast<int>(error.m_kind), seed);
    }

private:
    Kind m_kind;
};

// One file of a pack, addressed only through this record of a verified manifest.
struct NestAsset {
    static inline const QString pathPrefix = QStringLiteral("/api/nest/files/");
    static constexpr qint64 maximumBytes = 67108864;

    QString id;
    QString path;
    qint64 bytes = 0;
    QString sha256;

    // Whether the text is exactly `count` bytes, all ASCII digits or "a" to "f".
    static bool hex(const QString &text, qsizetype count);

    // A 32-digit id, the path "/api/nest/files/<id>", 1 to 64 MiB, a 64-digit lower-case digest.
    bool valid() const;
    // Throws NestResourceError(integrity) unless the record is valid and `data` has its size and digest.
    void check(const QByteArray &data) const;

    static NestAsset fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

    bool operator==(const NestAsset &) const = default;
};

// One animation of a pack: atlas frame indices played at `fps`.
struct NestAnimation {
    QList<qint64> frames;
    double fps = 12;
    bool loop = true;
    std::optional<double> displayScale;
    // Distance of one pass as a fraction of the pet's size; walk and run only.
    std::optional<double> strideLength;
    std::optional<bool> useAuthoredSpeed;

    // Seconds of one pass: the number of frames divided by `fps`.
    double duration() const;
    // The atlas frame to show `elapsed` seconds after the start, or at `phase` (the fraction of a cycle
    // that has passed) when given. Never indexes outside `frames`, even for values that are not finite;
    // 0 when there are no frames.
    qint64 frame(double elapsed, std::optional<double> phase = std::nullopt) const;
    // Points per second at which a pet of `size` points moves as drawn, when the pack asks for it.
    std::optional<double> authoredSpeed(double size) const;

    bool valid(const QString &name, qint64 frameCount) const;

    static NestAnimation fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

    bool operator==(const NestAnimation &) const = default;
};

// One outfit of a pack.
struct NestClothes {
    QString name;
    NestAsset atlas;
    NestAsset thumbnail;
    std::optional<NestAsset> leftWalk;
    std::optional<NestAsset> leftRun;
    std::optional<bool> accessory;
    // Per-frame shift [x, y] in pixels, keyed by the frame index in canonical decimal.
    std::optional<QMap<QString, QList<qint64>>> frameOffsets;

    // atlas, thumbnail, then leftWalk and leftRun when present.
    QList<NestAsset> files() const;
    bool validOffsets(qint64 frameCount, qint64 frameSize) const;
    bool valid(qint64 frameCount, qint64 frameSize) const;

    static NestClothes fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

    bool operator==(const NestClothes &) const = default;
};

// The signed description of one pet's resource pack.
struct NestManifest {
    static constexpr qint64 maximumEnvelopeBytes = 524288;
    static constexpr qint64 maximumPayloadBytes = 262144;
    static const QStringList &requiredAnimations();

    qint64 schema = 1;
    QString petId;
    qint64 revision = 1;
    QString name;
    QString species;
    qint64 frameSize = 256;
    qint64 columns = 4;
    qint64 frameCount = 1;
    QList<double> mouth;
    QMap<QString, NestAnimation> animations;
    QMap<QString, NestClothes> outfits;
    bool qualityApproved = false;

    bool valid() const;

    // Opens a signed envelope ({"payload", "signature"}, both Base64) with the raw 32-byte Ed25519 `key`
    // and returns its manifest when it is valid, belongs to `petID` and is at least `minimumRevision`.
    // Throws NestResourceError; JSON decoding errors pass through.
    static NestManifest verify(const QByteArray &envelope, const QByteArray &key, const QString &petID,
                               qint64 minimumRevision);

    static NestManifest fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

    bool operator==(const NestManifest &) const = default;
};

} // namespace pebbo
