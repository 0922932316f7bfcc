#pragma once

#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QString>

#include "window/VLTabBarView.h"

#include <functional>

class VLTabView;

// One tab of a `VLTabView`: a label and the view it shows.
class VLTabViewItem : public QObject
{
    Q_OBJECT

public:
    explicit VLTabViewItem(QObject *parent = nullptr) : QObject(parent) {}

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    QWidget *view() const { return m_view; }
    void setView(QWidget *view) { m_view = view; }
    VLTabView *tabView() const { return m_tabView; }

    // Called around a change of the selected tab.
    void willSelect() {}
    void willDeselect() {}

signals:
    void labelChanged();

private:
    friend class VLTabView;
    QString m_label;
    QPointer<QWidget> m_view;
    QPointer<VLTabView> m_tabView;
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
};

// The map tabs of a document window: one view per tab, shown one at a time,
// with the labels in a separate bar (`VLTabBarView`) that sits in the
// window's tab bar area.  The tab view owns its items.
class VLTabView : public QStackedWidget
{
    Q_OBJECT

public:
    explicit VLTabView(QWidget *parent = nullptr);
    ~VLTabView() override;

    static VLTabViewItem *makeNewTabItem();

    void setDelegate(VLTabViewDelegate *delegate) { m_delegate = delegate; }
    void setTabBarView(VLTabBarView *bar);
    VLTabBarView *tabBarView() const { return m_tabBarView; }

    // The tab view takes the item (and its view).
    void addTabViewItem(VLTabViewItem *item);
    void insertTabViewItem(VLTabViewItem *item, int index);
    // Gives the item and its view back to the caller (nothing is deleted).
    void removeTabViewItem(VLTabViewItem *item);
    QList<VLTabViewItem *> tabViewItems() const { return m_items; }
    int numberOfTabViewItems() const { return int(m_items.size()); }
    VLTabViewItem *tabViewItemAtIndex(int index) const { return m_items.value(index); }
    int indexOfTabViewItem(const VLTabViewItem *item) const;
    VLTabViewItem *selectedTabViewItem() const { return m_selectedItem; }
    void selectTabViewItem(VLTabViewItem *item);
    void selectTabViewItemAtIndex(int index);

    // The bar is shown while there is a tab; when not always visible only
    // with two or more tabs.
    bool barAlwaysVisible() const { return m_barAlwaysVisible; }
    void setBarAlwaysVisible(bool visible);
    void numberOfTabsChanged();
    void selectedTabChanged();
    bool shouldShowBar() const;
    int transitionStyle() const { return m_transitionStyle; }
    void setTransitionStyle(int style) { m_transitionStyle = style; }

    // Asked by the bar when the user picks a tab.
    void chooseTabViewItem(VLTabViewItem *item);

private:
    QList<VLTabViewItem *> m_items;
    QPointer<VLTabViewItem> m_selectedItem;
    QPointer<VLTabBarView> m_tabBarView;
    VLTabViewDelegate *m_delegate = nullptr;
    bool m_barAlwaysVisible = true;
    int m_transitionStyle = 0;
};
