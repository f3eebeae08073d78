/*
 * Stores the cells of a sprite sheet as per-row spans of non-transparent pixels in one arena,
 * decoding rows from a RowSource lazily, a band of cells at a time, under the shared Data's mutex.
 * frame() rebuilds a full square QImage from a cell's spans, or from its deflated copy after
 * deflateCells(), and remembers it weakly so a live frame is handed out again as the same object.
 * A small ring of strong references keeps the last few frames alive. subset() copies chosen cells
 * into a new single-column sheet that needs no source.
 */
#include "store/compact_sheet.h"

#include <QImage>

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace pebbo {

namespace {

constexpr size_t kPageBytes = 4096;
constexpr size_t kLargePageBytes = size_t(2) << 20;

size_t roundUp(size_t value, size_t step)
{
    return (value + step - 1) / step * step;
}

// Pixel memory for a sheet's spans: reserved for the worst case (every pixel visible), but only the part
// that is written is ever touched, and in large pages where the system offers them. Touching fresh
// memory is much of what decoding a sheet costs, and a large page takes one fault where small pages
// take five hundred; shrink() hands back everything past the written part.
class PixelArena {
public:
    // Reserves address space with MAP_NORESERVE, so the worst-case size costs nothing until pages
    // are written.
    explicit PixelArena(size_t capacityWords)
    {
        const size_t wanted = roundUp(std::max<size_t>(capacityWords * sizeof(quint32), 1), kPageBytes);
        // Over-reserve by one large page so that the arena can start on a large-page boundary.
        const size_t reserved = wanted + kLargePageBytes;
        void *base = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                          -1, 0);
        if (base == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<uintptr_t>(base);
        // The head before the next 2 MiB boundary and the tail after `wanted` bytes are unmapped.
        // If mmap returns an address 4 KiB past a boundary, the head is 2 MiB minus 4 KiB and the
        // tail 4 KiB.
        const uintptr_t aligned = roundUp(start, kLargePageBytes);
        if (aligned > start)
            munmap(base, aligned - start);
        const size_t tail = reserved - (aligned - start) - wanted;
        if (tail > 0)
            munmap(reinterpret_cast<void *>(aligned + wanted), tail);
        m_words = reinterpret_cast<quint32 *>(aligned);
        m_mappedBytes = wanted;
        // Large pages are only requested when the arena covers at least one of them.
        if (wanted >= kLargePageBytes)
            madvise(m_words, wanted, MADV_HUGEPAGE);
    }

    ~PixelArena()
    {
        if (m_mappedBytes)
            munmap(m_words, m_mappedBytes);
    }

    PixelArena(const PixelArena &) = delete;
    PixelArena &operator=(const PixelArena &) = delete;

    quint32 *append(size_t words)
    {
        // The arena never grows: callers size it for the worst case, so an append past the mapping
        // is a caller error.
        Q_ASSERT((m_used + words) * sizeof(quint32) <= m_mappedBytes);
        quint32 *at = m_words + m_used;
        m_used += words;
        return at;
    }

    void shrink()
    {
        // Keeps the used words rounded up to whole small pages, at least one page: 1500 words are
        // 6000 bytes, so 8192 bytes stay mapped.
        const size_t kept = roundUp(std::max<size_t>(m_used * sizeof(quint32), 1), kPageBytes);
        if (kept < m_mappedBytes) {
            munmap(reinterpret_cast<char *>(m_words) + kept, m_mappedBytes - kept);
            m_mappedBytes = kept;
        }
    }

    const quint32 *words() const { return m_words; }
    size_t used() const { return m_used; }

private:
    quint32 *m_words = nullptr;
    size_t m_mappedBytes = 0;
    size_t m_used = 0;
};

// Where one row of one cell keeps its visible span: `width` pixels from column `x`, at `offset` words
// into the arena. A row without visible pixels has width 0.
struct SpanRow {
    // A word offset, not a byte offset. The 16-bit x and width are why the constructor asserts
    // side <= 0xFFFF.
    quint32 offset = 0;
    quint16 x = 0;
    quint16 width = 0;
};

// A few frames made last stay alive even when nobody holds them, so that a pose that comes back a
// moment later is the same image and is not made again.
constexpr size_t kRecentFrames = 4;

// Serial 3 and cell 7 give "3.7".
QString keyText(quint64 serial, int cell)
{
    return QString::number(serial) + QLatin1Char('.') + QString::number(cell);
}

const QString cellKeyName = QStringLiteral("pebbo.cell");

quint64 nextSheetSerial()
{
    // Atomic because sheets may be built on any thread. Each constructed sheet and each subset
    // takes a new number, while copies share Data and so share the serial and their keys.
    static std::atomic<quint64> serial{0};
    return ++serial;
}

} // namespace

struct CompactSheet::Data {
    const quint64 serial = nextSheetSerial();
    int side = 0;
    int columns = 0;
    int count = 0;
    std::vector<SpanRow> rows; // row r of cell k at k * side + r
    std::unique_ptr<PixelArena> pixels;
    // Once deflated: each cell's spans, row after row, deflated; a row's offset then counts from the
    // start of its cell's spans, and `pixels` is gone.
    std::vector<QByteArray> deflated;
    std::vector<quint32> deflatedWords;
    // Rows of the sheet decoded so far, and where the rest come from until they are all in.
    int rowsDone = 0;
    std::unique_ptr<RowSource> source;
    bool failed = false;
    // Weak references, so that a frame dies when its last holder lets go, yet the same object
    // comes back while anyone still has it.
    std::vector<std::weak_ptr<const QImage>> made;
    // A ring of strong references filled in the order frames are handed out; nextRecent is the
    // slot overwritten next.
    std::vector<Image> recent = std::vector<Image>(kRecentFrames);
    size_t nextRecent = 0;
    // Guards everything above once the sheet is shared.
    std::mutex lock;

    // Rows run in bands of `side` rows, one band per row of cells. With 10 cells, 4 columns and
    // side 64, three bands make 192 rows.
    int rowsNeeded() const { return (count + columns - 1) / columns * side; }
    // Clamped to the sheet, so asking for more cells than exist decodes no further than the last
    // band.
    int rowsFor(int cells) const { return (std::min(cells, count) + columns - 1) / columns * side; }
    void addRow(const quint32 *pixels);
    bool decodeRows(int wanted);
    // Where cell `cell`'s row offsets count from: the arena, or the cell's spans inflated into `buffer`;
    // nullptr when they cannot be had.
    const quint32 *spansOf(int cell, std::vector<quint32> &buffer) const;
    Image makeFrame(int cell);
};

CompactSheet::RowSource::~RowSource() = default;

CompactSheet::ImageRows::ImageRows(QImage image)
    : m_image(std::move(image))
{
    Q_ASSERT(m_image.format() == QImage::Format_RGBA8888_Premultiplied);
}

const quint32 *CompactSheet::ImageRows::nextRow()
{
    return m_y < m_image.height() ? reinterpret_cast<const quint32 *>(m_image.constScanLine(m_y++)) : nullptr;
}

CompactSheet::CompactSheet() = default;

CompactSheet::CompactSheet(std::shared_ptr<Data> data)
    : m_data(std::move(data))
{
}

CompactSheet::CompactSheet(int side, int columns, int count, std::unique_ptr<RowSource> source)
{
    Q_ASSERT(side > 0 && side <= 0xFFFF && columns > 0 && count > 0 && source);
    auto data = std::make_shared<Data>();
    data->side = side;
    data->columns = columns;
    data->count = count;
    data->rows.resize(size_t(count) * size_t(side));
    // Capacity for every pixel of every cell being visible, so append() never runs out however the
    // rows turn out.
    data->pixels = std::make_unique<PixelArena>(size_t(count) * size_t(side) * size_t(side));
    data->source = std::move(source);
    data->made.resize(size_t(count));
    m_data = std::move(data);
}

int CompactSheet::count() const
{
    return m_data ? m_data->count : 0;
}

int CompactSheet::side() const
{
    return m_data ? m_data->side : 0;
}

bool CompactSheet::isComplete() const
{
    if (!m_data)
        return false;
    const std::lock_guard guard(m_data->lock);
    return !m_data->failed && m_data->rowsDone == m_data->rowsNeeded();
}

bool CompactSheet::hasFailed() const
{
    if (!m_data)
        return false;
    const std::lock_guard guard(m_data->lock);
    return m_data->failed;
}

qsizetype CompactSheet::pixelBytes() const
{
    if (!m_data)
        return 0;
    const std::lock_guard guard(m_data->lock);
    // Counts the words written, not the pages mapped. Once deflated the arena is gone and only the
    // packed cells count.
    qsizetype bytes = m_data->pixels ? qsizetype(m_data->pixels->used() * sizeof(quint32)) : 0;
    for (const QByteArray &cell : m_data->deflated)
        bytes += cell.size();
    return bytes;
}

bool CompactSheet::deflateCells()
{
    if (!m_data)
        return false;
    Data &data = *m_data;
    const std::lock_guard guard(data.lock);
    // A second call finds the cells already packed and reports success again.
    if (!data.deflated.empty())
        return true;
    if (data.failed || data.rowsDone != data.rowsNeeded())
        return false;
    std::vector<QByteArray> deflated(size_t(data.count));
    std::vector<quint32> words(size_t(data.count));
    std::vector<quint32> spans;
    for (int cell = 0; cell < data.count; ++cell) {
        spans.clear();
        SpanRow *row = data.rows.data() + size_t(cell) * size_t(data.side);
        for (int y = 0; y < data.side; ++y, ++row) {
            // The arena offset must be read before the line below rewrites it to count from the
            // start of the cell's own spans.
            const quint32 *from = data.pixels->words() + row->offset;
            row->offset = quint32(spans.size());
            spans.insert(spans.end(), from, from + row->width);
        }
        const uLong bytes = uLong(spans.size() * sizeof(quint32));
        uLongf size = compressBound(bytes);
        QByteArray packed(qsizetype(size), Qt::Uninitialized);
        if (compress2(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(spans.data()),
                      bytes, Z_BEST_SPEED) != Z_OK)
            throw std::bad_alloc();
        packed.truncate(qsizetype(size));
        packed.squeeze();
        deflated[size_t(cell)] = std::move(packed);
        words[size_t(cell)] = quint32(spans.size());
    }
    data.deflated = std::move(deflated);
    data.deflatedWords = std::move(words);
    // From here on spansOf() inflates a cell's spans instead of reading the arena.
    data.pixels.reset();
    return true;
}

QString CompactSheet::keyOf(int cell) const
{
    return m_data && cell >= 0 && cell < m_data->count ? keyText(m_data->serial, cell) : QString();
}

bool CompactSheet::isCurrentFrame(int cell, const QImage &frame) const
{
    if (!m_data || cell < 0 || cell >= m_data->count)
        return false;
    const std::lock_guard guard(m_data->lock);
    // The frame must be the very object still referenced weakly; an equal QImage at another
    // address does not match.
    const Image made = m_data->made[size_t(cell)].lock();
    return made.get() == &frame;
}

void CompactSheet::keepRecentFrames(int count)
{
    if (!m_data)
        return;
    const std::lock_guard guard(m_data->lock);
    // A count of zero or less leaves the ring empty, and frame() then keeps no extra references.
    m_data->recent.assign(size_t(std::max(count, 0)), nullptr);
    m_data->nextRecent = 0;
}

void CompactSheet::Data::addRow(const quint32 *line)
{
    // With side 64, rowsDone 70 lies in band 1 at row 6 of its cells, which are cells 4 to 7 when
    // there are 4 columns.
    const int band = rowsDone / side;
    const int rowInCell = rowsDone % side;
    for (int column = 0; column < columns; ++column) {
        const int cell = band * columns + column;
        // The last band may be short of cells, and the source row's columns past `count` are
        // ignored.
        if (cell >= count)
            break;
        // Premultiplied pixels are all zero exactly where they are fully transparent.
        const quint32 *cellLine = line + size_t(column) * size_t(side);
        int first = 0;
        while (first < side && cellLine[first] == 0)
            ++first;
        // An all-transparent row keeps its default span of width 0.
        if (first == side)
            continue;
        int last = side - 1;
        // Needs no bound: the left scan already found a non-zero pixel, so this loop stops at it
        // or before it.
        while (cellLine[last] == 0)
            --last;
        const int width = last - first + 1;
        quint32 *to = pixels->append(size_t(width));
        std::memcpy(to, cellLine + first, size_t(width) * sizeof(quint32));
        rows[size_t(cell) * size_t(side) + size_t(rowInCell)] =
            SpanRow{quint32(to - pixels->words()), quint16(first), quint16(width)};
    }
    ++rowsDone;
}

// Cells whose rows are in stay available when a later row fails.
bool CompactSheet::Data::decodeRows(int wanted)
{
    while (rowsDone < wanted) {
        if (failed)
            return false;
        const quint32 *line = source->nextRow();
        if (!line) {
            // Failure is sticky: the source is dropped, and every later request for rows past this
            // point is refused.
            failed = true;
            source.reset();
            return false;
        }
        addRow(line);
    }
    if (source && rowsDone == rowsNeeded()) {
        // finish() runs exactly once, after the last needed row; its answer is recorded in
        // `failed`, and the unused tail of the arena is handed back.
        failed = !source->finish();
        source.reset();
        pixels->shrink();
    }
    return true;
}

bool CompactSheet::decodeCells(int cells)
{
    if (!m_data)
        return false;
    const std::lock_guard guard(m_data->lock);
    return m_data->decodeRows(m_data->rowsFor(cells));
}

const quint32 *CompactSheet::Data::spansOf(int cell, std::vector<quint32> &buffer) const
{
    if (deflated.empty())
        return pixels->words();
    const QByteArray &packed = deflated[size_t(cell)];
    // At least one word, so data() has storage even for a cell with no visible pixels. The
    // inflated length must match the recorded word count exactly.
    buffer.resize(std::max<size_t>(deflatedWords[size_t(cell)], 1));
    uLongf bytes = uLongf(deflatedWords[size_t(cell)] * sizeof(quint32));
    const uLongf expected = bytes;
    if (uncompress(reinterpret_cast<Bytef *>(buffer.data()), &bytes, reinterpret_cast<const Bytef *>(packed.constData()),
                   uLong(packed.size())) != Z_OK ||
        bytes != expected)
        return nullptr;
    return buffer.data();
}

Image CompactSheet::Data::makeFrame(int cell)
{
    QImage pixels(side, side, QImage::Format_RGBA8888_Premultiplied);
    if (pixels.isNull())
        return nullptr;
    const SpanRow *row = rows.data() + size_t(cell) * size_t(side);
    std::vector<quint32> buffer;
    const quint32 *source = spansOf(cell, buffer);
    if (!source)
        return nullptr;
    for (int y = 0; y < side; ++y, ++row) {
        auto *line = reinterpret_cast<quint32 *>(pixels.scanLine(y));
        // A new QImage's memory is not cleared, so each line is zeroed to make everything outside
        // the span transparent.
        std::memset(line, 0, size_t(side) * sizeof(quint32));
        if (row->width)
            std::memcpy(line + row->x, source + row->offset, size_t(row->width) * sizeof(quint32));
    }
    // Stored in the image itself, so cellKey() can recover the sheet and cell from any frame.
    pixels.setText(cellKeyName, keyText(serial, cell));
    return std::make_shared<const QImage>(std::move(pixels));
}

Image CompactSheet::frame(int cell) const
{
    if (!m_data || cell < 0 || cell >= m_data->count)
        return nullptr;
    Data &data = *m_data;
    const std::lock_guard guard(data.lock);
    // Decodes through the band holding the cell: cell 5 with 4 columns and side 64 needs 128 rows.
    if (!data.decodeRows(data.rowsFor(cell + 1)))
        return nullptr;
    Image image = data.made[size_t(cell)].lock();
    if (!image) {
        image = data.makeFrame(cell);
        if (!image)
            return nullptr;
        data.made[size_t(cell)] = image;
    }
    if (!data.recent.empty()) {
        // With the default 4 slots, the fifth frame handed out replaces the ring's reference to
        // the first.
        data.recent[data.nextRecent] = image;
        data.nextRecent = (data.nextRecent + 1) % data.recent.size();
    }
    return image;
}

QString CompactSheet::cellKey(const QImage &frame)
{
    return frame.text(cellKeyName);
}

CompactSheet CompactSheet::subset(const std::vector<int> &cells) const
{
    if (!m_data)
        return {};
    Data &from = *m_data;
    const std::lock_guard guard(from.lock);
    int last = -1;
    for (const int cell : cells) {
        Q_ASSERT(cell >= 0 && cell < from.count);
        last = std::max(last, cell);
    }
    // The source is read in order, so decoding must reach the band of the highest cell asked for.
    if (!from.decodeRows(from.rowsFor(last + 1)))
        return {};
    size_t words = 0;
    for (const int cell : cells) {
        // Sums the visible widths first, so the new arena is sized exactly rather than for the
        // worst case.
        for (int y = 0; y < from.side; ++y)
            words += from.rows[size_t(cell) * size_t(from.side) + size_t(y)].width;
    }
    auto data = std::make_shared<Data>();
    data->side = from.side;
    // One column, so each copied cell forms a band of its own and rowsNeeded() is count * side.
    data->columns = 1;
    data->count = int(cells.size());
    data->pixels = std::make_unique<PixelArena>(words);
    data->rows.reserve(cells.size() * size_t(from.side));
    std::vector<quint32> buffer;
    for (const int cell : cells) {
        // Works on the source sheet deflated or not; the offsets are then rewritten into the new
        // arena.
        const quint32 *spans = from.spansOf(cell, buffer);
        if (!spans)
            return {};
        for (int y = 0; y < from.side; ++y) {
            SpanRow row = from.rows[size_t(cell) * size_t(from.side) + size_t(y)];
            quint32 *to = data->pixels->append(row.width);
            std::memcpy(to, spans + row.offset, size_t(row.width) * sizeof(quint32));
            row.offset = quint32(to - data->pixels->words());
            data->rows.push_back(row);
        }
    }
    data->pixels->shrink();
    // Marked fully decoded with no source, so the new sheet never reads rows and never fails.
    data->rowsDone = data->rowsNeeded();
    data->made.resize(cells.size());
    return CompactSheet(std::move(data));
}

} // namespace pebbo
