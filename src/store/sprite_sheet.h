#pragma once

#include "store/compact_sheet.h"
#include "store/image.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>
#include <memory>

class QIODevice;

namespace pebbo {

// Whether the frames of a photographic decode must live in memory of their own (Resident) or may share
// whatever the image reader produced (Shared). Here the reader always hands over an image of our own,
// converted in place, so both give frames over one private copy of the sheet; callers still say which
// they need, so that the choice stays visible where frames are kept for long.
enum class Residency { Shared, Resident };

// Validates PNG sprite sheets and cuts them into frames. Every refusal throws TransferError::invalid
// and no decoder returns a partial list. The byte limit is tested before the bytes are looked at.
namespace SpriteSheet {

inline constexpr int photoCell = 384;
inline constexpr int drawnCanvas = 380;

inline constexpr qsizetype drawnByteLimit = 12582912;
inline constexpr qsizetype realisticByteLimit = 25165824;
inline constexpr qsizetype extendedByteLimit = 50331648;
inline constexpr qsizetype directionalByteLimit = 16777216;

// The drawn 4 x 5 sheet of a downloadable outfit (layout "pebbo-4x5-v2"): 20 frames of 380 x 380,
// background keyed out, each pose trimmed and scaled by its group's reference pose. `walking` is
// accepted for the callers' sake and changes nothing.
Frames decode(const QByteArray &bytes, bool walking);

// The photographic 4 x 8 sheet of a downloadable outfit (layout "pebbo-4x8-photo-v1"): 32 frames.
Frames decodeRealistic(const QByteArray &bytes);

// The 8 x 10 extended atlas of a built-in outfit of the first pet: 80 frames.
Frames decodeExtended(const QByteArray &bytes, Residency residency);

// A left-facing strip of 4 columns: 16 walk frames or 8 run frames; any other count is refused.
Frames decodeDirectionalWalk(const QByteArray &bytes, int count);

// A copy of the image in Format_RGBA8888_Premultiplied whose pixel memory belongs to the copy alone.
// Throws TransferError::invalid when the image is null or the memory cannot be had.
QImage residentCopy(const QImage &image);

// The building blocks of the photographic decoders, shared with the second pet's atlas decoder.
// Reads a PNG of at most byteLimit bytes whose pixel size passes sizeRule and which has an alpha
// channel, then cuts `count` square cells of photoCell pixels, row by row over `columns` columns.
Frames decodePhotographicGrid(const QByteArray &bytes, qsizetype byteLimit,
                              const std::function<bool(QSize)> &sizeRule, int columns, int count,
                              Residency residency);

// Checks a photographic sheet without decoding its pixels: the byte limit, the PNG structure (every
// chunk complete with a correct checksum, image data present, an end chunk), a pixel size that passes
// sizeRule and an alpha channel. A sheet that passes decodes unless its compressed pixel data itself is
// damaged. Used where sheets are kept as bytes and decoded only when first drawn.
bool inspectPhotographic(const QByteArray &bytes, qsizetype byteLimit,
                         const std::function<bool(QSize)> &sizeRule);

// A photographic sheet into compact cells (`count` cells, row by row over `columns` columns), with the
// same checks and the same pixels as decodePhotographicGrid. The PNG is read row by row, so the whole
// decoded sheet never exists at once: only the rows of the first `firstCells` cells are decoded now,
// the rest when their cells are first asked for; the sheet keeps `input` (open, at the PNG's start, at
// most byteLimit bytes) until then. A sheet whose later rows turn out broken fails then
// (CompactSheet::hasFailed()).
CompactSheet decodeCompact(std::unique_ptr<QIODevice> input, qsizetype byteLimit,
                           const std::function<bool(QSize)> &sizeRule, int columns, int count, int firstCells);
CompactSheet decodeCompact(const QByteArray &bytes, qsizetype byteLimit, const std::function<bool(QSize)> &sizeRule,
                           int columns, int count, int firstCells);

// The digest (BLAKE2b, 32 bytes) by which a sheet file read again is recognised as the file checked.
QByteArray digestOf(const QByteArray &bytes);

// The size rule of the extended atlas, 3072 x 3840.
bool isExtendedSize(QSize size);

} // namespace SpriteSheet

} // namespace pebbo
