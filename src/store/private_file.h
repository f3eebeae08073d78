#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace pebbo {

// A failed write or folder creation of a private file; carries the path and the system's reason.
class PrivateFileError : public std::runtime_error {
public:
    PrivateFileError(const QString &path, int errorNumber);
    int errorNumber() const { return m_errorNumber; }

private:
    int m_errorNumber = 0;
};

// The program's own data files: readable by their owner only, and never seen half-written.
class PrivateFile {
public:
    PrivateFile() = delete;

    // Writes the bytes to a temporary file beside the destination, gives it mode 0600 and flushes it to
    // disk, then renames it over the destination. There is no moment at which the destination holds
    // part of the bytes or is readable by others, whatever stood there before. Throws PrivateFileError.
    static void write(const QByteArray &data, const QString &path);

    // write(), but only when the destination is not already a regular file of mode 0600 holding exactly
    // these bytes (missing, unreadable, a link, another mode or other bytes all write). Saves that repeat
    // an unchanged state cost one read instead of a rename and two flushes. True when it wrote.
    static bool writeIfChanged(const QByteArray &data, const QString &path);

    // Creates the folder and any missing parents with mode 0700. An existing folder is fine and keeps
    // its mode. Throws PrivateFileError when the path cannot be made a folder.
    static void createFolder(const QString &path);

    // The whole file when it is a readable regular file of at most `limit` bytes; nothing otherwise.
    // Never reads more than limit + 1 bytes.
    static std::optional<QByteArray> read(const QString &path, qint64 limit);
};

} // namespace pebbo
