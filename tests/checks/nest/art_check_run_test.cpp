/*
 * Launches the application with the art integration run over an edited fixture. The fixture's
 * second pet points at an unknown folder, so the run writes its result early with completed false
 * and leaves only the first pet on the desktop. The test then right-clicks that pet and compares
 * the shown menu's titles, separators excluded, with the delegate's menu model for it. Last, it
 * checks that once the delegate is destroyed the pet's onMenu still returns, with an empty menu.
 * TearDown clears the installed check runner so later tests start without it.
 */
#include "checks/nest/art_check_run.h"
#include "checks/nest/art_statistics.h"
#include "checks/nest/nest_check_runs.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_canvas.h"

#include "dev_offline_fixtures.h"
#include "dev_pack_store.h"
#include "nest_app_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QTest>

#include <memory>

namespace pebbo::testing {
namespace {

// Opens and parses a JSON file. A failed open is recorded as a test failure, but the function
// still returns and gives an empty object.
QJsonObject readObject(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    return QJsonDocument::fromJson(file.readAll()).object();
}

class ArtRunPetsTest : public NestAppFixture {
protected:
    void TearDown() override { NestAppDelegate::installCheckRunner({}); }

    // The art set of the offline fixtures, with its second pet in a folder the run does not know: the run
    // shows the first pet (pebbo, in its one outfit) and then stops early.
    QString fixtureStoppingAfterTheFirstPet()
    {
        // The packs folder must load without errors before the offline fixtures are written from
        // it.
        const QString packsFolder = QStringLiteral(PEBBO_NEST_PACKS_DIR);
        EXPECT_TRUE(packs.loadFolder(packsFolder).isEmpty());
        QString error;
        EXPECT_TRUE(DevOfflineFixtures::write(path(QStringLiteral("service")), packsFolder, packs, &error))
            << qPrintable(error);
        // The offline fixtures are written first, then the art fixture is rewritten in place with
        // the second pet's directory replaced.
        const QString fixture = path(QStringLiteral("service/fixtures/art/art.json"));
        QJsonObject document = readObject(fixture);
        QJsonArray pets = document.value(QStringLiteral("pets")).toArray();
        EXPECT_EQ(pets.at(0).toObject().value(QStringLiteral("directory")),
                  QJsonValue(QStringLiteral("pebbo")));
        QJsonObject second = pets.at(1).toObject();
        second.insert(QStringLiteral("directory"), QStringLiteral("nobody"));
        pets.replace(1, second);
        document.insert(QStringLiteral("pets"), pets);
        QFile file(fixture);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(document).toJson());
        // Kept for the menu checks: the id of the one pet the run does show.
        m_firstPetID = pets.at(0).toObject().value(QStringLiteral("id")).toString();
        return fixture;
    }

    DevPackStore packs;
    QString m_firstPetID;
};

TEST_F(ArtRunPetsTest, ARightClickOnAnArtRunPetShowsTheApplicationsMenuForIt)
{
    const QString fixture = fixtureStoppingAfterTheFirstPet();
    const QString results = path(QStringLiteral("results"));
    LaunchOptions options;
    options.arguments =
        QStringList{QStringLiteral("--nest-smoke"), results, QStringLiteral("--nest-art-fixture"), fixture,
                    QStringLiteral("--nest-art-rest-only")};
    // The run starts from the launch as in the program.
    installNestCheckRuns();
    launch(options);
    const QString result = QDir(results).filePath(QStringLiteral("art-integration.json"));
    // Waits up to 60 seconds for the result file. completed false shows that the run stopped at
    // the unknown second pet.
    ASSERT_TRUE(waitUntil([&result] { return QFileInfo::exists(result); }, 60000));
    EXPECT_EQ(
        readObject(result).value(QStringLiteral("checks")).toObject().value(QStringLiteral("completed")),
        QJsonValue(false));

    NestDesktopPet *pet = delegate->pet(m_firstPetID);
    ASSERT_NE(pet, nullptr);
    // A right press at the canvas centre opens the menu, and shownMenu returns it for inspection.
    QTest::mousePress(pet->canvas(), Qt::RightButton, {}, pet->canvas()->rect().center());
    const QMenu *shown = pet->canvas()->shownMenu();
    ASSERT_NE(shown, nullptr);
    QStringList titles;
    // Separators have no title and are left out before the comparison with the model's titles.
    for (const QAction *action : shown->actions()) {
        if (!action->isSeparator())
            titles.append(action->text());
    }
    const MenuModel expected = delegate->petMenu(m_firstPetID);
    EXPECT_EQ(titles, ArtStatistics::itemTitles(expected));
    // The pet's own items: its wardrobe and the way back into the nest.
    EXPECT_TRUE(titles.contains(QStringLiteral("衣橱")));
    // The home item must carry this pet's own id as its value.
    const MenuItem *home = findMenuItem(expected, QStringLiteral("回小窝"));
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->value, m_firstPetID);

    // Once the application is gone the menu is empty, never a call into it.
    const std::unique_ptr<NestDesktopPet> kept(delegate->takePet(m_firstPetID));
    ASSERT_EQ(kept.get(), pet);
    kept->setParent(nullptr);
    delegate.reset();
    // onMenu must stay set after the delegate is gone, and calling it yields no items.
    ASSERT_TRUE(kept->onMenu);
    EXPECT_TRUE(kept->onMenu().isEmpty());
}

} // namespace
} // namespace pebbo::testing
