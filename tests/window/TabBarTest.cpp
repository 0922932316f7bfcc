/*
 * Drives a real tab view and tab bar, joined by a recording delegate, and checks tab layout,
 * overflow and scrolling, selection, hover images, sliding, dragging and accessibility. The
 * fixture builds the view and the bar afresh, and addTabs() sets the bar's width before adding
 * tabs, since that width decides how many tabs fit. Input reaches the widgets as synthetic Qt
 * events or direct calls; the results are read back from widget geometry, from the view's
 * selection and from the delegate's lists. Slides, auto-repeat and drops need a running event
 * loop, so those tests wait for a condition with a time limit. Two tests at the end of the hover
 * and slide group use a lone button and a lone animation without the fixture.
 */
#include "platform/VLCommandRouter.h"
#include "platform/VLException.h"
#include "platform/VLNotificationCenter.h"
#include "support/TestSupport.h"
#include "window/VLRolloverImageButton.h"
#include "window/VLSlidingViewAnimation.h"
#include "window/VLTabBarView.h"
#include "window/VLTabButtonView.h"
#include "window/VLTabView.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Widths of the test images: the divider is 1 point, the four bar buttons
// 14.  The strip without overflow is the bar less 26 points, with overflow
// the bar less 58.
constexpr int NoOverflowExtra = 26;
// With overflow the bar holds scroll left 14, the strip, scroll right 14, a divider 1, add 14, a
// divider 1 and menu 14, so everything but the strip takes 14 + 14 + 1 + 14 + 1 + 14 = 58 points.
constexpr int OverflowExtra = 58;

// A delegate that answers the window's commands the bar sends.
class RecordingTabDelegate : public VLTabViewDelegate, public VLCommandTarget
{
public:
    // Runs before the switch, so selectedTabViewItem() is still the old tab; it hears
    // willDeselect() before the new one hears willSelect(). On the first selection there is no old
    // tab, hence the null check.
    void tabViewWillSelectTabViewItem(VLTabView *tabView, VLTabViewItem *item) override
    {
        if (VLTabViewItem *current = tabView->selectedTabViewItem())
            current->willDeselect();
        item->willSelect();
    }
    void tabViewDidSelectTabViewItem(VLTabView *tabView, VLTabViewItem *) override
    {
        // Noted before selectedTabChanged() runs, so the list holds the flag as it stood when the
        // selection was made.
        slowMotion << tabView->slowMotionDemo();
        tabView->selectedTabChanged();
    }
    void tabViewDidChangeNumberOfTabViewItems(VLTabView *tabView) override { tabView->numberOfTabsChanged(); }
    // Choosing a tab only becomes a selection through this call: the item finds its own tab view,
    // which then calls the two select methods above.
    void tabViewItemChosen(VLTabViewItem *item) override { item->tabView()->selectTabViewItem(item); }
    // Records the request and removes nothing, so a test can tell asking for a removal from
    // carrying it out.
    void tabViewItemRemovalRequested(VLTabViewItem *item) override { removalRequests << item; }
    // The one command this target claims to handle; the bar's new-map requests arrive in
    // performSelector() under this name.
    bool respondsToSelector(const QString &selector) const override { return selector == "createMap:"; }
    void performSelector(const QString &selector, QAction *) override { sent << selector; }

    QList<VLTabViewItem *> removalRequests;
    QStringList sent;
    // One entry for each selection, oldest first. It also collects what happens while a test sets
    // up, so clear it before counting on its contents.
    QList<bool> slowMotion;
};

// Owns the view and the bar. Items are made and handed over by addTabs(); once a test removes an
// item from the view, the test has to delete it.
class TabBarFixture : public ::testing::Test
{
protected:
    // Can be called again in the middle of a test: assigning the pointers destroys the previous
    // view first, then the previous bar. The delegate is not replaced, so its lists carry over.
    void SetUp() override
    {
        tabs = std::make_unique<VLTabView>();
        bar = std::make_unique<VLTabBarView>();
        tabs->setDelegate(&delegate);
        tabs->setTabBarView(bar.get());
        // Showing the parentless bar makes it a native window, which the tests that send events
        // through windowHandle() depend on.
        bar->show();
    }
    // The view goes before the bar it points to, and the delegate, declared first, outlives both.
    // Resetting empty pointers does nothing, so a second call is harmless.
    void TearDown() override
    {
        tabs.reset();
        bar.reset();
    }

    // Adds to the tabs already there, but numbering starts again at 1: two calls with a count of 1
    // give two tabs labelled "Map 1".
    void addTabs(int count, int barWidth)
    {
        bar->resize(barWidth, VLTabBarView::TabBarHeight);
        for (int i = 0; i < count; ++i) {
            VLTabViewItem *item = VLTabView::makeNewTabItem();
            item->setLabel(QStringLiteral("Map %1").arg(i + 1));
            tabs->addTabViewItem(item);
        }
        // Lets pending layout and paint events run, so that callers can read geometry straight
        // away.
        vltest::processEvents();
    }

    // Widths of the shown tabs from left to right. Tabs scrolled out of the range are hidden, and
    // a button may for a time have another parent than the bar; both kinds are left out, so the
    // list's size is the number of tabs on the bar.
    QList<int> widthsInBar() const
    {
        QList<int> widths;
        for (int i = 0; i < tabs->numberOfTabViewItems(); ++i) {
            VLTabButtonView *button = bar->tabButtonAtIndex(i);
            if (button->parentWidget() == bar.get() && !button->isHidden())
                widths << button->width();
        }
        return widths;
    }

