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
        QTest::mouseClick(top, Qt::LeftButton, Qt::NoModifier, bar->mapTo(again->window(), bar->tabButtonAtIndex(i)->geometry().center()));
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
TEST(MapTabBarInTheWindow, ADragFromATabReachesTheBar)
{
    VLApplication &app = *VLApplication::sharedApplication();
    auto document = vltest::newDocumentAsKeyWindow();
    VLMainWindowController *window = windowControllerOf(document.get());
    ASSERT_TRUE(window && window->window());
    window->window()->resize(800, 500);
    ASSERT_TRUE(app.commandRouter().sendAction("createMap:"));
    ASSERT_TRUE(app.commandRouter().sendAction("createMap:"));
    vltest::settleWindow();
    VLTabBarView *bar = window->tabBarView();
    QWindow *top = window->window()->windowHandle();
    ASSERT_TRUE(bar && top);
    VLDDocument *model = document->vellumarDocument();
    ASSERT_EQ(model->maps().size(), 3);
    ASSERT_EQ(model->selectedMap(), model->maps().at(2).get());

    QList<QPair<VLTabButtonView *, QPoint>> starts;
    bar->setTabDragStartHandler([&](VLTabButtonView *button, QPoint press) { starts << qMakePair(button, press); });
    QList<QRect> frames;
    for (int i = 0; i < 3; ++i)
        frames << bar->tabButtonAtIndex(i)->geometry();
    const QPoint windowPlace = window->window()->pos();
    const auto dragFromTab = [&](int index) {
        const QPoint press = frames.at(index).center();
        QTest::mousePress(top, Qt::LeftButton, Qt::NoModifier, bar->mapTo(window->window(), press));
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(top, bar->mapTo(window->window(), press + QPoint(10 * step, 3)));
        QTest::mouseRelease(top, Qt::LeftButton, Qt::NoModifier, bar->mapTo(window->window(), press + QPoint(60, 3)));
        vltest::settleWindow();
    };

    dragFromTab(0);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts.first().first, bar->tabButtonAtIndex(0));
    EXPECT_EQ(starts.first().second, frames.at(0).center());
    EXPECT_EQ(model->selectedMap(), model->maps().at(0).get()) << "the press selects";
    EXPECT_EQ(bar->lastDraggedTabButton(), bar->tabButtonAtIndex(0));

    bar->setTabDragStartHandler(nullptr);
    dragFromTab(1);
    EXPECT_EQ(starts.size(), 1);
    EXPECT_EQ(bar->lastDraggedTabButton(), bar->tabButtonAtIndex(1));
    EXPECT_EQ(bar->lastTabDragPressPoint(), frames.at(1).center());
    EXPECT_EQ(model->selectedMap(), model->maps().at(1).get());

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bar->tabButtonAtIndex(i)->geometry(), frames.at(i)) << i;
    EXPECT_EQ(window->window()->pos(), windowPlace);
    EXPECT_EQ(model->maps().size(), 3);

    app.commandRouter().setKeyWindowOverride(nullptr);
    vltest::closeAllDocuments();
}
