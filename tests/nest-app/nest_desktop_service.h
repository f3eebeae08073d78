#pragma once

#include "dev_nest_server.h"
#include "dev_nest_world.h"
#include "dev_pack_store.h"

#include "nest-service/nest_decoded_pack.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>

namespace pebbo::testing {

// Writes a small pack that decodes: 256-point frames, four to a row, each an opaque block in a clear
// square; every required animation plus "toy", "paw" and "lick", each outfit its own colour.
void writeDesktopPack(const QString &folder, const QString &name, const QString &species, const QStringList &outfits);

// The development service on 127.0.0.1 in this process, with two small packs: "bean" (a dog in
// natural, sunny and stripe) and "mochi" (a cat in natural), and a clock the test sets.
class NestDesktopService {
public:
    // `extraPacks`: folders of further packs to serve (the art generator's, for the fetch characters).
    explicit NestDesktopService(double paceSeconds = 0, const QStringList &extraPacks = {});
    ~NestDesktopService();

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    // The Base64 public key a bundle trusts the packs with.
    QString publicKey() const { return QString::fromLatin1(packs.publicKey().toBase64()); }

    // An account with a token; returns {id, token}.
    QPair<QString, QString> account(const QString &nickname, const QString &role = QStringLiteral("owner"));
    // A pack of this service signed for the pet id and decoded the way a download is; its sheet is
    // written into the service's folder.
    NestDecodedPack decode(const QString &packName, const QString &petID, const QString &outfit = QStringLiteral("natural"));
    // How many requests with this method and path the service logged.
    int count(const QString &method, const QString &path) const;
    // Starts an active visit of the owner's pets at the host's; returns the visit id.
    QString visit(const QString &ownerID, const QString &hostID, const QStringList &pets);

    QTemporaryDir folder;
    DevPackStore packs;
    std::atomic<double> now{800000000.0};
    std::unique_ptr<DevNestWorld> world;
    std::unique_ptr<DevNestServer> server;
    int port = 0;

private:
    std::thread m_thread;
};

} // namespace pebbo::testing
