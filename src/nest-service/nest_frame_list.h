#pragma once

#include "store/compact_sheet.h"
#include "store/image.h"

#include <QByteArray>
#include <QHash>
#include <QRectF>
#include <QString>

#include <cstddef>
#include <iterator>
#include <optional>
#include <vector>

namespace pebbo {

// One list of a decoded nest pack's frames (its atlas frames, or a left strip), each with its hit mask
// and opaque bounds. Frames decoded from a sheet are kept as compact cells and made when asked for: at(k)
// gives the same image object for as long as anyone holds it and a new one with the same pixels after
// that, so whoever compares frames by pointer holds the frames it shows. Frames built by hand are kept
// as given. Copies share the cells and the images; any thread may read a list.
class NestFrameList {
public:
    NestFrameList() = default;
    // Every cell of a complete compact sheet, with one mask and one bounds rectangle per cell.
    NestFrameList(CompactSheet cells, std::vector<QByteArray> masks, std::vector<QRectF> bounds);

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    // Frame `index`, which must be below size(); nullptr only for a null frame given by hand or when
    // the memory for it cannot be had.
    Image at(std::size_t index) const;
    Image operator[](std::size_t index) const { return at(index); }
    QByteArray hitMask(std::size_t index) const;
    const QRectF &opaqueBounds(std::size_t index) const { return m_entries.at(index).bounds; }
    // Where an image of this list is: one that at() gave and that is still alive, or one given by
    // hand. A copy of either is not in the list.
    std::optional<std::size_t> indexOf(const QImage *image) const;

    // Appends another list's frames after these.
    void append(const NestFrameList &more);
    // Appends a frame given by hand, with its mask and bounds.
    void append(Image image, const QByteArray &mask, QRectF bounds);
    void pop_back();
    // Gives a frame another mask (packs built by hand).
    void setHitMask(std::size_t index, const QByteArray &mask);

    // Every frame in order, made now (for whoever needs them all at once, such as a check run).
    Frames toFrames() const;

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Image;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Image;

        const_iterator() = default;
        const_iterator(const NestFrameList *list, std::size_t index)
            : m_list(list)
            , m_index(index)
        {
        }
        Image operator*() const { return m_list->at(m_index); }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        bool operator==(const const_iterator &other) const = default;

    private:
        const NestFrameList *m_list = nullptr;
        std::size_t m_index = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    struct Entry {
        // Empty for a frame given by hand.
        CompactSheet cells;
        int cell = -1;
        Image given;
        // Deflated: masks are mostly long runs, and one is read once for every picture shown.
        QByteArray packedMask;
        QRectF bounds;
    };
    void index(std::size_t at);

    std::vector<Entry> m_entries;
    // Where each compact cell (by its cell key) and each frame given by hand is in m_entries.
    QHash<QString, std::size_t> m_cells;
    QHash<const QImage *, std::size_t> m_given;
};

} // namespace pebbo
