#pragma once

#include "core/nest_manifest.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace pebbo {

// One pet's verified pack in the cache, ready to be decoded: made only by NestResources::prepare (and
// by check runs from fixture sheets). The sheet files it names matched their declared size and digest
// when it was made.
struct NestReadyPack {
    NestManifest manifest;
    // The signed manifest document exactly as received (or as read from the cache when offline).
    QByteArray envelope;
    // The outfit key used: the one asked for, or "natural".
    QString outfit;
    // Paths of the cached sheets of that outfit.
    QString atlas;
    std::optional<QString> leftWalk;
    std::optional<QString> leftRun;

    bool operator==(const NestReadyPack &) const = default;
};

} // namespace pebbo
