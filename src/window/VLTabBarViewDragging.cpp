// Reordering the map tabs by dragging one along the bar.
//
// There is no platform drag: the bar follows the mouse itself, holding the
// mouse and keyboard from the first move past the drag distance until the
// release (or Escape).  The dragged tab's picture floats in a child widget
// of the window; the other buttons slide one slot aside through a working
// order of the items, the order the user sees.
#include "window/VLTabBarView.h"

#include "window/VLSlidingViewAnimation.h"
#include "window/VLTabButtonView.h"
#include "window/VLTabView.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

namespace {

// The slide of the floating picture into its slot, in seconds.
constexpr double FloatingTabSlideDuration = 0.2;

} // namespace

// An item destroyed during the drag appears as null, so positions still match the working order.
// Between drags the list is empty.
QList<VLTabViewItem *> VLTabBarView::cachedTabViewItems() const
{
    QList<VLTabViewItem *> items;
    for (const QPointer<VLTabViewItem> &item : m_cachedTabViewItems)
        items << item.data();
    return items;
}

// Positions outside the order and destroyed items give null, so callers may ask for the neighbour
// at index + 1 without a range check.
VLTabButtonView *VLTabBarView::workingButtonAt(int index) const
{
    if (index < 0 || index >= m_cachedTabViewItems.size() || !m_cachedTabViewItems.at(index))
        return nullptr;
    return m_cachedTabViewItems.at(index)->buttonView();
}

// Gives -1 for a null button too, which covers a dragged button that has been destroyed.
int VLTabBarView::workingIndexOf(const VLTabButtonView *button) const
{
    for (int i = 0; button && i < m_cachedTabViewItems.size(); ++i) {
        if (m_cachedTabViewItems.at(i) && m_cachedTabViewItems.at(i)->buttonView() == button)
            return i;
    }
    return -1;
}

double VLTabBarView::stripLeftInWindow() const
{
    return mapTo(window(), tabsRect().topLeft()).x();
}

// This is the first x after the strip: a strip at 5 that is 568 wide ends at 573. QRect::right()
// would give 572.
double VLTabBarView::stripRightInWindow() const
{
    const QRect strip = tabsRect();
    return mapTo(window(), QPoint(strip.x() + strip.width(), 0)).x();
}

void VLTabBarView::tabButtonDragged(VLTabButtonView *button, const QPoint &pressInBar, const QPoint &currentInBar)
{
    if (m_tabIsCurrentlyDragging || m_dragEnding || !button || !m_tabView)
        return;
    // The button may have moved since the press; the grab offset makes sense only if the press
    // lies within its present frame.
    if (!button->geometry().contains(pressInBar))
        return;
    // A press at 130 on a tab that starts at 118 gives an offset of 12. draggedImageMovedTo uses
    // it to tell when the mouse is back over the grabbed point.
    m_horizontalGrabOffset = double(pressInBar.x() - button->x());
    // Starting from the press, not the current position, keeps the distance covered before the
    // drag began: a press at 130 and a first move to 138 give a step of 8.
    m_lastDragX = mapTo(window(), pressInBar).x();
    draggedImageBeganAt(button);
    // draggedImageBeganAt leaves the flag clear when the tab view does not know the item, and then
    // there is nothing to move.
    if (!m_tabIsCurrentlyDragging)
        return;
    // The move that started the drag counts as its first step.
    const double x = mapTo(window(), currentInBar).x();
    draggedImageMovedTo(int(x), x - m_lastDragX);
    m_lastDragX = x;
}

QWidget *VLTabBarView::newFloatingWindowForDraggedTab(VLTabButtonView *button)
{
    const QRect frame = button->geometry();
    auto *floating = new QLabel(window());
    floating->setObjectName(QStringLiteral("VLDraggedTabWindow"));
    floating->setAttribute(Qt::WA_TransparentForMouseEvents);
    floating->setAttribute(Qt::WA_TranslucentBackground);
    // The picture is taken from the bar, not the button, so it includes the bar's background. The
    // button must still be visible at this point.
    floating->setPixmap(grab(frame));
    floating->setGeometry(QRect(mapTo(window(), frame.topLeft()), frame.size()));
    floating->show();
    floating->raise();
    return floating;
}

