#pragma once

#include "core/nest_manifest.h"
#include "nest-service/nest_decoded_pack.h"
#include "nest-service/nest_ready_pack.h"
#include "platform/task.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace pebbo {

// A fixture pack folder beside a check run's fixture file: "signed.json" (a signed manifest as the
// service delivers it) and one atlas per outfit named "<outfit>.png", with the left strips where a run
// names them. The run never asks the service for these files.
struct NestFixturePackRequest {
    QString folder;
    QString petID;
    QString outfit;
    qint64 minimumRevision = 1;
    // Whether the atlas must match its record's size and digest.
    bool checkAtlas = true;
    // The left walk and run strips' file names; none decodes without strips.
    std::optional<QString> leftWalk;
    std::optional<QString> leftRun;
};

namespace NestFixturePack {

inline const QString signedFileName = QStringLiteral("signed.json");

// The bytes of the folder's "signed.json"; a read error throws NestCheckFileError.
QByteArray readSigned(const QString &folder);
// The verified manifest; NestResourceError or JsonDecodingError when it is refused.
NestManifest verify(const QByteArray &envelope, const QByteArray &key, const QString &petID, qint64 minimumRevision);
// The ready pack of one outfit. The outfit must be in the manifest (else `invalid`); its atlas is read
// and checked against its record when asked (a read error throws NestCheckFileError, a mismatch
// NestResourceError `integrity`).
NestReadyPack ready(const NestFixturePackRequest &request, const NestManifest &manifest, const QByteArray &envelope);
// Decodes off the main thread; the decoder's errors pass through.
Task<NestDecodedPack> decode(NestReadyPack ready);
// All of it: read, verify, ready and decode.
Task<NestDecodedPack> load(NestFixturePackRequest request, QByteArray key);

} // namespace NestFixturePack

} // namespace pebbo
