#pragma once

#include "dev_pack_store.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pebbo {

// The fixture sets of the nest check runs that read their packs beside their fixture file and never
// ask the service: the "offline" scenario writes them under --out, signed with the service's key. A set
// is a folder "fixtures/<folder>" holding the fixture file and one pack folder per pet, with
// "signed.json" (the pet's manifest, revision 1, under the id the fixture names) and the pack's sheets
// as links to the generated files, under the names the runs read. Sets that share a folder share its
// pack folders: a pack is signed there once for one id, whichever set names it.
class DevOfflineFixtures {
public:
    struct Pet {
        // The pack folder name in the packs folder; also the pet's folder in the set.
        QString pack;
        // Changes the manifest before it is signed: a pack with a known fault.
        std::function<void(QJsonObject &manifest)> fault;
        // Also links each outfit's left walk and run strips as "<outfit>-walk-left.png" and
        // "<outfit>-run-left.png".
        bool leftStrips = false;
    };
    struct Set {
        // Below "fixtures"; empty for "fixtures" itself.
        QString folder;
        QString fileName;
        QString markerKey;
        QList<Pet> pets;
    };

    // Every set the scenario writes; later runs add theirs here.
    static QList<Set> sets();

    // Writes every set under `out`; returns the fixture files written, relative to `out`. On failure
    // returns nothing and sets `error`.
    static std::optional<QStringList> write(const QString &out, const QString &packsFolder, const DevPackStore &packs,
                                            QString *error);
};

} // namespace pebbo
