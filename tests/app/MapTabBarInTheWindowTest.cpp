#include "WindowTestSupport.h"

#include "document/VLDocumentController.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "window/VLRolloverImageButton.h"
#include "window/VLTabBarView.h"
#include "window/VLTabButtonView.h"
#include "window/VLTabView.h"

#include <QDir>
#include <QMenu>
#include <QTemporaryDir>

using vltest::windowControllerOf;

// A package saved with two maps and opened again shows both tabs in the
// real window's bar, and a click on a tab selects its map.
TEST(MapTabBarInTheWindow, APackageOfTwoMapsOpensWithBothTabs)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto panels = std::make_shared<VLScriptedFilePanelPresenter>();
    VLFilePanelPresenter::setSharedPresenter(panels);
    VLApplication &app = *VLApplication::sharedApplication();
    VLDocumentArchitecture &architecture = app.documentArchitecture();
    auto document = vltest::newDocumentAsKeyWindow();
    VLMainWindowController *window = windowControllerOf(document.get());
    ASSERT_TRUE(window);
    ASSERT_TRUE(app.commandRouter().sendAction("createMap:"));
    vltest::settleWindow();
    ASSERT_EQ(document->vellumarDocument()->maps().size(), 2);
    const QString path = QDir(folder.path()).filePath("two maps.vl5");
    panels->enqueueSaveAnswer(path);
    ASSERT_TRUE(architecture.saveDocument(document.get()));
    architecture.performClose(document.get());
    vltest::settleWindow();
    document.reset();

    auto reopened = architecture.openDocumentAtPath(path);
    ASSERT_TRUE(reopened);
    VLMainWindowController *again = windowControllerOf(reopened.get());
    ASSERT_TRUE(again && again->window());
    app.commandRouter().setKeyWindowOverride(again->window());
    again->window()->resize(1000, 700);
    vltest::settleWindow();
    VLTabBarView *bar = again->tabBarView();
    ASSERT_TRUE(bar);
    const QList<std::shared_ptr<VLDMap>> maps = reopened->vellumarDocument()->maps();
    ASSERT_EQ(maps.size(), 2);
    // The bar stands in its 24-point area with both tabs inside it.
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->height(), 24);
    EXPECT_EQ(again->areaWithIdentifier("TabBar")->height(), 24);
    ASSERT_EQ(bar->numberOfVisibleTabs(), 2);
    for (int i = 0; i < 2; ++i) {
        VLTabButtonView *button = bar->tabButtonAtIndex(i);
        ASSERT_TRUE(button && button->isVisible() && button->parentWidget() == bar) << i;
        const QRect tab = button->geometry();
        EXPECT_EQ(button->label(), maps.at(i)->effectiveMapName()) << i;
        EXPECT_GE(tab.intersected(bar->rect()).height(), 20) << i;
        EXPECT_TRUE(bar->rect().contains(tab.center())) << i;
    }
    // A click on each tab in turn, as the platform delivers it to the
    // window, selects that tab's map.
    QWindow *top = again->window()->windowHandle();
    ASSERT_TRUE(top);
    const int selected = maps.at(0).get() == reopened->vellumarDocument()->selectedMap() ? 0 : 1;
    for (const int i : {1 - selected, selected}) {
        QTest::mouseClick(top, Qt::LeftButton, Qt::NoModifier,
                          bar->mapTo(again->window(), bar->tabButtonAtIndex(i)->geometry().center()));
        vltest::settleWindow();
        EXPECT_EQ(reopened->vellumarDocument()->selectedMap(), maps.at(i).get()) << i;
        EXPECT_EQ(again->selectedMapViewController()->map(), maps.at(i).get()) << i;
    }

    app.commandRouter().setKeyWindowOverride(nullptr);
    vltest::closeAllDocuments();
}

