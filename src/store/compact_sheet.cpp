#include "store/compact_sheet.h"

#include <QImage>

#include <sys/mman.h>

#include <array>
#include <cstring>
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
        const uintptr_t aligned = roundUp(start, kLargePageBytes);
        if (aligned > start)
            munmap(base, aligned - start);
        const size_t tail = reserved - (aligned - start) - wanted;
        if (tail > 0)
            munmap(reinterpret_cast<void *>(aligned + wanted), tail);
        m_words = reinterpret_cast<quint32 *>(aligned);
        m_mappedBytes = wanted;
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
        Q_ASSERT((m_used + words) * sizeof(quint32) <= m_mappedBytes);
        quint32 *at = m_words + m_used;
        m_used += words;
        return at;
    }

    void shrink()
    {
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
    quint32 offset = 0;
    quint16 x = 0;
    quint16 width = 0;
};

// A few frames made last stay alive even when nobody holds them, so that a pose that comes back a
// moment later is the same image and is not made again.
constexpr size_t kRecentFrames = 4;

} // namespace

struct CompactSheet::Data {
    int side = 0;
    int columns = 0;
    int count = 0;
    std::vector<SpanRow> rows; // row r of cell k at k * side + r
    std::unique_ptr<PixelArena> pixels;
    // Rows of the sheet decoded so far, and where the rest come from until they are all in.
    int rowsDone = 0;
    std::unique_ptr<RowSource> source;
    bool failed = false;
    mutable std::vector<std::weak_ptr<const QImage>> made;
    mutable std::array<Image, kRecentFrames> recent;
    mutable size_t nextRecent = 0;

    int rowsNeeded() const { return (count + columns - 1) / columns * side; }
    int rowsFor(int cells) const { return (std::min(cells, count) + columns - 1) / columns * side; }
    void addRow(const quint32 *pixels);
    bool decodeRows(int wanted);
};

CompactSheet::RowSource::~RowSource() = default;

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
    return m_data && !m_data->failed && m_data->rowsDone == m_data->rowsNeeded();
}

bool CompactSheet::hasFailed() const
{
    return m_data && m_data->failed;
}

qsizetype CompactSheet::pixelBytes() const
{
    return m_data && m_data->pixels ? qsizetype(m_data->pixels->used() * sizeof(quint32)) : 0;
}

void CompactSheet::Data::addRow(const quint32 *line)
{
    const int band = rowsDone / side;
    const int rowInCell = rowsDone % side;
    for (int column = 0; column < columns; ++column) {
        const int cell = band * columns + column;
        if (cell >= count)
            break;
        // Premultiplied pixels are all zero exactly where they are fully transparent.
        const quint32 *cellLine = line + size_t(column) * size_t(side);
        int first = 0;
        while (first < side && cellLine[first] == 0)
            ++first;
        if (first == side)
            continue;
        int last = side - 1;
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
            failed = true;
            source.reset();
            return false;
        }
        addRow(line);
    }
    if (source && rowsDone == rowsNeeded()) {
        failed = !source->finish();
        source.reset();
        pixels->shrink();
    }
    return true;
}

bool CompactSheet::decodeCells(int cells)
{
    return m_data && m_data->decodeRows(m_data->rowsFor(cells));
}

Image CompactSheet::frame(int cell) const
{
    if (!m_data || cell < 0 || cell >= m_data->count)
        return nullptr;
    Data &data = *m_data;
    if (!data.decodeRows(data.rowsFor(cell + 1)))
        return nullptr;
    Image image = data.made[size_t(cell)].lock();
    if (!image) {
        QImage pixels(data.side, data.side, QImage::Format_RGBA8888_Premultiplied);
        if (pixels.isNull())
            return nullptr;
        const SpanRow *row = data.rows.data() + size_t(cell) * size_t(data.side);
        const quint32 *source = data.pixels->words();
        for (int y = 0; y < data.side; ++y, ++row) {
            auto *line = reinterpret_cast<quint32 *>(pixels.scanLine(y));
            std::memset(line, 0, size_t(data.side) * sizeof(quint32));
            if (row->width)
                std::memcpy(line + row->x, source + row->offset, size_t(row->width) * sizeof(quint32));
        }
        image = std::make_shared<const QImage>(std::move(pixels));
        data.made[size_t(cell)] = image;
    }
    data.recent[data.nextRecent] = image;
    data.nextRecent = (data.nextRecent + 1) % kRecentFrames;
    return image;
}

CompactSheet CompactSheet::subset(const std::vector<int> &cells) const
{
    if (!m_data)
        return {};
    Data &from = *m_data;
    int last = -1;
    for (const int cell : cells) {
        Q_ASSERT(cell >= 0 && cell < from.count);
        last = std::max(last, cell);
    }
    if (!from.decodeRows(from.rowsFor(last + 1)))
        return {};
    size_t words = 0;
    for (const int cell : cells) {
        for (int y = 0; y < from.side; ++y)
            words += from.rows[size_t(cell) * size_t(from.side) + size_t(y)].width;
    }
    auto data = std::make_shared<Data>();
    data->side = from.side;
    data->columns = 1;
    data->count = int(cells.size());
    data->pixels = std::make_unique<PixelArena>(words);
    data->rows.reserve(cells.size() * size_t(from.side));
    for (const int cell : cells) {
        for (int y = 0; y < from.side; ++y) {
            SpanRow row = from.rows[size_t(cell) * size_t(from.side) + size_t(y)];
            quint32 *to = data->pixels->append(row.width);
            std::memcpy(to, from.pixels->words() + row.offset, size_t(row.width) * sizeof(quint32));
            row.offset = quint32(to - data->pixels->words());
            data->rows.push_back(row);
        }
    }
    data->pixels->shrink();
    data->rowsDone = data->rowsNeeded();
    data->made.resize(cells.size());
    return CompactSheet(std::move(data));
}

} // namespace pebbo
