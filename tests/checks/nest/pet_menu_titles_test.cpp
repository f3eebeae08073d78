/*
 * Checks the titles the nest application's delegate builds for a pet's menu. One test adopts pets
 * made from generated packs and asks ArtStatistics::speciesMenuOffers whether the species menu is
 * offered. The other feeds itemTitles a hand-built menu.
 */
#include "checks/nest/art_statistics.h"
#include "nest-app/nest_app_delegate.h"

#include "nest_app_fixture.h"
#include "nest_desktop_fixture.h"

#include <gtest/gtest.h>

namespace pebbo::testing {
namespace {

// The species menu check reads the titles of the menu the application builds for a pet on its desktop.
class SpeciesMenuTest : public NestAppFixture {
protected:
    // As a member of the derived class it is destroyed before the NestAppFixture base that holds
    // the delegate, which is why the test resets the delegate itself at its end.
    NestDesktopFixture desktop;
};

TEST_F(SpeciesMenuTest, TheTitlesComeFromThePetMenuOfThePetsPack)
{
    launch();
    struct Case {
        const char *name;
        QString directory;
        QString species;
        QStringList animations;
        bool offers;
    };
    const QList<Case> cases{
        {"a cat with meow and treat", "zell", "cat", {"meow", "treat"}, true},
        {"a cat without treat", "tamba", "cat", {"meow"}, false},
        {"a cat without meow", "wumi", "cat", {"treat"}, false},
        {"the dog with bark", "pebbo", "dog", {"bark"}, true},
        {"the dog without bark", "pebbo", "dog", {"wave"}, false},
    };
    for (const Case &c : cases) {
        TestPackOptions options;
        options.species = c.species;
        for (const QString &name : c.animations)
            options.animations.insert(name, animationOf(1, 2, 10, false));
        const QString id = options.petID;
        // The pointer is released to the delegate, and the same id is then used to read the pet's
        // menu and to drop it once the checks are done.
        delegate->adoptPet(id, desktop.makePet(makeTestPack(options)).release());
        const QStringList titles = ArtStatistics::itemTitles(delegate->petMenu(id));
        // The directory goes only to the check, not to the pack: both dog cases use pebbo and
        // differ only in whether the pack has a bark animation.
        EXPECT_EQ(ArtStatistics::speciesMenuOffers(c.directory, titles), c.offers) << c.name << ": " << qPrintable(titles.join(", "));
        EXPECT_FALSE(titles.contains(QString())) << "no separators";
        delegate->dropPet(id);
    }
    // The pets live on the desktop fixture's store and clock: they go with the delegate, before them.
    delegate.reset();
}

TEST(SpeciesMenuTitles, OnlyTheMenusOwnItems)
{
    MenuModel menu;
    MenuItem item;
    item.title = QStringLiteral("无声喵喵");
    menu.append(item);
    menu.append(MenuItem::separator());
    MenuItem inner;
    inner.title = QStringLiteral("吃点零食");
    menu.append(MenuItem::submenu(QStringLiteral("衣橱"), {inner}));
    // Only top-level items count: the separator is skipped, and the submenu gives its own title
    // but not its inner item's.
    EXPECT_EQ(ArtStatistics::itemTitles(menu), (QStringList{QStringLiteral("无声喵喵"), QStringLiteral("衣橱")}));
}

} // namespace
} // namespace pebbo::testing