    // Writes a separator as "-", so that the grouping of a menu can be compared as one list of
    // strings.
    QStringList menuTitles(QMenu *menu) const
    {
        QStringList titles;
        for (QAction *action : menu->actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return titles;
    }

    // Declared before the view and the bar so that it is destroyed after them, as the view keeps a
    // pointer to it.
    RecordingTabDelegate delegate;
    std::unique_ptr<VLTabView> tabs;
    std::unique_ptr<VLTabBarView> bar;
};

} // namespace

// A tab needs 100 points on average to fit without overflow. With overflow the strip loses its
// extra buttons' room and shows as many tabs of at least 100 as it can, sharing out the rest.
TEST_F(TabBarFixture, TabWidthsAndOverflowFollowTheStrip)
{
    struct Case
    {
        const char *name;
        int barWidth;
        int tabs;
        bool overflow;
        QList<int> widths;
    };
    // In the third case 399 / 4 is below 100, so the bar of 425 points overflows: its strip is 425
    // - 58 = 367, room for 3 tabs, and 367 = 3 * 122 + 1 gives the first tab the odd point. In the
    // last case the single shown tab fills all 199 points, so the limit of 175 does not hold with
    // overflow.
    const QList<Case> cases{
        {"left-over points spread one at a time", 403 + NoOverflowExtra, 4, false, {101, 101, 101, 100}},
        {"exactly 100 each", 400 + NoOverflowExtra, 4, false, {100, 100, 100, 100}},
        {"one point short: overflow", 399 + NoOverflowExtra, 4, true, {123, 122, 122}},
        {"wide tabs stop at 175", 600 + NoOverflowExtra, 3, false, {175, 175, 175}},
        {"a single tab never overflows", 60 + NoOverflowExtra, 1, false, {60}},
        {"an overflow strip of 199 shows one tab", 199 + OverflowExtra, 3, true, {199}},
    };
    for (const Case &c : cases) {
        // The test framework has already called this once; each case replaces that view and bar,
        // so no tabs or scroll position carry over from the case before.
        SetUp();
        addTabs(c.tabs, c.barWidth);
        EXPECT_EQ(bar->overflowTabs(), c.overflow) << c.name;
        EXPECT_EQ(widthsInBar(), c.widths) << c.name;
        EXPECT_EQ(bar->numberOfVisibleTabs(), c.widths.size()) << c.name;
        // The tabs stand side by side from the strip's left edge.
        int x = bar->tabsRect().x();
        // Going by the visible range rather than from 0 matters with overflow, where buttons
        // outside the range have no place in the strip.
        for (int i = bar->leftmostVisibleTabIndex(); i <= bar->rightmostVisibleTabIndex(); ++i) {
            EXPECT_EQ(bar->tabButtonAtIndex(i)->geometry(), QRect(x, 0, bar->tabButtonAtIndex(i)->width(), 24))
                << c.name << " " << i;
            x += bar->tabButtonAtIndex(i)->width();
        }
        // Scroll buttons only with overflow.
        EXPECT_EQ(!bar->scrollLeftButton()->isHidden(), c.overflow) << c.name;
        EXPECT_EQ(!bar->overflowMenuButton()->isHidden(), c.overflow) << c.name;
        EXPECT_FALSE(bar->addTabButton()->isHidden()) << c.name;
        TearDown();
    }
}

// Checks each button's place against the strip and its neighbours. The top edge is 24 - 5 - 14 = 5
// in both layouts.
TEST_F(TabBarFixture, ButtonsStandFivePointsAboveTheBottomEdge)
{
    addTabs(2, 600);
    // Without overflow the add button ends the strip.
    const QRect strip = bar->tabsRect();
    EXPECT_EQ(bar->addTabButton()->geometry(), QRect(strip.x() + strip.width(), 24 - 5 - 14, 14, 14));
    EXPECT_EQ(bar->addTabButton()->toolTip(), "Add new Mind Map to document");
    // With overflow, left to right: scroll left, strip, scroll right, add, menu.
    bar->resize(200, 24);
    vltest::processEvents();
    // Two tabs would get (200 - 26) / 2 = 87 points each, below 100, so narrowing the bar must
    // switch to the overflow layout. The strip is then 200 - 58 = 142 points wide.
    ASSERT_TRUE(bar->overflowTabs());
    const QRect overflowStrip = bar->tabsRect();
    EXPECT_EQ(bar->scrollLeftButton()->geometry(), QRect(0, 5, 14, 14));
    EXPECT_EQ(overflowStrip.x(), 14);
    EXPECT_EQ(bar->scrollRightButton()->x(), overflowStrip.x() + overflowStrip.width());
    EXPECT_EQ(bar->addTabButton()->x(), bar->scrollRightButton()->x() + 14 + 1);
    EXPECT_EQ(bar->overflowMenuButton()->x(), bar->addTabButton()->x() + 14 + 1);
    EXPECT_EQ(bar->overflowMenuButton()->x() + 14, 200);
}

