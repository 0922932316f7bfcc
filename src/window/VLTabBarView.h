#pragma once

#include <QImage>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "window/VLTabButtonView.h"

#include <functional>


class VLRolloverImageButton;
class VLTabButtonView;
class VLTabView;
class VLTabViewItem;

// The 24-point strip over a window's maps that shows one button per tab.
// When the tabs do not all fit at 100 points or more it scrolls them, with
// scroll buttons at both ends and a menu of every tab; an add button asks
// the window for a new map.  `setBarVisible` shows or hides the bar's area
// of the window (through the visibility handler the window installs).
//
// Geometry is in the bar's own coordinates: x from the left edge, and the
// buttons' heights measured from the bottom edge.
class VLTabBarView : public QWidget
{
    Q_OBJECT

public:
    explicit VLTabBarView(QWidget *parent = nullptr);
    ~VLTabBarView() override;

    static constexpr int TabBarHeight = 24;
    static constexpr int MinimumTabWidth = 100;
    static constexpr int MaximumTabWidth = 175;

    // The bar's images by name ("tab_bar_bg", ...), loaded once.
    static QImage imageNamed(const QString &name);

    void setTabView(VLTabView *tabView);
    VLTabView *tabView() const { return m_tabView; }
    void setVisibilityHandler(std::function<void(bool visible)> handler) { m_visibilityHandler = std::move(handler); }
    void setBarVisible(bool visible);
    bool isBarVisible() const { return m_barVisible; }

    // --- Rebuilding ---------------------------------------------------------
    void tabStructureChanged() { rebuildTabBar(1); }
    void tabSelectionChanged() { rebuildTabBar(0); }
    // change 1: tabs added, removed or resized; 0: the selection changed.
    void rebuildTabBar(int change);
    void layoutButtonsPreservingVisibility(bool preserve, int change);

    // --- Geometry -----------------------------------------------------------
    QRect tabsRect() const { return tabsRectWithOverflow(m_overflowTabs); }
    QRect tabsRectWithOverflow(bool overflow) const;
    bool overflowTabs() const { return m_overflowTabs; }
    int leftmostVisibleTabIndex() const { return m_leftMostVisibleTabIndex; }
    int numberOfVisibleTabs() const { return m_numberOfVisibleTabs; }
    int rightmostVisibleTabIndex() const { return m_leftMostVisibleTabIndex + m_numberOfVisibleTabs - 1; }
    bool tabIndexIsVisible(int index) const;
    VLTabButtonView *tabButtonAtIndex(int index) const;
    // The tab button under a point of the bar, among those in the bar.
    VLTabButtonView *buttonAtPoint(const QPoint &point) const;
    // The item of the tab under a point of the bar's window, or under the
    // mouse; none when the point lies outside the bar.
    VLTabViewItem *tabViewItemAtPoint(const QPoint &windowPoint) const;
    VLTabViewItem *tabViewItemUnderMouse() const;

    // --- Scrolling ----------------------------------------------------------
    void setLeftmostVisibleTabIndex(int index);
    void scrollTabIndexToVisible(int index);
    // One tab, or with `page` a whole page but never past the ends.
    void scrollLeft(bool page = false);
    void scrollRight(bool page = false);

    // --- Buttons and menu ---------------------------------------------------
    VLRolloverImageButton *scrollLeftButton() const { return m_overflowLeftButton; }
    VLRolloverImageButton *scrollRightButton() const { return m_overflowRightButton; }
    VLRolloverImageButton *overflowMenuButton() const { return m_overflowMenuButton; }
    VLRolloverImageButton *addTabButton() const { return m_addTabButton; }
    // Every tab's menu entry in tab order, the visible ones between
    // separators; the caller owns the menu.
    QMenu *makeOverflowMenu() const;
    void showOverflowMenu();
    // The menu last shown, while it is open (tests choose from it).
    QMenu *openOverflowMenu() const { return m_openMenu; }

    // The bar's own context menu, shown on a right-click anywhere on the bar
    // or its tabs whatever the event.
    QMenu *menuForEvent(QEvent *) const { return m_contextMenu; }
    // The context menu while it is open (tests choose from it).
    QMenu *openContextMenu() const { return m_contextMenu && m_contextMenu->isVisible() ? m_contextMenu : nullptr; }