// Twelve maps in a window 600 points wide: the bar scrolls.  The plus button
// adds the maps; the scroll buttons show; the overflow menu lists every map
// and choosing one selects it; the bar looks like its reference picture.
TEST(MapTabBarInTheWindow, TwelveMapsScrollAndTheMenuSelectsAny)
{
    VLApplication &app = *VLApplication::sharedApplication();
    auto document = vltest::newDocumentAsKeyWindow();
    VLMainWindowController *window = windowControllerOf(document.get());
    ASSERT_TRUE(window);
    window->window()->resize(600, 500);
    vltest::settleWindow();
    VLTabBarView *bar = window->tabBarView();
    QWindow *top = window->window()->windowHandle();
    ASSERT_TRUE(bar && top);
    ASSERT_EQ(bar->width(), 600);
    VLDDocument *model = document->vellumarDocument();
    const auto clickInBar = [&](QWidget *widget, QPoint at) {
        QTest::mouseClick(top, Qt::LeftButton, Qt::NoModifier, widget->mapTo(window->window(), at));
        vltest::settleWindow();
    };
    while (model->maps().size() < 12) {
        const auto before = model->maps().size();
        ASSERT_TRUE(bar->addTabButton()->isVisible());
        clickInBar(bar->addTabButton(), bar->addTabButton()->rect().center());
        ASSERT_EQ(model->maps().size(), before + 1);
    }
    ASSERT_EQ(window->tabView()->numberOfTabViewItems(), 12);
    for (int i = 0; i < 12; ++i)
        model->maps().at(i)->rootTopicNode()->topic()->setPlainTextTitle(QStringLiteral("Map %1").arg(i + 1));
    vltest::settleWindow();

    // 542 points of strip: five tabs of 108 and the left-over 2 points.
    EXPECT_TRUE(bar->overflowTabs());
    EXPECT_TRUE(bar->scrollLeftButton()->isVisible());
    EXPECT_TRUE(bar->scrollRightButton()->isVisible());
    EXPECT_EQ(bar->numberOfVisibleTabs(), 5);
    // The newest map is selected and in view.
    EXPECT_EQ(model->selectedMap(), model->maps().at(11).get());
    EXPECT_EQ(bar->rightmostVisibleTabIndex(), 11);
    EXPECT_TRUE(bar->tabButtonAtIndex(11)->isVisible());

    // Scroll to the start with the left button, then open the menu.
    while (bar->scrollLeftButton()->isEnabled())
        clickInBar(bar->scrollLeftButton(), bar->scrollLeftButton()->rect().center());
    EXPECT_EQ(bar->leftmostVisibleTabIndex(), 0);
    QTest::mousePress(top, Qt::LeftButton, Qt::NoModifier,
                      bar->overflowMenuButton()->mapTo(window->window(), QPoint(7, 7)));
    vltest::settleWindow();
    QMenu *menu = bar->openOverflowMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    QStringList titles;
    QAction *seventh = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        titles << action->text();
        if (action->text() == "Map 7")
            seventh = action;
    }
    EXPECT_EQ(titles.size(), 12);
    EXPECT_EQ(titles.first(), "Map 1");
    ASSERT_TRUE(seventh);
    EXPECT_FALSE(seventh->isChecked());
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(seventh).center());
    vltest::settleWindow();
    EXPECT_EQ(model->selectedMap(), model->maps().at(6).get());
    EXPECT_EQ(window->selectedMapViewController()->map(), model->maps().at(6).get());
    EXPECT_TRUE(bar->tabIndexIsVisible(6));
    EXPECT_TRUE(seventh->isChecked());
    // The chosen map's canvas takes the keyboard.
    EXPECT_EQ(window->window()->focusWidget(), window->selectedMapViewController()->mapView());

    QTest::mouseRelease(top, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    vltest::settleWindow();
    vltest::expectLikeReference(bar->grab().toImage(), QStringLiteral("window/tab-bar-twelve-maps.png"));

    app.commandRouter().setKeyWindowOverride(nullptr);
    vltest::closeAllDocuments();
}

