#pragma once

#include <QAction>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include "window/VLTabBarView.h"
#include "window/VLTransitionTabView.h"

#include <functional>

class VLTabButtonView;
class VLTabView;

// Posted with the item as object just before a tab picked in the bar or its
// menu is selected.
extern const QString kTabWillChangeNotifcation;

// One tab of a `VLTabView`: a label, the view it shows, its button in the
// bar and its entry in the bar's overflow menu.  Every item takes the next
// tag of a process-wide counter that starts at 1.
class VLTabViewItem : public QObject
{
    Q_OBJECT

public:
    explicit VLTabViewItem(QObject *parent = nullptr);
    ~VLTabViewItem() override;

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    QWidget *view() const { return m_view; }
    void setView(QWidget *view) { m_view = view; }
    VLTabView *tabView() const { return m_tabView; }
    VLTabButtonView *buttonView() const;
    QAction *menuItem() const { return m_menuItem; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    bool draggable() const { return m_draggable; }

    // Called around a change of the selected tab: the menu entry's check.
    void willSelect();
    void willDeselect();
    // The menu entry's action: selects the tab as a click on it does.
    void selectTab();
    // Takes the button out of the bar.
    void willBeRemoved();

    // The close button's images, loaded once.
    static QImage closeIcon();
    static QImage closeIconPressed();
    static QImage closeIconHover();
    // A label as the overflow menu shows it: over 60 characters, the first
    // 30, an ellipsis and the last 30.
    static QString menuTitleForLabel(const QString &label);

signals:
    void labelChanged();

private:
    friend class VLTabView;
    QString m_label;
    QPointer<QWidget> m_view;
    QPointer<VLTabView> m_tabView;
    QPointer<VLTabButtonView> m_buttonView;
    QAction *m_menuItem = nullptr;
    bool m_draggable = false;
    int m_tag = 0;
};

// What the tab view tells its delegate (the window controller).
class VLTabViewDelegate
{
public:
    virtual ~VLTabViewDelegate() = default;
    virtual void tabViewWillSelectTabViewItem(VLTabView *tabView, VLTabViewItem *item) = 0;
    virtual void tabViewDidSelectTabViewItem(VLTabView *tabView, VLTabViewItem *item) = 0;
    virtual void tabViewDidChangeNumberOfTabViewItems(VLTabView *tabView) = 0;
    // The user picked a tab in the bar: the delegate decides what follows
    // (the window makes that tab's map the selected map).
    virtual void tabViewItemChosen(VLTabViewItem *item) = 0;
    // The user asked to close a tab: the delegate decides (and confirms).
    virtual void tabViewItemRemovalRequested(VLTabViewItem *item) { Q_UNUSED(item); }
    // A tab dragged to another slot: the delegate moves its map (the window
    // does so undoably, and the tab with it).
    virtual void moveMapAtIndex(int from, int toIndex)
    {
        Q_UNUSED(from);
        Q_UNUSED(toIndex);
    }
};

// The map tabs of a document window: one view per tab, shown one at a time,
// with the tabs' buttons in a separate bar (`VLTabBarView`) that sits in the
// window's tab bar area.  The tab view owns its items.  Tab changes are
// animated as the transition style says (plain in a document window).
class VLTabView : public VLTransitionTabView
{
    Q_OBJECT

public:
    explicit VLTabView(QWidget *parent = nullptr);
    ~VLTabView() override;

    static VLTabViewItem *makeNewTabItem();

    void setDelegate(VLTabViewDelegate *delegate) { m_delegate = delegate; }
    VLTabViewDelegate *delegate() const { return m_delegate; }
    void setTabBarView(VLTabBarView *bar);
    VLTabBarView *tabBarView() const { return m_tabBarView; }

    // The tab view takes the item (and its view).
    void addTabViewItem(VLTabViewItem *item);
    void insertTabViewItem(VLTabViewItem *item, int index);
    // Gives the item and its view back to the caller (nothing is deleted).
    void removeTabViewItem(VLTabViewItem *item) override;
    QList<VLTabViewItem *> tabViewItems() const { return m_items; }
    int numberOfTabViewItems() const { return int(m_items.size()); }
    VLTabViewItem *tabViewItemAtIndex(int index) const { return m_items.value(index); }
    int indexOfTabViewItem(const VLTabViewItem *item) const;
    // The first item with the tag; none when no item has it.
    VLTabViewItem *itemWithTag(int tag) const;
    VLTabViewItem *selectedTabViewItem() const { return m_selectedItem; }
    void selectTabViewItem(VLTabViewItem *item);
    void selectTabViewItemAtIndex(int index);

    // The bar is shown with one tab when always visible, else with two.
    bool barAlwaysVisible() const { return m_barAlwaysVisible; }
    void setBarAlwaysVisible(bool visible);
    // Whether the bar may be shown at all.
    bool isVisibleFlag() const { return m_visible; }
    void setVisibleFlag(bool visible);
    void hideTabBar() { setVisibleFlag(false); }
    bool tabsVisible() const { return m_tabBarView && m_tabBarView->isBarVisible(); }
    void showOrHideTabsAsAppropriate();
    void numberOfTabsChanged();
    void selectedTabChanged();
    bool shouldShowBar() const;

    // Asked by the bar when the user picks a tab or closes one.
    void chooseTabViewItem(VLTabViewItem *item);
    void requestRemovalOfTabViewItem(VLTabViewItem *item);

protected:
    void transitionDidShowPage(QWidget *page) override;

private:
    void focusTabView(QWidget *view);

    QList<VLTabViewItem *> m_items;
    QPointer<VLTabViewItem> m_selectedItem;
    QPointer<VLTabBarView> m_tabBarView;
    VLTabViewDelegate *m_delegate = nullptr;
    bool m_barAlwaysVisible = true;
    bool m_visible = true;
};
