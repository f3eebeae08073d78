/*
 * Tests for PrivateFile's write, read, writeIfChanged and createFolder, each run in its own
 * QTemporaryDir. Results are checked through stat: permission bits, the inode number to tell a
 * rename apart from an in-place rewrite, and folder listings to catch a leftover temporary file.
 * Tests that use OpenUmask run with a umask of 0, so any mode narrower than the process default
 * must come from PrivateFile itself.
 */
#include "store/private_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using pebbo::PrivateFile;
using pebbo::PrivateFileError;

namespace {

// Masks with 07777 to keep the permission, setuid, setgid and sticky bits. A failed stat gives 0,
// so a missing path can never match an expected 0600 or 0700.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // An unopenable path yields a marker text rather than an empty array, so a comparison with
    // expected empty data still fails.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList entries(const QString &folder)
{
    // Hidden entries are included, so a leftover temporary file whose name starts with a dot is
    // still counted.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Widens the process umask for one test so that a careless write would show it.
class OpenUmask {
public:
    // umask(0) returns the previous mask, which the destructor puts back. With a mask of 0, a file
    // created with 0666 would stay world-writable, so a 0600 result shows the code chose it.
    OpenUmask()
        : m_previous(::umask(0))
    {
    }
    ~OpenUmask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

} // namespace

TEST(PrivateFile, WritesNewFileWithOwnerOnlyMode)
{
    QTemporaryDir dir;
    OpenUmask umask;
    const QString path = dir.filePath(QStringLiteral("usage.json"));
    PrivateFile::write("{\"a\":1}", path);
    EXPECT_EQ(contents(path), QByteArray("{\"a\":1}"));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("usage.json")}) << "no temporary file is left";
}

TEST(PrivateFile, ReplacesWiderFileAndNarrowsItsMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("personal.json"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The old text is longer than "new", so a rewrite that did not truncate would leave old
        // bytes after it.
        old.write("old contents that are longer than the new ones");
    }
    // chmod is set explicitly because the process umask would otherwise narrow the mode at
    // creation.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);

    PrivateFile::write("new", path);

    EXPECT_EQ(contents(path), QByteArray("new"));
    EXPECT_EQ(modeOf(path), 0600u);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "the file is replaced by a rename, not rewritten in place";
    EXPECT_EQ(entries(dir.path()).size(), 1);
}

TEST(PrivateFile, WritesEmptyData)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty"));
    PrivateFile::write(QByteArray(), path);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST(PrivateFile, FailedWriteThrowsAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    // The parent folder does not exist, so the write cannot even place its temporary file there.
    const QString missingFolder = dir.filePath(QStringLiteral("missing/usage.json"));
    EXPECT_THROW(PrivateFile::write("x", missingFolder), PrivateFileError);

    // A folder standing at the destination cannot be replaced by a file.
    const QString folder = dir.filePath(QStringLiteral("taken"));
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_THROW(PrivateFile::write("x", folder), PrivateFileError);
    // The failed write leaves the folder standing where it was.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("taken")}) << "the temporary file is removed";
}

TEST(PrivateFile, CreatesFolderAndParentsWithOwnerOnlyMode)
{
    QTemporaryDir dir;
    OpenUmask umask;
    const QString nested = dir.filePath(QStringLiteral("PebboPet/wardrobe-assets"));
    PrivateFile::createFolder(nested);
    EXPECT_TRUE(QFileInfo(nested).isDir());
    // Both the new leaf and the intermediate parent must be 0700, although a umask of 0 would let
    // a plain mkdir give 0777.
    EXPECT_EQ(modeOf(nested), 0700u);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("PebboPet"))), 0700u);
}

TEST(PrivateFile, ExistingFolderIsAcceptedAsItIs)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0);
    EXPECT_NO_THROW(PrivateFile::createFolder(folder));
    // The folder's 0750 is left as it was: createFolder does not narrow a folder it did not
    // create.
    EXPECT_EQ(modeOf(folder), 0750u);
}

