/*
 * Lays the tab buttons out in the tab view's item order and shows one run of consecutive indices,
 * given by m_leftMostVisibleTabIndex and m_numberOfVisibleTabs. The strip's geometry, the scroll
 * buttons, the menu's groups and the key loop follow from that run and from m_overflowTabs.
 * Changes to tabs, selection or scroll position go through rebuildTabBar, which lays out first and
 * then relinks the keyboard order; a resize calls the layout directly. rebuildTabBar returns at
 * once while m_tabIsCurrentlyDragging is set, so whatever ends a drag must clear that flag before
 * it asks for a rebuild.
 */
#include "window/VLTabBarView.h"

#include "platform/VLCommandRouter.h"
#include "platform/VLNotificationCenter.h"
#include "window/VLRolloverImageButton.h"
#include "window/VLTabButtonView.h"
#include "window/VLTabView.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {

// Buttons of the bar stand 5 points above its bottom edge.
constexpr int ButtonBaseline = 5;

// The button takes the size of its image here, so tabsRectWithOverflow can use its width before
// the button has been placed.
VLRolloverImageButton *makeBarButton(QWidget *bar, const QString &imageName, const QString &objectName)
{
    auto *button = new VLRolloverImageButton(bar);
    button->setObjectName(objectName);
    button->setImage(VLTabBarView::imageNamed(imageName));
    button->setTrackingEnabled(false);
    button->resize(button->image().size());
    // A child widget would otherwise appear together with the bar; placeButtons decides when this
    // one shows.
    button->hide();
    return button;
}

} // namespace

VLTabBarView::VLTabBarView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLTabBarView"));
    // The bar is a strip of fixed height.  Left to a size hint, its area's
    // layout could keep the height the bar had while empty.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(TabBarHeight);
    // The scroll, menu and add buttons have to exist before the first layout, which reads their
    // widths.
    makeOverflowButtons();
    m_addTabButton = makeBarButton(this, QStringLiteral("tab_plus_button"), QStringLiteral("TabAddButton"));
    m_addTabButton->setToolTip(tr("Add new Mind Map to document"));
    connect(m_addTabButton, &QAbstractButton::clicked, this, &VLTabBarView::sendCreateMap);
    m_contextMenu = new QMenu(this);
    m_contextMenu->setObjectName(QStringLiteral("TabBarContextMenu"));
    m_contextMenu->addAction(tr("New Mind Map"), this, &VLTabBarView::sendCreateMap);
    // Drags from elsewhere only tint the bar; nothing is dropped on it.
    setAcceptDrops(true);
    // A sender that is not a tab button is cast to null, which slidingTabAnimationEnded ignores.
    VLNotificationCenter::defaultCenter().addObserver(
        this, kSlidingTabAnimationFinishedNotification, nullptr, [this](const VLNotification &notification) {
            slidingTabAnimationEnded(qobject_cast<VLTabButtonView *>(notification.object()),
                                     notification.userInfo().value(kSlidingTabAnimationFinishedCompletelyKey).toBool());
        });
}

VLTabBarView::~VLTabBarView()
{
    // The observer's callback captures this, so it goes before the members it uses.
    VLNotificationCenter::defaultCenter().removeObserver(this);
    // The floating picture is a child of the window and would outlive the bar. The pointer is null
    // when no drag runs or the window has already deleted the picture, and deleting null does
    // nothing.
    delete m_draggingTabWindow.data();
    // The items own their buttons: they leave before the bar's children go.
    for (VLTabButtonView *button : findChildren<VLTabButtonView *>(Qt::FindDirectChildrenOnly))
        button->setParent(nullptr);
}

// The cache is shared by all bars and has no lock, so it belongs to the GUI thread. An image that
// fails to load is cached too, as a null image of width 0.
QImage VLTabBarView::imageNamed(const QString &name)
{
    static QHash<QString, QImage> images;
    auto found = images.constFind(name);
    if (found != images.constEnd())
        return *found;
    QImage image(QStringLiteral(":/tabbar/%1.png").arg(name));
    images.insert(name, image);
    return image;
}