// With 10 tabs and 3 shown, the leftmost index stays within 0 and 10 - 3 = 7. Each step below
// starts from where the one before left the range.
TEST_F(TabBarFixture, ScrollingKeepsTheRangeWithinTheTabs)
{
    // Three tabs shown of ten.
    addTabs(10, 300 + OverflowExtra);
    ASSERT_EQ(bar->numberOfVisibleTabs(), 3);
    tabs->selectTabViewItemAtIndex(0);
    EXPECT_EQ(bar->leftmostVisibleTabIndex(), 0);
    EXPECT_FALSE(bar->scrollLeftButton()->isEnabled());
    EXPECT_TRUE(bar->scrollRightButton()->isEnabled());

    bar->scrollRight();
    EXPECT_EQ(bar->leftmostVisibleTabIndex(), 1);
    // The argument true moves by a page, the 3 tabs shown: 1 to 4, then 7, where the further page
    // has no effect.
    bar->scrollRight(true);
    EXPECT_EQ(bar->leftmostVisibleTabIndex(), 4);
    bar->scrollRight(true);
    bar->scrollRight(true);
    EXPECT_EQ(bar->leftmostVisibleTabIndex(), 7) << "a page never passes the end";
    EXPECT_FALSE(bar->scrollRightButton()->isEnabled());
    bar->scrollLeft(true);
    EXPECT_EQ(bar->leftmostVisibleTabIndex(), 4);

    // The wheel: one tab per event, down or left-going deltas scroll right.
    const auto wheel = [&](QPoint angle) {
        // The pixel delta is left empty, so only the angle delta can decide the direction.
        QWheelEvent event(QPointF(50, 10), bar->mapToGlobal(QPointF(50, 10)), QPoint(), angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar.get(), &event);
    };
    wheel(QPoint(0, -120));
    EXPECT_EQ(bar->leftmostVisibleTabIndex(), 5);
    // The vertical part alone would scroll right to 6; the positive horizontal part scrolls left
    // instead, from 5 to 4.
    wheel(QPoint(120, -120));
    EXPECT_EQ(bar->leftmostVisibleTabIndex(), 4) << "the horizontal delta wins";
    wheel(QPoint(0, 0));
    EXPECT_EQ(bar->leftmostVisibleTabIndex(), 4);

    // Selecting a tab out of the range scrolls it in, at the nearer end.
    tabs->selectTabViewItemAtIndex(9);
    // Tab 9 enters at the right end of the range: 9 - 3 + 1 = 7. Tab 2 then lies to the left of 7
    // to 9 and enters as the leftmost.
    EXPECT_EQ(bar->leftmostVisibleTabIndex(), 7);
    tabs->selectTabViewItemAtIndex(2);
    EXPECT_EQ(bar->leftmostVisibleTabIndex(), 2);

    // Removing the last tab of a range at the end pulls the range back.
    tabs->selectTabViewItemAtIndex(9);
    ASSERT_EQ(bar->leftmostVisibleTabIndex(), 7);
    VLTabViewItem *last = tabs->tabViewItemAtIndex(9);
    // Removal takes the item out of the view but does not delete it. Nine tabs are left, so the
    // highest leftmost index drops to 9 - 3 = 6.
    tabs->removeTabViewItem(last);
    delete last;
    EXPECT_EQ(bar->leftmostVisibleTabIndex(), 6);
    EXPECT_EQ(bar->rightmostVisibleTabIndex(), 8);
    EXPECT_TRUE(bar->tabButtonAtIndex(8)->isVisible());
}

// Points of the window the bar lies in, 30 points below the window's top:
// only those inside the bar and on a tab shown there find an item.
TEST_F(TabBarFixture, TheItemAtAWindowPointIsTheTabShownThere)
{
    QWidget window;
    window.resize(400, 100);
    bar->setParent(&window);
    // A widget deletes its children, but the fixture owns the bar. The guard is declared after the
    // window, so it runs first and detaches the bar on every way out of the test.
    const auto giveTheBarBack = qScopeGuard([&] { bar->setParent(nullptr); });
    bar->move(0, 30);
    // Qt hides a widget when its parent changes, so the bar has to be shown again.
    bar->show();
    window.show();
    // Three tabs of 100 points shown of ten, from x 14.
    addTabs(10, 300 + OverflowExtra);
    tabs->selectTabViewItemAtIndex(0);
    ASSERT_EQ(bar->numberOfVisibleTabs(), 3);
    struct Case
    {
        QPoint point;
        int scrolledBy;
        // The bar covers y 30 to 53 of the window, so 29 and 54 miss it by one point. The strip
        // covers x 14 to 313: 264 lies 250 points in, on the third shown tab, which is index 2
        // unscrolled and 2 + 7 = 9 when scrolled by 7.
        int expected; // tab index, -1 for none
    } const cases[] = {
        {{64, 42}, 0, 0},  {{264, 42}, 0, 2}, {{313, 30}, 0, 2}, {{5, 42}, 0, -1},  {{340, 42}, 0, -1},
        {{64, 29}, 0, -1}, {{64, 54}, 0, -1}, {{64, 42}, 1, 1},  {{264, 42}, 7, 9},
    };
    for (const Case &c : cases) {
        bar->setLeftmostVisibleTabIndex(c.scrolledBy);
        VLTabViewItem *expected = c.expected < 0 ? nullptr : tabs->tabViewItemAtIndex(c.expected);
        EXPECT_EQ(bar->tabViewItemAtPoint(c.point), expected)
            << c.point.x() << "," << c.point.y() << " scrolled by " << c.scrolledBy;
        // The second lookup takes no point, so the real cursor is moved to the same place and both
        // lookups must agree.
        QCursor::setPos(window.mapToGlobal(c.point));
        EXPECT_EQ(bar->tabViewItemUnderMouse(), expected) << "mouse at " << c.point.x() << "," << c.point.y();
    }
}

// At rest a tab draws its right divider only, and not where that edge touches the selected tab.
// With tab 2 selected, tab 1 leaves it out as the left neighbour and tab 2 as the selected one.
TEST_F(TabBarFixture, DividersLeaveOutTheSelectedTabsEdges)
{
    addTabs(4, 700);
    tabs->selectTabViewItemAtIndex(2);
    QList<bool> right;
    for (int i = 0; i < 4; ++i) {
        right << bar->tabButtonAtIndex(i)->drawsRightDivider();
        EXPECT_FALSE(bar->tabButtonAtIndex(i)->drawsLeftDivider());
    }
    EXPECT_EQ(right, QList<bool>({true, false, false, true}));
    tabs->selectTabViewItemAtIndex(0);
    EXPECT_FALSE(bar->tabButtonAtIndex(0)->drawsRightDivider());
    EXPECT_TRUE(bar->tabButtonAtIndex(1)->drawsRightDivider());
}