    // --- Reordering tabs by dragging them ---------------------------------------
    // A mouse drag that starts on a tab button is handed to the bar, once per
    // press: the tab's picture floats over the strip and follows the mouse
    // along it while the other tabs slide aside; the release moves the map,
    // Escape puts the tab back.  The bar holds the mouse and the keyboard
    // while the drag runs, so a release anywhere ends it.
    void tabButtonDragged(VLTabButtonView *button, const QPoint &pressInBar, const QPoint &currentInBar);
    bool tabIsCurrentlyDragging() const { return m_tabIsCurrentlyDragging; }
    bool isReorderingTabViewItemsDuringDrag() const { return m_isReorganizingTabViewItems; }
    void setReorderingTabViewItemsDuringDrag(bool reordering) { m_isReorganizingTabViewItems = reordering; }
    // The slot where the dragged tab would land, and where it started.
    int emptyTabPlaceholderIndex() const { return m_emptyTabPlaceholderIndex; }
    int draggingTabOriginalIndex() const { return m_draggingTabOriginalIndex; }
    // The floating picture of the dragged tab (a child of the window).
    QWidget *draggingTabWindow() const { return m_draggingTabWindow; }
    // The tabs in the order the user sees them during a drag.
    QList<VLTabViewItem *> cachedTabViewItems() const;
    int numberOfSlidingTabs() const { return int(m_currentlySlidingTabs.size()); }
    // The tab view reports tabs closed and added while a drag may run.
    void tabViewClosedTabViewItem(VLTabViewItem *item, int index);
    void tabViewAddedTabViewItem(VLTabViewItem *item);

    void updateKeyViewLoop();
    // A drag from elsewhere hovers over the bar: its empty parts are tinted.
    bool isDragOverBar() const { return m_dragOverBar; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void makeOverflowButtons();
    void placeButtons();
    void sendCreateMap();
    int dividerWidth() const;
    QList<VLTabButtonView *> buttonsInBar() const;

    // The drag's steps.
    void draggedImageBeganAt(VLTabButtonView *button);
    void draggedImageMovedTo(int windowX, double delta);
    void draggedImageEndedAt(bool cancelled);
    QWidget *newFloatingWindowForDraggedTab(VLTabButtonView *button);
    void saveTabButtonFramesForDragging();
    void slideTabButtonsAroundCurrentDragPosition(double delta);
    void slideWorkingOrderToSlots();
    void animationDidEnd();
    void slidingTabAnimationEnded(VLTabButtonView *button, bool completely);
    void currentlyDraggingTabClosed();
    void releaseDrag();
    VLTabButtonView *workingButtonAt(int index) const;
    int workingIndexOf(const VLTabButtonView *button) const;
    // The strip's ends in the window's coordinates.
    double stripLeftInWindow() const;
    double stripRightInWindow() const;

    QPointer<VLTabView> m_tabView;
    std::function<void(bool)> m_visibilityHandler;
    VLRolloverImageButton *m_overflowRightButton = nullptr;
    VLRolloverImageButton *m_overflowLeftButton = nullptr;
    VLRolloverImageButton *m_overflowMenuButton = nullptr;
    VLRolloverImageButton *m_addTabButton = nullptr;
    QPointer<QMenu> m_openMenu;
    QMenu *m_contextMenu = nullptr;
    bool m_barVisible = true;
    bool m_dragOverBar = false;
    bool m_overflowTabs = false;
    int m_leftMostVisibleTabIndex = 0;
    int m_numberOfVisibleTabs = 0;
    bool m_tabIsCurrentlyDragging = false;
    int m_emptyTabPlaceholderIndex = -1;
    QPointer<VLTabButtonView> m_draggingTab;
    QPointer<QWidget> m_draggingTabWindow;
    double m_horizontalGrabOffset = 0;
    QList<QRect> m_savedTabFrames;
    int m_draggingTabOriginalIndex = -1;
    bool m_isReorganizingTabViewItems = false;
    QList<QPointer<VLTabButtonView>> m_currentlySlidingTabs;
    QList<QPointer<VLTabViewItem>> m_cachedTabViewItems;
    // The mouse's last x in the window, for each move's delta.
    double m_lastDragX = 0;
    // The floating picture is sliding home: the drag ends with its slide.
    bool m_dragEnding = false;
    // A drag left tab slides running: the last to end rebuilds the bar.
    bool m_rebuildAfterSlides = false;
};