void VLTabBarView::draggedImageBeganAt(VLTabButtonView *button)
{
    // The press selected the tab; should the window have kept another, the
    // tab under the mouse is the one dragged.
    VLTabViewItem *item = m_tabView->selectedTabViewItem();
    if (!item || item->buttonView() != button)
        item = button->tabViewItem();
    const int index = m_tabView->indexOfTabViewItem(item);
    // Nothing has been changed yet, so refusing the drag needs no cleanup.
    if (index < 0)
        return;
    m_draggingTab = button;
    // This has to precede the hide below, or the picture would show an empty slot.
    m_draggingTabWindow = newFloatingWindowForDraggedTab(button);
    m_tabIsCurrentlyDragging = true;
    // The gap starts at the tab's own slot, so a release before any other tab is passed moves
    // nothing.
    m_emptyTabPlaceholderIndex = index;
    m_draggingTabOriginalIndex = index;
    m_currentlySlidingTabs.clear();

    // The layout leaves out dividers next to the selected tab. With that tab lifted out, its
    // neighbours draw the edges of the gap.
    if (VLTabButtonView *before = tabButtonAtIndex(index - 1))
        before->setDrawsRightDivider(true);
    if (VLTabButtonView *after = tabButtonAtIndex(index + 1); after && tabIndexIsVisible(index + 1))
        after->setDrawsLeftDivider(true);
    button->hide();

    // Hiding does not alter a button's geometry, so the dragged tab's own slot is recorded with
    // the rest.
    saveTabButtonFramesForDragging();
    // Once the bar holds the mouse the buttons no longer follow it, so a hover look left on now
    // would stay.
    for (VLTabButtonView *other : buttonsInBar())
        other->updateHoverState(false);
    m_cachedTabViewItems.clear();
    for (VLTabViewItem *each : m_tabView->tabViewItems())
        m_cachedTabViewItems << each;
    // Both grabs must be given back on each way out of the drag; draggedImageEndedAt and
    // currentlyDraggingTabClosed do that.
    grabMouse(Qt::ClosedHandCursor);
    grabKeyboard();
}

// These frames are the fixed slots of the drag, in bar coordinates, and are not updated as buttons
// slide. An item without a button gets a null frame, so that list positions equal tab indices.
void VLTabBarView::saveTabButtonFramesForDragging()
{
    m_savedTabFrames.clear();
    for (VLTabViewItem *item : m_tabView->tabViewItems())
        m_savedTabFrames << (item->buttonView() ? item->buttonView()->geometry() : QRect());
}

void VLTabBarView::draggedImageMovedTo(int windowX, double delta)
{
    QWidget *floating = m_draggingTabWindow;
    if (!m_tabIsCurrentlyDragging || !floating || delta == 0)
        return;
    const double left = stripLeftInWindow();
    // The picture's left edge may run from the strip's start to its end less the picture's width:
    // for a strip from 5 to 573 and a picture of 113, from 5 to 460.
    const double right = stripRightInWindow() - floating->width();
    const double x = floating->x();
    // A tab pinned at an end stays there until the mouse is back over the
    // point where it was grabbed.
    if (x == left && left + m_horizontalGrabOffset > windowX)
        return;
    if (x == right && windowX > right + m_horizontalGrabOffset)
        return;
    double next = x + delta;
    if (next <= left)
        next = left;
    else if (next > right)
        next = right;
    floating->move(int(next), floating->y());
    slideTabButtonsAroundCurrentDragPosition(delta);
}

