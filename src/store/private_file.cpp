#include "store/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pebbo {

namespace {

// Closes a descriptor on every way out of a scope.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
};

bool writeAll(int fd, const QByteArray &data)
{
    const char *next = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

// Makes the durable rename survive a crash of the machine, not only of the program.
void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool isFolder(const QByteArray &path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// At most limit + 1 bytes from the descriptor: the file may have grown after fstat, and the cap holds
// on what is actually read. Nothing on a read error.
std::optional<QByteArray> readUpTo(int fd, qint64 limit, qint64 expected)
{
    QByteArray data;
    data.reserve(std::min(expected, limit));
    char chunk[65536];
    while (data.size() <= limit) {
        const qint64 wanted = std::min<qint64>(sizeof chunk, limit + 1 - data.size());
        const ssize_t got = ::read(fd, chunk, static_cast<size_t>(wanted));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        data.append(chunk, got);
    }
    return data;
}

// Whether the path is a regular file, not a link, of exactly mode 0600 holding exactly these bytes.
bool holdsExactly(const QByteArray &data, const QString &path)
{
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (fd.get() < 0)
        return false;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 07777) != (S_IRUSR | S_IWUSR) ||
        info.st_size != data.size())
        return false;
    const std::optional<QByteArray> held = readUpTo(fd.get(), data.size(), data.size());
    return held && *held == data;
}

} // namespace

PrivateFileError::PrivateFileError(const QString &path, int errorNumber)
    : std::runtime_error(QStringLiteral("%1: %2")
                             .arg(path, QString::fromLocal8Bit(std::strerror(errorNumber)))
                             .toStdString())
    , m_errorNumber(errorNumber)
{
}

void PrivateFile::write(const QByteArray &data, const QString &path)
{
    const QFileInfo target(path);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    QByteArray temporary = QFile::encodeName(target.absolutePath() + QLatin1String("/.") + target.fileName() +
                                             QLatin1String(".XXXXXX"));
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        throw PrivateFileError(path, errno);

    auto fail = [&](int errorNumber) {
        ::unlink(temporary.constData());
        throw PrivateFileError(path, errorNumber);
    };
    // The mode is set while the file still has its temporary name, so the destination never exists
    // with wider permissions, whatever the umask or the file that stood there before.
    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0)
        fail(errno);
    if (!writeAll(fd.get(), data))
        fail(errno);
    if (::fsync(fd.get()) != 0)
        fail(errno);
    if (fd.close() != 0)
        fail(errno);
    if (::rename(temporary.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        fail(errno);
    syncFolder(folder);
}

bool PrivateFile::writeIfChanged(const QByteArray &data, const QString &path)
{
    if (holdsExactly(data, path))
        return false;
    write(data, path);
    return true;
}

void PrivateFile::createFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (const QString &part : parts) {
        prefix += QLatin1Char('/') + part;
        const QByteArray local = QFile::encodeName(prefix);
        if (::mkdir(local.constData(), S_IRWXU) == 0) {
            // The umask may have taken bits away; a new folder gets exactly 0700.
            if (::chmod(local.constData(), S_IRWXU) != 0)
                throw PrivateFileError(prefix, errno);
            continue;
        }
        const int reason = errno;
        if (reason == EEXIST && isFolder(local))
            continue;
        throw PrivateFileError(prefix, reason == EEXIST ? ENOTDIR : reason);
    }
}

std::optional<QByteArray> PrivateFile::read(const QString &path, qint64 limit)
{
    // Non-blocking so that a FIFO standing in the file's place cannot stall the open.
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit)
        return std::nullopt;
    std::optional<QByteArray> data = readUpTo(fd.get(), limit, info.st_size);
    if (!data || data->size() > limit)
        return std::nullopt;
    return data;
}

} // namespace pebbo
