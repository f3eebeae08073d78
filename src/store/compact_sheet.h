#pragma once

#include "store/image.h"

#include <QImage>

#include <QString>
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
// compare frames by pointer see a change only when the picture changes. Copies share the cells. Any
// thread may use a sheet and its copies.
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

    // The rows of a sheet decoded whole, in Format_RGBA8888_Premultiplied.
    class ImageRows : public RowSource {
    public:
        explicit ImageRows(QImage image);
        const quint32 *nextRow() override;
        bool finish() override { return true; }

    private:
        QImage m_image;
        int m_y = 0;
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

    // The sheet and cell a frame of a compact sheet was made from: the same text each time the cell is
    // made again, so caches of what is drawn from a frame can outlive the frame object. Empty for
    // other images.
    static QString cellKey(const QImage &frame);

    // The cell key of cell `cell`, as cellKey() reads it from the frames made of it.
    QString keyOf(int cell) const;
    // Whether `frame` is the image frame(cell) gives now: it was made from this sheet (or a copy) for
    // that cell and is still alive. A copy of it is not.
    bool isCurrentFrame(int cell, const QImage &frame) const;

    // Keeps every cell's visible pixels deflated from here on and lets the spans go: drawn art then
    // takes some sixth of the memory, and making a frame some half a millisecond instead of some tens
    // of microseconds. For a complete sheet whose owner makes a frame once and holds it while it shows;
    // false for a sheet that is not complete.
    bool deflateCells();

    // How many frames made last stay alive though nobody holds them (4 unless set): a pose that comes
    // back a moment later is then the same image. Owners that hold what they show may keep none.
    void keepRecentFrames(int count);

    // Bytes held for visible pixels (deflated or not), without the frames made from them.
    qsizetype pixelBytes() const;

private:
    struct Data;
    explicit CompactSheet(std::shared_ptr<Data> data);

    std::shared_ptr<Data> m_data;
};

} // namespace pebbo
