/*
 * Tracks sprite-sheet files by key and settles each one's state from the first finding about it: a
 * whole-file check or a decode. Either finding records the file's size and digest. A later decode
 * is compared against them, and a mismatch marks the file broken. A background check runs
 * checkFile over a snapshot of unchecked entries on a worker. Its findings are applied on the main
 * thread, either when its watcher fires or earlier when state() needs an answer. At most one
 * prefetched decode is held, keyed by m_prefetchKey, and decode() or state() consume it.
 * whenChecked callbacks wait in m_waiting until finishCheck runs them.
 */
#include "store/sheet_files.h"

#include "core/crypto.h"
#include "store/sprite_sheet.h"

#include <sodium.h>

#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <array>

namespace pebbo {

namespace {

using Finding = SheetFiles::Finding;

// Reads a whole file of at most `limit` bytes into `buffer`, which is reused from file to file so that
// checking many files touches fresh memory only once.
bool readInto(const QString &path, qsizetype limit, QByteArray &buffer)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // A negative size means the size is unknown, and that is refused like an oversized file.
    if (size < 0 || size > limit)
        return false;
    buffer.resize(qsizetype(size));
    for (qint64 got = 0; got < size;) {
        const qint64 read = file.read(buffer.data() + got, size - got);
        // A file that shrank after size() was taken stops early here and fails.
        if (read <= 0)
            return false;
        got += read;
    }
    char more = 0;
    // One further read must hit the end, so a file that grew past its reported size is refused
    // rather than cut short.
    return file.read(&more, 1) == 0;
}

Finding checkFile(const QString &path, const SheetFiles::Kind &kind, QByteArray &buffer)
{
    Finding finding;
    // An unreadable file leaves good false and size -1, so settle marks the entry broken.
    if (!readInto(path, kind.byteLimit, buffer))
        return finding;
    finding.size = buffer.size();
    finding.good = SpriteSheet::inspectPhotographic(buffer, kind.byteLimit, kind.sizeRule);
    // Only a good file gets a digest; a broken entry keeps an empty one.
    if (finding.good)
        finding.digest = SpriteSheet::digestOf(buffer);
    return finding;
}

// The digest of a whole file read through a small buffer, and the file back at its start.
std::optional<QByteArray> digestOfFile(QFile &file, qsizetype limit)
{
    Crypto::ensureInitialized();
    crypto_generichash_state state;
    // An unkeyed 32-byte generic hash; the result must match the digest SpriteSheet::digestOf
    // gives, or matches() would fail for good files.
    crypto_generichash_init(&state, nullptr, 0, 32);
    std::array<char, 65536> chunk;
    qsizetype total = 0;
    for (;;) {
        const qint64 read = file.read(chunk.data(), qint64(chunk.size()));
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        total += qsizetype(read);
        // The limit is checked against bytes actually read, so a file that grew after the size
        // check gives nothing.
        if (total > limit)
            return std::nullopt;
        crypto_generichash_update(&state, reinterpret_cast<const uchar *>(chunk.data()), size_t(read));
    }
    QByteArray digest(32, Qt::Uninitialized);
    crypto_generichash_final(&state, reinterpret_cast<uchar *>(digest.data()), size_t(digest.size()));
    // The decoder reads from the same QFile, so it must start again at byte zero.
    if (!file.seek(0))
        return std::nullopt;
    return digest;
}

// Decodes the file's first cells (the rest decode when first drawn, from the file kept open). The digest
// is taken from the same open file, so it describes the bytes the decode reads.
Finding decodeFile(const QString &path, const SheetFiles::Kind &kind, int count)
{
    Finding finding;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly) || file->size() > kind.byteLimit)
        return finding;
    finding.size = file->size();
    std::optional<QByteArray> digest = digestOfFile(*file, kind.byteLimit);
    if (!digest)
        return finding;
    finding.digest = std::move(*digest);
    try {
        // Ownership of the open file passes to the decoder, which reads the remaining cells later.
        // A throw leaves good false, though size and digest are already filled in.
        finding.sheet = SpriteSheet::decodeCompact(std::move(file), kind.byteLimit, kind.sizeRule, kind.columns,
                                                   count, kind.firstCells);
        finding.good = true;
    } catch (const std::exception &) {
        finding.sheet.reset();
    }
    return finding;
}

} // namespace

SheetFiles::SheetFiles() = default;

SheetFiles::~SheetFiles() = default;

void SheetFiles::add(const QString &key, const QString &path, Kind kind)
{
    Entry entry;
    entry.path = path;
    entry.kind = std::move(kind);
    // An empty path is missing from the start and is never checked or decoded.
    entry.state = path.isEmpty() ? State::missing : State::unchecked;
    // Adding an existing key replaces the entry, so its earlier state, size and digest are lost.
    m_entries[key] = std::move(entry);
}

bool SheetFiles::contains(const QString &key) const
{
    return m_entries.count(key) > 0;
}

SheetFiles::Entry *SheetFiles::entry(const QString &key)
{
    const auto found = m_entries.find(key);
    return found == m_entries.end() ? nullptr : &found->second;
}

void SheetFiles::settle(Entry &entry, const Finding &finding)
{
    // Only the first finding for an unchecked entry counts. A background result arriving after a
    // decode settled the entry cannot overwrite it.
    if (entry.state != State::unchecked)
        return;
    entry.state = finding.good ? State::good : State::broken;
    entry.size = finding.size;
    entry.digest = finding.digest;
}

bool SheetFiles::matches(const Entry &entry, const Finding &finding) const
{
    return finding.good && finding.size == entry.size && finding.digest == entry.digest;
}

