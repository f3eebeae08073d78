/*
 * Builds the shared fetch fixtures. FetchBundle copies the generated fetch art into a temporary
 * folder and makes that folder the main bundle until it is destroyed. png encodes images and can
 * pad them to an exact byte size with a hand-built chunk. demoManifest and demoPack verify and
 * decode the generated demo pack.
 */
#include "fetch_fixture.h"

#include "platform/bundle.h"

#include "artgen/fetch_digests.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QtEndian>

namespace pebbo::testing {

namespace {

// Copies recursively and returns false at the first directory or file that fails, leaving the rest
// uncopied.
bool copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo &entry : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// Bitwise CRC-32 as PNG chunks carry it. 0u - (crc & 1u) is all ones only when the low bit is set,
// so the polynomial is XORed in only then; the final value is inverted.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Chunk layout is a 4-byte big-endian data length, then type and data, then the big-endian CRC of
// type plus data; the length excludes the type.
QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    const QByteArray body = type + data;
    out += body;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(body), crc.data());
    return out + crc;
}

} // namespace

QString fetchArtDir()
{
    return QStringLiteral(PEBBO_FETCH_ART_DIR);
}

QString artDir()
{
    return QStringLiteral(PEBBO_ART_DIR);
}

FetchBundle::FetchBundle()
{
    // Fills Resources/Fetch under the temporary root before the bundle naming that root is
    // installed.
    copyTree(fetchArtDir() + QStringLiteral("/Fetch"), fetch());
    Bundle::setMainForTesting(Bundle(root(), QJsonObject{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("test.fetch")}}));
}

FetchBundle::~FetchBundle()
{
    // Runs before member m_dir deletes the temporary folder, so the installed bundle is replaced
    // first.
    Bundle::setMainForTesting(Bundle(QStringLiteral("/nonexistent"), QJsonObject()));
}

QString FetchBundle::fetch(const QString &relative) const
{
    const QString base = root() + QStringLiteral("/Resources/Fetch");
    return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
}

void FetchBundle::write(const QString &relative, const QByteArray &bytes) const
{
    QDir().mkpath(QFileInfo(fetch(relative)).path());
    QFile file(fetch(relative));
    // Truncate replaces any earlier contents of the file.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

void FetchBundle::remove(const QString &relative) const
{
    QFileInfo info(fetch(relative));
    if (info.isDir())
        QDir(fetch(relative)).removeRecursively();
    else
        QFile::remove(fetch(relative));
}

QByteArray png(const QImage &image, qsizetype size)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    if (size < 0)
        return bytes;
    // A private ancillary chunk ("prVt") goes before the end chunk; decoders skip it.
    const qsizetype overhead = 12;
    // For example, a 300-byte PNG asked to be 400 bytes gets 88 padding bytes. A size below the
    // encoded length plus 12 returns an empty array.
    const qsizetype padding = size - bytes.size() - overhead;
    if (padding < 0)
        return {};
    const qsizetype end = bytes.size() - 12;
    return bytes.left(end) + chunk("prVt", QByteArray(padding, 'p')) + bytes.mid(end);
}

QImage solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return image;
}

NestManifest demoManifest()
{
    const QDir dir(fetchArtDir() + QStringLiteral("/Fetch"));
    QFile keyFile(dir.filePath(QStringLiteral("public-key.txt")));
    keyFile.open(QIODevice::ReadOnly);
    QFile signedFile(dir.filePath(QStringLiteral("signed.json")));
    signedFile.open(QIODevice::ReadOnly);
    // The key file holds base64 text, trimmed of surrounding whitespace before decoding.
    return NestManifest::verify(signedFile.readAll(), QByteArray::fromBase64(keyFile.readAll().trimmed()),
                                QString::fromLatin1(artgen::kFetchDemoPetId), artgen::kFetchDemoRevision);
}

const NestDecodedPack &demoPack()
{
    // Decoded once on first call and shared by every caller in the process.
    static const NestDecodedPack pack = NestDecodedPack::decode(
        NestReadyPack{demoManifest(), {}, QStringLiteral("natural"), fetchArtDir() + QStringLiteral("/Fetch/natural.png"),
                      std::nullopt, std::nullopt},
        std::nullopt);
    return pack;
}

} // namespace pebbo::testing
