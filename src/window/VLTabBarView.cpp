#include "window/VLTabBarView.h"

#include "window/VLTabView.h"

VLTabBarView::VLTabBarView(QWidget *parent)
    : QTabBar(parent)
{
    setObjectName(QStringLiteral("VLTabBarView"));
    setDocumentMode(true);
    setExpanding(false);
    setDrawBase(false);
    // The bar is a strip of fixed height.  Left to its size hint, its area's
    // layout keeps the height of the empty bar (nothing) when the tabs are
    // added while the area is still hidden, as when a document opens.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(24);
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
        if (m_reloading || !m_tabView)
            return;
        if (VLTabViewItem *item = m_tabView->tabViewItemAtIndex(index))
            m_tabView->chooseTabViewItem(item);
        // The window may have refused: show the tab view's choice again.
        reloadFromTabView();
    });
}

VLTabBarView::~VLTabBarView() = default;

void VLTabBarView::setTabView(VLTabView *tabView)
{
    m_tabView = tabView;
    reloadFromTabView();
}

void VLTabBarView::reloadFromTabView()
{
    if (m_reloading)
        return;
    m_reloading = true;
    const QList<VLTabViewItem *> items = m_tabView ? m_tabView->tabViewItems() : QList<VLTabViewItem *>();
    while (count() > items.size())
        removeTab(count() - 1);
    for (int i = 0; i < items.size(); ++i) {
        if (i < count())
            setTabText(i, items.at(i)->label());
        else
            addTab(items.at(i)->label());
    }
    if (m_tabView && m_tabView->selectedTabViewItem())
        setCurrentIndex(m_tabView->indexOfTabViewItem(m_tabView->selectedTabViewItem()));
    m_reloading = false;
}

void VLTabBarView::setBarVisible(bool visible)
{
    m_barVisible = visible;
    if (m_visibilityHandler)
        m_visibilityHandler(visible);
    else
        setVisible(visible);
}
