#include "fault_fixture.h"
#include "nest-service/loopback_server.h"

#include "core/crypto.h"
#include "core/json_coding.h"
#include "nest-service/nest_resources.h"
#include "store/private_file.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pebbo;
using namespace pebbo::testing;

namespace {

constexpr uid_t nobody = 65534;
// Kills per crash test; a cached pack's round costs more (its process starts a network client).
constexpr int documentRounds = 250;
constexpr int packRounds = 150;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Every file under a folder with its bytes and mode, to prove that nothing changed.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray mode = QByteArray::number(modeOf(path), 8);
        files.insert(QDir(folder).relativeFilePath(path),
                     mode + ' ' + QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
    }
    return files;
}

// The temporary files a save cut short leaves beside its destination.
QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".*.??????")}, QDir::Files | QDir::Hidden);
}

// The helper that forks one saving process at a time, so each round costs a fork, not a program start.
class Saver {
public:
    Saver()
    {
        m_helper.start(faultHelper(), {QStringLiteral("supervise")});
        m_helper.waitForStarted(10000);
    }
    ~Saver()
    {
        m_helper.closeWriteChannel();
        m_helper.waitForFinished(10000);
    }

    // Starts a saving process and waits until it has saved twice.
    void start(const QStringList &arguments)
    {
        m_helper.write(arguments.join(QLatin1Char(' ')).toLocal8Bit() + '\n');
        const QList<QByteArray> ready = line().split(' ');
        ASSERT_TRUE(ready.size() == 3 && ready.at(0) == "ready") << m_helper.readAllStandardError().constData();
        m_pid = pid_t(ready.at(1).toLongLong());
        m_round = ready.at(2).toLongLong();
    }

    // Kills it at a random moment of its next round of saving and waits until it is gone.
    void kill(std::mt19937 &random)
    {
        QThread::usleep(std::uniform_int_distribution<qint64>(0, m_round)(random));
        ASSERT_EQ(::kill(m_pid, SIGKILL), 0);
        ASSERT_EQ(line(), QByteArray("ended by signal 9"));
    }

private:
    QByteArray line()
    {
        while (!m_helper.canReadLine()) {
            if (!m_helper.waitForReadyRead(20000))
                return QByteArray("no answer");
        }
        return m_helper.readLine().trimmed();
    }

    QProcess m_helper;
    pid_t m_pid = 0;
    qint64 m_round = 0;
};

// A lower file-size limit for the current process, as a full disk: writes past it fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lower{bytes, m_saved.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lower), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_saved{};
    void (*m_signal)(int) = SIG_DFL;
};

// Serves one pet's packs over loopback: the manifest of the revision offered and both atlases.
class PackService {
public:
    PackService()
        : server([this](httplib::Server &s) {
            s.Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
                std::lock_guard lock(mutex);
                const auto found = answers.find(request.path);
                if (found == answers.end()) {
                    response.status = 404;
                    return;
                }
                response.set_content(found->second.toStdString(), "application/octet-stream");
            });
        })
    {
        for (const qint64 revision : {1, 2})
            answers[pack.atlasPath(revision).toStdString()] = pack.atlas(revision);
    }

    void offer(qint64 revision)
    {
        std::lock_guard lock(mutex);
        answers[pack.manifestPath().toStdString()] = pack.envelope(revision);
    }

    NestReadyPack prepare(const QString &root, NestCacheMode mode = NestCacheMode::online)
    {
        return pebbo::waitFor(NestResources(root, pack.configuration(server.port()))
                           .prepare(FaultPack::pet, QStringLiteral("natural"), QStringLiteral("token"), 0, mode,
                                    NestOutfitRule::orNatural));
    }

    const FaultPack pack;
    std::mutex mutex;
    std::map<std::string, QByteArray> answers;
    LoopbackServer server;
};

// Runs the helper, without root's rights when the test has them, and returns its report lines.
QMap<QString, QString> runHelper(const QStringList &arguments)
{
    QProcess child;
    child.start(faultHelper(), QStringList{QStringLiteral("--as-nobody")} + arguments);
    child.waitForFinished(60000);
    QMap<QString, QString> report;
    report.insert(QStringLiteral("exit"), QString::number(child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1));
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            report.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return report;
}

// Gives a tree to the user the helper runs as (when the test is root) and sets its folders' and files'
// modes.
void handOver(const QString &path, mode_t folders, mode_t files)
{
    QStringList paths{path};
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    // Children first, so a folder loses its rights only after everything in it was changed.
    std::reverse(paths.begin(), paths.end());
    for (const QString &entry : paths) {
        const QByteArray local = QFile::encodeName(entry);
        if (::getuid() == 0) {
            ASSERT_EQ(::chown(local.constData(), nobody, nobody), 0);
        }
        ASSERT_EQ(::chmod(local.constData(), QFileInfo(entry).isDir() ? folders : files), 0);
    }
}

