#include "window/VLTabView.h"

#include "window/VLTabBarView.h"

void VLTabViewItem::setLabel(const QString &label)
{
    if (m_label == label)
        return;
    m_label = label;
    emit labelChanged();
}

VLTabView::VLTabView(QWidget *parent)
    : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("VLTabView"));
}

VLTabView::~VLTabView()
{
    m_delegate = nullptr;
    qDeleteAll(m_items);
}

VLTabViewItem *VLTabView::makeNewTabItem()
{
    return new VLTabViewItem();
}

void VLTabView::setTabBarView(VLTabBarView *bar)
{
    m_tabBarView = bar;
    if (bar)
        bar->setTabView(this);
}

void VLTabView::addTabViewItem(VLTabViewItem *item)
{
    insertTabViewItem(item, numberOfTabViewItems());
}

void VLTabView::insertTabViewItem(VLTabViewItem *item, int index)
{
    if (!item || m_items.contains(item))
        return;
    const int at = qBound(0, index, numberOfTabViewItems());
    item->setParent(this);
    item->m_tabView = this;
    m_items.insert(at, item);
    if (item->view())
        insertWidget(at, item->view());
    connect(item, &VLTabViewItem::labelChanged, this, [this] {
        if (m_tabBarView)
            m_tabBarView->reloadFromTabView();
    });
    if (!m_selectedItem)
        selectTabViewItem(item);
    if (m_delegate)
        m_delegate->tabViewDidChangeNumberOfTabViewItems(this);
    else
        numberOfTabsChanged();
}

void VLTabView::removeTabViewItem(VLTabViewItem *item)
{
    const int index = indexOfTabViewItem(item);
    if (index < 0)
        return;
    m_items.removeAt(index);
    disconnect(item, nullptr, this, nullptr);
    item->setParent(nullptr);
    item->m_tabView = nullptr;
    if (QWidget *view = item->view()) {
        removeWidget(view);
        // The view goes back to whoever made it.
        view->setParent(nullptr);
    }
    if (m_selectedItem == item) {
        m_selectedItem = nullptr;
        if (!m_items.isEmpty())
            selectTabViewItem(m_items.at(qMin(index, numberOfTabViewItems() - 1)));
    }
    if (m_delegate)
        m_delegate->tabViewDidChangeNumberOfTabViewItems(this);
    else
        numberOfTabsChanged();
}

int VLTabView::indexOfTabViewItem(const VLTabViewItem *item) const
{
    return int(m_items.indexOf(const_cast<VLTabViewItem *>(item)));
}

void VLTabView::selectTabViewItem(VLTabViewItem *item)
{
    if (indexOfTabViewItem(item) < 0 || item == m_selectedItem)
        return;
    if (m_delegate)
        m_delegate->tabViewWillSelectTabViewItem(this, item);
    m_selectedItem = item;
    if (item->view())
        setCurrentWidget(item->view());
    if (m_delegate)
        m_delegate->tabViewDidSelectTabViewItem(this, item);
    else
        selectedTabChanged();
}

void VLTabView::selectTabViewItemAtIndex(int index)
{
    selectTabViewItem(tabViewItemAtIndex(index));
}

void VLTabView::setBarAlwaysVisible(bool visible)
{
    m_barAlwaysVisible = visible;
}

bool VLTabView::shouldShowBar() const
{
    return m_barAlwaysVisible ? numberOfTabViewItems() > 0 : numberOfTabViewItems() > 1;
}

void VLTabView::numberOfTabsChanged()
{
    if (!m_tabBarView)
        return;
    m_tabBarView->reloadFromTabView();
    m_tabBarView->setBarVisible(shouldShowBar());
}

void VLTabView::selectedTabChanged()
{
    if (m_tabBarView)
        m_tabBarView->reloadFromTabView();
}

void VLTabView::chooseTabViewItem(VLTabViewItem *item)
{
    if (indexOfTabViewItem(item) < 0)
        return;
    if (m_delegate)
        m_delegate->tabViewItemChosen(item);
    else
        selectTabViewItem(item);
}
