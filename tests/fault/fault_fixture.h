#pragma once

#include "core/local_state.h"
#include "core/nest_manifest.h"
#include "nest-service/nest_configuration.h"
#include "store/pet_store.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace pebbo::testing {

// Two whole documents of different sizes (a few hundred KB), so a save cut short shows.
LocalState documentVersion(int which);

// What the fault tests' stores run with: no timer, no sleep watching, the UTC calendar.
PetStoreOptions quietStoreOptions();
std::unique_ptr<PetStore> openStore(const QString &root);

// One pet's signed packs for the cache tests, made from a fixed test key so that the helper process
// and the test sign alike: revision r wears atlas r % 2.
class FaultPack {
public:
    static inline const QString pet = QStringLiteral("0000000000000000000000000000fa17");

    FaultPack();
    QByteArray publicKey() const { return m_public; }
    QByteArray atlas(qint64 revision) const { return m_atlases[revision % 2]; }
    NestManifest manifest(qint64 revision) const;
    // The signed document of a revision; the same bytes every time.
    QByteArray envelope(qint64 revision) const;
    QString manifestPath() const;
    QString atlasPath(qint64 revision) const;
    NestConfiguration configuration(int port) const;

private:
    QByteArray m_public;
    QByteArray m_secret;
    QByteArray m_atlases[2];
    QByteArray m_thumbnail;
};

// The helper program the crash and permission tests run as a child process.
QString faultHelper();

} // namespace pebbo::testing
