/*
 * Turns PNG bytes into frames, and rejects anything off-rule by throwing TransferError(invalid)
 * through refuse(). Photographic grids are decoded whole by Qt and cut into cells that share the
 * atlas's pixels. Drawn sheets have their background keyed out, their edges softened, and each
 * pose trimmed and scaled onto a fixed canvas. inspectPhotographic checks only the chunk
 * structure, without decoding pixels. decodeCompact streams 8-bit RGBA rows through libpng into a
 * CompactSheet, and otherwise reads the file whole through Qt. digestOf gives a 32-byte libsodium
 * generic hash.
 */
#include "store/sprite_sheet.h"

#include "core/crypto.h"
#include "store/transfer_error.h"

#include <png.h>
#include <sodium.h>
#include <zlib.h>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <vector>

namespace pebbo {

namespace {

[[noreturn]] void refuse()
{
    throw TransferError(TransferError::Kind::invalid);
}

// Enough for the largest sheet any decoder accepts even when the reader hands out 16-bit channels
// (4096 x 4096 x 8 bytes is exactly Qt's default ceiling of 128 MiB); the pixel size is checked from
// the header before this limit ever matters.
constexpr int kReaderAllocationLimitMiB = 512;

// The literal carries a terminating zero, so only its first 8 bytes are compared.
constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

bool isPng(const QByteArray &bytes)
{
    return bytes.startsWith(QByteArray::fromRawData(kPngSignature, 8));
}

QImage readPng(const QByteArray &bytes, qsizetype byteLimit, const std::function<bool(QSize)> &sizeRule)
{
    // The byte ceiling and the signature are checked before anything is buffered or parsed.
    if (bytes.size() > byteLimit || !isPng(bytes))
        refuse();
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        refuse();
    QImageReader reader(&buffer, "png");
    // Keeps the reader on the PNG handler even if the content looks like another format.
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(kReaderAllocationLimitMiB);
    // The size comes from the header, so an image that breaks the rule is refused before any pixel
    // memory is allocated.
    const QSize size = reader.size();
    if (!size.isValid() || !sizeRule(size))
        refuse();
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.size() != size)
        refuse();
    return image;
}

bool hasUsableAlpha(const QImage &image)
{
    // Alpha8 has alpha but no colour, so it cannot serve as a sprite.
    return image.hasAlphaChannel() && image.format() != QImage::Format_Alpha8;
}

void releaseAtlas(void *info)
{
    // The cleanup callback of a cell: it deletes the heap-held shared_ptr, dropping that cell's
    // hold on the atlas.
    delete static_cast<std::shared_ptr<const QImage> *>(info);
}

// A cell that reads the atlas's pixels in place and keeps the atlas alive as long as it lives.
Image cellOf(const std::shared_ptr<const QImage> &atlas, const QRect &rect)
{
    // The rectangle must be non-empty and lie wholly inside the atlas.
    if (!QRect(QPoint(0, 0), atlas->size()).contains(rect) || rect.isEmpty())
        refuse();
    const int bytesPerPixel = atlas->depth() / 8;
    const uchar *origin = atlas->constBits() + qsizetype(rect.y()) * atlas->bytesPerLine() +
                          qsizetype(rect.x()) * bytesPerPixel;
    // A heap copy of the pointer travels with the QImage and is freed by releaseAtlas when the
    // cell's pixels are released.
    auto *keeper = new std::shared_ptr<const QImage>(atlas);
    QImage cell(origin, rect.width(), rect.height(), atlas->bytesPerLine(), atlas->format(), releaseAtlas,
                keeper);
    if (cell.isNull()) {
        // The null image will not call releaseAtlas, so the keeper is deleted here.
        delete keeper;
        refuse();
    }
    return std::make_shared<const QImage>(std::move(cell));
}

// The reader's image is ours alone, so it is converted where it lies: a second buffer of the atlas's
// size would cost as much again while both exist. The result owns its pixels either way.
QImage ownedPremultiplied(QImage decoded)
{
    decoded.convertTo(QImage::Format_RGBA8888_Premultiplied);
    if (decoded.isNull() || decoded.format() != QImage::Format_RGBA8888_Premultiplied)
        refuse();
    return decoded;
}

// Drawn sheets: row boundaries as fractions of the height, and the reference cell, the measured
// side and the target length of each cell's group.
constexpr std::array<double, 6> kRowBoundaries{0, 0.258, 0.431, 0.637, 0.817, 1.0};

enum class Side { Width, Height };
struct Group {
    int reference;
    Side side;
    double target;
};

Group groupOf(int cell)
{
    // Cells come in rows of four. Each cell is scaled so its group's reference pose reaches the
    // target length: cell 6 scales so cell 4's width becomes 350. Row 3 is split: cells 12 and 13
    // follow cell 12's height, cells 14 and 15 follow cell 14's width.
    switch (cell / 4) {
    case 0:
        return {0, Side::Height, 305};
    case 1:
        return {4, Side::Width, 350};
    case 2:
        return {8, Side::Height, 305};
    case 3:
        return cell < 14 ? Group{12, Side::Height, 340} : Group{14, Side::Width, 350};
    default:
        return {16, Side::Height, 305};
    }
}

void keyOutBackground(QImage &canvas)
{
    // Reads bytes as R, G, B, A, which the RGBA8888 canvas guarantees. Pixels with blue and red
    // well above green turn fully transparent: r=200, g=100, b=180 passes all three tests and is
    // cleared.
    for (int y = 0; y < canvas.height(); ++y) {
        uchar *p = canvas.scanLine(y);
        for (int x = 0; x < canvas.width(); ++x, p += 4) {
            const int r = p[0], g = p[1], b = p[2];
            if (g + 24 < b && g + 30 < r && double(b) > 0.61 * double(r))
                p[0] = p[1] = p[2] = p[3] = 0;
        }
    }
}

// Only blue changes, and only alpha is read from the neighbours, so the visiting order is free.
void softenFringe(QImage &canvas)
{
    const int w = canvas.width(), h = canvas.height();
    const qsizetype stride = canvas.bytesPerLine();
    // The outer ring of pixels is skipped so that every neighbour read stays inside the image.
    for (int y = 1; y < h - 1; ++y) {
        uchar *p = canvas.scanLine(y) + 4;
        for (int x = 1; x < w - 1; ++x, p += 4) {
            if (p[3] == 0)
                continue;
            // A pixel counts as edge when any of its four neighbours is fully transparent.
            const bool edge = p[-4 + 3] == 0 || p[4 + 3] == 0 || p[-stride + 3] == 0 || p[stride + 3] == 0;
            if (!edge)
                continue;
            const int r = p[0], g = p[1], b = p[2];
            if (g + 8 < b && g + 12 < r)
                p[2] = uchar(g + 3);
        }
    }
}

QRect drawnCellRect(int cell, QSize size)
{
    // Columns are exact quarters of the width; rows use the fixed fractions. With width 1000,
    // column 1 spans x 250..500; with height 1000, row 1 spans y 258..431.
    const int c = cell % 4, r = cell / 4;
    const int x0 = int(c * size.width() * 0.25);
    const int x1 = int((c + 1) * size.width() * 0.25);
    const int y0 = int(kRowBoundaries[r] * size.height());
    const int y1 = int(kRowBoundaries[r + 1] * size.height());
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

QImage trimmedCell(const QImage &canvas, const QRect &cell)
{
    // The bounds start inverted, so a cell with no visible pixel ends with max < min and is
    // refused below.
    int minX = cell.right() + 1, maxX = cell.left() - 1, minY = cell.bottom() + 1, maxY = cell.top() - 1;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        const uchar *row = canvas.constScanLine(y);
        for (int x = cell.left(); x <= cell.right(); ++x) {
            // Visible means alpha above 5%, i.e. 13 or more out of 255.
            if (double(row[x * 4 + 3]) / 255.0 > 0.05) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    // A pose must span at least 32 pixels in each direction.
    if (maxX - minX < 31 || maxY - minY < 31)
        refuse();
    QImage trimmed = canvas.copy(QRect(QPoint(minX, minY), QPoint(maxX, maxY)));
    if (trimmed.isNull())
        refuse();
    return trimmed;
}

// Poses stand centred on a baseline 8 pixels above the canvas's bottom edge.
Image normalised(const QImage &pose, double scale)
{
    QImage canvas(SpriteSheet::drawnCanvas, SpriteSheet::drawnCanvas, QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull())
        refuse();
    canvas.fill(Qt::transparent);
    const double w = pose.width() * scale;
    const double h = pose.height() * scale;
    {
        QPainter painter(&canvas);
        // Scaled without smoothing, so no new colours appear at the edges.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Centred horizontally, with the pose's bottom 8 pixels above the canvas's bottom.
        painter.drawImage(QRectF((SpriteSheet::drawnCanvas - w) / 2, SpriteSheet::drawnCanvas - 8 - h, w, h),
                          pose);
    }
    return std::make_shared<const QImage>(std::move(canvas));
}

Frames cutDrawnSheet(const QImage &canvas)
{
    std::array<QImage, 20> poses;
    // All 20 poses are trimmed first, because a cell's scale depends on a reference pose in
    // another cell.
    for (int k = 0; k < 20; ++k)
        poses[size_t(k)] = trimmedCell(canvas, drawnCellRect(k, canvas.size()));
    Frames frames;
    frames.reserve(20);
    for (int k = 0; k < 20; ++k) {
        const Group group = groupOf(k);
        const QImage &reference = poses[size_t(group.reference)];
        const int length = group.side == Side::Width ? reference.width() : reference.height();
        frames.push_back(normalised(poses[size_t(k)], group.target / length));
    }
    return frames;
}

bool exactly(QSize size, int width, int height)
{
    return size.width() == width && size.height() == height;
}

quint32 crc32Of(const uchar *data, qsizetype length)
{
    // crc32_z(0, nullptr, 0) yields the CRC's initial value.
    return quint32(crc32_z(crc32_z(0, nullptr, 0), data, size_t(length)));
}

quint32 bigEndian32(const uchar *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

// What the structure of a PNG says about its pixels; nothing when the structure is broken.
struct PngHeader {
    QSize size;
    bool hasAlpha = false;
};

std::optional<PngHeader> readPngStructure(const QByteArray &bytes)
{
    if (!isPng(bytes))
        return std::nullopt;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype total = bytes.size();
    PngHeader header;
    int colourType = -1;
    bool hasData = false, hasTransparency = false;
    // Each chunk is 4 bytes of length, 4 of type, the body and a 4-byte CRC, so it occupies 12 +
    // length bytes. The loop ends only by returning.
    for (qsizetype at = 8;;) {
        if (total - at < 12)
            return std::nullopt;
        const quint32 length = bigEndian32(data + at);
        // The length must fit both PNG's 31-bit limit and the bytes that remain, so body and CRC
        // are never read past the end.
        if (length > 0x7FFFFFFFu || qsizetype(length) > total - at - 12)
            return std::nullopt;
        const uchar *type = data + at + 4;
        const uchar *body = type + 4;
        // The CRC covers the type and the body.
        if (crc32Of(type, 4 + qsizetype(length)) != bigEndian32(body + length))
            return std::nullopt;
        const QByteArray name(reinterpret_cast<const char *>(type), 4);
        const bool first = at == 8;
        // IHDR must be the first chunk and may appear only there.
        if (first != (name == "IHDR"))
            return std::nullopt;
        if (first) {
            // IHDR is 13 bytes: compression and filter must be 0 and interlace 0 or 1.
            if (length != 13 || body[10] != 0 || body[11] != 0 || body[12] > 1)
                return std::nullopt;
            const quint32 width = bigEndian32(body), height = bigEndian32(body + 4);
            if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
                return std::nullopt;
            header.size = QSize(int(width), int(height));
            colourType = body[9];
        } else if (name == "IDAT") {
            hasData = true;
        } else if (name == "tRNS") {
            hasTransparency = true;
        } else if (name == "IEND") {
            if (!hasData)
                return std::nullopt;
            // Colour types 4 and 6 carry alpha; a tRNS chunk gives any other type transparency.
            // Bytes after IEND are not examined.
            header.hasAlpha = colourType == 4 || colourType == 6 || hasTransparency;
            return header;
        }
        at += 12 + qsizetype(length);
    }
}

// The row-by-row decoder. libpng reports errors by jumping back to the last setjmp(), so every call
// into it happens inside the small functions below, which hold nothing that needs destroying.

// Feeds libpng the sheet's bytes from its device, within the byte limit.
struct PngInput {
    QIODevice *device = nullptr;
    qsizetype limit = 0;
    qsizetype consumed = 0;
};

void readPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto *input = static_cast<PngInput *>(png_get_io_ptr(png));
    // Refuses before reading, so the total consumed never passes the limit.
    if (qsizetype(length) > input->limit - input->consumed)
        png_error(png, "over the byte limit");
    // Loops because a device may return fewer bytes than asked; zero or an error ends the input.
    for (qint64 got = 0; got < qint64(length);) {
        const qint64 read = input->device->read(reinterpret_cast<char *>(data) + got, qint64(length) - got);
        if (read <= 0)
            png_error(png, "the input ended");
        got += read;
    }
    input->consumed += qsizetype(length);
}

[[noreturn]] void pngFailed(png_structp png, png_const_charp)
{
    // Jumps back to the setjmp() in whichever wrapper made the failing call; the message is
    // ignored.
    png_longjmp(png, 1);
}

// Warnings are ignored.
void pngWarned(png_structp, png_const_charp) {}

struct PngFormat {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
};

bool readPngFormat(png_structp png, png_infop info, PngFormat &format)
{
    // setjmp() returns nonzero when pngFailed jumps back, which reports the failure as false.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    png_get_IHDR(png, info, &format.width, &format.height, &format.bitDepth, &format.colourType,
                 &format.interlace, nullptr, nullptr);
    return true;
}

bool readPngRow(png_structp png, uchar *row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_row(png, row, nullptr);
    return true;
}

bool readPngEnd(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_end(png, info);
    return true;
}

// The same arithmetic as QImage's conversion to premultiplied alpha, so that both decoders give the
// same bytes.
inline uchar premultiplied(uint channel, uint alpha)
{
    const uint t = channel * alpha;
    // For channel 255 and alpha 128: t = 32640, and (32640 + 127 + 128) >> 8 = 128.
    return uchar((t + (t >> 8) + 0x80) >> 8);
}

void premultiplyRow(const uchar *rgba, quint32 *out, int width)
{
    for (int x = 0; x < width; ++x, rgba += 4) {
        const uint alpha = rgba[3];
        if (alpha == 0) {
            // Fully transparent pixels become all zero, whatever their colour was.
            out[x] = 0;
            continue;
        }
        // Bytes are written in R, G, B, A memory order into each quint32.
        auto *to = reinterpret_cast<uchar *>(out + x);
        if (alpha == 255) {
            // Opaque pixels are already premultiplied and are copied unchanged.
            std::memcpy(to, rgba, 4);
            continue;
        }
        to[0] = premultiplied(rgba[0], alpha);
        to[1] = premultiplied(rgba[1], alpha);
        to[2] = premultiplied(rgba[2], alpha);
        to[3] = uchar(alpha);
    }
}

class PngReadStruct {
public:
    PngReadStruct()
    {
        // Errors go to pngFailed, so libpng never aborts the process.
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarned);
        if (m_png)
            m_info = png_create_info_struct(m_png);
        if (!m_png || !m_info)
            refuse();
    }
    // Frees the read and info structures together, including after a failed construction.
    ~PngReadStruct() { png_destroy_read_struct(&m_png, &m_info, nullptr); }
    PngReadStruct(const PngReadStruct &) = delete;
    PngReadStruct &operator=(const PngReadStruct &) = delete;
    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }

private:
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

// The rows of an 8-bit RGBA PNG without interlacing (what the art and most editors write), read one at
// a time from its device, which it keeps open until the last row is in.
class PngRowSource : public CompactSheet::RowSource {
public:
    PngRowSource(std::unique_ptr<QIODevice> device, qsizetype limit)
        : m_device(std::move(device))
    {
        // m_input keeps a raw pointer to the device this object owns, so the device lives as long
        // as libpng can read from it.
        m_input.device = m_device.get();
        m_input.limit = limit;
        png_set_read_fn(m_png.png(), &m_input, readPngBytes);
    }

