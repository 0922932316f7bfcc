/*
 * Keeps an ordered list of tab items and one selected item, and passes each change on to the page
 * animation, to a delegate and to a separate button bar. Clicks and menu picks arrive as a choice
 * that a delegate, when set, answers in place of the built-in selection; the selection itself then
 * starts the transition and moves keyboard focus. Adding or removing a tab updates the list first
 * and reports the new count afterwards, and without a delegate the view refreshes the bar itself.
 * An item belongs to the view while it is in the list.
 */
#include "window/VLTabView.h"

#include "platform/VLNotificationCenter.h"
#include "window/VLTabBarView.h"
#include "window/VLTabButtonView.h"

#include <QGuiApplication>

const QString kTabWillChangeNotifcation = QStringLiteral("kTabWillChangeNotifcation");

namespace {
// Tags are unique only as handed out here; setTag can give two items the same one.
int g_nextTabTag = 1;
} // namespace

VLTabViewItem::VLTabViewItem(QObject *parent) : QObject(parent), m_tag(g_nextTabTag++)
{
    m_buttonView = new VLTabButtonView(QRect(), this);
    m_menuItem = new QAction(this);
    m_menuItem->setCheckable(true);
    connect(m_menuItem, &QAction::triggered, this, &VLTabViewItem::selectTab);
}

VLTabViewItem::~VLTabViewItem()
{
    // The pointer is guarded, so a button already destroyed elsewhere reads as null and the delete
    // does nothing.
    delete m_buttonView.data();
}

VLTabButtonView *VLTabViewItem::buttonView() const
{
    return m_buttonView;
}

void VLTabViewItem::setLabel(const QString &label)
{
    if (m_label == label)
        return;
    m_label = label;
    m_menuItem->setText(menuTitleForLabel(label));
    if (m_buttonView)
        m_buttonView->setLabel(label);
    emit labelChanged();
}

QString VLTabViewItem::menuTitleForLabel(const QString &label)
{
    if (label.size() <= 60)
        return label;
    // A label of 60 characters stays whole; one of 100 becomes 30 + 1 + 30 = 61.
    return label.left(30) + QChar(0x2026) + label.right(30);
}

void VLTabViewItem::willSelect()
{
    m_menuItem->setChecked(true);
}

void VLTabViewItem::willDeselect()
{
    m_menuItem->setChecked(false);
}

void VLTabViewItem::selectTab()
{
    // Posted before the selection, so observers still see the old tab as selected.
    VLNotificationCenter::defaultCenter().postNotificationName(kTabWillChangeNotifcation, this);
    if (m_tabView)
        m_tabView->chooseTabViewItem(this);
}

void VLTabViewItem::willBeRemoved()
{
    // Only the parent link is cut; the item still holds the button and deletes it in its
    // destructor.
    if (m_buttonView)
        m_buttonView->setParent(nullptr);
}

QImage VLTabViewItem::closeIcon()
{
    return VLTabBarView::imageNamed(QStringLiteral("tab_close"));
}

QImage VLTabViewItem::closeIconPressed()
{
    return VLTabBarView::imageNamed(QStringLiteral("tab_close_pressed"));
}

QImage VLTabViewItem::closeIconHover()
{
    return VLTabBarView::imageNamed(QStringLiteral("tab_close_hover"));
}

VLTabView::VLTabView(QWidget *parent) : VLTransitionTabView(parent)
{
    setObjectName(QStringLiteral("VLTabView"));
}

VLTabView::~VLTabView()
{
    finishTransition();
    m_delegate = nullptr;
    // The items are also QObject children of this view; deleting one takes it off the child list,
    // so it is not deleted twice.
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
    // With three tabs, index 7 appends at 3 and index -1 inserts at 0.
    const int at = qBound(0, index, numberOfTabViewItems());
    item->setParent(this);
    item->m_tabView = this;
    m_items.insert(at, item);
    if (item->view())
        insertWidget(at, item->view());
    // The first tab becomes selected here, so the delegate hears of the selection before it hears
    // of the new count.
    if (!m_selectedItem)
        selectTabViewItem(item);
    if (m_delegate)
        m_delegate->tabViewDidChangeNumberOfTabViewItems(this);
    else
        numberOfTabsChanged();
    if (m_tabBarView)
        m_tabBarView->tabViewAddedTabViewItem(item);
}

void VLTabView::removeTabViewItem(VLTabViewItem *item)
{
    const int index = indexOfTabViewItem(item);
    if (index < 0)
        return;
    // A page being animated is shown again before the pages change.
    finishTransition();
    item->willBeRemoved();
    // The neighbour is selected while the item is still listed, because the transition needs both
    // indexes. Of three tabs, removing index 1 selects the one at 2, and removing index 2 selects
    // the one at 1.
    if (m_selectedItem == item && numberOfTabViewItems() > 1)
        selectTabViewItem(m_items.at(index + 1 < numberOfTabViewItems() ? index + 1 : index - 1));
    m_items.removeAt(index);
    disconnect(item, nullptr, this, nullptr);
    item->setParent(nullptr);
    item->m_tabView = nullptr;
    if (QWidget *view = item->view()) {
        removeWidget(view);
        // The view goes back to whoever made it.
        view->setParent(nullptr);
    }
    // Still true only when no neighbour took over, as when the last tab goes.
    if (m_selectedItem == item)
        m_selectedItem = nullptr;
    if (m_delegate)
        m_delegate->tabViewDidChangeNumberOfTabViewItems(this);
    else
        numberOfTabsChanged();
    if (m_tabBarView)
        m_tabBarView->tabViewClosedTabViewItem(item, index);
}

