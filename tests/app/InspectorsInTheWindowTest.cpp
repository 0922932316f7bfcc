// The inspector panels driven as a user drives them: topics selected on the
// canvas of the real window, the geometry group opened with its key, the
// connection style chosen in the topic connection tab, then undone.
#include "WindowTestSupport.h"
#include "inspectors/VLInspector.h"
#include "inspectors/VLInspectorPanels.h"
#include "inspectors/VLInspectorRegistry.h"
#include "inspectors/VLSubsetArrayController.h"
#include "inspectors/VLTopicConnectionInspector.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "platform/VLUserDefaults.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTabBar>

#include <gtest/gtest.h>

namespace {

const QString kGeometry = QStringLiteral("com.vellumar.app.geometry");

bool pictureDiffers(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return true;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column)
            differing += x.pixel(column, row) != y.pixel(column, row) ? 1 : 0;
    }
    return differing > x.width() * x.height() / 200;
}

} // namespace

TEST(InspectorsInTheWindow, AConnectionStyleChosenInTheInspectorRedrawsTheSelectedTopicsAndUndoesInOneStep)
{
    vltest::OpenedMap opened = vltest::openMapInWindow(QStringLiteral("holiday.vl5"), 4);
    ASSERT_TRUE(opened.canvas);
    VLSCanvasView *canvas = opened.canvas;
    QMainWindow *mainWindow = opened.window->window();
    VLCommandRouter &router = VLApplication::sharedApplication()->commandRouter();
    router.setKeyWindowOverride(mainWindow);
    mainWindow->activateWindow();
    QWindow *top = mainWindow->windowHandle();
    ASSERT_TRUE(top);
    const auto finished = [&] { return vltest::layoutAtRest(canvas) && !canvas->animationRegistry()->isRunning(); };
    VLDMap *map = opened.document->vellumarDocument()->selectedMap();

    // The central topic and the child that has a child of its own.
    VLDTopicNode *central = map->rootTopicNode().get();
    VLDTopicNode *parent = nullptr;
    for (const auto &child : central->children()) {
        if (!child->children().isEmpty())
            parent = child.get();
    }
    ASSERT_TRUE(parent);
    const auto clickTopic = [&](VLDTopicNode *node, Qt::KeyboardModifiers modifiers) {
        vltest::clickTopic(mainWindow, canvas, node, modifiers);
    };
    // Pictures are taken with the pointer away from the topics, whose
    // controls would show under it.
    const QPoint away(5, mainWindow->height() - 5);
    const auto pictureWithPointerAway = [&] {
        QTest::mouseMove(top, away);
        return vltest::settledMapPicture(canvas, finished);
    };
    // The map as undo leaves it: nothing selected.
    map->clearSelectedTopicNodes();
    const QImage beforePicture = pictureWithPointerAway();
    clickTopic(central, {});
    clickTopic(parent, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return map->selectedTopicNodes() == QList<VLDTopicNode *>{central, parent};
        },
        3000));
    ASSERT_TRUE(QTest::qWaitFor(finished, 5000));
    const int before = central->view()->childrenConnectionType();
    ASSERT_NE(before, 3);
    ASSERT_EQ(parent->view()->childrenConnectionType(), before);

    // The geometry group's key opens its panel.
    VLInspectorPanels &panels = VLInspectorPanels::shared();
    ASSERT_TRUE(panels.isInstalled());
    VLInspectorRegistry::sharedRegistry().setGroupVisible(kGeometry, false);
    VLInspectorGroupPanel *panel = panels.panelForGroup(kGeometry);
    ASSERT_TRUE(panel);
    ASSERT_FALSE(panel->isVisible());
    QTest::keyClick(top, Qt::Key_2, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 3000));
    EXPECT_TRUE(panels.menuEntryForGroup(kGeometry)->isChecked());

    // Its tab strip: the topic connection tab.
    QTabBar *strip = panel->tabBar();
    int tabIndex = -1;
    for (int i = 0; i < strip->count(); ++i) {
        if (strip->tabData(i).toString() == QLatin1String("com.vellumar.app.topicconnection"))
            tabIndex = i;
    }
    ASSERT_GE(tabIndex, 0);
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(tabIndex).center());
    auto *tab = qobject_cast<VLTopicConnectionInspector *>(panel->currentTab());
    ASSERT_TRUE(tab);
    // The open group and its tab are remembered for the next launch.
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    EXPECT_TRUE(defaults.stringArrayForKey(QStringLiteral("VLInspectorVisibleGroups")).contains(kGeometry));
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("VLInspectorCurrentTabs")).value(kGeometry).toString(),
              "com.vellumar.app.topicconnection");
    QComboBox *popUp = tab->popupConnectionStylesButton();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popUp->isEnabled() && popUp->currentData().toInt() == before; }, 3000));

    // "Elbow Connection" chosen from the opened pop-up.
    popUp->showPopup();
    QAbstractItemView *list = popUp->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 3000));
    const QModelIndex elbow = popUp->model()->index(popUp->findData(3), 0);
    ASSERT_EQ(elbow.data().toString(), "Elbow Connection");
    const QPoint onItem = list->visualRect(elbow).center();
    QTest::mouseMove(list->viewport(), onItem);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onItem);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return central->view()->childrenConnectionType() == 3 && parent->view()->childrenConnectionType() == 3; },
        3000));
    vltest::settleWindow();
    ASSERT_TRUE(QTest::qWaitFor(finished, 5000));
    EXPECT_EQ(popUp->currentData().toInt(), 3);
    const QImage elbowPicture = pictureWithPointerAway();
    EXPECT_TRUE(pictureDiffers(beforePicture, elbowPicture));
    vltest::expectLikeReference(elbowPicture, QStringLiteral("canvas/inspector-elbow-connections.png"));

    // One undo brings both back (and clears the selection, as every undo
    // outside text editing does).
    mainWindow->activateWindow();
    QTest::keyClick(top, Qt::Key_Z, Qt::ControlModifier);
    vltest::settleWindow();
    ASSERT_TRUE(QTest::qWaitFor(finished, 5000));
    EXPECT_EQ(central->view()->childrenConnectionType(), before);
    EXPECT_EQ(parent->view()->childrenConnectionType(), before);
    EXPECT_FALSE(pictureDiffers(beforePicture, pictureWithPointerAway()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return popUp->currentIndex() == -1 && !popUp->isEnabled(); }, 3000));

    router.setKeyWindowOverride(nullptr);
    vltest::closeAllDocuments();
}

