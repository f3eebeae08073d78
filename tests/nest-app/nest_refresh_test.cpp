/*
 * Drives the app's state refresh against a local HTTP server and checks what each answer leaves
 * behind: the applied snapshot, the online flag, the page's status and notices, the window title
 * and files on disk. StateService serves whatever status and body a test sets, optionally after a
 * delay. NestRefreshTest launches the app against it with a token and counts refreshFinished
 * signals, so refresh() can wait for one run to end. NestPollFilesTest adds a manual store clock
 * and HeldFile checks to show that unchanged answers rewrite no file, while damaged files are
 * written back with mode 0600.
 */
#include "nest_app_fixture.h"

#include "nest-app/nest_session.h"
#include "store/pet_store.h"
#include "store/pet_store_clock.h"
#include "loopback_server.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMainWindow>

#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pebbo::testing {
namespace {

// The service's state endpoint, answering what the test puts in `reply`, after `delay`.
struct StateService {
    // Guards status, body and delay, which the test thread sets while the server thread answers
    // requests.
    std::mutex mutex;
    int status = 200;
    std::string body;
    // Sleep applied after the reply is prepared, holding the response back so a test can act while
    // a request is in flight.
    std::chrono::milliseconds delay{0};

    // Replaces the status and body served to every later request.
    void answer(int newStatus, const QByteArray &newBody)
    {
        std::lock_guard lock(mutex);
        status = newStatus;
        body = newBody.toStdString();
    }