int VLTabView::indexOfTabViewItem(const VLTabViewItem *item) const
{
    return int(m_items.indexOf(const_cast<VLTabViewItem *>(item)));
}

VLTabViewItem *VLTabView::itemWithTag(int tag) const
{
    for (VLTabViewItem *item : m_items) {
        // Compares the exact class, so a subclass with its own meta-object is passed over.
        if (item->metaObject() == &VLTabViewItem::staticMetaObject && item->tag() == tag)
            return item;
    }
    return nullptr;
}

void VLTabView::selectTabViewItem(VLTabViewItem *item)
{
    // A null or foreign item has index -1 and is ignored; choosing the selected tab again notifies
    // nobody.
    if (indexOfTabViewItem(item) < 0 || item == m_selectedItem)
        return;
    // Exactly Ctrl+Alt+Shift: the next animated transition runs in slow
    // motion.
    if (QGuiApplication::queryKeyboardModifiers() == (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))
        setSlowMotionDemo(true);
    if (m_delegate)
        m_delegate->tabViewWillSelectTabViewItem(this, item);
    VLTabViewItem *previous = m_selectedItem;
    // Set before the transition starts, since transitionDidShowPage compares the shown page with
    // the selected item's view.
    m_selectedItem = item;
    if (item->view()) {
        // For a first selection the old page is null and its index -1. Going from the first to the
        // last of three tabs passes 0, 2 and 2.
        transitionToPage(previous ? previous->view() : nullptr, item->view(), indexOfTabViewItem(previous),
                         indexOfTabViewItem(item), numberOfTabViewItems() - 1);
    }
    if (m_delegate)
        m_delegate->tabViewDidSelectTabViewItem(this, item);
    else
        selectedTabChanged();
    if (m_tabBarView)
        m_tabBarView->scrollTabIndexToVisible(indexOfTabViewItem(item));
    // While a transition runs, focus waits for transitionDidShowPage.
    if (item->view() && window() && window()->isVisible() && !isTransitionRunning())
        focusTabView(item->view());
}

void VLTabView::transitionDidShowPage(QWidget *page)
{
    if (window() && window()->isVisible() && m_selectedItem && m_selectedItem->view() == page)
        focusTabView(page);
}

// The selected tab's view takes the keyboard: itself when it accepts focus,
// else the first widget inside it that does (the map's canvas).
void VLTabView::focusTabView(QWidget *view)
{
    QWidget *target = view->focusPolicy() != Qt::NoFocus || view->focusProxy() ? view : nullptr;
    // The focus chain is a ring, so the walk ends at a match, back at the view, or at the first
    // widget outside it.
    for (QWidget *w = view->nextInFocusChain(); !target && w != view && view->isAncestorOf(w);
         w = w->nextInFocusChain()) {
        // Widgets reachable by Tab alone are skipped. Visibility is judged relative to the view,
        // so a page not yet on screen still yields a target.
        if ((w->focusPolicy() & Qt::ClickFocus) && w->isEnabled() && w->isVisibleTo(view))
            target = w;
    }
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

void VLTabView::selectTabViewItemAtIndex(int index)
{
    // An index out of range gives a null item, which the selection ignores.
    selectTabViewItem(tabViewItemAtIndex(index));
}

void VLTabView::setBarAlwaysVisible(bool visible)
{
    if (m_barAlwaysVisible == visible)
        return;
    m_barAlwaysVisible = visible;
    showOrHideTabsAsAppropriate();
}

void VLTabView::setVisibleFlag(bool visible)
{
    m_visible = visible;
    if (m_tabBarView)
        m_tabBarView->setBarVisible(visible);
}

bool VLTabView::shouldShowBar() const
{
    return numberOfTabViewItems() >= (m_barAlwaysVisible ? 1 : 2);
}

void VLTabView::showOrHideTabsAsAppropriate()
{
    if (!m_tabBarView || !(m_barAlwaysVisible || m_visible) || m_tabBarView->tabIsCurrentlyDragging())
        return;
    const int required = m_barAlwaysVisible ? 1 : 2;
    // If one tab is enough, only showing can happen, as no count is both at least 1 and below 1.
    // If two are needed, dropping from two tabs to one hides the bar.
    const int count = numberOfTabViewItems();
    // With no tabs at all the bar keeps its state.
    if (m_tabBarView->isBarVisible() && count >= 1 && count < required)
        m_tabBarView->setBarVisible(false);
    else if (!m_tabBarView->isBarVisible() && count >= required)
        m_tabBarView->setBarVisible(true);
    if (count >= 1) {
        if (VLTabButtonView *first = m_items.first()->buttonView())
            first->setCloseButtonEnabled(count >= 2);
    }
}

void VLTabView::numberOfTabsChanged()
{
    if (!m_tabBarView)
        return;
    // A hidden bar is not told here; the next call may then show it.
    if (m_tabBarView->isBarVisible())
        m_tabBarView->tabStructureChanged();
    showOrHideTabsAsAppropriate();
}

void VLTabView::selectedTabChanged()
{
    if (m_tabBarView && m_tabBarView->isBarVisible())
        m_tabBarView->tabSelectionChanged();
}

void VLTabView::chooseTabViewItem(VLTabViewItem *item)
{
    if (indexOfTabViewItem(item) < 0)
        return;
    // With a delegate nothing is selected here; the tab changes only if the delegate selects it.
    if (m_delegate)
        m_delegate->tabViewItemChosen(item);
    else
        selectTabViewItem(item);
}

void VLTabView::requestRemovalOfTabViewItem(VLTabViewItem *item)
{
    if (indexOfTabViewItem(item) < 0)
        return;
    if (m_delegate)
        m_delegate->tabViewItemRemovalRequested(item);
}