void VLTabBarView::makeOverflowButtons()
{
    // A second call keeps the first set of buttons and their connections.
    if (m_overflowLeftButton)
        return;
    m_overflowLeftButton =
        makeBarButton(this, QStringLiteral("tab_scroll_button_left"), QStringLiteral("TabScrollLeftButton"));
    m_overflowRightButton =
        makeBarButton(this, QStringLiteral("tab_scroll_button_right"), QStringLiteral("TabScrollRightButton"));
    m_overflowMenuButton = makeBarButton(this, QStringLiteral("tab_menu_button"), QStringLiteral("TabMenuButton"));
    // Holding a scroll button down keeps scrolling.
    for (VLRolloverImageButton *button : {m_overflowLeftButton, m_overflowRightButton}) {
        button->setAutoRepeat(true);
        // The first repeat comes after 400 ms and the next ones every 150 ms. Each repeat emits
        // clicked again and so scrolls one more step.
        button->setAutoRepeatDelay(400);
        button->setAutoRepeatInterval(150);
    }
    // The clicked signal carries no modifiers, so the keyboard is asked at the moment of each
    // click. With Alt held the scroll goes by a page.
    const auto optionHeld = [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier); };
    connect(m_overflowLeftButton, &QAbstractButton::clicked, this, [this, optionHeld] { scrollLeft(optionHeld()); });
    connect(m_overflowRightButton, &QAbstractButton::clicked, this, [this, optionHeld] { scrollRight(optionHeld()); });
    // The menu opens on the press.
    connect(m_overflowMenuButton, &QAbstractButton::pressed, this, &VLTabBarView::showOverflowMenu);
}

// Null is accepted: the layout then finds no items, hides the tab buttons and, in a visible bar,
// leaves the add button.
void VLTabBarView::setTabView(VLTabView *tabView)
{
    m_tabView = tabView;
    tabStructureChanged();
}

void VLTabBarView::setBarVisible(bool visible)
{
    // The drag relies on the strip staying where it is, so requests to show or hide the bar are
    // dropped until it ends.
    if (m_tabIsCurrentlyDragging)
        return;
    if (visible != m_barVisible) {
        // The flag is stored first because the layout reads it to choose between placing the
        // buttons and hiding them.
        m_barVisible = visible;
        tabStructureChanged();
    }
    QWidget::setVisible(visible);
    // The handler is called even when the visibility did not change, and after the bar has been
    // laid out.
    if (m_visibilityHandler)
        m_visibilityHandler(visible);
}

int VLTabBarView::dividerWidth() const
{
    return imageNamed(QStringLiteral("tab_button_divider")).width();
}

// The tabs' part of the bar. With a bar of 600, dividers of 1 and buttons of 20, the strip without
// overflow starts at 5 and is 600 - (2 + 10 + 20) = 568 wide. With overflow it starts at 20, after
// the left scroll button, and is 600 - (20 + 20 + 2 + 20 + 20) = 518 wide.
QRect VLTabBarView::tabsRectWithOverflow(bool overflow) const
{
    const int divider = dividerWidth();
    if (!overflow)
        return QRect(5, 0, width() - (2 * divider + 10 + m_addTabButton->width()), TabBarHeight);
    const int left = m_overflowLeftButton->width();
    return QRect(left, 0,
                 width()
                     - (left + m_overflowRightButton->width() + 2 * divider + m_overflowMenuButton->width()
                        + m_addTabButton->width()),
                 TabBarHeight);
}

bool VLTabBarView::tabIndexIsVisible(int index) const
{
    // With no tabs the range runs from 0 to -1 and contains nothing; an index of -1, used for no
    // selection, is outside it as well.
    return index >= m_leftMostVisibleTabIndex && index <= rightmostVisibleTabIndex();
}

