#pragma once

#include "store/image.h"

#include <QtGlobal>

#include <memory>
#include <vector>

namespace pebbo {

// The square cells of a photographic sheet, holding only their visible pixels: for every row of every
// cell the span from its first to its last pixel that is not fully transparent. The pets' sheets are
// mostly transparent around the poses, so this keeps about a quarter of the decoded sheet.
//
// A sheet may be decoded only as far as its cells have been asked for: its rows come from a RowSource
// from the top, a row of cells at a time, and the source is dropped once the last cell is in. So a pet
// that only sits never pays for decoding its running poses.
//
// frame(k) gives cell k as a frame of its own (exactly the cell's pixels, transparent elsewhere). It is
// made when asked for and stays the same image object for as long as anyone holds it, so callers that
// compare frames by pointer see a change only when the picture changes. Copies share the cells. Not
// thread-safe: made on any thread, then used on one.
class CompactSheet {
public:
    // Where a sheet's rows come from, from the top, each already premultiplied
    // (Format_RGBA8888_Premultiplied bytes as 32-bit words).
    class RowSource {
    public:
        virtual ~RowSource();
        // The next row of the sheet, valid until the next call; nullptr when the sheet fails to decode.
        virtual const quint32 *nextRow() = 0;
        // Called after the last row the cells need; false when the rest of the input does not hold up.
        virtual bool finish() = 0;
    };

    CompactSheet();
    // A sheet of `count` cells of `side` pixels, `columns` of them side by side in each row of the
    // source. Nothing is read yet.
    CompactSheet(int side, int columns, int count, std::unique_ptr<RowSource> source);

    // How many cells, and their side in pixels.
    int count() const;
    int side() const;
    bool isEmpty() const { return count() == 0; }

    // Decodes the rows that cells 0...cells - 1 need, if not done yet. False when they cannot all be had:
    // the sheet failed to decode before them (cells decoded earlier stay available).
    bool decodeCells(int cells);
    bool isComplete() const;
    bool hasFailed() const;

    // Cell `cell` as a Format_RGBA8888_Premultiplied image of side x side, decoding its row of cells
    // first when needed; nullptr outside the sheet or when the sheet failed to decode before it.
    Image frame(int cell) const;

    // A sheet of just these cells of this one, in the order given (each must be in the sheet), decoded
    // whole; an empty sheet when this one fails to decode them.
    CompactSheet subset(const std::vector<int> &cells) const;

    // Bytes held for visible pixels, without the frames made from them.
    qsizetype pixelBytes() const;

private:
    struct Data;
    explicit CompactSheet(std::shared_ptr<Data> data);

    std::shared_ptr<Data> m_data;
};

} // namespace pebbo
