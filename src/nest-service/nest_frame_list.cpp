/*
 * Keeps each frame as either a compact-sheet cell made on demand or an image given by hand,
 * together with a deflated hit mask and its bounds. Two hashes map cell keys and given image
 * pointers back to positions in m_entries so indexOf can find a frame that is on screen. Every
 * push goes through index(), and pop_back removes the same hash key. Together these keep the
 * hashes in step with the entries.
 */
#include "nest-service/nest_frame_list.h"

namespace pebbo {

namespace {

QByteArray packed(const QByteArray &mask)
{
    // Level 1 is the fastest qCompress level. Masks are packed once here, and hitMask unpacks them
    // on every read.
    return qCompress(mask, 1);
}

} // namespace

NestFrameList::NestFrameList(CompactSheet cells, std::vector<QByteArray> masks, std::vector<QRectF> bounds)
{
    Q_ASSERT(masks.size() == size_t(cells.count()) && bounds.size() == size_t(cells.count()));
    // Whoever shows these frames holds them; cells nobody holds need not stay made.
    cells.keepRecentFrames(0);
    m_entries.reserve(masks.size());
    for (int cell = 0; cell < cells.count(); ++cell) {
        // Each entry holds a copy of the sheet and its own cell number, so at() can make the frame
        // later.
        m_entries.push_back(Entry{cells, cell, nullptr, packed(masks[size_t(cell)]), bounds[size_t(cell)]});
        index(m_entries.size() - 1);
    }
}

void NestFrameList::index(std::size_t at)
{
    const Entry &entry = m_entries[at];
    // Given frames are keyed by pointer and sheet cells by keyOf. pop_back removes them by the
    // same rule.
    if (entry.given)
        m_given.insert(entry.given.get(), at);
    else if (entry.cell >= 0)
        m_cells.insert(entry.cells.keyOf(entry.cell), at);
}

Image NestFrameList::at(std::size_t index) const
{
    const Entry &entry = m_entries.at(index);
    return entry.cell >= 0 ? entry.cells.frame(entry.cell) : entry.given;
}

std::optional<std::size_t> NestFrameList::indexOf(const QImage *image) const
{
    if (!image)
        return std::nullopt;
    const QString key = CompactSheet::cellKey(*image);
    // A non-empty cell key means the image came from a sheet. It is found only if that cell's
    // entry reports it as the frame currently made; there is no fallback to the pointer hash.
    if (!key.isEmpty()) {
        const auto found = m_cells.constFind(key);
        if (found != m_cells.constEnd() && m_entries[*found].cells.isCurrentFrame(m_entries[*found].cell, *image))
            return *found;
        return std::nullopt;
    }
    // An image with no cell key is looked up by its address among frames given by hand.
    const auto given = m_given.constFind(image);
    return given == m_given.constEnd() ? std::nullopt : std::optional<std::size_t>(*given);
}

void NestFrameList::append(const NestFrameList &more)
{
    for (const Entry &entry : more.m_entries) {
        // QHash::insert replaces an existing key, so a key appended twice maps to its later
        // position.
        m_entries.push_back(entry);
        index(m_entries.size() - 1);
    }
}

void NestFrameList::append(Image image, const QByteArray &mask, QRectF bounds)
{
    m_entries.push_back(Entry{CompactSheet(), -1, std::move(image), packed(mask), bounds});
    index(m_entries.size() - 1);
}

void NestFrameList::pop_back()
{
    // The list must not be empty.
    const Entry &last = m_entries.back();
    if (last.given)
        m_given.remove(last.given.get());
    else if (last.cell >= 0)
        m_cells.remove(last.cells.keyOf(last.cell));
    m_entries.pop_back();
}

void NestFrameList::setHitMask(std::size_t index, const QByteArray &mask)
{
    m_entries.at(index).packedMask = packed(mask);
}

QByteArray NestFrameList::hitMask(std::size_t index) const
{
    // Each call inflates a fresh copy of the mask.
    return qUncompress(m_entries.at(index).packedMask);
}

Frames NestFrameList::toFrames() const
{
    return Frames(begin(), end());
}

} // namespace pebbo