    // Reads the header; nothing when it is broken.
    std::optional<PngFormat> format()
    {
        PngFormat format;
        if (!readPngFormat(m_png.png(), m_png.info(), format))
            return std::nullopt;
        return format;
    }

    // Rows from here on are `width` pixels; `wholeImage` when the cells take every row, so that the end
    // of the file is read and checked after the last one.
    void start(int width, bool wholeImage)
    {
        // The raw row holds 4 bytes per pixel; the premultiplied row holds one quint32 per pixel.
        m_row.resize(size_t(width) * 4);
        m_pixels.resize(size_t(width));
        m_wholeImage = wholeImage;
    }

    const quint32 *nextRow() override
    {
        // Any libpng error ends the rows with nullptr.
        if (!readPngRow(m_png.png(), m_row.data()))
            return nullptr;
        premultiplyRow(m_row.data(), m_pixels.data(), int(m_pixels.size()));
        return m_pixels.data();
    }

    // When the cells leave rows unread, the end of the file is not read, since libpng would need
    // the skipped rows first.
    bool finish() override { return !m_wholeImage || readPngEnd(m_png.png(), m_png.info()); }

private:
    bool m_wholeImage = false;
    std::unique_ptr<QIODevice> m_device;
    PngInput m_input;
    PngReadStruct m_png;
    std::vector<uchar> m_row;
    std::vector<quint32> m_pixels;
};

QByteArray digestFinal(crypto_generichash_state &state)
{
    // 32 bytes, matching the length digestOf passes to crypto_generichash_init.
    QByteArray digest(32, Qt::Uninitialized);
    crypto_generichash_final(&state, reinterpret_cast<uchar *>(digest.data()), size_t(digest.size()));
    return digest;
}

} // namespace