// A theme editor's window shows the bar only from two maps on; hidden, the
// bar's area is 2 points high, shown 24.
TEST(MapTabBarInTheWindow, TheBarsAreaIsTwoPointsHiddenAndTwentyFourShown)
{
    VLApplication &app = *VLApplication::sharedApplication();
    vltest::closeAllDocuments();
    auto document = app.documentArchitecture().newDocument();
    VLMainWindowController *window = windowControllerOf(document.get());
    ASSERT_TRUE(window && window->window());
    window->window()->resize(800, 500);
    vltest::settleWindow();
    VLTabBarView *bar = window->tabBarView();
    QWidget *area = window->areaWithIdentifier("TabBar");
    ASSERT_TRUE(bar && area);
    // A normal document shows the bar for its one map.
    EXPECT_TRUE(bar->isBarVisible());
    EXPECT_EQ(area->height(), 24);
    EXPECT_TRUE(bar->tabButtonAtIndex(0)->closeButton()->isHidden());
    window->tabView()->setBarAlwaysVisible(false);
    vltest::settleWindow();
    EXPECT_FALSE(bar->isBarVisible());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(area->height(), 2);
    document->vellumarDocument()->createMap();
    vltest::settleWindow();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(area->height(), 24);
    EXPECT_EQ(bar->height(), 24);
    EXPECT_TRUE(bar->tabButtonAtIndex(0)->closeButton()->isEnabled());
    EXPECT_FALSE(bar->tabButtonAtIndex(0)->closeButton()->isHidden());
    vltest::closeAllDocuments();
}

// A right-click on the bar or on a tab opens the bar's own menu, whose
// "New Mind Map" adds a map to the window's document.
TEST(MapTabBarInTheWindow, RightClickOnTheBarOrATabOffersANewMap)
{
    VLApplication &app = *VLApplication::sharedApplication();
    auto document = vltest::newDocumentAsKeyWindow();
    VLMainWindowController *window = windowControllerOf(document.get());
    ASSERT_TRUE(window && window->window());
    window->window()->resize(800, 500);
    vltest::settleWindow();
    VLTabBarView *bar = window->tabBarView();
    QWindow *top = window->window()->windowHandle();
    ASSERT_TRUE(bar && top);
    VLDDocument *model = document->vellumarDocument();
    ASSERT_EQ(model->maps().size(), 1);
    VLDMap *firstMap = model->selectedMap();

    // On the empty bar right of the tab, then on the tab itself.
    const QPoint onEmptyBar(bar->width() - 100, 12);
    const QPoint onTab = bar->tabButtonAtIndex(0)->geometry().center();
    for (const QPoint &at : {onEmptyBar, onTab}) {
        const auto before = model->maps().size();
        QTest::mouseClick(top, Qt::RightButton, Qt::NoModifier, bar->mapTo(window->window(), at));
        vltest::settleWindow();
        QMenu *menu = bar->openContextMenu();
        ASSERT_TRUE(menu) << at.x();
        ASSERT_EQ(menu->actions().size(), 1);
        QAction *newMap = menu->actions().first();
        EXPECT_EQ(newMap->text(), "New Mind Map");
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(newMap).center());
        vltest::settleWindow();
        EXPECT_FALSE(bar->openContextMenu());
        EXPECT_EQ(model->maps().size(), before + 1) << at.x();
    }
    EXPECT_EQ(window->tabView()->numberOfTabViewItems(), 3);
    // The right-click on the first tab did not select it: the newest map is.
    EXPECT_NE(model->selectedMap(), firstMap);
    EXPECT_EQ(model->selectedMap(), model->maps().last().get());

    app.commandRouter().setKeyWindowOverride(nullptr);
    vltest::closeAllDocuments();
}

