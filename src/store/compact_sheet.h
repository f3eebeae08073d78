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
// frame(k) gives cell k as a frame of its own (exactly the cell's pixels, transparent elsewhere). It
// is made when asked for and stays the same image object for as long as anyone holds it, so callers
// that compare frames by pointer see a change only when the picture changes. Copies share the cells.
// Not thread-safe: made on any thread, then used on one.
class CompactSheet {
public:
    CompactSheet();

    // How many cells, and their side in pixels.
    int count() const;
    int side() const;
    bool isEmpty() const { return count() == 0; }

    // Cell `cell` as a Format_RGBA8888_Premultiplied image of side x side; nullptr outside the sheet.
    Image frame(int cell) const;

    // A sheet of just these cells of this one, in the order given (each must be in the sheet).
    CompactSheet subset(const std::vector<int> &cells) const;

    // Bytes held for visible pixels, without the frames made from them.
    qsizetype pixelBytes() const;

    // Receives a sheet's rows from the top, each already premultiplied (Format_RGBA8888_Premultiplied
    // bytes as 32-bit words), and keeps the visible span of each cell's row. `columns` cells of `side`
    // pixels lie side by side in a row of the sheet; rows beyond the last cell are not needed.
    class Builder {
    public:
        Builder(int side, int columns, int count);
        ~Builder();
        Builder(const Builder &) = delete;
        Builder &operator=(const Builder &) = delete;

        // How many sheet rows hold the cells; the rest of the sheet is not asked for.
        int rowsNeeded() const;
        void addRow(const quint32 *pixels);
        // The sheet, once rowsNeeded() rows came in.
        CompactSheet finish();

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };

private:
    struct Data;
    explicit CompactSheet(std::shared_ptr<Data> data);

    std::shared_ptr<Data> m_data;
};

} // namespace pebbo
