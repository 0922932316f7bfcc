/*
 * Collects menu actions level by level within each branch, by recursion.
 */
#include "foundation/VLMenu.h"

#include <QAction>
#include <QMenu>

namespace VLMenu {

QList<QAction *> allMenuItems(const QMenu *menu)
{
    QList<QAction *> items;
    extractAllMenuItemsIntoArray(menu, items);
    return items;
}

void extractAllMenuItemsIntoArray(const QMenu *menu, QList<QAction *> &items)
{
    if (!menu)
        return;
    const QList<QAction *> own = menu->actions();
    items.append(own);
    // For New, Recent (with A and B) and Quit the list becomes New, Recent, Quit, A, B.
    for (QAction *action : own) {
        if (const QMenu *submenu = action->menu())
            extractAllMenuItemsIntoArray(submenu, items);
    }
}

} // namespace VLMenu
