#pragma once

#include "store/compact_sheet.h"

#include <QByteArray>
#include <QFuture>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

template <typename T>
class QFutureWatcher;

namespace pebbo {

// The built-in sheets of a frame source as files: where each one is, what its check found, and
// decoding it whenever its frames are needed. The bytes are not kept: a sheet is read again each time
// it is decoded (a decoded sheet keeps its file open until its last row of cells is in), and a file
// whose size or digest then differs from what the check found counts as broken, so a file changed
// since the check is still caught.
//
// The check of a file reads it whole: its PNG structure (every chunk complete with a correct checksum),
// pixel size and alpha channel, and its size and digest. Start-up runs it for every file on a worker
// (checkInBackground()); a file whose state is wanted before that is checked on the spot, and a decode
// of a file not checked yet settles its state too. Main thread only; the workers only read files.
class SheetFiles {
public:
    // What a file must be, and how its cells lie: `columns` cells of 384 pixels in each row, `count`
    // cells in all. A decode reads the rows of the first `firstCells` cells at once and the others when
    // they are first drawn.
    struct Kind {
        qsizetype byteLimit = 0;
        std::function<bool(QSize)> sizeRule;
        int columns = 0;
        int count = 0;
        int firstCells = 1;
    };
    enum class State { missing, unchecked, good, broken };

    SheetFiles();
    ~SheetFiles();
    SheetFiles(const SheetFiles &) = delete;
    SheetFiles &operator=(const SheetFiles &) = delete;

    // A file under a key; an empty path means it was not found.
    void add(const QString &key, const QString &path, Kind kind);
    bool contains(const QString &key) const;

    // The file's state, never `unchecked`: waits for the check that is running, or checks the file now.
    State state(const QString &key);
    bool isGood(const QString &key) { return state(key) == State::good; }

    // Checks every file not yet checked on a worker; a second call does nothing.
    void checkInBackground();
    // Calls `done` on the main thread once every file's state is known (at once when it already is),
    // unless `context` is gone by then. Starts the background check when it is not running.
    void whenChecked(QObject *context, std::function<void()> done);

    // Starts decoding the file on a worker, for a decode() that follows shortly. Only the last one asked
    // for is kept.
    void prefetch(const QString &key);
    // The file's cells (its first cells decoded, see Kind), read now or taken from the prefetch: nothing
    // when the file is missing or broken, fails to decode, or is no longer the file the check saw (it
    // then counts as broken).
    std::optional<CompactSheet> decode(const QString &key);
    // Only the first `count` cells, all decoded. A failure here changes no state.
    std::optional<CompactSheet> decodeFirst(const QString &key, int count);

    // What a check or a decode found out about one file; public for the workers.
    struct Finding {
        bool good = false;
        qint64 size = -1;
        QByteArray digest;
        std::optional<CompactSheet> sheet;
    };

private:
    struct Entry {
        QString path;
        Kind kind;
        State state = State::unchecked;
        qint64 size = -1;
        QByteArray digest;
    };
    using Findings = std::map<QString, Finding>;

    Entry *entry(const QString &key);
    void settle(Entry &entry, const Finding &finding);
    bool matches(const Entry &entry, const Finding &finding) const;
    void applyCheck();
    void finishCheck();
    Finding takePrefetched(const QString &key);

    std::map<QString, Entry> m_entries;
    QFuture<Findings> m_check;
    std::unique_ptr<QFutureWatcher<Findings>> m_checkWatcher;
    bool m_checkApplied = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_waiting;
    QString m_prefetchKey;
    QFuture<Finding> m_prefetch;
};

} // namespace pebbo