VLTabButtonView *VLTabBarView::tabButtonAtIndex(int index) const
{
    VLTabViewItem *item = m_tabView ? m_tabView->tabViewItemAtIndex(index) : nullptr;
    return item ? item->buttonView() : nullptr;
}

QList<VLTabButtonView *> VLTabBarView::buttonsInBar() const
{
    QList<VLTabButtonView *> buttons;
    if (!m_tabView)
        return buttons;
    for (VLTabViewItem *item : m_tabView->tabViewItems()) {
        VLTabButtonView *button = item->buttonView();
        // isHidden tells whether the button itself was hidden, not whether it is on screen, so the
        // list is also right while the window is not shown. Tabs scrolled out and the tab being
        // dragged are hidden and drop out here.
        if (button && button->parentWidget() == this && !button->isHidden())
            buttons << button;
    }
    return buttons;
}

VLTabButtonView *VLTabBarView::buttonAtPoint(const QPoint &point) const
{
    for (VLTabButtonView *button : buttonsInBar()) {
        if (button->geometry().contains(point))
            return button;
    }
    return nullptr;
}

VLTabViewItem *VLTabBarView::tabViewItemAtPoint(const QPoint &windowPoint) const
{
    // The bar can lie anywhere inside its window, so the point is translated before it is compared
    // with button frames.
    const QPoint inBar = mapFrom(window(), windowPoint);
    if (!rect().contains(inBar))
        return nullptr;
    VLTabButtonView *button = buttonAtPoint(inBar);
    return button ? button->tabViewItem() : nullptr;
}

VLTabViewItem *VLTabBarView::tabViewItemUnderMouse() const
{
    return tabViewItemAtPoint(window()->mapFromGlobal(QCursor::pos()));
}

void VLTabBarView::rebuildTabBar(int change)
{
    // A drag keeps the bar as it is; it rebuilds once the drag is over.
    if (m_tabIsCurrentlyDragging)
        return;
    layoutButtonsPreservingVisibility(false, change);
    // This must follow the layout, because the key loop links just the buttons that are shown.
    updateKeyViewLoop();
}

