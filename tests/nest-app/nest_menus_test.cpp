// The status menu, the pet menus, their actions, sizes and quiet mode.
#include "nest_desktop_fixture.h"

#include "nest-app/nest_session.h"

#include "nest-app/nest_menu_rules.h"
#include "store/pet_store.h"

#include <QJsonArray>

#include <limits>

namespace pebbo::testing {
namespace {

// Flattens a menu to its titles, with separators as "-", so whole menus compare as one list.
QStringList titles(const MenuModel &menu)
{
    QStringList list;
    for (const MenuItem &item : menu)
        list << (item.kind == MenuItem::Kind::separator ? QStringLiteral("-") : item.title);
    return list;
}

// Looks up a title inside a named submenu, giving null if the submenu is missing.
const MenuItem *child(const MenuModel &menu, const QString &submenu, const QString &title)
{
    const MenuItem *parent = findMenuItem(menu, submenu);
    return parent ? findMenuItem(parent->children, title) : nullptr;
}

TEST(NestMenuRules, PoseTitlesForCatsAndDogs)
{
    struct Case {
        const char *key;
        const char *species;
        const char *title;
    };
    // Some pose titles depend on the species (lick), some are shared (meow), and a key without a
    // title falls back to the key itself (zoom).
    const Case cases[] = {
        {"lick", "cat", "舔舔爪爪"},   {"lick", "dog", "趴着舔爪爪"}, {"meow", "dog", "无声喵喵"},
        {"meow", "cat", "无声喵喵"},   {"drink", "cat", "偷喝一口水"}, {"sit", "cat", "乖乖坐着"},
        {"glass", "dog", "趴在屏幕上"}, {"zoom", "dog", "zoom"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NestMenuRules::poseTitle(QLatin1String(c.key), QLatin1String(c.species)), QString::fromUtf8(c.title))
            << c.key << " " << c.species;
}

TEST(NestMenuRules, NaturalFirstThenByName)
{
    const auto clothes = [](const char *name) {
        NestClothes value;
        value.name = QString::fromUtf8(name);
        return value;
    };
    // The natural outfit is given the name sorting last to show it still comes first; the rest
    // follow by name.
    const QMap<QString, NestClothes> outfits{{QStringLiteral("stripe"), clothes("a 条纹")},
                                             {QStringLiteral("natural"), clothes("z 原色")},
                                             {QStringLiteral("sunny"), clothes("b 晴天")}};
    EXPECT_EQ(NestMenuRules::wardrobeOrder(outfits),
              (QStringList{QStringLiteral("natural"), QStringLiteral("stripe"), QStringLiteral("sunny")}));
}

TEST(NestMenuRules, SizesAreWrittenShortestAndReadOnlyWhole)
{
    // Sizes are written with one decimal and read back only if the whole text is a number;
    // scientific notation passes, but padding, trailing text, hex and a comma decimal do not.
    EXPECT_EQ(NestMenuRules::sizeText(150), QStringLiteral("150.0"));
    EXPECT_EQ(NestMenuRules::readSize(QStringLiteral("150.0")), 150.0);
    EXPECT_EQ(NestMenuRules::readSize(QStringLiteral("1.5e2")), 150.0);
    for (const char *bad : {"", " 150", "150 ", "150x", "abc", "0x96", "1,5"})
        EXPECT_FALSE(NestMenuRules::readSize(QLatin1String(bad)).has_value()) << bad;
    // marksSize tolerates a small difference, enough for 150.05 to mark 150, but 180 marks neither
    // 150 nor 200.
    EXPECT_TRUE(NestMenuRules::marksSize(150.05, 150));
    EXPECT_FALSE(NestMenuRules::marksSize(180, 150) || NestMenuRules::marksSize(180, 200));
    // pair splits on '|' and ignores empty pieces, so "|a||b|" still gives a and b, while one or
    // three pieces or no text give nothing.
    EXPECT_EQ(NestMenuRules::pair(QStringLiteral("a|b")), (QPair<QString, QString>(QStringLiteral("a"), QStringLiteral("b"))));
    EXPECT_EQ(NestMenuRules::pair(QStringLiteral("|a||b|")), (QPair<QString, QString>(QStringLiteral("a"), QStringLiteral("b"))));
    for (const char *bad : {"a", "a|b|c", "|a|"})
        EXPECT_FALSE(NestMenuRules::pair(QLatin1String(bad)).has_value()) << bad;
    EXPECT_FALSE(NestMenuRules::pair(std::nullopt).has_value());
}

class NestMenusTest : public NestDesktopFixture {};

TEST_F(NestMenusTest, TheStatusMenuSignedIn)
{
    start();
    refresh();
    // The signed-in status menu lists its entries in a fixed order, with one separator before
    // quit.
    EXPECT_EQ(titles(delegate->menuNeedsUpdate()),
              (QStringList{QStringLiteral("打开 Velko"), QStringLiteral("免打扰"), QStringLiteral("待办提醒 "),
                           QStringLiteral("随手便签"), QStringLiteral("一起玩一会儿"), QStringLiteral("陪伴偏好与语录"),
                           QStringLiteral("检查更新"), QStringLiteral("-"), QStringLiteral("退出 Velko")}));
    // A reminder due a minute ago, once due times are recalculated, adds a marker to the reminders
    // entry's title while its value stays "reminders".
    delegate->store()->addReminder(QStringLiteral("喝水"), clock->now() - 60, RepeatRule::once);
    delegate->store()->recalculateDue(clock->now());
    ASSERT_FALSE(delegate->store()->dueIDs().isEmpty());
    const MenuModel menu = delegate->menuNeedsUpdate();
    EXPECT_TRUE(findMenuItem(menu, QStringLiteral("待办提醒 · !")));
    EXPECT_EQ(findMenuItemByValue(menu, QStringLiteral("reminders"))->title, QStringLiteral("待办提醒 · !"));
}

TEST_F(NestMenusTest, APetNotOnTheDesktopHasOnlyTheGeneralEntries)
{
    start();
    refresh();
    // A pet not shown on the desktop gets the general entries plus sizes, but no wardrobe or
    // poses.
    EXPECT_EQ(titles(delegate->petMenu(bean)),
              (QStringList{QStringLiteral("打开 Velko"), QStringLiteral("-"), QStringLiteral("宠物大小"),
                           QStringLiteral("陪伴偏好与语录"), QStringLiteral("回小窝")}));
}

TEST_F(NestMenusTest, APetMenuOffersItsWardrobePosesAndSizes)
{
    start();
    refresh();
    show(bean);
    show(mochi);
    const MenuModel dog = delegate->petMenu(bean);
    const MenuItem *wardrobe = findMenuItem(dog, QStringLiteral("衣橱"));
    ASSERT_NE(wardrobe, nullptr);
    ASSERT_EQ(wardrobe->children.size(), 3);
    // Wardrobe values join the pet id and the outfit key with '|'; natural is first and is checked
    // for a new pet.
    EXPECT_EQ(wardrobe->children[0].value, bean + QStringLiteral("|natural"));
    EXPECT_TRUE(wardrobe->children[0].checked);
    EXPECT_FALSE(wardrobe->children[1].checked);
    EXPECT_TRUE(wardrobe->children[1].enabled);
    // The dog gets the dog lick title and a toy pose but no meow entry, while the cat gets the cat
    // lick title.
    EXPECT_TRUE(findMenuItem(dog, QStringLiteral("趴着舔爪爪")));
    EXPECT_TRUE(findMenuItemByValue(dog, bean + QStringLiteral("|toy")));
    EXPECT_FALSE(findMenuItemByValue(dog, bean + QStringLiteral("|meow")));
    EXPECT_TRUE(findMenuItem(delegate->petMenu(mochi), QStringLiteral("舔舔爪爪")));
    // Sizes in the order small, standard, large; the standard one is marked for a new pet.
    const MenuItem *sizes = findMenuItem(dog, QStringLiteral("宠物大小"));
    ASSERT_NE(sizes, nullptr);
    // Size values use sizeText, so 150 and 260 appear as 150.0 and 260.0; the middle, standard
    // entry is checked.
    EXPECT_EQ(sizes->children[0].value, bean + QStringLiteral("|150.0"));
    EXPECT_EQ(sizes->children[2].value, bean + QStringLiteral("|260.0"));
    EXPECT_TRUE(sizes->children[1].checked);

    // A stored size of 150.05 still marks the small entry, while 180 marks none.
    delegate->preferences().pets[bean].size = 150.05;
    EXPECT_TRUE(child(delegate->petMenu(bean), QStringLiteral("宠物大小"), QStringLiteral("小 · 75%"))->checked);
    delegate->preferences().pets[bean].size = 180;
    for (const MenuItem &item : findMenuItem(delegate->petMenu(bean), QStringLiteral("宠物大小"))->children)
        EXPECT_FALSE(item.checked) << item.title.toStdString();

    // While a load runs the wardrobe cannot be chosen.
    delegate->wear(bean, QStringLiteral("sunny"));
    EXPECT_FALSE(child(delegate->petMenu(bean), QStringLiteral("衣橱"), QStringLiteral("sunny装"))->enabled);
    ASSERT_TRUE(settle());
}

TEST_F(NestMenusTest, MenuActionsReadTheirValues)
{
    start();
    refresh();
    show(bean);
    const MenuModel menu = delegate->petMenu(bean);
    // The walk action also sets a manual period that ends after now.
    findMenuItemByValue(menu, bean + QStringLiteral("|walk"))->action();
    EXPECT_EQ(pet(bean)->action(), QStringLiteral("walk"));
    EXPECT_GT(pet(bean)->manualUntil(), clock->now());

    // Choosing 260 updates the preferences, the shown pet and the sizes map in the next status
    // message.
    findMenuItemByValue(menu, bean + QStringLiteral("|260.0"))->action();
    EXPECT_EQ(delegate->preferences().pets.value(bean).size, 260);
    EXPECT_EQ(pet(bean)->size(), 260);
    EXPECT_EQ(lastStatus()->value(QStringLiteral("sizes")).toObject().value(bean).toDouble(), 260);

    // Malformed values sent through menuSize and menuWear, and empty items sent through all three
    // handlers, change nothing: the size stays 260 and no download starts.
    for (const QString &value : {bean + QStringLiteral("|150x"), bean + QStringLiteral("| 150"), bean,
                                 bean + QStringLiteral("|150.0|7"), QStringLiteral("|")}) {
        MenuItem malformed;
        malformed.value = value;
        delegate->menuSize(malformed);
        // A value with one bar and a size-like key forms a well-shaped pair, so only the other
        // values go to menuWear.
        if (!value.contains(QStringLiteral("150")) || value.count(QLatin1Char('|')) > 1)
            delegate->menuWear(malformed);
    }
    delegate->menuSize(MenuItem{});
    delegate->menuWear(MenuItem{});
    delegate->menuPose(MenuItem{});
    EXPECT_EQ(delegate->preferences().pets.value(bean).size, 260);
    EXPECT_TRUE(delegate->downloads().isEmpty());

    // The item whose value is the bare pet id sends the pet home, removing it from the pets and
    // from the active list.
    findMenuItemByValue(menu, bean)->action();
    EXPECT_TRUE(delegate->pets().isEmpty());
    EXPECT_FALSE(delegate->preferences().active.contains(bean));
}

TEST_F(NestMenusTest, SizesAreKeptWithinTheirBoundsAndNeedAnAvailablePet)
{
    start();
    refresh();
    // Requested sizes are clamped to the range 110 to 260; each change is kept in memory, saved,
    // and announced in a status message.
    for (const auto &[asked, kept] : {std::pair{90.0, 110.0}, std::pair{300.0, 260.0}, std::pair{999.0, 260.0},
                                      std::pair{50.0, 110.0}, std::pair{175.5, 175.5}}) {
        clearMessages();
        delegate->setPetSize(bean, asked);
        EXPECT_EQ(delegate->preferences().pets.value(bean).size, kept);
        EXPECT_EQ(savedPreferences().pets.value(bean).size, kept);
        EXPECT_TRUE(lastStatus().has_value());
    }
    clearMessages();
    // NaN, both infinities and an unknown pet id are ignored: the size stays 175.5, nothing is
    // added or saved, and no status is sent.
    delegate->setPetSize(bean, std::numeric_limits<double>::quiet_NaN());
    delegate->setPetSize(bean, std::numeric_limits<double>::infinity());
    delegate->setPetSize(bean, -std::numeric_limits<double>::infinity());
    delegate->setPetSize(QString(32, QLatin1Char('e')), 150);
    EXPECT_EQ(delegate->preferences().pets.value(bean).size, 175.5);
    EXPECT_FALSE(delegate->preferences().pets.contains(QString(32, QLatin1Char('e'))));
    EXPECT_EQ(savedPreferences().pets.value(bean).size, 175.5);
    EXPECT_FALSE(savedPreferences().pets.contains(QString(32, QLatin1Char('e'))));
    EXPECT_TRUE(messages(QStringLiteral("status")).isEmpty());
}

TEST_F(NestMenusTest, QuietModeFromTheMenuPutsThePetsToSleep)
{
    start();
    refresh();
    show(bean);
    // The pet is made coordinated first so the test shows quiet mode clears that as it puts the
    // pet to sleep.
    pet(bean)->setCoordinated(true);
    findMenuItem(delegate->menuNeedsUpdate(), QStringLiteral("免打扰"))->action();
    EXPECT_TRUE(delegate->store()->settings().dnd);
    EXPECT_EQ(pet(bean)->action(), QStringLiteral("sleep"));
    EXPECT_FALSE(pet(bean)->coordinated());
    EXPECT_TRUE(findMenuItem(delegate->menuNeedsUpdate(), QStringLiteral("免打扰"))->checked);
    EXPECT_EQ(lastStatus()->value(QStringLiteral("dnd")), QJsonValue(true));
    // Turning it off only flips the setting.
    pet(bean)->perform(QStringLiteral("sit"), false);
    delegate->toggleDND();
    EXPECT_FALSE(delegate->store()->settings().dnd);
    EXPECT_EQ(pet(bean)->action(), QStringLiteral("sit"));
}

} // namespace
} // namespace pebbo::testing
