#pragma once

#include "core/outfit.h"
#include "core/wardrobe_manifest.h"
#include "store/bounded_https.h"
#include "store/image.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>

namespace pebbo {

class SpriteArt;

// The pieces of the wardrobe pipeline run that stand on their own: the run's signing key, its signed
// documents, the transport that serves them, and the walking-frame comparison.
namespace WardrobeRun {

// An Ed25519 key pair made in memory for one run. The secret half never leaves the object and is wiped
// when it goes.
class SigningKey {
public:
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    // The raw 32-byte public key.
    const QByteArray &publicKey() const { return m_public; }
    // The detached 64-byte signature of `message`.
    QByteArray sign(const QByteArray &message) const;

private:
    QByteArray m_public;
    QByteArray m_secret;
};

// The served bytes of a signed wardrobe document: the manifest's compact JSON signed as it stands,
// both Base64 in the envelope.
QByteArray signedDocument(const WardrobeManifest &manifest, const SigningKey &key);

// What the run's stand-in for the service serves; changed by the run only between two checks.
struct TransportState {
    int requests = 0;
    QByteArray document;
    // On: sheets come back as zero bytes of the served sheet's length.
    bool tampered = false;
    QByteArray sheet;
};

// One answer of the stand-in service: the document for "/v1/wardrobe", the sheet (or its zeroed copy)
// for anything else. Counts every call; throws TransferError::tooLarge for a body over `maximum`.
QByteArray respond(TransportState &state, const BoundedHTTPS::Request &request, qint64 maximum);

// The stand-in as a wardrobe service's transfer function.
BoundedHTTPS::Transfer transport(std::shared_ptr<TransportState> state);

// The address a fixture sheet is served from.
QUrl sheetUrl(const QUrl &origin, const QString &sha256);

// Cell `cell` of a 4 x 8 photographic sheet of 384-pixel cells, decoded on its own (not through the
// program's sheet decoder) in the frames' pixel format; a null image when the bytes do not hold it.
QImage photoCell(const QByteArray &sheetBytes, int cell);

// True when both images have the same size and format and exactly the same pixel bytes.
bool samePixels(const QImage &a, const QImage &b);

// The picture the first pet shows walking in `outfit` at walk frame 27, animation tick 0, facing right,
// taken from the frame source exactly as the desktop canvas takes it.
Image walkingPicture(SpriteArt &art, const Outfit &outfit);

// The walking picture is the outfit's own frame 31: the very image object the frame source keeps for
// that cell, and its pixels are that cell of the sheet the outfit was made from.
bool usesOwnGait(const Image &walking, const Image &ownCell, const QImage &sheetCell);

} // namespace WardrobeRun

} // namespace pebbo