// Settles first whether the tabs overflow, then which ones are visible and how wide they are, and
// only then moves buttons. With `preserve`, a selected tab that was in view stays in view when the
// strip shrinks.
void VLTabBarView::layoutButtonsPreservingVisibility(bool preserve, int change)
{
    const QList<VLTabViewItem *> items = m_tabView ? m_tabView->tabViewItems() : QList<VLTabViewItem *>();
    const auto removeTabButtons = [&] {
        // The search goes over the bar's children, not the tab view's items, so a button whose
        // item has already left the tab view is hidden too.
        for (VLTabButtonView *button : findChildren<VLTabButtonView *>(Qt::FindDirectChildrenOnly))
            button->hide();
    };
    // A hidden bar needs no layout. The scroll position and overflow flag keep their values until
    // the bar is shown again.
    if (change == 1 && !m_barVisible) {
        removeTabButtons();
        for (VLRolloverImageButton *button :
             {m_overflowLeftButton, m_overflowRightButton, m_overflowMenuButton, m_addTabButton})
            button->hide();
        return;
    }
    VLTabViewItem *selected = m_tabView ? m_tabView->selectedTabViewItem() : nullptr;
    const int selectedIndex = m_tabView && selected ? m_tabView->indexOfTabViewItem(selected) : -1;
    const int previousFirst = m_leftMostVisibleTabIndex;
    // This is read before m_overflowTabs and the visible range are recomputed, so it describes the
    // old state. The selected tab is scrolled into view when overflow begins, but a user who has
    // scrolled away from it is left there when tabs are added or closed.
    const bool scrollSelected = !m_overflowTabs || (preserve && tabIndexIsVisible(selectedIndex));

    const int n = int(items.size());
    const double w = n > 0 ? std::floor(double(tabsRectWithOverflow(false).width()) / n) : 0;
    // In a strip of 568, five tabs get 113 each and fit, while six would get 94 and overflow. A
    // single tab does not overflow, however narrow the bar.
    m_overflowTabs = n > 1 && w < MinimumTabWidth;
    int tabWidth = 0;
    if (m_overflowTabs) {
        const int strip = tabsRectWithOverflow(true).width();
        // A strip of 518 holds 518 / 100 = 5 tabs of 103. The lower bound keeps one tab visible
        // when the strip is narrower than 100.
        m_numberOfVisibleTabs = qBound(1, strip / MinimumTabWidth, n);
        tabWidth = int(std::floor(double(strip) / m_numberOfVisibleTabs));
        // Closed tabs or a wider bar can leave empty room at the right end. With 6 tabs, 5 of them
        // visible and the first index at 3, the range is pulled back to start at 1.
        if (m_leftMostVisibleTabIndex + m_numberOfVisibleTabs > n)
            m_leftMostVisibleTabIndex = n - m_numberOfVisibleTabs;
        // The range moves just far enough. With 0 to 4 visible and tab 5 selected, it starts at 5
        // + 1 - 5 = 1.
        if (scrollSelected && selectedIndex >= 0) {
            if (selectedIndex < m_leftMostVisibleTabIndex)
                m_leftMostVisibleTabIndex = selectedIndex;
            else if (selectedIndex > rightmostVisibleTabIndex())
                m_leftMostVisibleTabIndex = selectedIndex + 1 - m_numberOfVisibleTabs;
        }
    } else {
        m_leftMostVisibleTabIndex = 0;
        m_numberOfVisibleTabs = n;
        // Three tabs in 568 could have 189 each but are held to 175, and the remaining 43 points
        // stay empty after the last tab.
        tabWidth = int(qMin<double>(MaximumTabWidth, w));
    }

    const QRect strip = tabsRect();
    // A change of selection alone leaves the frames as they are, unless it moved the visible
    // range.
    if (change == 1 || m_leftMostVisibleTabIndex != previousFirst) {
        removeTabButtons();
        placeButtons();
        // Rounding down leaves points over: 518 - 5 * 103 = 3, so the first three tabs become 104
        // wide and the strip is filled exactly. Tabs at the maximum width take no extra.
        double leftOver = strip.width() - double(m_numberOfVisibleTabs) * tabWidth;
        int x = strip.x();
        for (int i = m_leftMostVisibleTabIndex; i <= rightmostVisibleTabIndex(); ++i) {
            VLTabButtonView *button = items.at(i)->buttonView();
            int width = tabWidth;
            // Left-over points go one at a time to the first tabs.
            if (tabWidth < MaximumTabWidth && leftOver > 0.5) {
                ++width;
                leftOver -= 1;
            }
            // setParent hides a widget, so the show below has to come after it.
            if (button->parentWidget() != this)
                button->setParent(this);
            button->setFrame(QRect(x, 0, width, TabBarHeight));
            button->show();
            x += width;
        }
    } else {
        for (VLTabButtonView *button : buttonsInBar())
            button->setFrame(button->geometry());
    }

    for (int i = m_leftMostVisibleTabIndex; i <= rightmostVisibleTabIndex(); ++i) {
        VLTabButtonView *button = items.at(i)->buttonView();
        button->setDrawsLeftDivider(false);
        // Neither the selected tab nor the one before it draws a right divider. With tab 2 of 0 to
        // 4 selected, tabs 0, 3 and 4 draw theirs. When the selected tab is scrolled out to the
        // right, the last visible tab keeps its divider.
        button->setDrawsRightDivider(i != selectedIndex
                                     && !(i + 1 == selectedIndex && tabIndexIsVisible(selectedIndex)));
        // A lone tab gets no close button.
        button->closeButton()->setVisible(n != 1);
    }
    update();
}