QImage SpriteSheet::residentCopy(const QImage &image)
{
    // A null image is refused rather than copied.
    if (image.isNull())
        refuse();
    QImage copy = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // A conversion to the format the image already has hands back the same pixels.
    if (!copy.isNull() && copy.constBits() == image.constBits())
        copy = copy.copy();
    if (copy.isNull())
        refuse();
    return copy;
}

Frames SpriteSheet::decodePhotographicGrid(const QByteArray &bytes, qsizetype byteLimit,
                                           const std::function<bool(QSize)> &sizeRule, int columns, int count,
                                           Residency residency)
{
    Q_UNUSED(residency); // see Residency: a freshly decoded image is private memory already
    QImage decoded = readPng(bytes, byteLimit, sizeRule);
    if (!hasUsableAlpha(decoded))
        refuse();
    auto atlas = std::make_shared<const QImage>(ownedPremultiplied(std::move(decoded)));
    Frames frames;
    frames.reserve(size_t(count));
    // Cells are row-major: with 4 columns, cell 5 sits at column 1, row 1, in photoCell units. The
    // size rule has to make the atlas large enough, or cellOf refuses.
    for (int k = 0; k < count; ++k)
        frames.push_back(
            cellOf(atlas, QRect((k % columns) * photoCell, (k / columns) * photoCell, photoCell, photoCell)));
    return frames;
}

