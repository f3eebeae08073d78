// The delegate's menus: the status menu, rebuilt each time it opens, and each desktop pet's menu, with
// the actions their items run. Items carry their target in the represented value ("id|outfit", ...).
#include "nest-app/nest_app_delegate.h"

#include "nest-app/nest_menu_rules.h"
#include "nest-app/nest_updates.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "store/pet_store.h"

#include <QCoreApplication>

#include <algorithm>

namespace pebbo {

// The menu is rebuilt on every call, so the DND check mark, the due-reminder marker and the pet
// entries always reflect the store as it is now. Without a store, only open, check-update,
// separator and quit appear.
MenuModel NestAppDelegate::menuNeedsUpdate()
{
    MenuModel menu;
    menu.append(item(QStringLiteral("打开 Velko"), &NestAppDelegate::openHome));
    if (m_store) {
        MenuItem quiet = item(QStringLiteral("免打扰"), &NestAppDelegate::toggleDND);
        quiet.checked = m_store->settings().dnd;
        menu.append(quiet);
        // The marker is appended only when the store reports at least one due ID.
        const QString reminders = QStringLiteral("待办提醒 ") + (m_store->dueIDs().isEmpty() ? QString() : QStringLiteral("· !"));
        menu.append(item(reminders, &NestAppDelegate::menuLocal, QStringLiteral("reminders")));
        menu.append(item(QStringLiteral("随手便签"), &NestAppDelegate::menuLocal, QStringLiteral("notes")));
        // Sorting puts the fetch entries in ID order, whatever order the container yields its keys
        // in.
        QStringList ids = m_pets.keys();
        std::sort(ids.begin(), ids.end());
        for (const QString &id : std::as_const(ids))
            addFetchItem(menu, m_pets.value(id), true);
        menu.append(item(QStringLiteral("一起玩一会儿"), &NestAppDelegate::menuTogether));
        menu.append(item(QStringLiteral("陪伴偏好与语录"), &NestAppDelegate::menuLocal, QStringLiteral("settings")));
    }
    menu.append(item(QStringLiteral("检查更新"), &NestAppDelegate::checkUpdate));
    menu.append(MenuItem::separator());
    MenuItem quit;
    quit.title = QStringLiteral("退出 Velko");
    // Quit calls QCoreApplication::quit directly instead of a delegate member, so it carries no
    // value.
    quit.action = [] { QCoreApplication::quit(); };
    menu.append(quit);
    return menu;
}

// The wardrobe, fetch and pose entries appear only while the pet is in m_pets. The size, settings
// and back-home entries are built for any ID, using the default size when nothing is saved.
MenuModel NestAppDelegate::petMenu(const QString &petID)
{
    MenuModel menu;
    menu.append(item(QStringLiteral("打开 Velko"), &NestAppDelegate::openHome));
    if (NestDesktopPet *pet = m_pets.value(petID)) {
        const NestManifest &manifest = pet->pack().ready.manifest;
        // Outfits are still listed but disabled while the pet's pack downloads or while it is an
        // active guest, so the current outfit stays visible.
        const bool canWear = !m_downloads.contains(petID) && !activeGuestIDs().contains(petID);
        QList<MenuItem> wardrobe;
        for (const QString &outfit : NestMenuRules::wardrobeOrder(manifest.outfits)) {
            MenuItem entry = item(manifest.outfits.value(outfit).name, &NestAppDelegate::menuWear,
                                  petID + QLatin1Char('|') + outfit);
            entry.checked = outfit == pet->pack().ready.outfit;
            entry.enabled = canWear;
            wardrobe.append(entry);
        }
        menu.append(MenuItem::submenu(QStringLiteral("衣橱"), wardrobe));
        addFetchItem(menu, pet, false);
        menu.append(MenuItem::separator());
        for (const QString &key : NestMenuRules::poseKeys()) {
            // Only poses the manifest has an animation for are offered, in poseKeys order.
            if (manifest.animations.contains(key))
                menu.append(item(NestMenuRules::poseTitle(key, manifest.species), &NestAppDelegate::menuPose,
                                 petID + QLatin1Char('|') + key));
        }
    }
    menu.append(MenuItem::separator());
    const auto saved = m_preferences.pets.constFind(petID);
    const double preferred = saved != m_preferences.pets.constEnd() ? saved->size : NestPetPreference().size;
    QList<MenuItem> sizes;
    for (const NestMenuRules::SizeChoice &choice : NestMenuRules::sizeChoices()) {
        MenuItem entry = item(choice.title, &NestAppDelegate::menuSize,
                              petID + QLatin1Char('|') + NestMenuRules::sizeText(choice.size));
        // marksSize decides which choice gets the check mark, rather than exact equality with the
        // saved value.
        entry.checked = NestMenuRules::marksSize(preferred, choice.size);
        sizes.append(entry);
    }
    menu.append(MenuItem::submenu(QStringLiteral("宠物大小"), sizes));
    menu.append(item(QStringLiteral("陪伴偏好与语录"), &NestAppDelegate::menuLocal, QStringLiteral("settings")));
    menu.append(item(QStringLiteral("回小窝"), &NestAppDelegate::menuHide, petID));
    return menu;
}

void NestAppDelegate::menuWear(const MenuItem &chosen)
{
    // A value that does not split into a pair makes the item do nothing.
    if (const auto pieces = NestMenuRules::pair(chosen.value))
        wear(pieces->first, pieces->second);
}

void NestAppDelegate::menuPose(const MenuItem &chosen)
{
    const auto pieces = NestMenuRules::pair(chosen.value);
    if (!pieces)
        return;
    // The fetch is cancelled before the pose, in the same order as the bridge's perform action.
    cancelFetch(pieces->first);
    perform(pieces->first, pieces->second);
}

void NestAppDelegate::menuSize(const MenuItem &chosen)
{
    const auto pieces = NestMenuRules::pair(chosen.value);
    if (!pieces)
        return;
    // A size text that readSize rejects is ignored.
    if (const std::optional<double> size = NestMenuRules::readSize(pieces->second))
        setPetSize(pieces->first, *size);
}

void NestAppDelegate::menuHide(const MenuItem &chosen)
{
    // Back home uses the same togglePet as the page's desktop action; an item without a value does
    // nothing.
    if (chosen.value)
        togglePet(*chosen.value);
}

void NestAppDelegate::menuLocal(const MenuItem &chosen)
{
    // An item without a value opens the notes page, the same default the bridge uses.
    showLocal(chosen.value.value_or(QStringLiteral("notes")));
}

void NestAppDelegate::menuTogether()
{
    startTogether(false);
}

void NestAppDelegate::checkUpdate()
{
    // When there is no updater, the page gets localBuildNotice instead.
    if (m_updates)
        m_updates->check();
    else
        send(QStringLiteral("notify"), localBuildNotice);
}

} // namespace pebbo