// Buttons stand `ButtonBaseline` above the bottom edge: top at 24 - 5 - h.
void VLTabBarView::placeButtons()
{
    const auto place = [](VLRolloverImageButton *button, int x) {
        button->move(x, TabBarHeight - ButtonBaseline - button->height());
        button->show();
    };
    // tabsRect depends on m_overflowTabs, so the layout must have settled that flag before it
    // calls this.
    const QRect strip = tabsRect();
    const int stripEnd = strip.x() + strip.width();
    // A scroll button held down stays in the bar, so that it keeps repeating.
    for (VLRolloverImageButton *button : {m_overflowLeftButton, m_overflowRightButton, m_overflowMenuButton})
        button->setVisible(m_overflowTabs);
    if (!m_overflowTabs) {
        place(m_addTabButton, stripEnd);
        m_addTabButton->setEnabled(true);
        return;
    }
    // From left to right come scroll button, strip, scroll button, divider, add button, divider,
    // menu button. tabsRectWithOverflow subtracts the same widths, so a change to one needs the
    // same change in the other.
    const int divider = dividerWidth();
    place(m_overflowLeftButton, 0);
    place(m_overflowRightButton, stripEnd);
    place(m_addTabButton, stripEnd + m_overflowRightButton->width() + divider);
    place(m_overflowMenuButton, m_addTabButton->x() + m_addTabButton->width() + divider);
    const int count = m_tabView ? m_tabView->numberOfTabViewItems() : 0;
    m_overflowLeftButton->setEnabled(m_leftMostVisibleTabIndex != 0);
    // With 6 tabs, 5 visible and the first index at 1, 1 + 5 equals the count and there is nothing
    // further right.
    m_overflowRightButton->setEnabled(m_leftMostVisibleTabIndex + m_numberOfVisibleTabs != count);
}

// An index too far right is pulled back by the layout, but a negative one is not corrected, so
// callers keep it at 0 or above.
void VLTabBarView::setLeftmostVisibleTabIndex(int index)
{
    if (index == m_leftMostVisibleTabIndex)
        return;
    m_leftMostVisibleTabIndex = index;
    // The layout sees the index already changed and cannot notice the scroll by itself, so this
    // has to be a structure change for the buttons to move.
    tabStructureChanged();
}

void VLTabBarView::scrollTabIndexToVisible(int index)
{
    // An index below 0 stands for no tab. During a drag the rebuild would be skipped, and a
    // changed range would no longer match the buttons in the bar.
    if (index < 0 || m_tabIsCurrentlyDragging)
        return;
    if (index < m_leftMostVisibleTabIndex)
        setLeftmostVisibleTabIndex(index);
    else if (index > rightmostVisibleTabIndex())
        setLeftmostVisibleTabIndex(index + 1 - m_numberOfVisibleTabs);
}

void VLTabBarView::scrollLeft(bool page)
{
    if (m_leftMostVisibleTabIndex <= 0)
        return;
    // With the first visible index at 3 and five tabs visible, a page goes 3 back and stops at 0.
    const int step = page ? qMin(m_numberOfVisibleTabs, m_leftMostVisibleTabIndex) : 1;
    setLeftmostVisibleTabIndex(m_leftMostVisibleTabIndex - step);
}

void VLTabBarView::scrollRight(bool page)
{
    const int count = m_tabView ? m_tabView->numberOfTabViewItems() : 0;
    const int remaining = count - (rightmostVisibleTabIndex() + 1);
    if (remaining <= 0)
        return;
    // With 12 tabs and 5 to 9 visible, two remain, so a page moves by 2 and shows 7 to 11.
    const int step = page ? qMin(m_numberOfVisibleTabs, remaining) : 1;
    setLeftmostVisibleTabIndex(m_leftMostVisibleTabIndex + step);
}

