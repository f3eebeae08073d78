#include "dev_offline_fixtures.h"
#include "dev_test_service.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace pebbo;

namespace {

QJsonObject readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

class DevOfflineFixturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"pebbo", "tamba", "zell", "wumi"})
            writeTestPack(packsFolder.filePath(QLatin1String(name)), QLatin1String(name),
                          QStringLiteral("cat"), {QStringLiteral("natural"), QStringLiteral("stripe")},
                          QLatin1String(name) == QLatin1String("pebbo"));
        ASSERT_TRUE(packs.loadFolder(packsFolder.path()).isEmpty());
        QString error;
        const auto written = DevOfflineFixtures::write(out.path(), packsFolder.path(), packs, &error);
        ASSERT_TRUE(written) << error.toStdString();
        files = *written;
    }

    QString outPath(const QString &relative) const { return QDir(out.path()).filePath(relative); }

    QTemporaryDir packsFolder;
    QTemporaryDir out;
    DevPackStore packs;
    QStringList files;
};

TEST_F(DevOfflineFixturesTest, TheOverlayAndWalkSetsCarryTheirMarkersAndOnePetEach)
{
    EXPECT_TRUE(files.contains(QStringLiteral("fixtures/overlay/overlay.json")));
    EXPECT_TRUE(files.contains(QStringLiteral("fixtures/walk/walk.json")));
    const struct {
        const char *file;
        const char *marker;
        const char *directory;
    } cases[] = {{"fixtures/overlay/overlay.json", "operatorArtReview", "zell"},
                 {"fixtures/walk/walk.json", "pebboTestFixture", "pebbo"}};
    for (const auto &c : cases) {
        const QJsonObject fixture = readObject(outPath(QLatin1String(c.file)));
        SCOPED_TRACE(c.file);
        EXPECT_EQ(fixture.value(QLatin1String(c.marker)), QJsonValue(true));
        EXPECT_EQ(QByteArray::fromBase64(fixture.value(QStringLiteral("publicKey")).toString().toLatin1()),
                  packs.publicKey());
        const QJsonArray pets = fixture.value(QStringLiteral("pets")).toArray();
        ASSERT_EQ(pets.size(), 1);
        EXPECT_EQ(pets.first().toObject().value(QStringLiteral("directory")).toString(),
                  QLatin1String(c.directory));
        EXPECT_EQ(pets.first().toObject().value(QStringLiteral("id")).toString().size(), 32);
        const QString folder =
            QFileInfo(outPath(QLatin1String(c.file))).dir().filePath(QLatin1String(c.directory));
        EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("signed.json"))));
        EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral("natural.png"))).isSymLink());
    }
}

TEST_F(DevOfflineFixturesTest, OnlyTheWalkSetLinksTheLeftStripsUnderTheRunsNames)
{
    const QDir walk(outPath(QStringLiteral("fixtures/walk/pebbo")));
    const QDir source(packsFolder.filePath(QStringLiteral("pebbo")));
    const struct {
        const char *name;
        const char *target;
    } links[] = {{"natural-walk-left.png", "natural-left-walk.png"},
                 {"natural-run-left.png", "natural-left-run.png"}};
    for (const auto &link : links) {
        const QFileInfo info(walk.filePath(QLatin1String(link.name)));
        EXPECT_TRUE(info.isSymLink()) << link.name;
        EXPECT_EQ(info.symLinkTarget(), source.filePath(QLatin1String(link.target)));
    }
    // An outfit without strips gets no links, and the art set's pebbo none at all.
    EXPECT_FALSE(QFileInfo::exists(walk.filePath(QStringLiteral("stripe-walk-left.png"))));
    EXPECT_FALSE(QFileInfo::exists(outPath(QStringLiteral("fixtures/art/pebbo/natural-walk-left.png"))));
}

} // namespace
