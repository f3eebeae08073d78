#pragma once

#include "nest-service/nest_configuration.h"
#include "nest-service/nest_ready_pack.h"
#include "platform/task.h"

#include <QSet>
#include <QString>

namespace pebbo {

// Whether prepare may reach the service or must make do with the cache.
enum class NestCacheMode { online, offline };
// Whether the outfit asked for must exist (a visiting guest wears what its owner chose) or may fall
// back to "natural".
enum class NestOutfitRule { orNatural, required };

// One account's verified pet packs on disk: <root>/<32-hex pet id>/ holds "manifest.json" (the signed
// document of the last committed pack) and one "<sha256>.png" per verified sheet.
//
// It lives on the main thread like everything else; its operations interleave only where prepare
// waits for the network or for disk work on the thread pool, which is the serial, re-entrant
// behaviour the cache needs. Creating it touches nothing on disk.
class NestResources {
public:
    static inline const QString manifestFileName = QStringLiteral("manifest.json");
    static constexpr qint64 manifestCeiling = 524288;

    NestResources(QString root, NestConfiguration config);

    const QString &root() const { return m_root; }
    const NestConfiguration &config() const { return m_config; }

    // Brings one pet's manifest and the sheets of one outfit into the cache, verified. Online, the
    // service's manifest must be at least max(minimum, cached revision); offline only the cache counts.
    // Throws NestHTTPError (invalid for a malformed pet id, offline when the cache cannot serve,
    // guestOutfit, and whatever the requests throw), NestResourceError and JsonDecodingError from the
    // manifest and sheet checks, PrivateFileError, CancelledError and transport errors, unchanged.
    // Never writes "manifest.json".
    Task<NestReadyPack> prepare(QString pet, QString outfit, QString token, qint64 minimum, NestCacheMode mode,
                                NestOutfitRule rule, CancelToken cancel = CancelToken()) const;

    // Records a decoded pack as the pet's cached manifest and removes the sheets its manifest no longer
    // names. Throws CancelledError (nothing changes) or PrivateFileError (nothing is pruned).
    void commit(const NestReadyPack &pack, CancelToken cancel = CancelToken()) const;

    // Removes the cached packs of every pet not in `keep`. Only folders named by 32 lower-case hex
    // digits are ever touched.
    void retain(const QSet<QString> &keep) const;

    // Removes one pet's cached pack; an id that is not 32 lower-case hex digits does nothing.
    void removeGuest(const QString &pet) const;

private:
    QString m_root;
    NestConfiguration m_config;
};

} // namespace pebbo