QMenu *VLTabBarView::makeOverflowMenu() const
{
    auto *menu = new QMenu();
    menu->setObjectName(QStringLiteral("TabOverflowMenu"));
    const QList<VLTabViewItem *> items = m_tabView ? m_tabView->tabViewItems() : QList<VLTabViewItem *>();
    // When all tabs are visible neither separator is added, since there is no tab before the first
    // or after the last visible one.
    for (int i = 0; i < items.size(); ++i) {
        // The visible tabs form the middle group.
        if (i == m_leftMostVisibleTabIndex && i > 0)
            menu->addSeparator();
        menu->addAction(items.at(i)->menuItem());
        if (i == rightmostVisibleTabIndex() && i + 1 < items.size())
            menu->addSeparator();
    }
    return menu;
}

void VLTabBarView::showOverflowMenu()
{
    if (m_openMenu)
        m_openMenu->close();
    QMenu *menu = makeOverflowMenu();
    m_openMenu = menu;
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        // The popup takes the mouse after the press, so the menu's closing is what raises the
        // button again.
        m_overflowMenuButton->setDown(false);
        // The menu is still in the middle of hiding here, and a chosen entry is triggered after
        // this signal, so deletion waits for the event loop.
        menu->deleteLater();
    });
    menu->popup(m_overflowMenuButton->mapToGlobal(QPoint(0, m_overflowMenuButton->height())));
}

void VLTabBarView::sendCreateMap()
{
    // A delegate that is no command target, or does not respond to the selector, makes the request
    // do nothing.
    auto *target = m_tabView ? dynamic_cast<VLCommandTarget *>(m_tabView->delegate()) : nullptr;
    if (target && target->respondsToSelector(QStringLiteral("createMap:")))
        target->performSelector(QStringLiteral("createMap:"), nullptr);
}