// A temporary folder the helper may enter whoever it runs as.
class SharedFolder {
public:
    SharedFolder() { ::chmod(QFile::encodeName(folder.path()).constData(), 0755); }
    ~SharedFolder()
    {
        // Rights are given back, folders before what they hold, so the folder can be removed.
        for (const QString &path : {folder.filePath(QStringLiteral("data")), folder.filePath(QStringLiteral("pets"))})
            ::chmod(QFile::encodeName(path).constData(), 0755);
        QDirIterator it(folder.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            ::chmod(QFile::encodeName(path).constData(), QFileInfo(path).isDir() ? 0755 : 0644);
        }
    }
    QString path(const QString &name) const { return folder.filePath(name); }

private:
    QTemporaryDir folder;
};

// The kills must meet saves often enough to prove something. Under AddressSanitizer encoding takes most
// of a round (its allocator makes large buffers slow), so few kills meet a write and the count is only
// reported.
void requireKillsInsideSaves(int cutShort, int rounds)
{
    std::cout << cutShort << " of " << rounds << " kills landed inside a save\n";
#ifndef __SANITIZE_ADDRESS__
    EXPECT_GT(cutShort, rounds / 10) << "too few kills landed inside a save to prove anything";
#endif
}

} // namespace

TEST(CrashDuringSave, PersonalDocumentIsAlwaysOneWholeVersion)
{
    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("data"));
    const QString file = root + QStringLiteral("/personal.json");
    const QByteArray versions[] = {documentVersion(0).encode(), documentVersion(1).encode()};
    std::mt19937 random(20261214);
    int cutShort = 0;
    Saver saver;
    for (int round = 0; round < documentRounds; ++round) {
        ASSERT_NO_FATAL_FAILURE(saver.start({QStringLiteral("save-personal"), root}));
        ASSERT_NO_FATAL_FAILURE(saver.kill(random));

        const QByteArray bytes = readFile(file);
        ASSERT_TRUE(bytes == versions[0] || bytes == versions[1]) << "round " << round << ": " << bytes.size() << " bytes";
        ASSERT_EQ(modeOf(file), 0600u) << "round " << round;
        const std::unique_ptr<PetStore> next = openStore(root);
        ASSERT_FALSE(next->warning()) << "round " << round;
        ASSERT_TRUE(next->canSave());
        ASSERT_EQ(next->state().toJson(), LocalState::decode(bytes).toJson());
        // A kill inside a save leaves its temporary file; counting them shows the kills met saves.
        for (const QString &name : leftovers(root)) {
            ++cutShort;
            QFile::remove(root + QLatin1Char('/') + name);
        }
    }
    requireKillsInsideSaves(cutShort, documentRounds);
}

TEST(CrashDuringSave, CachedPackIsAlwaysOneWholeVersion)
{
    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("pets"));
    const QString petFolder = root + QLatin1Char('/') + FaultPack::pet;
    const FaultPack pack;
    const NestResources cache(root, pack.configuration(9));
    std::mt19937 random(20261215);
    qint64 next = 1;
    int cutShort = 0;
    Saver saver;
    for (int round = 0; round < packRounds; ++round) {
        ASSERT_NO_FATAL_FAILURE(saver.start({QStringLiteral("save-pack"), root, QString::number(next)}));
        ASSERT_NO_FATAL_FAILURE(saver.kill(random));

        const QByteArray bytes = readFile(petFolder + QStringLiteral("/manifest.json"));
        NestManifest manifest;
        ASSERT_NO_THROW(manifest = NestManifest::verify(bytes, pack.publicKey(), FaultPack::pet, next - 1))
            << "round " << round << ": " << bytes.size() << " bytes";
        ASSERT_EQ(bytes, pack.envelope(manifest.revision)) << "round " << round;
        ASSERT_EQ(modeOf(petFolder + QStringLiteral("/manifest.json")), 0600u);
        // A sheet is only ever seen whole under its own name.
        for (const QString &name : QDir(petFolder).entryList({QStringLiteral("*.png")}, QDir::Files))
            ASSERT_EQ(Crypto::sha256Hex(readFile(petFolder + QLatin1Char('/') + name)) + QStringLiteral(".png"), name);
        NestReadyPack reread;
        ASSERT_NO_THROW(reread = pebbo::waitFor(cache.prepare(FaultPack::pet, QStringLiteral("natural"), QString(), 0,
                                                       NestCacheMode::offline, NestOutfitRule::orNatural)))
            << "round " << round;
        ASSERT_EQ(reread.envelope, bytes);
        next = manifest.revision + 1;
        for (const QString &name : leftovers(petFolder)) {
            ++cutShort;
            QFile::remove(petFolder + QLatin1Char('/') + name);
        }
    }
    requireKillsInsideSaves(cutShort, packRounds);
}