    LoopbackServer server{[this](httplib::Server &routes) {
        // Values are read under the lock, but the sleep runs after it is released, so answer() on
        // the test thread is not blocked by a delayed reply.
        routes.Get("/api/nest/state", [this](const httplib::Request &, httplib::Response &response) {
            std::chrono::milliseconds wait;
            {
                std::lock_guard lock(mutex);
                wait = delay;
                response.status = status;
                response.set_content(body, "application/json");
            }
            std::this_thread::sleep_for(wait);
        });
    }};
};

// Returns the permission bits of path, such as 0600 for an owner-only file, or -1 when stat fails,
// as for a missing file.
int mode(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

class NestRefreshTest : public NestAppFixture {
protected:
    void SetUp() override
    {
        // The default answer is in place before launch(). The environment hook installs storeClock
        // only when a subclass has already set it, as NestPollFilesTest does in its constructor,
        // which runs before SetUp.
        service.answer(200, snapshot().encode());
        LaunchOptions options;
        options.origin = service.server.origin();
        options.environment = [this](NestAppDelegate::Environment &environment) {
            if (storeClock)
                environment.storeOptions.clock = storeClock;
        };
        launch(options);
        delegate->session().setToken(token());
        // The counter is reset and connected only after launch and setToken, so it covers just the
        // refreshes the test cases start.
        finished = 0;
        QObject::connect(&delegate->session(), &NestSession::refreshFinished, delegate.get(), [this] { ++finished; });
    }

    // Starts a refresh and waits for it to end.
    void refresh()
    {
        // Waiting for the count to pass its value before the call lets one test refresh many times
        // in a row.
        const int before = finished;
        delegate->refreshState();
        ASSERT_TRUE(waitUntil([&] { return finished > before; }));
    }

    // The cache file sits directly in the app root, not in an account directory.
    QString cacheFile() const { return QDir(delegate->root()).filePath(NestSession::cacheFileName); }

    StateService service;
    // When set, the store's time stands still unless a test moves it.
    std::shared_ptr<ManualStoreClock> storeClock;
    int finished = 0;
};

// Two calls in a row share one in-flight request. The extra pump gives a stray second request time
// to arrive before the count is checked. The cache is also expected to be written owner-only.
TEST_F(NestRefreshTest, TwoCallsSendOneRequestAndTheSnapshotIsAppliedAndCached)
{
    delegate->refreshState();
    delegate->refreshState();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    pump(50);
    EXPECT_EQ(service.server.requestCount(), 1u);
    ASSERT_TRUE(delegate->state().has_value());
    EXPECT_EQ(*delegate->state(), snapshot());
    EXPECT_TRUE(delegate->online());
    EXPECT_EQ(lastStatus()->value(QStringLiteral("online")), QJsonValue(true));
    EXPECT_EQ(delegate->window()->windowTitle(), QStringLiteral("Velko · 小满的窝 · 本地体验"));
    EXPECT_EQ(service.server.requests().front().header("Authorization"), "Bearer " + token().toStdString());

    QFile cache(cacheFile());
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    EXPECT_EQ(NestSnapshot::decode(cache.readAll()), snapshot());
    EXPECT_EQ(mode(cacheFile()), 0600);
}

TEST_F(NestRefreshTest, AnAccountIDThatIsNotLowerHexReappliesTheSnapshotOffline)
{
    refresh();
    ASSERT_TRUE(delegate->online());
    // Thirty-two uppercase characters and thirty-one lowercase ones are both refused. The previous
    // snapshot, with the valid account id, is applied again offline. setOnline(true) then restores
    // the starting state for the next case.
    for (const QString &bad : {QString(32, QLatin1Char('A')), QString(31, QLatin1Char('a'))}) {
        clearMessages();
        service.answer(200, snapshot(bad, QStringLiteral("别人的窝")).encode());
        refresh();
        EXPECT_FALSE(delegate->online());
        EXPECT_EQ(delegate->state()->account.id, accountID());
        ASSERT_TRUE(lastStatus().has_value());
        EXPECT_EQ(lastStatus()->value(QStringLiteral("online")), QJsonValue(false));
        EXPECT_EQ(delegate->window()->windowTitle(), QStringLiteral("Velko · 小满的窝 · 本地体验"));
        delegate->session().setOnline(true);
    }
}

// Builds valid JSON of exactly size bytes by padding before the final brace. For a 300-byte
// encoding, 299 bytes are kept after dropping the last one, size - 300 spaces are added, and the
// brace is appended: 299 + (size - 300) + 1 = size.
QByteArray ofSize(qsizetype size)
{
    QByteArray bytes = NestAppFixture::snapshot().encode();
    bytes.chop(1);
    return bytes + QByteArray(size - bytes.size() - 1, ' ') + '}';
}

TEST_F(NestRefreshTest, AReplyOfTheCeilingIsTakenAndOneByteMoreFails)
{
    // 2097152 is 2 × 1024 × 1024. A reply of exactly that size is applied online, and one byte
    // more turns the refresh into a failure that leaves the app offline.
    service.answer(200, ofSize(2097152));
    refresh();
    EXPECT_TRUE(delegate->online());
    ASSERT_TRUE(delegate->state().has_value());

    service.answer(200, ofSize(2097153));
    refresh();
    EXPECT_FALSE(delegate->online());
}

TEST_F(NestRefreshTest, LogoutWhileTheRequestWaitsChangesNothingLater)
{
    // The reply is held 300 ms and logout happens about 50 ms in. Messages are cleared after the
    // logout, so only what the late reply causes is checked: no state, no message to the page and
    // no cache file.
    service.delay = std::chrono::milliseconds(300);
    delegate->refreshState();
    pump(50);
    delegate->logout();
    clearMessages();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    pump(50);
    EXPECT_FALSE(delegate->state().has_value());
    EXPECT_FALSE(delegate->online());
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_FALSE(QFile::exists(cacheFile()));
}

TEST_F(NestRefreshTest, AnExpiredLoginSignsOutWithOneNoticeAndNoCache)
{
    // After a successful cached refresh, a 401 clears the token, the state and the cache file and
    // sends exactly one notice. The title drops the home name.
    refresh();
    ASSERT_TRUE(QFile::exists(cacheFile()));
    clearMessages();
    service.answer(401, "{}");
    refresh();
    pump(50);
    const QList<QJsonValue> notices = messages(QStringLiteral("notify"));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first(), QJsonValue(QStringLiteral("登录已失效，请重新登录 Velko。")));
    EXPECT_FALSE(QFile::exists(cacheFile()));
    EXPECT_FALSE(delegate->state().has_value());
    EXPECT_FALSE(delegate->session().token().has_value());
    EXPECT_FALSE(delegate->online());
    EXPECT_EQ(delegate->window()->windowTitle(), QStringLiteral("Velko · 本地体验"));
}

TEST_F(NestRefreshTest, AnUnwritableCacheReappliesTheSnapshotOffline)
{
    // A directory created at the cache file's path makes the cache write fail.
    ASSERT_TRUE(QDir().mkpath(cacheFile()));
    refresh();
    ASSERT_TRUE(delegate->state().has_value());
    EXPECT_FALSE(delegate->online());
    // Applied online first, then again offline; the page hears offline last.
    const QList<QJsonValue> statuses = messages(QStringLiteral("status"));
    ASSERT_GE(statuses.size(), 2);
    EXPECT_EQ(statuses[statuses.size() - 2].toObject().value(QStringLiteral("online")), QJsonValue(true));
    EXPECT_EQ(statuses.last().toObject().value(QStringLiteral("online")), QJsonValue(false));
}

TEST_F(NestRefreshTest, OfflineAtFirstTheCacheIsAppliedThenTheSnapshotInMemory)
{
    // The cache is written by hand before any successful refresh, so the 503 answer falls back to
    // it.
    QFile cache(cacheFile());
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.write(snapshot(accountID(), QStringLiteral("缓存的窝")).encode());
    cache.close();
    service.answer(503, "{}");
    refresh();
    ASSERT_TRUE(delegate->state().has_value());
    EXPECT_EQ(delegate->state()->home.name, QStringLiteral("缓存的窝"));
    EXPECT_FALSE(delegate->online());

    // A second failure re-applies what is in memory, not the file.
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cache.write(snapshot(accountID(), QStringLiteral("改过的窝")).encode());
    cache.close();
    // The file now holds another home name, but the state keeps the one read earlier.
    refresh();
    EXPECT_EQ(delegate->state()->home.name, QStringLiteral("缓存的窝"));
}

TEST_F(NestRefreshTest, NoSnapshotAndNoReadableCacheShowNothing)
{
    // An unparseable body with no cache gives no state, offline, and no notice.
    service.answer(200, "not json");
    refresh();
    EXPECT_FALSE(delegate->state().has_value());
    EXPECT_FALSE(delegate->online());
    EXPECT_TRUE(messages(QStringLiteral("notify")).isEmpty());
}

// ---- Account records on disk ----

TEST_F(NestRefreshTest, PreferencesAreReadForTheAccountAndSavedPrivately)
{
    // Preferences live in desktop.json inside a directory named by the account id under the app
    // root.
    const QString account = QDir(delegate->root()).filePath(accountID());
    ASSERT_TRUE(QDir().mkpath(account));
    const QString file = QDir(account).filePath(QStringLiteral("desktop.json"));
    QFile desktop(file);
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    desktop.write(R"({"active":["p"],"pets":{"p":{"outfit":"sunny","size":150}},"deliveredLetters":["l"]})");
    desktop.close();
    // The file starts readable by group and others, so its later rewrite to 0600 can be seen.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);

    // Saving while nobody is signed in writes nothing.
    delegate->savePreferences();
    EXPECT_EQ(mode(file), 0644);

    // Signing in reads the file and saves it back owner-only. The pet size read from it appears in
    // the status under "sizes".
    refresh();
    EXPECT_EQ(delegate->accountRoot(), account);
    EXPECT_EQ(delegate->preferences().active, QStringList{QStringLiteral("p")});
    EXPECT_EQ(delegate->preferences().pets.value(QStringLiteral("p")).size, 150);
    EXPECT_EQ(mode(file), 0600);
    EXPECT_EQ(lastStatus()->value(QStringLiteral("sizes")).toObject().value(QStringLiteral("p")), QJsonValue(150));
}

TEST_F(NestRefreshTest, UnreadablePreferencesStartEmpty)
{
    const QString account = QDir(delegate->root()).filePath(accountID());
    ASSERT_TRUE(QDir().mkpath(account));
    QFile desktop(QDir(account).filePath(QStringLiteral("desktop.json")));
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    // Valid JSON just over the 4 MiB cap.
    QByteArray bytes = R"({"active":[],"pets":{},"deliveredLetters":[])";
    // bytes.size() + (maximumFileBytes - bytes.size()) spaces + one '}' gives a file of
    // maximumFileBytes + 1 bytes.
    bytes += QByteArray(NestPreferences::maximumFileBytes - bytes.size(), ' ') + '}';
    desktop.write(bytes);
    desktop.close();
    refresh();
    // Empty but for the visit bookkeeping the applied state writes.
    NestPreferences empty = delegate->preferences();
    empty.seenArrivals.reset();
    empty.guestIDs.reset();
    empty.travelingPets.reset();
    empty.returnDesktopPets.reset();
    EXPECT_EQ(empty, NestPreferences());
    // The save replaced the file with them.
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    EXPECT_EQ(desktop.readAll(), delegate->preferences().encode());
}

TEST_F(NestRefreshTest, AnotherAccountReadsItsOwnPreferences)
{
    // Each account keeps its own desktop.json. The second account starts with nothing active, and
    // switching back reads "first" again.
    refresh();
    delegate->preferences().active = {QStringLiteral("first")};
    delegate->savePreferences();
    service.answer(200, snapshot(accountID('c'), QStringLiteral("第二个窝")).encode());
    refresh();
    EXPECT_EQ(delegate->accountRoot(), QDir(delegate->root()).filePath(accountID('c')));
    EXPECT_TRUE(delegate->preferences().active.isEmpty());
    service.answer(200, snapshot().encode());
    refresh();
    EXPECT_EQ(delegate->preferences().active, QStringList{QStringLiteral("first")});
}

TEST_F(NestRefreshTest, LogoutForgetsTheAccountAndTellsThePage)
{
    refresh();
    clearMessages();
    delegate->logout();
    EXPECT_FALSE(delegate->state().has_value());
    EXPECT_FALSE(delegate->accountRoot().has_value());
    EXPECT_EQ(delegate->preferences(), NestPreferences());
    EXPECT_FALSE(QFile::exists(cacheFile()));
    EXPECT_EQ(delegate->window()->windowTitle(), QStringLiteral("Velko · 本地体验"));
    ASSERT_TRUE(lastStatus().has_value());
    EXPECT_EQ(lastStatus()->value(QStringLiteral("online")), QJsonValue(false));
    // A logout while signed out still retitles and reports.
    clearMessages();
    // A second logout with nobody signed in still sends a status.
    delegate->logout();
    EXPECT_TRUE(lastStatus().has_value());
}

// ---- Files the poll keeps ----

// A file held open: while the path still names the same file, nobody has replaced or rewritten it.
class HeldFile {
public:
    // Opens the file read-only and records its stat at open time. If open fails, isOpen() is
    // false, and untouched() returns false because fstat on -1 fails.
    explicit HeldFile(const QString &path)
        : m_path(path)
        , m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        if (m_fd >= 0)
            ::fstat(m_fd, &m_opened);
    }
    ~HeldFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // The same file, not renamed over, with the same change time (a write in place would move it).
    bool untouched() const
    {
        // A rename over the path shows as a new inode from stat. An unlink leaves the held
        // descriptor with st_nlink 0. A write or chmod in place changes ctime. A missing path
        // fails stat and counts as touched.
        struct stat now {};
        struct stat held {};
        if (::stat(QFile::encodeName(m_path).constData(), &now) != 0 || ::fstat(m_fd, &held) != 0)
            return false;
        return now.st_ino == m_opened.st_ino && held.st_nlink > 0 && held.st_ctim.tv_sec == m_opened.st_ctim.tv_sec &&
               held.st_ctim.tv_nsec == m_opened.st_ctim.tv_nsec;
    }

private:
    QString m_path;
    int m_fd = -1;
    struct stat m_opened {};
};

