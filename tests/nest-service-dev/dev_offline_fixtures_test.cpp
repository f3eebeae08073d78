/*
 * Checks the offline fixture sets that DevOfflineFixtures::write lays out from a folder of test
 * packs. The test fixture writes five small packs into a temporary folder and loads them into a
 * DevPackStore. It then writes the fixtures into a second temporary folder and keeps the list of
 * relative paths written. Each test reads the JSON files and inspects the pet folders, their
 * signed manifests and the symbolic links back into the pack folder. Every fixture must carry the
 * store's public key so its signed manifests can be verified.
 */
#include "dev_offline_fixtures.h"
#include "dev_test_service.h"

#include "core/nest_manifest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace pebbo;

namespace {

// Returns an empty object when the file cannot be opened or does not hold a JSON object, so a
// missing fixture fails the later value checks instead of crashing.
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
        // All five packs are cats with natural and stripe outfits. Only pebbo and dusto get the
        // walk and run strips, which the tests below rely on.
        for (const char *name : {"pebbo", "dusto", "tamba", "zell", "wumi"}) {
            const QLatin1String pack(name);
            writeTestPack(packsFolder.filePath(pack), pack, QStringLiteral("cat"),
                          {QStringLiteral("natural"), QStringLiteral("stripe")},
                          pack == QLatin1String("pebbo") || pack == QLatin1String("dusto"));
        }
        // loadFolder reports problems as a list, so an empty list means every pack loaded.
        ASSERT_TRUE(packs.loadFolder(packsFolder.path()).isEmpty());
        QString error;
        // write returns the relative paths it produced, or nothing, with the reason placed in
        // error.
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
        // The marker is compared with a JSON true, so a string or a number would not pass.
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
        // Outfit images are linked back into the pack folder, not copied.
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
        // Each link name puts the side after the gait, while the pack's file puts it before:
        // natural-walk-left.png points at natural-left-walk.png.
        EXPECT_EQ(info.symLinkTarget(), source.filePath(QLatin1String(link.target)));
    }
    // An outfit without strips gets no links, and the art set's pebbo none at all.
    EXPECT_FALSE(QFileInfo::exists(walk.filePath(QStringLiteral("stripe-walk-left.png"))));
    EXPECT_FALSE(QFileInfo::exists(outPath(QStringLiteral("fixtures/art/pebbo/natural-walk-left.png"))));
}

TEST_F(DevOfflineFixturesTest, TheFetchSetNamesThreePetsWhosePacksVerifyBesideTheUpdateSet)
{
    ASSERT_TRUE(files.contains(QStringLiteral("fixtures/fetch.json")));
    const QJsonObject fixture = readObject(outPath(QStringLiteral("fixtures/fetch.json")));
    EXPECT_EQ(fixture.value(QStringLiteral("pebboTestFixtureOnly")), QJsonValue(true));
    const QByteArray key = QByteArray::fromBase64(fixture.value(QStringLiteral("publicKey")).toString().toLatin1());
    EXPECT_EQ(key, packs.publicKey());
    const QJsonArray pets = fixture.value(QStringLiteral("pets")).toArray();
    ASSERT_EQ(pets.size(), 3);
    const QJsonArray updatePets = readObject(outPath(QStringLiteral("fixtures/update.json")))
                                      .value(QStringLiteral("pets"))
                                      .toArray();
    ASSERT_EQ(updatePets.size(), 1);

    const struct {
        const char *directory;
        bool strips;
    } cases[] = {{"pebbo", true}, {"dusto", true}, {"wumi", false}};
    // Cases are matched to pets by position, so the fetch set must list pebbo, dusto and wumi in
    // that order.
    for (qsizetype i = 0; i < pets.size(); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.directory);
        const QJsonObject entry = pets.at(i).toObject();
        ASSERT_EQ(entry.value(QStringLiteral("directory")).toString(), QLatin1String(c.directory));
        const QString id = entry.value(QStringLiteral("id")).toString();
        const QDir folder(outPath(QStringLiteral("fixtures/") + QLatin1String(c.directory)));
        QFile signedFile(folder.filePath(QStringLiteral("signed.json")));
        ASSERT_TRUE(signedFile.open(QIODevice::ReadOnly));
        // The folder's signed.json must verify under the fixture's key, for the id that the
        // fixture names.
        const NestManifest manifest = NestManifest::verify(signedFile.readAll(), key, id, 0);
        EXPECT_EQ(manifest.petId, id);
        for (const QString &outfit : {QStringLiteral("natural"), QStringLiteral("stripe")})
            EXPECT_TRUE(QFileInfo(folder.filePath(outfit + QStringLiteral(".png"))).isSymLink()) << outfit.toStdString();
        // Strip links exist only for the packs that were written with strips.
        EXPECT_EQ(QFileInfo::exists(folder.filePath(QStringLiteral("natural-walk-left.png"))), c.strips);
        EXPECT_EQ(QFileInfo::exists(folder.filePath(QStringLiteral("natural-run-left.png"))), c.strips);
    }
    // The update-hint run reads the same pebbo folder: both fixtures name it under one id.
    EXPECT_EQ(updatePets.first().toObject().value(QStringLiteral("id")), pets.first().toObject().value(QStringLiteral("id")));
}

} // namespace
