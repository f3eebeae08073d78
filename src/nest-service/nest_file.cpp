/*
 * Reads a regular file through a raw descriptor into a buffer that grows as reads fill it and
 * stops at limit + 1 bytes. Any failure throws PrivateFileError carrying the errno, and the
 * descriptor is closed first.
 */
#include "nest_file.h"

#include "store/private_file.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pebbo {

QByteArray NestFile::readCapped(const QString &path, qint64 limit)
{
    const QByteArray native = QFile::encodeName(path);
    const int descriptor = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw PrivateFileError(path, errno);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        // errno is saved before close(), because close() may overwrite it.
        const int reason = errno;
        ::close(descriptor);
        throw PrivateFileError(path, reason);
    }
    // Directories fail with EISDIR, and other non-regular files such as pipes or devices fail with
    // EINVAL.
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw PrivateFileError(path, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    // A negative limit counts as 0, so at least one byte is wanted. The extra byte shows the
    // caller that the file is over its limit.
    const qint64 wanted = std::max<qint64>(0, limit) + 1;
    // The buffer starts at the size fstat reports plus one, so a file of that exact size ends with
    // one read returning 0. For example, with st_size 10 and limit 100 the buffer starts at 11
    // bytes.
    QByteArray bytes(qsizetype(std::min<qint64>(wanted, qint64(status.st_size) + 1)), Qt::Uninitialized);
    qint64 held = 0;
    for (;;) {
        if (held == bytes.size()) {
            if (held >= wanted)
                break;
            // A full buffer below `wanted` grows to twice its size plus 4096, capped at `wanted`.
            // Growing from 11 bytes with `wanted` 101 gives min(101, 4118) = 101.
            bytes.resize(qsizetype(std::min<qint64>(wanted, held * 2 + 4096)));
        }
        const ssize_t count = ::read(descriptor, bytes.data() + held, size_t(bytes.size() - held));
        if (count < 0) {
            // An interrupted read is retried without counting any bytes.
            if (errno == EINTR)
                continue;
            const int reason = errno;
            ::close(descriptor);
            throw PrivateFileError(path, reason);
        }
        if (count == 0)
            break;
        held += count;
    }
    ::close(descriptor);
    // Trims the buffer to the bytes actually read.
    bytes.resize(qsizetype(held));
    return bytes;
}

} // namespace pebbo