QByteArray contents(const QString &path)
{
    // An unreadable or missing file yields an empty array.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class NestPollFilesTest : public NestRefreshTest {
protected:
    // Created in the constructor so it already exists when SetUp's environment hook hands it to
    // the store.
    NestPollFilesTest() { storeClock = std::make_shared<ManualStoreClock>(Date(7.5e8)); }

    // One poll as the timer makes it, with the store's delayed save after it.
    void poll()
    {
        refresh();
        storeClock->advance(1);
    }

    QStringList files() const
    {
        // Dereferences accountRoot(), so it is only valid after a refresh has signed an account
        // in.
        const QDir account(*delegate->accountRoot());
        return {cacheFile(), account.filePath(QStringLiteral("desktop.json")),
                account.filePath(QStringLiteral("personal.json"))};
    }
};

TEST_F(NestPollFilesTest, AnUnchangedStateAnswerRewritesNoFile)
{
    poll();
    ASSERT_TRUE(delegate->accountRoot().has_value());
    // Each file is held open from the first poll, so any later rename, delete or write shows in
    // untouched().
    std::vector<std::unique_ptr<HeldFile>> held;
    for (const QString &file : files()) {
        held.push_back(std::make_unique<HeldFile>(file));
        ASSERT_TRUE(held.back()->isOpen()) << file.toStdString();
    }
    for (int round = 0; round < 3; ++round) {
        refresh();
        // Every answer is still applied in full: the decoration goes into the store again and its
        // delayed save is planned as before.
        EXPECT_EQ(storeClock->pendingCount(), 1) << "round " << round;
        // Running the planned save must leave nothing pending and still rewrite no file.
        storeClock->advance(1);
        EXPECT_EQ(storeClock->pendingCount(), 0);
    }
    // Four requests: the first poll plus the three rounds.
    EXPECT_EQ(service.server.requestCount(), 4u);
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_TRUE(held[i]->untouched()) << files()[qsizetype(i)].toStdString();
    EXPECT_FALSE(delegate->store()->savingIssue().has_value());
}