Frames SpriteSheet::decode(const QByteArray &bytes, bool walking)
{
    Q_UNUSED(walking);
    // Any side from 800 to 4096 pixels is accepted; walking plays no part.
    QImage decoded = readPng(bytes, drawnByteLimit, [](QSize size) {
        return size.width() >= 800 && size.width() <= 4096 && size.height() >= 800 && size.height() <= 4096;
    });
    // Keying and fringe softening read bytes as RGBA, which this conversion guarantees.
    QImage canvas = ownedPremultiplied(std::move(decoded));
    keyOutBackground(canvas);
    softenFringe(canvas);
    return cutDrawnSheet(canvas);
}

Frames SpriteSheet::decodeRealistic(const QByteArray &bytes)
{
    // 4 columns of 8 rows give the 32 photographic cells of a 1536 x 3072 sheet.
    return decodePhotographicGrid(
        bytes, realisticByteLimit, [](QSize size) { return exactly(size, 1536, 3072); }, 4, 32,
        Residency::Shared);
}

bool SpriteSheet::inspectPhotographic(const QByteArray &bytes, qsizetype byteLimit,
                                      const std::function<bool(QSize)> &sizeRule)
{
    // Only the chunk structure is checked; compressed pixel data is never inflated, so a corrupt
    // IDAT still passes.
    if (bytes.size() > byteLimit)
        return false;
    const std::optional<PngHeader> header = readPngStructure(bytes);
    return header && sizeRule(header->size) && header->hasAlpha;
}