// Separators set the visible group off from hidden tabs on either side; a side without hidden tabs
// gets none, so no menu begins or ends with a separator.
TEST_F(TabBarFixture, OverflowMenuGroupsTheVisibleTabs)
{
    addTabs(6, 200 + OverflowExtra);
    ASSERT_EQ(bar->numberOfVisibleTabs(), 2);
    struct Case
    {
        int first;
        QStringList titles;
    };
    const QList<Case> cases{
        {0, {"Map 1", "Map 2", "-", "Map 3", "Map 4", "Map 5", "Map 6"}},
        {2, {"Map 1", "Map 2", "-", "Map 3", "Map 4", "-", "Map 5", "Map 6"}},
        {4, {"Map 1", "Map 2", "Map 3", "Map 4", "-", "Map 5", "Map 6"}},
    };
    for (const Case &c : cases) {
        bar->setLeftmostVisibleTabIndex(c.first);
        // The caller owns the menu, and each one is destroyed before the next is made.
        std::unique_ptr<QMenu> menu(bar->makeOverflowMenu());
        EXPECT_EQ(menuTitles(menu.get()), c.titles) << c.first;
    }
    // The selected tab's entry is checked; choosing an entry selects its tab.
    tabs->selectTabViewItemAtIndex(1);
    // The menus built above are gone by now, so an item's entry and its check mark must not depend
    // on a menu being open.
    EXPECT_TRUE(tabs->tabViewItemAtIndex(1)->menuItem()->isChecked());
    EXPECT_FALSE(tabs->tabViewItemAtIndex(0)->menuItem()->isChecked());
    tabs->tabViewItemAtIndex(4)->menuItem()->trigger();
    EXPECT_EQ(tabs->selectedTabViewItem(), tabs->tabViewItemAtIndex(4));
    EXPECT_TRUE(tabs->tabViewItemAtIndex(4)->menuItem()->isChecked());
    EXPECT_FALSE(tabs->tabViewItemAtIndex(1)->menuItem()->isChecked());
}

// A menu title keeps the first 30 and last 30 characters around an ellipsis, 61 in all. A label of
// exactly 60 is kept whole, and the button keeps the full label and shows it as its tooltip.
TEST_F(TabBarFixture, LongNamesAreShortenedInTheMenuOnly)
{
    const QString seventy = QString("abcdefghij").repeated(7);
    EXPECT_EQ(VLTabViewItem::menuTitleForLabel(seventy), seventy.left(30) + QChar(0x2026) + seventy.right(30));
    EXPECT_EQ(VLTabViewItem::menuTitleForLabel(seventy.left(60)), seventy.left(60));
    addTabs(1, 400);
    VLTabViewItem *item = tabs->tabViewItemAtIndex(0);
    item->setLabel(seventy);
    EXPECT_EQ(item->buttonView()->label(), seventy);
    EXPECT_EQ(item->buttonView()->toolTip(), seventy);
    EXPECT_EQ(item->menuItem()->text().size(), 61);
}

// Checks the tags relative to the first one, which is only required to be at least 1. A tag that
// no tab here carries gives null.
TEST_F(TabBarFixture, TagsCountUpAndFindTheirItem)
{
    addTabs(3, 600);
    const int first = tabs->tabViewItemAtIndex(0)->tag();
    EXPECT_GE(first, 1);
    EXPECT_EQ(tabs->tabViewItemAtIndex(1)->tag(), first + 1);
    EXPECT_EQ(tabs->tabViewItemAtIndex(2)->tag(), first + 2);
    EXPECT_EQ(tabs->itemWithTag(first + 1), tabs->tabViewItemAtIndex(1));
    EXPECT_EQ(tabs->itemWithTag(first + 3), nullptr);
}

TEST_F(TabBarFixture, CloseButtonAndLabelSitInTheTab)
{
    addTabs(2, 600);
    tabs->selectTabViewItemAtIndex(0);
    VLTabButtonView *selected = bar->tabButtonAtIndex(0);
    VLTabButtonView *other = bar->tabButtonAtIndex(1);
    const int W = other->width();
    // 6 points above the bottom edge, 5 on the selected tab.
    EXPECT_EQ(other->closeButton()->geometry(), QRect(4, 24 - 6 - 16, 16, 16));
    // The label begins 2 points after the close button, 4 + 16 + 2 = 22, and ends 4 points before
    // the tab's right edge: 22 + (W - 26) = W - 4.
    EXPECT_EQ(other->labelRect(), QRect(22, 24 - 6 - 16, W - 26, 16));
    EXPECT_EQ(selected->closeButton()->geometry(), QRect(4, 24 - 5 - 16, 16, 16));
    EXPECT_EQ(selected->labelRect().y(), 24 - 5 - 16);
    EXPECT_EQ(other->closeButton()->toolTip(), "Delete this Mind Map from the document.");

    // Two tabs: both close buttons shown and enabled.  One: hidden and disabled.
    EXPECT_FALSE(selected->closeButton()->isHidden());
    EXPECT_TRUE(selected->closeButton()->isEnabled());
    VLTabViewItem *second = tabs->tabViewItemAtIndex(1);
    // Goes from two tabs to one, the point where closing is no longer offered. The remaining tab
    // keeps its button, so the pointer taken earlier is still good.
    tabs->removeTabViewItem(second);
    delete second;
    EXPECT_TRUE(selected->closeButton()->isHidden());
    EXPECT_FALSE(selected->closeButton()->isEnabled());
}

