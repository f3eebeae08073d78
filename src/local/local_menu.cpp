/*
 * Builds the local edition's menu from the store's state at the moment make is called, and
 * supplies the actions its items run. Each submenu builder reads the current family, settings or
 * outfits to set check marks, then wraps a store action in item(). Choice items carry their choice
 * as text, and the public change functions parse that text back at click time, doing nothing when
 * it no longer parses or matches. Application commands come in as plain callbacks and run only
 * when they are set.
 */
#include "local/local_menu.h"

#include "core/enum_text.h"
#include "core/metric.h"
#include "store/pet_store.h"
#include "store/telemetry_service.h"

#include <QPointer>

#include <cmath>

namespace pebbo::LocalMenu {

namespace {

// Items hold the store weakly: a menu left open must not act on a store that is gone.
MenuItem item(const QString &title, PetStore &store, std::function<void(PetStore &)> action,
              bool checked = false)
{
    MenuItem result;
    result.title = title;
    result.checked = checked;
    // The action is moved into the closure, so each item owns its own copy. The QPointer is tested
    // when the item is clicked, not when the menu is built.
    result.action = [store = QPointer<PetStore>(&store), action = std::move(action)] {
        if (store)
            action(*store);
    };
    return result;
}

MenuItem displayMenu(PetStore &store)
{
    // Check marks are plain booleans fixed here; a display change made while the menu stays open
    // does not move them.
    const PetDisplay current = store.family().display;
    const QList<std::pair<QString, PetDisplay>> choices{{QStringLiteral("只显示 Pebbo"), PetDisplay::pebbo},
                                                        {QStringLiteral("只显示 Dusto"), PetDisplay::dusto},
                                                        {QStringLiteral("两只一起"), PetDisplay::both}};
    MenuModel children;
    for (const auto &[title, display] : choices) {
        // The display travels as its raw text and changeDisplay converts it back, skipping text
        // that fromRaw cannot map.
        const QString value = rawValue(display);
        children << item(
            title, store, [value](PetStore &s) { changeDisplay(s, value); }, current == display);
    }
    return MenuItem::submenu(QStringLiteral("谁来陪你"), children);
}

MenuItem dogMenu(PetStore &store, PetID selected)
{
    MenuModel children;
    // Lists every PetID in allCases order and checks only the one passed as selected.
    for (PetID id : allCases<PetID>()) {
        const QString value = rawValue(id);
        children << item(
            name(id), store, [value](PetStore &s) { changeDog(s, value); }, id == selected);
    }
    return MenuItem::submenu(QStringLiteral("正在照顾：") + name(selected), children);
}

MenuItem sizeMenu(PetStore &store, PetID selected)
{
    const double size = store.settings(selected).size;
    MenuModel children;
    for (int choice : sizeChoices) {
        const QString value = QString::number(choice);
        // Compares the truncated current size with each choice. A size of 150.7 checks 150, while
        // 149.9 truncates to 149 and checks none of 120, 150, 180, 220 or 260. A NaN or infinite
        // size also checks none.
        const bool checked = std::isfinite(size) && std::trunc(size) == choice;
        // The label doubles as the value, and changeSize parses this same number back.
        children << item(
            value, store, [value](PetStore &s) { changeSize(s, value); }, checked);
    }
    return MenuItem::submenu(QStringLiteral("桌宠大小"), children);
}

MenuItem wardrobeMenu(PetStore &store, PetID selected)
{
    // Marks the outfit whose id equals the selected pet's current outfit id; when none matches,
    // nothing is checked.
    const QString current = store.outfit(selected).id;
    MenuModel children;
    for (const Outfit &outfit : store.outfits(selected)) {
        const QString value = outfit.id;
        // changeOutfit looks this id up among the outfits of whichever pet is selected when the
        // item is clicked.
        children << item(
            outfit.name, store, [value](PetStore &s) { changeOutfit(s, value); }, outfit.id == current);
    }
    children << MenuItem::separator();
    children << item(QStringLiteral("打开衣橱…"), store,
                     [](PetStore &s) { openPage(s, QStringLiteral("wardrobe")); });
    return MenuItem::submenu(QStringLiteral("衣橱"), children);
}

MenuItem actionMenu(PetStore &store, PetID selected)
{
    MenuModel children;
    // Adds one unchecked item for each action that actions(selected) yields. performAction runs it
    // on the pet selected at click time.
    for (PetAction action : actions(selected)) {
        const QString value = rawValue(action);
        children << item(title(action), store, [value](PetStore &s) { performAction(s, value); });
    }
    return MenuItem::submenu(QStringLiteral("动作"), children);
}

// Holds the callback by copy. An empty std::function is skipped when clicked, so a Commands value
// with unset members still gives items that do nothing.
MenuItem command(const QString &title, const std::function<void()> &run)
{
    MenuItem result;
    result.title = title;
    result.action = [run] {
        if (run)
            run();
    };
    return result;
}

} // namespace

MenuModel make(PetStore &store, const Commands &commands)
{
    // The family is copied once. Its display decides whether the dog submenu appears, and its
    // selected pet feeds every per-pet submenu.
    const PetFamily family = store.family();
    const PetID selected = family.selected;
    const PetSettings &settings = store.settings();
    MenuModel menu;
    menu << item(QStringLiteral("打开 ") + store.decoration().name, store,
                 [](PetStore &s) { openPage(s, QStringLiteral("home")); });
    menu << MenuItem::separator();
    menu << displayMenu(store);
    // The dog choice is offered only while both pets are shown.
    if (family.display == PetDisplay::both)
        menu << dogMenu(store, selected);
    menu << sizeMenu(store, selected) << wardrobeMenu(store, selected) << actionMenu(store, selected);
    menu << item(QStringLiteral("自动散步"), store, toggleWander, settings.wander);
    menu << item(QStringLiteral("空闲行为"), store, toggleIdle, settings.idleBehavior);
    menu << item(QStringLiteral("健康提醒"), store, toggleHealth, settings.health);
    menu << item(
        QStringLiteral("免打扰"), store, [](PetStore &s) { s.toggleDND(); }, settings.dnd);
    menu << MenuItem::separator();
    const QList<std::pair<QString, QString>> pages{{QStringLiteral("待办事项"), QStringLiteral("reminders")},
                                                   {QStringLiteral("临时便签"), QStringLiteral("notes")},
                                                   {QStringLiteral("小窝装修"), QStringLiteral("decoration")},
                                                   {QStringLiteral("偏好设置"), QStringLiteral("settings")}};
    // Copied by name: clang before 16 cannot capture a structured binding.
    for (const auto &[title, page] : pages)
        menu << item(title, store, [id = page](PetStore &s) { openPage(s, id); });
    menu << MenuItem::separator();
    // The title follows the hidden state read now, and toggleVisibility flips that state.
    menu << item(store.hidden() ? QStringLiteral("显示桌宠") : QStringLiteral("暂时隐藏桌宠"), store,
                 toggleVisibility);
    menu << command(QStringLiteral("检查应用更新…"), commands.checkApplicationUpdate);
    menu << command(QStringLiteral("退出桌宠"), commands.quit);
    return menu;
}

void openPage(PetStore &store, const QString &page)
{
    // The page is set before the window is shown, so the window opens on it. Without an
    // onShowWindow callback, only the page is recorded.
    store.setSelectedPage(page);
    if (store.onShowWindow)
        store.onShowWindow();
}

void changeDisplay(PetStore &store, const QString &value)
{
    // Unknown raw text leaves the display unchanged.
    if (const auto display = fromRaw<PetDisplay>(value))
        store.chooseDisplay(*display);
}

void changeDog(PetStore &store, const QString &value)
{
    if (const auto id = fromRaw<PetID>(value))
        store.chooseDog(*id);
}

void changeSize(PetStore &store, const QString &value)
{
    // When parsing fails, ok stays false and nothing changes. The text "180" sets the selected
    // pet's size to 180.0.
    bool ok = false;
    const double size = value.toDouble(&ok);
    if (ok)
        store.setSize(size, store.family().selected);
}

void changeOutfit(PetStore &store, const QString &value)
{
    const PetID selected = store.family().selected;
    // Selects the first outfit of the selected pet with this id; no match means no change.
    for (const Outfit &outfit : store.outfits(selected)) {
        if (outfit.id == value) {
            store.select(outfit, selected);
            return;
        }
    }
}

void performAction(PetStore &store, const QString &value)
{
    // Text that fromRaw cannot map is ignored; otherwise the action runs on the pet selected now.
    if (const auto action = fromRaw<PetAction>(value))
        store.perform(*action, store.family().selected, true);
}

void toggleWander(PetStore &store)
{
    store.updateSettings([](PetSettings &settings) { settings.wander = !settings.wander; });
}

void toggleIdle(PetStore &store)
{
    store.updateSettings([](PetSettings &settings) { settings.idleBehavior = !settings.idleBehavior; });
}

void toggleHealth(PetStore &store)
{
    store.updateSettings([](PetSettings &settings) { settings.health = !settings.health; });
    // The health schedule is rebuilt right after the flip, from the store clock's current time, so
    // it follows the new setting.
    store.scheduleHealth(store.clock().now());
}

void toggleVisibility(PetStore &store)
{
    // The stop callback runs only on the way from shown to hidden, and before the flag flips.
    if (!store.hidden() && store.onStopPairPlay)
        store.onStopPairPlay();
    store.setHidden(!store.hidden());
    // Reads the flag after the flip and records 0 for hidden, 1 for shown.
    store.telemetry().record(MetricName::visibility, store.hidden() ? 0 : 1, 0);
}

} // namespace pebbo::LocalMenu