SheetFiles::State SheetFiles::state(const QString &key)
{
    Entry *found = entry(key);
    if (!found)
        return State::missing;
    // The prefetch is consulted first. result() blocks until that worker's decode ends, and the
    // future is kept for a later decode().
    if (found->state == State::unchecked && m_prefetchKey == key && m_prefetch.isValid())
        settle(*found, m_prefetch.result());
    // Otherwise this waits for the whole background check, since applyCheck blocks on its result.
    if (found->state == State::unchecked && m_check.isValid())
        applyCheck();
    if (found->state == State::unchecked) {
        QByteArray buffer;
        // Last resort: a synchronous check with a one-off buffer.
        settle(*found, checkFile(found->path, found->kind, buffer));
    }
    return found->state;
}

void SheetFiles::checkInBackground()
{
    if (m_check.isValid())
        return;
    std::vector<std::pair<QString, Entry>> jobs;
    // Entries are copied into the job list, so the worker never touches m_entries. Entries added
    // after this snapshot are left to state() to check on the spot.
    for (const auto &[key, entry] : m_entries) {
        if (entry.state == State::unchecked)
            jobs.emplace_back(key, entry);
    }
    m_check = QtConcurrent::run([jobs = std::move(jobs)] {
        Findings findings;
        QByteArray buffer;
        for (const auto &[key, entry] : jobs)
            findings[key] = checkFile(entry.path, entry.kind, buffer);
        return findings;
    });
    m_checkWatcher = std::make_unique<QFutureWatcher<Findings>>();
    // The watcher is owned by this object and is both sender and context, so finishCheck runs on
    // the main thread and the connection dies with the watcher.
    QObject::connect(m_checkWatcher.get(), &QFutureWatcherBase::finished, m_checkWatcher.get(),
                     [this] { finishCheck(); });
    m_checkWatcher->setFuture(m_check);
}

// Waits for the background check and takes what it found for every file still unchecked; a file that
// a decode settled meanwhile keeps what the decode found.
void SheetFiles::applyCheck()
{
    if (!m_check.isValid() || m_checkApplied)
        return;
    // Set before waiting, so the findings are applied once, whether state() or the watcher's
    // signal gets here first.
    m_checkApplied = true;
    const Findings findings = m_check.result();
    for (const auto &[key, finding] : findings) {
        if (Entry *found = entry(key))
            settle(*found, finding);
    }
}

void SheetFiles::finishCheck()
{
    applyCheck();
    // The list is moved out first, so a callback that calls whenChecked appends to a fresh list
    // instead of the one being walked.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto &[context, done] : waiting) {
        // The QPointer is null when the context object was destroyed while waiting; its callback
        // is then dropped.
        if (context)
            done();
    }
}

void SheetFiles::whenChecked(QObject *context, std::function<void()> done)
{
    // Also true for an empty map, so done runs at once.
    const bool known = std::none_of(m_entries.cbegin(), m_entries.cend(),
                                    [](const auto &item) { return item.second.state == State::unchecked; });
    if (known) {
        done();
        return;
    }
    m_waiting.emplace_back(QPointer<QObject>(context), std::move(done));
    checkInBackground();
}

void SheetFiles::prefetch(const QString &key)
{
    const Entry *found = entry(key);
    if (!found || found->state == State::missing || found->state == State::broken)
        return;
    if (m_prefetchKey == key && m_prefetch.isValid())
        return;
    m_prefetchKey = key;
    m_prefetch = QtConcurrent::run(decodeFile, found->path, found->kind, found->kind.count);
}

SheetFiles::Finding SheetFiles::takePrefetched(const QString &key)
{
    if (m_prefetchKey != key || !m_prefetch.isValid())
        return {};
    // Blocks until the worker finishes. The future and key are then cleared, so one decoded sheet
    // is handed out only once.
    Finding finding = m_prefetch.result();
    m_prefetch = {};
    m_prefetchKey.clear();
    return finding;
}

std::optional<CompactSheet> SheetFiles::decode(const QString &key)
{
    Entry *found = entry(key);
    const bool prefetched = m_prefetchKey == key && m_prefetch.isValid();
    if (!prefetched) {
        // A prefetch nobody takes would hold a whole sheet for nothing.
        m_prefetch = {};
        m_prefetchKey.clear();
    }
    if (!found || found->state == State::missing || found->state == State::broken) {
        // A finished prefetch of a missing or broken file is still consumed here, so it does not
        // keep a sheet in memory.
        takePrefetched(key);
        return std::nullopt;
    }
    Finding finding = prefetched ? takePrefetched(key) : decodeFile(found->path, found->kind, found->kind.count);
    if (found->state == State::unchecked) {
        settle(*found, finding);
        // An unchecked file is settled by this decode: good only when the decode succeeded, broken
        // otherwise.
        return finding.good ? std::move(finding.sheet) : std::nullopt;
    }
    // For example, a file replaced after the check by one of the same size but other bytes has a
    // different digest. It becomes broken and gives nothing.
    if (!matches(*found, finding)) {
        found->state = State::broken;
        return std::nullopt;
    }
    return std::move(finding.sheet);
}

std::optional<CompactSheet> SheetFiles::decodeFirst(const QString &key, int count)
{
    // isGood may itself wait for or run a check, and that can change the file's state.
    if (!isGood(key))
        return std::nullopt;
    const Entry &found = *entry(key);
    // The requested count is capped at the kind's total number of cells.
    Finding finding = decodeFile(found.path, found.kind, std::min(count, found.kind.count));
    if (!matches(found, finding))
        return std::nullopt;
    return std::move(finding.sheet);
}

} // namespace pebbo