TEST_F(TabBarFixture, PressSelectsAndTheCloseButtonAsksTheWindow)
{
    addTabs(3, 600);
    tabs->selectTabViewItemAtIndex(0);
    int notices = 0;
    QObject *noticed = nullptr;
    QObject observer;
    // The null object asks for the notice from any sender. The callback refers to locals of this
    // test, so it must be removed before they go out of scope.
    VLNotificationCenter::defaultCenter().addObserver(&observer, kTabWillChangeNotifcation, nullptr,
                                                      [&](const VLNotification &notification) {
                                                          ++notices;
                                                          noticed = notification.object();
                                                      });
    // The press selects; the release changes nothing more.
    QTest::mousePress(bar->tabButtonAtIndex(2), Qt::LeftButton, Qt::NoModifier, QPoint(60, 12));
    EXPECT_EQ(tabs->selectedTabViewItem(), tabs->tabViewItemAtIndex(2));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(noticed, tabs->tabViewItemAtIndex(2));
    QTest::mouseRelease(bar->tabButtonAtIndex(2), Qt::LeftButton, Qt::NoModifier, QPoint(60, 12));
    EXPECT_EQ(notices, 1);
    // A click gives no keyboard focus; Space with focus selects.
    EXPECT_FALSE(bar->tabButtonAtIndex(2)->hasFocus());
    // Sent straight to the button, which has no focus here; real focus movement is covered by the
    // tabbing test further down.
    QTest::keyClick(bar->tabButtonAtIndex(1), Qt::Key_Space);
    EXPECT_EQ(tabs->selectedTabViewItem(), tabs->tabViewItemAtIndex(1));

    QTest::mouseClick(bar->tabButtonAtIndex(0)->closeButton(), Qt::LeftButton);
    EXPECT_EQ(delegate.removalRequests, QList<VLTabViewItem *>({tabs->tabViewItemAtIndex(0)}));
    // The delegate only noted the request, so a close click must leave the tab in place until the
    // window removes it.
    EXPECT_EQ(tabs->numberOfTabViewItems(), 3) << "the window decides";
    VLNotificationCenter::defaultCenter().removeObserver(&observer);
}

TEST_F(TabBarFixture, AddButtonAndDoubleClickAskForANewMap)
{
    addTabs(2, 600);
    QTest::mouseClick(bar->addTabButton(), Qt::LeftButton);
    // Two tabs take at most 2 * 175 = 350 of the 600 points, so the right end is free of tabs; the
    // check below makes sure no button is hit.
    const QPoint empty(bar->width() - 2, 12);
    ASSERT_EQ(bar->buttonAtPoint(empty), nullptr);
    QTest::mouseDClick(bar.get(), Qt::LeftButton, Qt::NoModifier, empty);
    // Exactly one command for each gesture, and the same command for both.
    EXPECT_EQ(delegate.sent, QStringList({"createMap:", "createMap:"}));
}

TEST_F(TabBarFixture, TheBarShowsWithTheRequiredNumberOfTabs)
{
    // When the bar is not always visible it needs two tabs. The count is taken again after each
    // tab added or removed, so the bar comes and goes without a call from the test.
    tabs->setBarAlwaysVisible(false);
    bar->setBarVisible(false);
    addTabs(1, 600);
    EXPECT_FALSE(bar->isBarVisible());
    addTabs(1, 600);
    EXPECT_TRUE(bar->isBarVisible());
    VLTabViewItem *second = tabs->tabViewItemAtIndex(1);
    tabs->removeTabViewItem(second);
    delete second;
    EXPECT_FALSE(bar->isBarVisible());
    // Always visible: one tab is enough.
    tabs->setBarAlwaysVisible(true);
    // Changing the setting takes effect at once, with no change in the number of tabs.
    EXPECT_TRUE(bar->isBarVisible());
}

TEST(RolloverImageButton, ADisabledButtonNeverShowsItsHoverImage)
{
    VLRolloverImageButton button;
    QImage normal(8, 8, QImage::Format_ARGB32);
    normal.fill(Qt::blue);
    QImage hover(8, 8, QImage::Format_ARGB32);
    hover.fill(Qt::red);
    button.setImage(normal);
    button.setHoverImage(hover);
    // The argument says whether the mouse is over the button.
    button.updateImage(true);
    EXPECT_EQ(button.shownImage(), hover);
    button.setEnabled(false);
    // Disabling alone puts the normal image back; no updateImage() call is needed for it.
    EXPECT_EQ(button.shownImage(), normal);
    button.updateImage(true);
    EXPECT_EQ(button.shownImage(), normal);
    button.setEnabled(true);
    button.updateImage(true);
    EXPECT_EQ(button.shownImage(), hover);
}

TEST(SlidingViewAnimation, StepsStandOnWholePointsAndTargetsMustBeWidgets)
{
    QWidget parent;
    auto *view = new QWidget(&parent);
    view->move(10, 0);
    VLSlidingViewAnimation animation(view);
    EXPECT_DOUBLE_EQ(animation.duration(), 0.5);
    animation.setStartLocation(QPointF(10, 0));
    animation.setEndLocation(QPointF(110, 7));
    // Positions are cut down to whole points, not rounded: at 0.999 x is 10 + 99.9 = 109.9, giving
    // 109, and y is 6.993, giving 6. At 0.5, y is 3.5 and gives 3. Only progress 1.0 reaches the
    // end point.
    const QList<std::pair<double, QPoint>> steps{{0.0, {10, 0}}, {0.004, {10, 0}},  {0.333, {43, 2}},
                                                 {0.5, {60, 3}}, {0.999, {109, 6}}, {1.0, {110, 7}}};
    for (const auto &[progress, origin] : steps) {
        animation.setCurrentProgress(progress);
        EXPECT_EQ(view->pos(), origin) << progress;
    }
    QObject notAWidget;
    try {
        // Must throw and leave the earlier target in force, which is checked after the catch
        // block.
        animation.setAnimationTarget(&notAWidget);
        ADD_FAILURE() << "no exception";
    } catch (const VLException &exception) {
        EXPECT_EQ(exception.name(), "VLSlidingViewAnimationInvalidAnimationTarget");
        EXPECT_EQ(exception.reason(), "The animation target must be either an NSWindow or NSView object");
    }
    EXPECT_EQ(animation.animationTarget(), view);
}