TEST(PrivateFile, FileInTheWayOfAFolderThrows)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain"));
    PrivateFile::write("x", file);
    EXPECT_THROW(PrivateFile::createFolder(file), PrivateFileError);
    // createFolder fails both when the path itself is a file and when a file stands where a parent
    // folder would have to be.
    EXPECT_THROW(PrivateFile::createFolder(file + QStringLiteral("/below")), PrivateFileError);
}

TEST(PrivateFile, ReadsOnlyUpToTheLimit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    PrivateFile::write(QByteArray(100, 'a'), path);
    // The limit is inclusive: 100 bytes pass with a limit of 100. With a limit of 99 the result is
    // nullopt, not a shortened prefix.
    EXPECT_EQ(PrivateFile::read(path, 100), QByteArray(100, 'a'));
    EXPECT_EQ(PrivateFile::read(path, 99), std::nullopt);
    EXPECT_EQ(PrivateFile::read(dir.filePath(QStringLiteral("missing")), 100), std::nullopt);
    EXPECT_EQ(PrivateFile::read(dir.path(), 100), std::nullopt) << "a folder is not a file";

    PrivateFile::write(QByteArray(), path);
    // An empty file read with a limit of 0 gives an empty array, which is distinct from nullopt.
    EXPECT_EQ(PrivateFile::read(path, 0), QByteArray());
}

TEST(PrivateFile, WritesIfChangedOnlyWhatIsNotAlreadyThereAsItShouldBe)
{
    const QByteArray wanted("{\"decoration\":1}");
    struct Case {
        const char *name;
        // Makes what stands at the path before the write; nothing for no file at all.
        std::function<void(const QString &path, const QString &folder)> prepare;
        bool writes;
    };
    // Builds a preparer that writes the bytes, then sets the mode with chmod, since QFile's
    // creation mode depends on the umask.
    const auto plain = [](const QByteArray &bytes, mode_t mode) {
        return [bytes, mode](const QString &path, const QString &) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        };
    };
    // Any mode other than 0600 counts as a change, including the narrower 0400. After every case
    // the path must be a regular 0600 file holding exactly wanted.
    const Case cases[] = {
        {"the same bytes with mode 0600", plain(wanted, 0600), false},
        {"missing", [](const QString &, const QString &) {}, true},
        {"other bytes of the same length", plain("{\"decoration\":2}", 0600), true},
        {"fewer bytes", plain("{\"decoration\":", 0600), true},
        {"more bytes", plain(wanted + ' ', 0600), true},
        {"empty", plain(QByteArray(), 0600), true},
        {"the same bytes with mode 0644", plain(wanted, 0644), true},
        {"the same bytes with mode 0400, which only its owner may read", plain(wanted, 0400), true},
        {"a link to the same bytes",
         [&](const QString &path, const QString &folder) {
             // The target holds exactly wanted at 0600, so only the link itself forces the write,
             // which replaces the link with a regular file.
             const QString target = QDir(folder).filePath(QStringLiteral("elsewhere"));
             plain(wanted, 0600)(target, folder);
             ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
         },
         true},
    };
    for (const Case &testCase : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("personal.json"));
        testCase.prepare(path, dir.path());
        struct stat before {};
        // lstat examines a symlink itself rather than its target. existed is false only for the
        // missing case.
        const bool existed = ::lstat(QFile::encodeName(path).constData(), &before) == 0;

        EXPECT_EQ(PrivateFile::writeIfChanged(wanted, path), testCase.writes) << testCase.name;

        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0) << testCase.name;
        EXPECT_TRUE(S_ISREG(after.st_mode)) << testCase.name;
        EXPECT_EQ(contents(path), wanted) << testCase.name;
        EXPECT_EQ(modeOf(path), 0600u) << testCase.name;
        if (existed) {
            // An unchanged inode means nothing was written, while a write must replace the file by
            // rename and so give a new inode.
            EXPECT_EQ(after.st_ino == before.st_ino, !testCase.writes) << testCase.name;
        }
    }
}
