/*
 * Shows a tray icon whose context menu is refilled from the provider just before it opens, and
 * reports a click or double-click on the icon as activated().
 */
#include "platform/status_item.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace pebbo {

StatusItem::StatusItem(const QIcon &icon, std::function<MenuModel()> menuProvider, QObject *parent)
    : QObject(parent)
    , m_menuProvider(std::move(menuProvider))
    , m_menu(std::make_unique<QMenu>())
    , m_tray(std::make_unique<QSystemTrayIcon>(icon))
{
    // Calling the provider on every aboutToShow means the menu reflects the model at the moment it
    // opens.
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] { fillMenu(m_menu.get(), m_menuProvider()); });
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as Context, emit nothing.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit activated();
    });
    m_tray->show();
}

StatusItem::~StatusItem() = default;

void StatusItem::setToolTip(const QString &text)
{
    m_tray->setToolTip(text);
}

} // namespace pebbo