CompactSheet SpriteSheet::decodeCompact(std::unique_ptr<QIODevice> input, qsizetype byteLimit,
                                        const std::function<bool(QSize)> &sizeRule, int columns, int count,
                                        int firstCells)
{
    // The device must be open and readable, and its whole size must be within the limit before any
    // byte is read.
    if (!input || !input->isOpen() || !input->isReadable() || input->size() > byteLimit)
        refuse();
    QIODevice &device = *input;
    // The start position is kept so that the fallback can reread the file from the beginning.
    const qint64 start = device.pos();
    auto png = std::make_unique<PngRowSource>(std::move(input), byteLimit);
    const std::optional<PngFormat> format = png->format();
    if (!format)
        refuse();
    // Clamped so a huge header value cannot wrap negative when turned into int.
    const QSize size(int(std::min<png_uint_32>(format->width, 0x7FFFFFFF)),
                     int(std::min<png_uint_32>(format->height, 0x7FFFFFFF)));
    if (!sizeRule(size))
        refuse();
    // Rounds up to whole rows of cells: 80 cells in 8 columns give 10 bands, 20 in 8 give 3.
    const int bands = (count + columns - 1) / columns;
    if (columns * photoCell > size.width() || bands * photoCell > size.height())
        refuse();
    std::unique_ptr<CompactSheet::RowSource> rows;
    // Only 8-bit RGBA without interlacing can be streamed row by row into premultiplied pixels.
    if (format->bitDepth == 8 && format->colourType == PNG_COLOR_TYPE_RGB_ALPHA &&
        format->interlace == PNG_INTERLACE_NONE) {
        // The end of the file is checked only when the cells use every row of the image.
        png->start(size.width(), bands * photoCell == size.height());
        rows = std::move(png);
    } else {
        if (!device.seek(start))
            refuse();
        // Reading one byte past the limit lets readPng's size check notice a file that is too
        // long.
        const QByteArray bytes = device.read(byteLimit + 1);
        // The bytes are read before this reset, which destroys the row source and the device it
        // owns.
        png.reset();
        QImage decoded = readPng(bytes, byteLimit, sizeRule);
        if (!hasUsableAlpha(decoded))
            refuse();
        // Any other kind of PNG (palettes, grey, 16 bits, interlacing) is rare: it is read whole through
        // QImage, exactly as decodePhotographicGrid reads it.
        rows = std::make_unique<CompactSheet::ImageRows>(ownedPremultiplied(std::move(decoded)));
        // A whole decoded image is in memory anyway, so all its cells are cut at once.
        firstCells = count;
    }
    CompactSheet sheet(photoCell, columns, count, std::move(rows));
    // At least one cell and at most all of them are decoded now: 8 with count 80 stays 8, and 0
    // becomes 1.
    if (!sheet.decodeCells(std::clamp(firstCells, 1, count)))
        refuse();
    return sheet;
}