// A drag that starts on a tab reaches the bar once, with the tab's button
// and the press point; the press selected the tab, the drag changes nothing
// else and the window stays where it is.  With no drag-start handler the
// bar only notes the drag.
namespace {

// Four maps named "Map 1" … "Map 4" in a window 800 points wide, the bar's
// tabs all visible.
struct FourMapsWindow
{
    FourMapsWindow()
    {
        VLApplication &app = *VLApplication::sharedApplication();
        document = vltest::newDocumentAsKeyWindow();
        window = windowControllerOf(document.get());
        window->window()->resize(800, 500);
        for (int i = 0; i < 3; ++i)
            app.commandRouter().sendAction("createMap:");
        model = document->vellumarDocument();
        for (int i = 0; i < model->maps().size(); ++i)
            model->maps().at(i)->rootTopicNode()->topic()->setPlainTextTitle(QStringLiteral("Map %1").arg(i + 1));
        vltest::settleWindow();
        bar = window->tabBarView();
        top = window->window()->windowHandle();
    }
    ~FourMapsWindow()
    {
        VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(nullptr);
        vltest::closeAllDocuments();
    }
    QStringList mapNames() const
    {
        QStringList names;
        for (const auto &map : model->maps())
            names << map->rootTopicNode()->topic()->plainTextTitle();
        return names;
    }
    // The tabs' labels from left to right as the bar shows them.
    QStringList tabLabels() const
    {
        QList<VLTabButtonView *> buttons = bar->findChildren<VLTabButtonView *>(Qt::FindDirectChildrenOnly);
        buttons.removeIf([](VLTabButtonView *button) { return button->isHidden(); });
        std::sort(buttons.begin(), buttons.end(),
                  [](VLTabButtonView *a, VLTabButtonView *b) { return a->x() < b->x(); });
        QStringList labels;
        for (VLTabButtonView *button : buttons)
            labels << button->label();
        return labels;
    }
    QPoint inWindow(QPoint inBar) const { return bar->mapTo(window->window(), inBar); }
    void press(QPoint inBar) { QTest::mousePress(top, Qt::LeftButton, Qt::NoModifier, inWindow(inBar)); }
    void moveTo(QPoint inBar) { QTest::mouseMove(top, inWindow(inBar)); }
    void release(QPoint inBar) { QTest::mouseRelease(top, Qt::LeftButton, Qt::NoModifier, inWindow(inBar)); }
    // The floating tab has slid home and every tab has ended its slide.
    bool dragSettled() const
    {
        return QTest::qWaitFor([&] { return !bar->tabIsCurrentlyDragging() && bar->numberOfSlidingTabs() == 0; }, 3000);
    }

    std::shared_ptr<VLPersistentDocument> document;
    VLMainWindowController *window = nullptr;
    VLDDocument *model = nullptr;
    VLTabBarView *bar = nullptr;
    QWindow *top = nullptr;
};

} // namespace