// Finds the tab under the centre of the floating picture and shifts the tabs between it and the
// gap by one slot, which moves the gap to that tab's place.
void VLTabBarView::slideTabButtonsAroundCurrentDragPosition(double delta)
{
    QWidget *floating = m_draggingTabWindow;
    if (!floating)
        return;
    const QPoint centre = mapFrom(window(), floating->geometry().center());
    VLTabButtonView *target = buttonAtPoint(centre);
    // The dragged button is hidden, so a centre over the gap hits no button. That changes nothing
    // unless the picture's left edge has passed the last visible tab, which then becomes the
    // target.
    if (!target) {
        VLTabButtonView *last = workingButtonAt(rightmostVisibleTabIndex());
        if (!last || mapFrom(window(), floating->geometry().topLeft()).x() <= last->geometry().right())
            return;
        target = last;
    }
    const bool right = delta > 0;
    if ((right && target->slideAnimationDirection() == 0) || (!right && target->slideAnimationDirection() == 1))
        return;
    // m is the target's place in the working order and t is the gap's. They are equal when the
    // picture is still over its own gap.
    const int m = workingIndexOf(target);
    const int t = m_emptyTabPlaceholderIndex;
    if (m < 0 || m == t)
        return;
    const auto slide = [this](int u, int slot) {
        VLTabButtonView *button = workingButtonAt(u);
        if (!button || slot < 0 || slot >= m_savedTabFrames.size())
            return;
        button->slideToLocation(m_savedTabFrames.at(slot).topLeft());
        // animationDidEnd looks at this list to learn whether slides are still running, so a
        // button that slides again is entered once.
        if (!m_currentlySlidingTabs.contains(button))
            m_currentlySlidingTabs << button;
    };
    // In the order A B C D with B dragged, t is 1. Reaching D makes m 3: D goes to slot 2, C to
    // slot 1, and the order becomes A C D B.
    if (right) {
        for (int u = m; u > t; --u) {
            slide(u, u - 1);
            if (u < rightmostVisibleTabIndex()) {
                // The tab to the right shows its own left edge while its neighbour moves away;
                // slidingTabAnimationEnded removes it once the slide is complete.
                if (VLTabButtonView *next = workingButtonAt(u + 1))
                    next->setDrawsLeftDivider(true);
            }
        }
    } else {
        // The mirror case: with D dragged from slot 3 onto B at 1, B goes to slot 2 and C to slot
        // 3.
        for (int u = m; u < t; ++u)
            slide(u, u + 1);
    }
    // The gap's index and the dragged item's place in the working order have to stay equal, so
    // they change together.
    m_emptyTabPlaceholderIndex = m;
    const int dragged = workingIndexOf(m_draggingTab);
    if (dragged >= 0)
        m_cachedTabViewItems.move(dragged, m);
}

// Every button of the working order to the slot it holds there (after a tab
// closed under the drag).
void VLTabBarView::slideWorkingOrderToSlots()
{
    for (int u = 0; u < m_cachedTabViewItems.size(); ++u) {
        VLTabButtonView *button = workingButtonAt(u);
        // The floating picture stands for the dragged tab, and tabs scrolled out of view have no
        // slot on screen to slide to.
        if (!button || button == m_draggingTab || u >= m_savedTabFrames.size() || !tabIndexIsVisible(u))
            continue;
        if (button->pos() == m_savedTabFrames.at(u).topLeft())
            continue;
        button->setSlideAnimationDirection(2);
        button->slideToLocation(m_savedTabFrames.at(u).topLeft());
        if (!m_currentlySlidingTabs.contains(button))
            m_currentlySlidingTabs << button;
    }
}

void VLTabBarView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tabIsCurrentlyDragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const double x = window()->mapFromGlobal(event->globalPosition()).x();
    const double delta = x - m_lastDragX;
    // Stored even when the picture stays pinned at an end, so distance covered meanwhile is not
    // saved up and added to a later step.
    m_lastDragX = x;
    draggedImageMovedTo(int(x), delta);
}

void VLTabBarView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tabIsCurrentlyDragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Releases of other buttons are swallowed, and the drag goes on.
    if (event->button() == Qt::LeftButton)
        draggedImageEndedAt(false);
}

