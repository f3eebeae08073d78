/*
 * Checks the menu model LocalMenu builds from a LocalFixture store: the titles and their order,
 * which entries carry check marks, and what each entry's action changes in the store or which hook
 * it calls. A built model shows the store as it was when built, so the tests call menu() again
 * after each action to see the new state.
 */
#include "local/local_menu.h"

#include "local_fixture.h"
#include "store/telemetry_service.h"

#include <gtest/gtest.h>

namespace pebbo {
namespace {

// Throwing turns a missing title into a test failure that names the title, rather than a null
// dereference. The lookup also reaches entries inside submenus, such as "220" or "Dusto".
const MenuItem &find(const MenuModel &menu, const QString &title)
{
    const MenuItem *item = findMenuItem(menu, title);
    if (!item)
        throw std::runtime_error(("missing menu item " + title).toStdString());
    return *item;
}

// Collects the titles of the checked direct children in menu order; empty when nothing is checked.
QStringList checked(const MenuItem &submenu)
{
    QStringList titles;
    for (const MenuItem &child : submenu.children) {
        if (child.checked)
            titles << child.title;
    }
    return titles;
}

// The two lambdas handed to make are the update-check and quit hooks; the counters record how
// often each fires. local is declared before store, so the reference binds to a store that is
// already built.
class LocalMenuTest : public ::testing::Test {
protected:
    testing::LocalFixture local;
    PetStore &store = *local.store;
    int updateChecks = 0;
    int quits = 0;
    MenuModel menu()
    {
        return LocalMenu::make(store, {[this] { ++updateChecks; }, [this] { ++quits; }});
    }
};

// Separators are written as "-" so the whole layout is compared at once. The defaults are one pet
// shown, size 180, and a wardrobe ending with its "open wardrobe…" entry.
TEST_F(LocalMenuTest, OnePetMenu)
{
    const MenuModel model = menu();
    QStringList titles;
    for (const MenuItem &item : model)
        titles << (item.kind == MenuItem::Kind::separator ? QStringLiteral("-") : item.title);
    EXPECT_EQ(titles,
              (QStringList{"打开 Pebbo 的小窝", "-", "谁来陪你", "桌宠大小", "衣橱", "动作", "自动散步",
                           "空闲行为", "健康提醒", "免打扰", "-", "待办事项", "临时便签", "小窝装修",
                           "偏好设置", "-", "暂时隐藏桌宠", "检查应用更新…", "退出桌宠"}));
    EXPECT_EQ(checked(find(model, "谁来陪你")), QStringList{"只显示 Pebbo"});
    EXPECT_EQ(checked(find(model, "桌宠大小")), QStringList{"180"});
    // The first pet has neither toy nor paw.
    EXPECT_EQ(find(model, "动作").children.size(), actions(PetID::pebbo).size());
    EXPECT_EQ(find(model, "衣橱").children.last().title, QStringLiteral("打开衣橱…"));
}

// Once both pets are shown, a "currently caring for" submenu picks the pet that the size, action
// and wardrobe entries act on. Setting 220 after choosing Dusto leaves Pebbo at 180, and Dusto's
// wardrobe holds its outfits plus two more entries.
TEST_F(LocalMenuTest, BothPetsMenuActsOnTheSelectedPet)
{
    find(menu(), "两只一起").action();
    EXPECT_EQ(store.family().display, PetDisplay::both);
    MenuModel model = menu();
    EXPECT_EQ(checked(find(model, "谁来陪你")), QStringList{"两只一起"});
    const MenuItem &caring = find(model, "正在照顾：Pebbo");
    EXPECT_EQ(checked(caring), QStringList{"Pebbo"});

    find(model, "Dusto").action();
    model = menu();
    ASSERT_TRUE(findMenuItem(model, "正在照顾：Dusto"));
    find(model, "220").action();
    EXPECT_EQ(store.settings(PetID::dusto).size, 220);
    EXPECT_EQ(store.settings(PetID::pebbo).size, 180);
    EXPECT_EQ(find(menu(), "动作").children.size(), actions(PetID::dusto).size());
    EXPECT_EQ(find(menu(), "衣橱").children.size(), DustoSettings::outfits().size() + 2);
}

// 200 is not one of the listed sizes, so no size entry is checked.
TEST_F(LocalMenuTest, ASizeOffTheListChecksNothing)
{
    store.setSize(200, PetID::pebbo);
    EXPECT_TRUE(checked(find(menu(), "桌宠大小")).isEmpty());
}

// Each bad string leaves the defaults untouched, including "120abc", which is not read as 120. An
// out-of-range number such as 999 is clamped to 260 rather than ignored.
TEST_F(LocalMenuTest, UnparsableValuesDoNothing)
{
    LocalMenu::changeSize(store, QStringLiteral("120abc"));
    LocalMenu::changeDisplay(store, QStringLiteral("cats"));
    LocalMenu::changeDog(store, QStringLiteral("Dusto"));
    LocalMenu::changeOutfit(store, QStringLiteral("no-such-outfit"));
    LocalMenu::performAction(store, QStringLiteral("fly"));
    EXPECT_EQ(store.settings(PetID::pebbo).size, 180);
    EXPECT_EQ(store.family().display, PetDisplay::pebbo);
    EXPECT_EQ(store.pebbo().action(), PetAction::lie);
    LocalMenu::changeSize(store, QStringLiteral("999"));
    EXPECT_EQ(store.settings(PetID::pebbo).size, 260);
}

// Each page entry selects its page and also calls onShowWindow, hence two calls for two entries.
TEST_F(LocalMenuTest, PagesAndCommands)
{
    int shown = 0;
    store.onShowWindow = [&shown] { ++shown; };
    find(menu(), "临时便签").action();
    EXPECT_EQ(store.selectedPage(), QStringLiteral("notes"));
    find(menu(), "打开衣橱…").action();
    EXPECT_EQ(store.selectedPage(), QStringLiteral("wardrobe"));
    EXPECT_EQ(shown, 2);
    find(menu(), "检查应用更新…").action();
    find(menu(), "退出桌宠").action();
    EXPECT_EQ(updateChecks, 1);
    EXPECT_EQ(quits, 1);
}

// Toggling reminders off and on after an hour has passed must leave the next reminder after the
// current time.
TEST_F(LocalMenuTest, SwitchesFlipTheSettings)
{
    const bool wander = store.settings().wander;
    find(menu(), "自动散步").action();
    EXPECT_EQ(store.settings().wander, !wander);
    EXPECT_EQ(find(menu(), "自动散步").checked, !wander);
    find(menu(), "免打扰").action();
    EXPECT_TRUE(store.settings().dnd);
    EXPECT_TRUE(find(menu(), "免打扰").checked);

    local.clock->advance(3600);
    find(menu(), "健康提醒").action();
    find(menu(), "健康提醒").action();
    EXPECT_TRUE(store.settings().health);
    EXPECT_GT(store.nextHealth(), local.now());
}

// Showing again goes through the "show pets" entry, which replaces the hide entry while the pets
// are hidden; only hiding calls onStopPairPlay.
TEST_F(LocalMenuTest, HidingStopsPairPlayShowingDoesNot)
{
    int stops = 0;
    store.onStopPairPlay = [&stops] { ++stops; };
    find(menu(), "暂时隐藏桌宠").action();
    EXPECT_TRUE(store.hidden());
    EXPECT_EQ(stops, 1);
    find(menu(), "显示桌宠").action();
    EXPECT_FALSE(store.hidden());
    EXPECT_EQ(stops, 1);
}

} // namespace
} // namespace pebbo
