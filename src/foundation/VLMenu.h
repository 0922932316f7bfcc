#pragma once

#include <QList>

class QAction;
class QMenu;

// Helpers on menus.
namespace VLMenu {

// Every item of the menu and of its submenus: the menu's own items in order,
// then the items of each submenu, gathered the same way.
QList<QAction *> allMenuItems(const QMenu *menu);
void extractAllMenuItemsIntoArray(const QMenu *menu, QList<QAction *> &items);

} // namespace VLMenu