TEST_F(NestPollFilesTest, AFileWithAnotherModeOtherBytesOrNoneIsWrittenAgainAtTheNextPoll)
{
    poll();
    ASSERT_TRUE(delegate->accountRoot().has_value());
    // Each of the three files is damaged four ways in turn: mode 0644, last byte replaced by a
    // space, last byte dropped, or removed. After each damage the next poll must restore the exact
    // earlier bytes and mode 0600.
    enum class Damage { mode, bytes, shorter, missing };
    for (const QString &file : files()) {
        const QByteArray good = contents(file);
        ASSERT_FALSE(good.isEmpty()) << file.toStdString();
        for (const Damage damage : {Damage::mode, Damage::bytes, Damage::shorter, Damage::missing}) {
            // The number in the label is the damage's position in the enum, 0 to 3.
            const std::string label = file.toStdString() + " damage " + std::to_string(int(damage));
            if (damage == Damage::mode) {
                ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
            } else if (damage == Damage::missing) {
                ASSERT_TRUE(QFile::remove(file));
            } else {
                QByteArray changed = good;
                if (damage == Damage::bytes)
                    changed[changed.size() - 1] = ' ';
                else
                    changed.chop(1);
                QFile writing(file);
                ASSERT_TRUE(writing.open(QIODevice::WriteOnly | QIODevice::Truncate));
                writing.write(changed);
            }
            poll();
            EXPECT_EQ(contents(file), good) << label;
            EXPECT_EQ(mode(file), 0600) << label;
        }
    }
}

} // namespace
} // namespace pebbo::testing
