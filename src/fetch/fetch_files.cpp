/*
 * Shared file helpers for the fetch art: resource paths inside the bundle, size-capped reads,
 * image decoding, and the single refusal that every caller throws through.
 */
#include "fetch/fetch_files.h"

#include "nest-service/nest_file.h"
#include "nest-service/nest_http_error.h"
#include "platform/bundle.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace pebbo {

void FetchFiles::refuse()
{
    throw NestHTTPError(NestHTTPError::Kind::invalid);
}

QString FetchFiles::resource(const QString &relative)
{
    const QString root = Bundle::main().resourcesPath();
    if (!QFileInfo(root).isDir())
        refuse();
    return QDir(root).filePath(relative);
}

QByteArray FetchFiles::read(const QString &path, qint64 limit)
{
    QByteArray bytes = NestFile::readCapped(path, limit);
    // Refusal comes only when the returned bytes exceed the limit, so a file of exactly limit
    // bytes passes.
    if (bytes.size() > limit)
        refuse();
    return bytes;
}

QImage FetchFiles::decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // QImageReader picks the format from the buffer's contents, since there is no file name to go
    // by.
    QImageReader reader(&buffer);
    const QImage image = reader.read();
    if (image.isNull())
        refuse();
    return image;
}

bool FetchFiles::carriesAlpha(const QImage &image)
{
    return image.hasAlphaChannel() && image.format() != QImage::Format_Alpha8;
}

QString FetchFiles::numbered(int number, const QString &suffix)
{
    // Zero-padded to three digits: 7 gives "007.png", and with suffix "-mask" it gives
    // "007-mask.png". Numbers of 1000 or more are not cut.
    return QStringLiteral("%1%2.png").arg(number, 3, 10, QLatin1Char('0')).arg(suffix);
}

} // namespace pebbo