// A tab that is not shown is not kept up to date; it gets what the window
// inspects when it is shown, and a topic and a boundary selected together
// each reach only their own tab.
TEST(InspectorsInTheWindow, AHiddenTabGetsTheSelectionWhenItIsShown)
{
    vltest::OpenedMap opened = vltest::openMapInWindow(QStringLiteral("holiday.vl5"), 4);
    ASSERT_TRUE(opened.canvas);
    VLInspectorPanels &panels = VLInspectorPanels::shared();
    VLInspectorRegistry::sharedRegistry().setGroupVisible(kGeometry, true);
    VLInspectorGroupPanel *panel = panels.panelForGroup(kGeometry);
    ASSERT_TRUE(panel && panel->isVisible());
    panel->setCurrentTab(QStringLiteral("com.vellumar.app.topicconnection"));
    VLInspector *boundaryTab = panel->tabWithIdentifier(QStringLiteral("com.vellumar.app.boundary"));
    VLInspector *connectionTab = panel->currentTab();
    ASSERT_TRUE(boundaryTab && connectionTab);

    VLDMap *map = opened.document->vellumarDocument()->selectedMap();
    VLDTopicNode *central = map->rootTopicNode().get();
    const auto child = central->children().first();
    const auto boundary = child->createChildOfType(VLDTopicNode::BoundaryType);
    map->clearSelectedTopicNodes();
    map->addTopicNodesToSelection({child.get(), boundary.get()});
    vltest::settleWindow();
    const auto contentOf = [](VLInspector *tab) {
        QList<VLObject *> objects;
        for (const auto &object : tab->boundInspectedObjectsController()->content())
            objects << object.get();
        return objects;
    };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return contentOf(connectionTab) == QList<VLObject *>{child->view().get()}; }, 3000));
    EXPECT_TRUE(contentOf(boundaryTab).isEmpty());

    panel->setCurrentTab(QStringLiteral("com.vellumar.app.boundary"));
    EXPECT_EQ(contentOf(boundaryTab), QList<VLObject *>{boundary->view().get()});
    vltest::closeAllDocuments();
    // The closed document's records are let go by every tab.
    EXPECT_TRUE(contentOf(boundaryTab).isEmpty());
    EXPECT_TRUE(contentOf(connectionTab).isEmpty());
}