void VLTabBarView::keyPressEvent(QKeyEvent *event)
{
    if (m_tabIsCurrentlyDragging) {
        // The drag holds the keyboard: Escape puts the tab back, nothing else
        // reaches the window meanwhile.
        event->accept();
        if (event->key() == Qt::Key_Escape)
            draggedImageEndedAt(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

void VLTabBarView::draggedImageEndedAt(bool cancelled)
{
    // m_tabIsCurrentlyDragging stays set during the final slide, so m_dragEnding is what keeps a
    // second release or Escape from ending the drag twice.
    if (!m_tabIsCurrentlyDragging || m_dragEnding)
        return;
    releaseMouse();
    releaseKeyboard();
    m_dragEnding = true;
    VLTabViewItem *item = m_draggingTab ? m_draggingTab->tabViewItem() : nullptr;
    // Escape drops at the index where the tab started, which normally equals its present index, so
    // the move below is skipped.
    const int drop = cancelled ? m_draggingTabOriginalIndex : m_emptyTabPlaceholderIndex;
    const int index = m_tabView && item ? m_tabView->indexOfTabViewItem(item) : -1;
    if (index >= 0 && drop >= 0 && drop != index) {
        // While this is set, tabViewClosedTabViewItem and tabViewAddedTabViewItem ignore the
        // removal and insertion below, which are a move and not a real close or add.
        m_isReorganizingTabViewItems = true;
        if (VLTabViewDelegate *delegate = m_tabView->delegate())
            delegate->moveMapAtIndex(index, drop);
        // The window may have moved the tab with its map already.
        if (m_tabView && m_tabView->indexOfTabViewItem(item) != drop) {
            m_tabView->removeTabViewItemWithoutAnimating(item);
            m_tabView->insertTabViewItem(item, drop);
        }
        // Taking the item out can cost it the selection, so it is selected again. The tab view is
        // tested once more in case the delegate's work destroyed it.
        if (m_tabView)
            m_tabView->selectTabViewItem(item);
        m_isReorganizingTabViewItems = false;
    }
    QWidget *floating = m_draggingTabWindow;
    // With no picture or no slot there will be no slide to report its end, so the drag has to be
    // finished here.
    if (!floating || drop < 0 || drop >= m_savedTabFrames.size()) {
        animationDidEnd();
        return;
    }
    // The picture slides into its slot; the drag ends with that slide.
    auto *home = new VLSlidingViewAnimation(floating, floating);
    home->setDuration(FloatingTabSlideDuration);
    home->setAnimationCurve(QEasingCurve::InOutQuad);
    home->setStartLocation(floating->pos());
    // Saved frames are in the bar's coordinates, while the picture is positioned in the window's.
    home->setEndLocation(mapTo(window(), m_savedTabFrames.at(drop).topLeft()));
    connect(home, &VLSlidingViewAnimation::finished, this, [this] { animationDidEnd(); });
    home->startAnimation();
}

void VLTabBarView::animationDidEnd()
{
    if (!m_tabIsCurrentlyDragging)
        return;
    // Cleared before anything else, because rebuildTabBar does nothing while it is set.
    m_tabIsCurrentlyDragging = false;
    m_dragEnding = false;
    m_currentlySlidingTabs.removeAll(nullptr);
    // A rebuild now would make the buttons jump in mid-slide. Just the dragged tab is put into its
    // slot, and slidingTabAnimationEnded rebuilds later.
    if (!m_currentlySlidingTabs.isEmpty()) {
        // The last slide to end rebuilds the bar.
        if (m_draggingTab && m_emptyTabPlaceholderIndex >= 0 && m_emptyTabPlaceholderIndex < m_savedTabFrames.size()) {
            // A tab the window moved left the bar on the way.
            if (m_draggingTab->parentWidget() != this)
                m_draggingTab->setParent(this);
            m_draggingTab->setFrame(m_savedTabFrames.at(m_emptyTabPlaceholderIndex));
            m_draggingTab->show();
        }
        m_rebuildAfterSlides = true;
    } else {
        rebuildTabBar(1);
    }
    // This comes last because the code above still needs the dragged button, the gap and the saved
    // frames.
    releaseDrag();
    // setBarVisible ignores requests during a drag, so when closing tabs has left a single one,
    // the tab view decides again now.
    if (m_tabView && m_tabView->numberOfTabViewItems() == 1)
        m_tabView->showOrHideTabsAsAppropriate();
}

// Drops the picture and the per-drag data. The flags and the list of sliding tabs are left to the
// callers, which treat them differently.
void VLTabBarView::releaseDrag()
{
    if (QWidget *floating = m_draggingTabWindow.data()) {
        floating->hide();
        // This can run inside the finished signal of the animation that moves the picture, so the
        // picture must not be deleted on the spot.
        floating->deleteLater();
    }
    m_draggingTabWindow = nullptr;
    m_draggingTab = nullptr;
    m_cachedTabViewItems.clear();
    m_savedTabFrames.clear();
    m_emptyTabPlaceholderIndex = -1;
    m_draggingTabOriginalIndex = -1;
}

void VLTabBarView::slidingTabAnimationEnded(VLTabButtonView *button, bool completely)
{
    if (!button)
        return;
    // After the drag the working order is empty and this gives -1; what remains is the bookkeeping
    // and perhaps the rebuild.
    const int idx = workingIndexOf(button);
    m_currentlySlidingTabs.removeAll(button);
    m_currentlySlidingTabs.removeAll(nullptr);
    if (idx >= 0 && idx < rightmostVisibleTabIndex() && completely) {
        if (VLTabButtonView *next = workingButtonAt(idx + 1))
            next->setDrawsLeftDivider(false);
    }
    // A left divider belongs to the first tab and to the one just after the gap: with the gap at
    // 1, the tab at 2 draws it.
    if (m_tabIsCurrentlyDragging)
        button->setDrawsLeftDivider(idx == 0 || idx == m_emptyTabPlaceholderIndex + 1);
    if (m_currentlySlidingTabs.isEmpty() && !m_tabIsCurrentlyDragging && m_rebuildAfterSlides) {
        m_rebuildAfterSlides = false;
        rebuildTabBar(1);
    }
}

// The dragged tab no longer exists for the tab view, so the drag ends without a drop or a final
// slide.
void VLTabBarView::currentlyDraggingTabClosed()
{
    releaseMouse();
    releaseKeyboard();
    m_tabIsCurrentlyDragging = false;
    m_dragEnding = false;
    m_rebuildAfterSlides = false;
    // The member list is emptied before the slides are stopped, so the loop runs over its own copy
    // even if stopping one leads back into slidingTabAnimationEnded.
    const QList<QPointer<VLTabButtonView>> sliding = std::exchange(m_currentlySlidingTabs, {});
    for (const QPointer<VLTabButtonView> &button : sliding) {
        if (button)
            button->stopSliding();
    }
    releaseDrag();
    // The rebuild waits for the event loop, so that the call which reported the closing can return
    // first. The timer is tied to the bar and lapses if the bar is destroyed.
    QTimer::singleShot(0, this, [this] { rebuildTabBar(1); });
}

void VLTabBarView::tabViewClosedTabViewItem(VLTabViewItem *item, int index)
{
    Q_UNUSED(index);
    if (!m_tabIsCurrentlyDragging || m_isReorganizingTabViewItems || !item)
        return;
    if (m_draggingTab && item->buttonView() == m_draggingTab) {
        currentlyDraggingTabClosed();
        return;
    }
    // Another tab: the gap stays under the floating tab, so that the drop
    // lands where the user sees it; the others close ranks around it.
    const int closed = int(m_cachedTabViewItems.indexOf(item));
    if (closed < 0)
        return;
    m_cachedTabViewItems.removeAt(closed);
    m_cachedTabViewItems.removeAll(nullptr);
    const int count = int(m_cachedTabViewItems.size());
    int slot = m_emptyTabPlaceholderIndex;
    if (QWidget *floating = m_draggingTabWindow) {
        const int centre = mapFrom(window(), floating->geometry().center()).x();
        for (int k = 0; k < count && k < m_savedTabFrames.size(); ++k) {
            if (tabIndexIsVisible(k) && centre >= m_savedTabFrames.at(k).left()
                && centre <= m_savedTabFrames.at(k).right())
                slot = k;
        }
    }
    // One slot fewer is in use now: a picture over slot 3 of four tabs ends up with its gap at 2
    // when three remain.
    slot = qBound(0, slot, count - 1);
    const int dragged = workingIndexOf(m_draggingTab);
    if (dragged >= 0)
        m_cachedTabViewItems.move(dragged, slot);
    m_emptyTabPlaceholderIndex = slot;
    // The original index counts in the tab view's order, so it is compared with `index` and not
    // with `closed`. A tab that started at 2 starts at 1 after the tab at 0 closes.
    if (m_draggingTabOriginalIndex > index)
        --m_draggingTabOriginalIndex;
    m_draggingTabOriginalIndex = qBound(0, m_draggingTabOriginalIndex, count - 1);
    slideWorkingOrderToSlots();
}

// The new item does not join the working order; it gets its place in the rebuild that follows the
// drag.
void VLTabBarView::tabViewAddedTabViewItem(VLTabViewItem *item)
{
    Q_UNUSED(item);
    if (!m_tabIsCurrentlyDragging || m_isReorganizingTabViewItems || !m_draggingTab)
        return;
    QPointer<VLTabViewItem> dragged = m_draggingTab->tabViewItem();
    // Selecting from the event loop lets the code that adds the tab finish its own selection
    // first. By then the dragged item may be gone, so both the pointer and its index are checked.
    QTimer::singleShot(0, this, [this, dragged] {
        if (dragged && m_tabView && m_tabView->indexOfTabViewItem(dragged) >= 0)
            m_tabView->selectTabViewItem(dragged);
    });
}
