#pragma once

#include "fetch/fetch_prepared_art.h"

namespace pebbo {

// The fetch demo's own art from the bundle's "Fetch" resources: the signed demo pack of the first pet
// (bound to the demo's pet id, revision 5 or later, checked against "public-key.txt"), its "natural"
// atlas, the six pick-up poses, the carry frames and the grips. Hit masks and left-facing frames stay
// empty: the demo needs neither.
namespace FetchDemoArt {

inline constexpr qint64 keyByteLimit = 4096;

// Reads files and decodes images: run it on the thread pool. Own refusals throw NestHTTPError invalid;
// the manifest check's NestResourceError, PrivateFileError and TransferError pass through.
FetchPreparedArt load();

} // namespace FetchDemoArt

} // namespace pebbo