CompactSheet SpriteSheet::decodeCompact(const QByteArray &bytes, qsizetype byteLimit,
                                        const std::function<bool(QSize)> &sizeRule, int columns, int count,
                                        int firstCells)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    // The open result is not checked here; decodeCompact refuses a device that is not open.
    buffer->open(QIODevice::ReadOnly);
    return decodeCompact(std::move(buffer), byteLimit, sizeRule, columns, count, firstCells);
}

QByteArray SpriteSheet::digestOf(const QByteArray &bytes)
{
    // libsodium must be initialised before its hash functions are used.
    Crypto::ensureInitialized();
    crypto_generichash_state state;
    // An unkeyed hash with a 32-byte output.
    crypto_generichash_init(&state, nullptr, 0, 32);
    crypto_generichash_update(&state, reinterpret_cast<const uchar *>(bytes.constData()), size_t(bytes.size()));
    return digestFinal(state);
}

bool SpriteSheet::isExtendedSize(QSize size)
{
    return exactly(size, 3072, 3840);
}

Frames SpriteSheet::decodeExtended(const QByteArray &bytes, Residency residency)
{
    // An 8-column grid of 80 cells within the extended byte ceiling.
    return decodePhotographicGrid(bytes, extendedByteLimit, isExtendedSize, 8, 80, residency);
}

Frames SpriteSheet::decodeDirectionalWalk(const QByteArray &bytes, int count)
{
    // Only the two strip lengths are accepted, so the height below is always a whole number of
    // rows of four.
    if (count != 8 && count != 16)
        refuse();
    const int height = count / 4 * photoCell;
    return decodePhotographicGrid(
        bytes, directionalByteLimit, [height](QSize size) { return exactly(size, 1536, height); }, 4, count,
        Residency::Resident);
}

} // namespace pebbo
