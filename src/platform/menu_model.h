#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QMenu;

namespace pebbo {

// A menu as plain data, so the menus of the tray and of the pets can be built and tested without a tray.
struct MenuItem {
    enum class Kind { action, separator, submenu };

    Kind kind = Kind::action;
    QString title;
    bool enabled = true;
    bool checked = false; // shown with a check mark when true
    std::function<void()> action;
    QList<MenuItem> children;
    // The item's represented value, carried into the QAction's data(); actions and check runs find
    // items by it.
    std::optional<QString> value = {};

    static MenuItem separator() { return MenuItem{Kind::separator, {}, true, false, {}, {}}; }
    static MenuItem submenu(QString title, QList<MenuItem> children)
    {
        return MenuItem{Kind::submenu, std::move(title), true, false, {}, std::move(children)};
    }
};

using MenuModel = QList<MenuItem>;

// Replaces the menu's contents with the model's items.
void fillMenu(QMenu *menu, const MenuModel &model);

// The first item with this title at any depth, or nullptr.
const MenuItem *findMenuItem(const MenuModel &model, const QString &title);
// The first item with this represented value at any depth, or nullptr.
const MenuItem *findMenuItemByValue(const MenuModel &model, const QString &value);

} // namespace pebbo