// The first tab dragged past the last makes its map the last; one Undo puts
// it back.  The other tabs slide aside while the tab floats over the strip.
TEST(MapTabBarInTheWindow, DraggingATabPastTheLastMovesItsMap)
{
    FourMapsWindow w;
    ASSERT_TRUE(w.bar && w.top);
    ASSERT_EQ(w.mapNames(), (QStringList{"Map 1", "Map 2", "Map 3", "Map 4"}));
    ASSERT_EQ(w.bar->numberOfVisibleTabs(), 4);
    const QRect first = w.bar->tabButtonAtIndex(0)->geometry();
    const QRect last = w.bar->tabButtonAtIndex(3)->geometry();
    QPoint at = first.center();
    w.press(at);
    vltest::settleWindow();
    for (; at.x() < last.right() + 40; at.rx() += 12) {
        w.moveTo(at);
        QTest::qWait(5);
    }
    ASSERT_TRUE(w.bar->tabIsCurrentlyDragging());
    QWidget *floating = w.bar->draggingTabWindow();
    ASSERT_TRUE(floating && floating->isVisible());
    EXPECT_EQ(floating->parentWidget(), w.window->window());
    // Pinned at the strip's right end, over the gap at the last slot.
    EXPECT_EQ(floating->geometry().right() + 1,
              w.bar->mapTo(w.window->window(), QPoint(w.bar->tabsRect().right() + 1, 0)).x());
    EXPECT_EQ(w.bar->emptyTabPlaceholderIndex(), 3);
    EXPECT_EQ(w.bar->cachedTabViewItems().last(), w.window->tabView()->tabViewItemAtIndex(0));
    EXPECT_EQ(w.mapNames(), (QStringList{"Map 1", "Map 2", "Map 3", "Map 4"})) << "nothing moves before the drop";
    w.release(at);
    ASSERT_TRUE(w.dragSettled());
    vltest::settleWindow();
    EXPECT_EQ(w.mapNames(), (QStringList{"Map 2", "Map 3", "Map 4", "Map 1"}));
    EXPECT_EQ(w.tabLabels(), (QStringList{"Map 2", "Map 3", "Map 4", "Map 1"}));
    EXPECT_EQ(w.model->selectedMap(), w.model->maps().at(3).get());
    EXPECT_EQ(w.window->tabView()->selectedTabViewItem(), w.window->tabView()->tabViewItemAtIndex(3));
    EXPECT_FALSE(w.bar->draggingTabWindow());

    QTest::keyClick(w.top, Qt::Key_Z, Qt::ControlModifier);
    vltest::settleWindow();
    EXPECT_EQ(w.mapNames(), (QStringList{"Map 1", "Map 2", "Map 3", "Map 4"}));
    EXPECT_EQ(w.tabLabels(), (QStringList{"Map 1", "Map 2", "Map 3", "Map 4"}));
}

// Escape mid-drag puts the tab back and changes nothing; a tab held at the
// strip's end stays there until the mouse is back over its grab point; a
// move straight down moves nothing.
TEST(MapTabBarInTheWindow, EscapeAndTheStripsEndsDuringATabDrag)
{
    FourMapsWindow w;
    ASSERT_TRUE(w.bar && w.top);
    const QRect second = w.bar->tabButtonAtIndex(1)->geometry();
    QPoint at = second.center();
    w.press(at);
    vltest::settleWindow();
    // Far to the left: pinned at the strip's left end.
    for (int step = 0; step < 20; ++step) {
        at.rx() -= 15;
        w.moveTo(at);
    }
    ASSERT_TRUE(w.bar->tabIsCurrentlyDragging());
    QWidget *floating = w.bar->draggingTabWindow();
    ASSERT_TRUE(floating);
    const int left = w.bar->mapTo(w.window->window(), w.bar->tabsRect().topLeft()).x();
    EXPECT_EQ(floating->x(), left);
    EXPECT_EQ(w.bar->emptyTabPlaceholderIndex(), 0);
    // Coming back, still left of the grab point: the tab stays.
    const int grab = second.center().x() - second.x();
    at.setX(w.bar->tabsRect().x() + grab - 10);
    w.moveTo(at);
    EXPECT_EQ(floating->x(), left);
    // Straight down: nothing.
    const QPoint pinned = floating->pos();
    w.moveTo(at + QPoint(0, 6));
    EXPECT_EQ(floating->pos(), pinned);
    EXPECT_EQ(w.bar->emptyTabPlaceholderIndex(), 0);

    QTest::keyClick(w.top, Qt::Key_Escape);
    w.release(at);
    ASSERT_TRUE(w.dragSettled());
    vltest::settleWindow();
    EXPECT_EQ(w.mapNames(), (QStringList{"Map 1", "Map 2", "Map 3", "Map 4"}));
    EXPECT_EQ(w.tabLabels(), (QStringList{"Map 1", "Map 2", "Map 3", "Map 4"}));
    EXPECT_EQ(w.bar->tabButtonAtIndex(1)->geometry(), second);
}
