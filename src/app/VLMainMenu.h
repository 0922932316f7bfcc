#pragma once

#include <QList>
#include <QPointer>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class VLCommandRouter;

// The main menu, built in code: File, Edit, Insert, Format, View, Window and
// Help, each item an action of the command router.  The menus are made once
// and shared by the menu bars of all windows, so a change to an item shows
// everywhere.  The outlets are the items the application adjusts at launch
// and validates later.
class VLMainMenu
{
public:
    explicit VLMainMenu(VLCommandRouter &router);
    ~VLMainMenu();
    VLMainMenu(const VLMainMenu &) = delete;
    VLMainMenu &operator=(const VLMainMenu &) = delete;

    // The top-level menus in their order.
    const QList<QMenu *> &menus() const { return m_menus; }
    QMenu *menuTitled(const QString &title) const;
    // Puts the shared menus into a window's menu bar.
    void attachToMenuBar(QMenuBar *menuBar) const;
    // Every item of every menu and submenu, menus' own items first.
    QList<QAction *> allMenuItems() const;
    // The items with this selector, in menu order.
    QList<QAction *> itemsWithSelector(const QString &selector) const;
    // Removes an item from whichever menu holds it.
    void removeItem(QAction *item);
    // Inserts `item` directly after `after` in the menu that holds `after`.
    void insertItemAfter(QAction *after, QAction *item);

    // Outlets.
    QPointer<QAction> inspectorDynamicMenuPlaceholder;
    QPointer<QAction> showFormatBarMenuItem;
    QPointer<QAction> syncWithIcalMenuItem;
    QPointer<QAction> revertMenuItem;
    QPointer<QAction> sidebarPositionLeftMenuItem;
    QPointer<QAction> sidebarPositionRightMenuItem;
    QPointer<QAction> notesPositionInSidebarMenuItem;
    QPointer<QAction> notesPositionAtBottomMenuItem;

    QMenu *openRecentMenu() const { return m_openRecentMenu; }
    QMenu *windowMenu() const { return m_windowMenu; }

private:
    QAction *add(QMenu *menu, const QString &title, const QString &selector, const QString &shortcut = QString(),
                 int tag = 0);
    QMenu *addMenu(const QString &title);
    // Edit > Find: the find panel and the window's find commands.
    void addFindMenu(QMenu *edit);
    // The document's own file commands: Duplicate and Document Properties.
    void addDocumentItems(QMenu *file);

    VLCommandRouter &m_router;
    QList<QMenu *> m_menus;
    QMenu *m_openRecentMenu = nullptr;
    QMenu *m_windowMenu = nullptr;
};