TEST(FullDisk, PersonalSaveKeepsTheOldDocumentAndSucceedsOnceThereIsRoom)
{
    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("data"));
    const QString file = root + QStringLiteral("/personal.json");
    const std::unique_ptr<PetStore> store = openStore(root);
    store->setState(documentVersion(1));
    store->save();
    const QByteArray old = readFile(file);
    ASSERT_EQ(old, documentVersion(1).encode());

    store->setState(documentVersion(0));
    {
        const FileSizeLimit full(64 * 1024);
        store->save();
    }
    EXPECT_EQ(store->savingIssue(), PetStore::saveFailedIssue);
    EXPECT_EQ(readFile(file), old);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_TRUE(leftovers(root).isEmpty());

    store->save();
    EXPECT_FALSE(store->savingIssue());
    EXPECT_EQ(readFile(file), documentVersion(0).encode());
    EXPECT_FALSE(openStore(root)->warning());
}

TEST(FullDisk, PackCacheKeepsItsPackAndTakesTheNewOneOnceThereIsRoom)
{
    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("pets"));
    PackService service;
    const NestResources cache(root, service.pack.configuration(service.server.port()));
    service.offer(1);
    cache.commit(service.prepare(root));
    const QMap<QString, QByteArray> before = snapshot(root);

    service.offer(2);
    {
        const FileSizeLimit full(64);
        // The new sheet cannot be written, nor the new manifest: the cached pack stays as it was.
        EXPECT_THROW(service.prepare(root), PrivateFileError);
        NestReadyPack newer;
        newer.manifest = service.pack.manifest(2);
        newer.envelope = service.pack.envelope(2);
        EXPECT_THROW(cache.commit(newer), PrivateFileError);
    }
    EXPECT_EQ(snapshot(root), before);
    EXPECT_EQ(service.prepare(root, NestCacheMode::offline).envelope, service.pack.envelope(1));

    cache.commit(service.prepare(root));
    EXPECT_EQ(service.prepare(root, NestCacheMode::offline).envelope, service.pack.envelope(2));
}

struct UnusableFolderCase {
    const char *name;
    // Modes of the data folder and of personal.json after they were handed to the helper's user.
    mode_t folderMode;
    mode_t fileMode;
    // Whether the data folder stays root's own (and only root can set that up).
    bool ownedByRoot;
};

void PrintTo(const UnusableFolderCase &c, std::ostream *out)
{
    *out << c.name;
}

class UnusableDataFolder : public ::testing::TestWithParam<UnusableFolderCase> {};

TEST_P(UnusableDataFolder, WarnsAndLeavesTheDocumentAlone)
{
    const UnusableFolderCase &c = GetParam();
    if (c.ownedByRoot && ::getuid() != 0)
        GTEST_SKIP() << "only root can give the data folder to another user";
    SharedFolder shared;
    const QString root = shared.path(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(root));
    writeFile(root + QStringLiteral("/personal.json"), documentVersion(1).encode());
    if (c.ownedByRoot) {
        ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), c.folderMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(root + QStringLiteral("/personal.json")).constData(), c.fileMode), 0);
    } else {
        handOver(root, c.folderMode, c.fileMode);
    }
    const QByteArray before = readFile(root + QStringLiteral("/personal.json"));

    const QMap<QString, QString> report = runHelper({QStringLiteral("open-personal"), root});
    EXPECT_EQ(report.value(QStringLiteral("exit")), QStringLiteral("0"));
    EXPECT_EQ(report.value(QStringLiteral("warning")), PetStore::unreadableWarning);
    EXPECT_EQ(report.value(QStringLiteral("canSave")), QStringLiteral("0"));
    EXPECT_EQ(readFile(root + QStringLiteral("/personal.json")), before);
    EXPECT_EQ(modeOf(root + QStringLiteral("/personal.json")), c.fileMode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableDataFolder,
    ::testing::Values(UnusableFolderCase{"UnreadableFolder", 0, 0600, false},
                      UnusableFolderCase{"FolderWithoutSearchRight", 0600, 0600, false},
                      UnusableFolderCase{"FolderOfAnotherUser", 0700, 0600, true},
                      UnusableFolderCase{"UnreadableDocument", 0700, 0, false}),
    [](const ::testing::TestParamInfo<UnusableFolderCase> &info) { return std::string(info.param.name); });

TEST(ReadOnlyPackCache, ServesTheCachedPackAndRefusesToChangeIt)
{
    SharedFolder shared;
    const QString root = shared.path(QStringLiteral("pets"));
    PackService service;
    service.offer(1);
    NestResources(root, service.pack.configuration(service.server.port())).commit(service.prepare(root));
    handOver(root, 0555, 0400);
    const QMap<QString, QByteArray> before = snapshot(root);

    service.offer(2);
    const QMap<QString, QString> report =
        runHelper({QStringLiteral("open-pack"), root, QString::number(service.server.port())});
    EXPECT_EQ(report.value(QStringLiteral("exit")), QStringLiteral("0"));
    EXPECT_EQ(report.value(QStringLiteral("offline")), QStringLiteral("ok"));
    EXPECT_TRUE(report.value(QStringLiteral("commit")).startsWith(QStringLiteral("file-error")))
        << report.value(QStringLiteral("commit")).toStdString();
    EXPECT_TRUE(report.value(QStringLiteral("online")).startsWith(QStringLiteral("file-error")))
        << report.value(QStringLiteral("online")).toStdString();
    EXPECT_EQ(snapshot(root), before);
}
