#pragma once

#include <QByteArray>
#include <QString>

namespace pebbo {

namespace NestFile {

// Reads a regular file, but never more than `limit` + 1 bytes, so a caller can refuse a file over its
// limit without holding all of it. Throws PrivateFileError when the file cannot be opened or read.
QByteArray readCapped(const QString &path, qint64 limit);

} // namespace NestFile

} // namespace pebbo