TEST_F(TabBarFixture, ATabSlidesAndSaysOnceHowItsSlideEnded)
{
    addTabs(3, 600);
    VLTabButtonView *button = bar->tabButtonAtIndex(0);
    const QPoint start = button->pos();
    QList<std::pair<QObject *, bool>> ends;
    QObject observer;
    // Collects each finished slide as the button and whether it ran to its end, in order; a slide
    // that was cut short arrives as false.
    VLNotificationCenter::defaultCenter().addObserver(
        &observer, kSlidingTabAnimationFinishedNotification, nullptr, [&](const VLNotification &notification) {
            ends << std::make_pair(notification.object(),
                                   notification.userInfo().value(kSlidingTabAnimationFinishedCompletelyKey).toBool());
        });
    const QPoint target = start + QPoint(100, 0);
    button->slideToLocation(target);
    ASSERT_TRUE(button->slideAnimation());
    EXPECT_DOUBLE_EQ(button->slideAnimation()->duration(), 0.4);
    // The direction reads 1 while sliding right, 0 while sliding left and 2 when no slide is
    // running.
    EXPECT_EQ(button->slideAnimationDirection(), 1);
    // While it slides, a tab has no tooltip and draws both dividers, as it has left its
    // neighbours; the tooltips are back once the slide ends.
    EXPECT_TRUE(button->toolTip().isEmpty());
    EXPECT_TRUE(button->drawsLeftDivider() && button->drawsRightDivider());
    // Another slide to the right while sliding right is ignored.
    VLSlidingViewAnimation *running = button->slideAnimation();
    button->slideToLocation(start + QPoint(300, 0));
    EXPECT_EQ(button->slideAnimation(), running);
    EXPECT_TRUE(ends.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ends.isEmpty(); }, 3000));
    // The target of the first slide, not the 300 points of the ignored second one.
    EXPECT_EQ(button->pos(), target);
    EXPECT_EQ(ends, (QList<std::pair<QObject *, bool>>{{button, true}}));
    EXPECT_EQ(button->slideAnimationDirection(), 2);
    EXPECT_EQ(button->toolTip(), button->label());
    EXPECT_EQ(button->closeButton()->toolTip(), "Delete this Mind Map from the document.");

    // A slide left while one runs right stops that one first.
    ends.clear();
    button->slideToLocation(start + QPoint(200, 0));
    // Stops the wait well inside the 0.4 seconds of the slide, so that the next call meets a
    // running animation.
    QTest::qWait(100);
    const QPoint midway = button->pos();
    button->slideToLocation(start);
    // Checked with no events in between: the stopped slide reports false within the call itself.
    // For the same reason the new slide must start exactly at the midway position read above.
    EXPECT_EQ(ends, (QList<std::pair<QObject *, bool>>{{button, false}}));
    EXPECT_EQ(button->slideAnimation()->startLocation(), QPointF(midway));
    EXPECT_EQ(button->slideAnimationDirection(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends.size() == 2; }, 3000));
    EXPECT_EQ(ends.at(1), std::make_pair(static_cast<QObject *>(button), true));
    EXPECT_EQ(button->pos(), start);
    VLNotificationCenter::defaultCenter().removeObserver(&observer);
}

TEST_F(TabBarFixture, ATabIsARadioButtonToAssistiveTechnology)
{
    addTabs(2, 600);
    tabs->selectTabViewItemAtIndex(0);
    QAccessibleInterface *first = QAccessible::queryAccessibleInterface(bar->tabButtonAtIndex(0));
    QAccessibleInterface *second = QAccessible::queryAccessibleInterface(bar->tabButtonAtIndex(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->role(), QAccessible::RadioButton);
    EXPECT_EQ(first->text(QAccessible::Name), "Map 1");
    ASSERT_TRUE(first->valueInterface());
    // The value of a radio button is its selected state: 1 for the selected tab, 0 for the others.
    EXPECT_EQ(first->valueInterface()->currentValue().toInt(), 1);
    EXPECT_EQ(second->valueInterface()->currentValue().toInt(), 0);
    EXPECT_FALSE(second->state().disabled);
    ASSERT_TRUE(second->actionInterface());
    EXPECT_EQ(second->actionInterface()->actionNames(), QStringList({QAccessibleActionInterface::pressAction()}));
    // The press action has to select the tab just as a mouse press does, and the interface taken
    // earlier must report the new value.
    second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(tabs->selectedTabViewItem(), tabs->tabViewItemAtIndex(1));
    EXPECT_EQ(second->valueInterface()->currentValue().toInt(), 1);
}

// Tab moves focus through the bar: a tab's close button, then the tab; Space
// on a focused tab selects it.
TEST_F(TabBarFixture, TabbingReachesTheTabsAndSpaceSelects)
{
    addTabs(3, 600);
    tabs->selectTabViewItemAtIndex(0);
    // Qt gives keyboard focus only within the active window.
    bar->activateWindow();
    bar->tabButtonAtIndex(0)->closeButton()->setFocus(Qt::TabFocusReason);
    QList<QWidget *> order;
    // The focus chain is a ring, so the walk ends by count: two widgets for each of 3 tabs, plus
    // the add button, makes 7. It does not look at visibility, so a hidden button that accepts Tab
    // focus in between would show up as a wrong entry.
    for (QWidget *w = bar->tabButtonAtIndex(0)->closeButton(); order.size() < 7; w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus)
            order << w;
    }
    const QList<QWidget *> expected{bar->tabButtonAtIndex(0)->closeButton(),
                                    bar->tabButtonAtIndex(0),
                                    bar->tabButtonAtIndex(1)->closeButton(),
                                    bar->tabButtonAtIndex(1),
                                    bar->tabButtonAtIndex(2)->closeButton(),
                                    bar->tabButtonAtIndex(2),
                                    bar->addTabButton()};
    EXPECT_EQ(order, expected);
    bar->tabButtonAtIndex(2)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar->tabButtonAtIndex(2), Qt::Key_Space);
    EXPECT_EQ(tabs->selectedTabViewItem(), tabs->tabViewItemAtIndex(2));
}

