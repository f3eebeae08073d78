/*
 * Builds QMenu contents from a MenuModel tree and searches that tree. fillMenu recurses into
 * submenus and wires each action to its item's function. Both find functions search depth-first,
 * checking an item before its children, and return a pointer into the model.
 */
#include "platform/menu_model.h"

#include <QMenu>

namespace pebbo {

void fillMenu(QMenu *menu, const MenuModel &model)
{
    // Clearing first makes a repeated fill replace the contents instead of appending to them.
    menu->clear();
    for (const MenuItem &item : model) {
        switch (item.kind) {
        case MenuItem::Kind::separator:
            menu->addSeparator();
            break;
        case MenuItem::Kind::submenu: {
            QMenu *submenu = menu->addMenu(item.title);
            submenu->setEnabled(item.enabled);
            fillMenu(submenu, item.children);
            break;
        }
        case MenuItem::Kind::action: {
            QAction *action = menu->addAction(item.title);
            action->setEnabled(item.enabled);
            // Items without a value leave the action's data as an invalid QVariant.
            if (item.value)
                action->setData(*item.value);
            // Only checked items are made checkable, so unchecked items show no check box.
            if (item.checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            if (item.action)
                QObject::connect(action, &QAction::triggered, menu, [run = item.action] { run(); });
            break;
        }
        }
    }
}

const MenuItem *findMenuItem(const MenuModel &model, const QString &title)
{
    for (const MenuItem &item : model) {
        if (item.title == title)
            return &item;
        // A match in an earlier item's children wins over a later sibling.
        if (const MenuItem *found = findMenuItem(item.children, title))
            return found;
    }
    return nullptr;
}

const MenuItem *findMenuItemByValue(const MenuModel &model, const QString &value)
{
    for (const MenuItem &item : model) {
        // Compares the optional with a QString, so items without a value never match.
        if (item.value == value)
            return &item;
        if (const MenuItem *found = findMenuItemByValue(item.children, value))
            return found;
    }
    return nullptr;
}

} // namespace pebbo