// The keyboard order follows the bar from left to right, with each tab's close button ahead of the
// tab itself.
void VLTabBarView::updateKeyViewLoop()
{
    QList<QWidget *> chain;
    const auto addIfShown = [&](QWidget *widget) {
        if (widget && widget->parentWidget() && !widget->isHidden())
            chain << widget;
    };
    if (m_overflowTabs)
        addIfShown(m_overflowLeftButton);
    for (VLTabButtonView *button : buttonsInBar()) {
        addIfShown(button->closeButton());
        chain << button;
    }
    if (m_overflowTabs)
        addIfShown(m_overflowRightButton);
    addIfShown(m_addTabButton);
    if (m_overflowTabs)
        addIfShown(m_overflowMenuButton);
    // setTabOrder puts its second widget right after the first, so the pairs have to be linked
    // from front to back.
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

void VLTabBarView::paintEvent(QPaintEvent *event)
{
    if (!m_tabView || m_tabView->numberOfTabViewItems() == 0)
        return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRect dirty = event->rect();
    VLTabViewItem *selected = m_tabView->selectedTabViewItem();
    VLTabButtonView *selectedButton = selected ? selected->buttonView() : nullptr;
    // This stays null when the selected tab is scrolled out or hidden by a drag.
    QRect active;
    if (selectedButton && buttonsInBar().contains(selectedButton))
        active = selectedButton->geometry();
    // The selected tab draws its own background: the bar's shows around it.
    const QImage background = imageNamed(QStringLiteral("tab_bar_bg"));
    // Without an active frame both edges equal the width, so the first part covers the whole bar
    // and the second is empty and skipped.
    const int activeLeft = active.isNull() ? width() : active.x();
    const int activeRight = active.isNull() ? width() : active.x() + active.width();
    for (const QRect &part :
         {QRect(0, 0, activeLeft, height()), QRect(activeRight, 0, width() - activeRight, height())}) {
        if (part.width() <= 0)
            continue;
        painter.save();
        // The image is stretched over the whole part and clipped to the dirty columns. Shrinking
        // the target rectangle instead would scale it differently on a partial repaint.
        painter.setClipRect(QRect(dirty.x(), 0, dirty.width(), height()));
        painter.drawImage(part, background);
        painter.restore();
    }
    const QImage divider = imageNamed(QStringLiteral("tab_button_divider"));
    const QRect strip = tabsRect();
    const int stripEnd = strip.x() + strip.width();
    VLTabButtonView *first = tabButtonAtIndex(m_leftMostVisibleTabIndex);
    if (selectedButton != first && first && first->slideAnimationDirection() == 2)
        painter.drawImage(QPoint(strip.x(), 0), divider);
    if (!m_overflowTabs) {
        painter.drawImage(QPoint(stripEnd, 0), divider);
        painter.drawImage(QPoint(stripEnd + m_addTabButton->width(), 0), divider);
    } else {
        // These fall into the gaps, one divider wide, that placeButtons leaves on both sides of
        // the add button.
        painter.drawImage(QPoint(stripEnd + m_overflowRightButton->width(), 0), divider);
        painter.drawImage(QPoint(m_addTabButton->x() + m_addTabButton->width(), 0), divider);
    }
    if (!m_dragOverBar)
        return;
    // The empty parts left of the first tab and right of the last, less a
    // 5-point strip at the bottom edge.
    const QList<VLTabButtonView *> shown = buttonsInBar();
    if (shown.isEmpty())
        return;
    QColor tint = palette().color(QPalette::Highlight);
    tint.setAlphaF(0.3);
    const int firstLeft = shown.first()->x();
    const int lastRight = shown.last()->x() + shown.last()->width();
    for (const QRect &part :
         {QRect(0, 0, firstLeft, height() - 5), QRect(lastRight, 0, width() - lastRight, height() - 5)}) {
        const QRect tinted = part.intersected(dirty);
        if (!tinted.isEmpty())
            painter.fillRect(tinted, tint);
    }
}

void VLTabBarView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The tab under the mouse shows its hover look only in the key window.
    if (event->type() == QEvent::ActivationChange) {
        // Activation comes without a mouse event, so the pointer's position is asked for directly.
        if (VLTabButtonView *under = buttonAtPoint(mapFromGlobal(QCursor::pos())))
            under->updateHoverState(isActiveWindow());
    }
}

// The tabs leave their context menu events to the bar.
void VLTabBarView::contextMenuEvent(QContextMenuEvent *event)
{
    if (QMenu *menu = menuForEvent(event))
        menu->popup(event->globalPos());
    // Accepted even without a menu, so that the event does not travel on to the parent.
    event->accept();
}

void VLTabBarView::dragEnterEvent(QDragEnterEvent *event)
{
    m_dragOverBar = true;
    event->setDropAction(event->possibleActions().testFlag(Qt::CopyAction) ? Qt::CopyAction : Qt::LinkAction);
    // A widget that refuses the enter event gets no leave or drop event, and those are what clear
    // the tint.
    event->accept();
    update();
}

void VLTabBarView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_dragOverBar = false;
    update();
    event->accept();
}

void VLTabBarView::dropEvent(QDropEvent *event)
{
    // A drop is not followed by a leave event, so the tint has to be cleared here as well.
    m_dragOverBar = false;
    update();
    event->ignore();
}

void VLTabBarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Tab widths depend on the bar's width, so the frames are set anew even though no tab was
    // added or removed.
    layoutButtonsPreservingVisibility(true, 1);
}

void VLTabBarView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void VLTabBarView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on the empty bar makes a new map.
    if (event->button() == Qt::LeftButton)
        m_addTabButton->click();
    event->accept();
}

void VLTabBarView::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // A horizontal movement takes precedence over a vertical one. Each event scrolls a single tab,
    // whatever the size of its delta.
    const int d = delta.x() != 0 ? delta.x() : delta.y();
    if (d < 0)
        scrollRight();
    else if (d > 0)
        scrollLeft();
    event->accept();
}