// A drag from elsewhere tints the bar's empty parts (not the tabs, not the
// bottom 5 points) with the highlight colour at alpha 0.3; a drop is refused.
TEST_F(TabBarFixture, ADragFromElsewhereTintsTheEmptyBar)
{
    addTabs(2, 600);
    const QImage before = bar->grab().toImage();
    auto *data = new QMimeData;
    data->setText("dragged");
    // Events do not take ownership of the mime data, which serves both the enter and the drop
    // event and is deleted at the end.
    QDragEnterEvent enter(QPoint(580, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    EXPECT_TRUE(bar->isDragOverBar());
    const QImage tinted = bar->grab().toImage();
    const QColor highlight = bar->palette().color(QPalette::Highlight);
    // Normal blending at alpha 0.3: a channel of 200 under a highlight of 100 becomes 200 * 0.7 +
    // 100 * 0.3 = 170. The comparison allows 3 steps per channel for rounding while painting.
    const auto expectedOver = [&](QColor under) {
        return QColor(qRound(under.red() * 0.7 + highlight.red() * 0.3),
                      qRound(under.green() * 0.7 + highlight.green() * 0.3),
                      qRound(under.blue() * 0.7 + highlight.blue() * 0.3));
    };
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
               && std::abs(a.blue() - b.blue()) <= 3;
    };
    // Right of the last tab: tinted above the bottom strip, not in it.
    const QPoint empty(bar->width() - 30, 10), strip(bar->width() - 30, 21);
    EXPECT_TRUE(near(tinted.pixelColor(empty), expectedOver(before.pixelColor(empty))));
    EXPECT_TRUE(near(tinted.pixelColor(strip), before.pixelColor(strip)));
    // On a tab: untouched.
    const QPoint onTab = bar->tabButtonAtIndex(1)->geometry().center();
    EXPECT_TRUE(near(tinted.pixelColor(onTab), before.pixelColor(onTab)));

    QDropEvent drop(QPointF(580, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar.get(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_FALSE(bar->isDragOverBar());
    delete data;
}

// Exactly Ctrl+Alt+Shift held while a tab is chosen: that one transition
// runs in slow motion.
TEST_F(TabBarFixture, CtrlAltShiftSelectsInSlowMotion)
{
    addTabs(3, 600);
    // Events sent to the window go through Qt's own input handling, which also updates the
    // application's modifier state. The bar is the top-level widget, so its coordinates are the
    // window's.
    QWindow *top = bar->windowHandle();
    ASSERT_TRUE(top);
    // Drops whatever selections made during setup have recorded.
    delegate.slowMotion.clear();
    const struct
    {
        int tab;
        Qt::KeyboardModifiers modifiers;
        bool slow;
    } cases[] = {
        {1, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, true},
        {2, Qt::ControlModifier | Qt::ShiftModifier, false},
        {0, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier, false},
        {1, Qt::NoModifier, false},
    };
    for (const auto &c : cases) {
        // A plain switch leaves the flag set, so without this reset the first case's slow motion
        // would still be on when the next case begins.
        tabs->setSlowMotionDemo(false);
        const QPoint at = bar->tabButtonAtIndex(c.tab)->geometry().center();
        QTest::mousePress(top, Qt::LeftButton, c.modifiers, at);
        QTest::mouseRelease(top, Qt::LeftButton, c.modifiers, at);
        EXPECT_EQ(tabs->selectedTabViewItem(), tabs->tabViewItemAtIndex(c.tab));
        ASSERT_FALSE(delegate.slowMotion.isEmpty());
        EXPECT_EQ(delegate.slowMotion.takeLast(), c.slow) << c.tab;
        // A plain switch keeps it for the next animated transition.
        EXPECT_EQ(tabs->slowMotionDemo(), c.slow) << c.tab;
    }
}

// Holding a scroll button down keeps scrolling after a first pause.
TEST_F(TabBarFixture, HoldingAScrollButtonKeepsScrolling)
{
    // Two of ten tabs are shown, so the leftmost index can go up to 8, and reaching 3 does not run
    // into the end.
    addTabs(10, 200 + OverflowExtra);
    tabs->selectTabViewItemAtIndex(0);
    ASSERT_EQ(bar->leftmostVisibleTabIndex(), 0);
    EXPECT_EQ(bar->scrollRightButton()->autoRepeatDelay(), 400);
    EXPECT_EQ(bar->scrollRightButton()->autoRepeatInterval(), 150);
    QTest::mousePress(bar->scrollRightButton(), Qt::LeftButton);
    EXPECT_EQ(bar->leftmostVisibleTabIndex(), 0) << "nothing before the pause";
    // Steps are due at about 400, 550 and 700 milliseconds; the limit of 5 seconds only allows for
    // a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->leftmostVisibleTabIndex() >= 3; }, 5000));
    QTest::mouseRelease(bar->scrollRightButton(), Qt::LeftButton);
    const int reached = bar->leftmostVisibleTabIndex();
    // Longer than two repeat intervals of 150, so a button still repeating would move at least two
    // tabs and break the bound of one below.
    QTest::qWait(400);
    EXPECT_LE(bar->leftmostVisibleTabIndex(), reached + 1);
}

// Alt held on a scroll button's click moves a page, never past the ends.
TEST_F(TabBarFixture, AltClickOnAScrollButtonPages)
{
    addTabs(8, 300 + OverflowExtra);
    tabs->selectTabViewItemAtIndex(0);
    ASSERT_EQ(bar->numberOfVisibleTabs(), 3);
    QWindow *top = bar->windowHandle();
    ASSERT_TRUE(top);
    const auto click = [&](QWidget *button, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(top, Qt::LeftButton, modifiers, button->geometry().center());
    };
    // Each step gives the button (true for right), the modifier and the leftmost index after it.
    // With 8 tabs and 3 shown the highest is 5, so a page from 4 stops at 5 rather than 7, and a
    // page left from 2 stops at 0.
    const QList<std::tuple<bool, Qt::KeyboardModifiers, int>> steps{
        {true, Qt::AltModifier, 3},  {true, Qt::NoModifier, 4},   {true, Qt::AltModifier, 5},
        {false, Qt::AltModifier, 2}, {false, Qt::AltModifier, 0},
    };
    for (const auto &[right, modifiers, first] : steps) {
        click(right ? bar->scrollRightButton() : bar->scrollLeftButton(), modifiers);
        EXPECT_EQ(bar->leftmostVisibleTabIndex(), first);
    }
    // Qt keeps the modifiers of the last mouse event. This click without any clears Alt for
    // whatever runs next; the point lies above the scroll button, which begins at y 5, so nothing
    // scrolls.
    QTest::mouseClick(top, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
}

// A tab closed under a drag: the dragged one cancels the drag and the bar
// is rebuilt; another one closes ranks while the gap stays under the
// floating tab, where the drop then lands.
TEST_F(TabBarFixture, TabsClosedDuringADrag)
{
    addTabs(4, 800);
    QWindow *top = bar->windowHandle();
    ASSERT_TRUE(top);
    // Presses at the tab's centre and moves right in steps of 10, so the distance is rounded up to
    // the next 10. The button stays down, and the point returned is where the release must happen.
    const auto startDrag = [&](int tab, int by) {
        QPoint at = bar->tabButtonAtIndex(tab)->geometry().center();
        QTest::mousePress(top, Qt::LeftButton, Qt::NoModifier, at);
        for (int moved = 0; moved < by; moved += 10) {
            at.rx() += 10;
            QTest::mouseMove(top, at);
        }
        return at;
    };

    VLTabViewItem *second = tabs->tabViewItemAtIndex(1);
    QPoint at = startDrag(1, 30);
    ASSERT_TRUE(bar->tabIsCurrentlyDragging());
    ASSERT_TRUE(bar->draggingTabWindow());
    // Takes ownership before the removal, so the item stays alive until the test ends, past the
    // cancelled drag and the release.
    std::unique_ptr<VLTabViewItem> closed(second);
    tabs->removeTabViewItem(second);
    EXPECT_FALSE(bar->tabIsCurrentlyDragging());
    EXPECT_FALSE(bar->draggingTabWindow());
    // The button is still down after the drag was cancelled; this release must not act as a drop.
    QTest::mouseRelease(top, Qt::LeftButton, Qt::NoModifier, at);
    vltest::processEvents();
    EXPECT_EQ(widthsInBar().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(bar->tabButtonAtIndex(i)->isVisible()) << i;

    // Three tabs: the first dragged over the second, then the third closes.
    VLTabViewItem *first = tabs->tabViewItemAtIndex(0);
    VLTabViewItem *third = tabs->tabViewItemAtIndex(2);
    // Read before the drag starts, since the tabs move to make room once it is under way.
    const QRect secondSlot = bar->tabButtonAtIndex(1)->geometry();
    // The distance is one tab width plus 10, so the dragged tab's centre passes the second slot's
    // centre and the gap moves from index 0 to 1.
    at = startDrag(0, secondSlot.center().x() - bar->tabButtonAtIndex(0)->geometry().center().x() + 10);
    ASSERT_TRUE(bar->tabIsCurrentlyDragging());
    EXPECT_EQ(bar->emptyTabPlaceholderIndex(), 1);
    std::unique_ptr<VLTabViewItem> closedToo(third);
    tabs->removeTabViewItem(third);
    ASSERT_TRUE(bar->tabIsCurrentlyDragging());
    EXPECT_EQ(bar->emptyTabPlaceholderIndex(), 1);
    EXPECT_EQ(bar->cachedTabViewItems().size(), 2);
    QTest::mouseRelease(top, Qt::LeftButton, Qt::NoModifier, at);
    // After the release the tab still slides into the gap, so the order is final only when the
    // drag is over and no tab is sliding.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !bar->tabIsCurrentlyDragging() && bar->numberOfSlidingTabs() == 0; }, 3000));
    EXPECT_EQ(tabs->indexOfTabViewItem(first), 1);
    EXPECT_EQ(tabs->selectedTabViewItem(), first);
    EXPECT_EQ(widthsInBar().size(), 2);
}
