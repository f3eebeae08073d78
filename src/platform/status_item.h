#pragma once

#include "platform/menu_model.h"

#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace pebbo {

// The tray icon. Its menu is built afresh from the provider each time it opens.
class StatusItem : public QObject {
    Q_OBJECT
public:
    StatusItem(const QIcon &icon, std::function<MenuModel()> menuProvider, QObject *parent = nullptr);
    ~StatusItem() override;

    void setToolTip(const QString &text);
    // The menu as it would open now; also what the pets' right-click menus show.
    QMenu *menu() const { return m_menu.get(); }

signals:
    // The icon itself was clicked: the desktop's way of asking to reopen the application.
    void activated();

private:
    std::function<MenuModel()> m_menuProvider;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

} // namespace pebbo
