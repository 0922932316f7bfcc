// The shape, layout and outline numbering tabs driven as a user drives
// them: topics selected on the canvas of the real window, the group opened
// with its key, a value changed through the tab, the map redrawn, and one
// undo bringing it back.
#include "WindowTestSupport.h"
#include "inspectors/VLButtonMatrix.h"
#include "inspectors/VLInspectorPanels.h"
#include "inspectors/VLInspectorRegistry.h"
#include "inspectors/VLLayoutAngleControl.h"
#include "inspectors/VLLayoutInspector.h"
#include "inspectors/VLOutlineNumberingInspector.h"
#include "inspectors/VLShapeInspector.h"
#include "inspectors/VLTopicShapeCells.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

// Inspector controls are operated by mouse and key against an opened map, and the effect is read
// back from the model, the widgets and the drawn canvas. Each test builds a MapWindow, which opens
// the map and makes its window the key window, and whose destructor reverses both. The test then
// clicks topics to select them, calls openTab to get the inspector, and works its controls. Layout
// and animation go on after an event returns, so most results are polled with a time limit. The
// geometry tests also compare pictures from before the change and after the undo.
const QString kGeometryGroup = QStringLiteral("com.vellumar.app.geometry");
const QString kDataGroup = QStringLiteral("com.vellumar.app.data");

// The window of an opened map, with the helpers the tests below share.
struct MapWindow
{
    vltest::OpenedMap opened;
    QMainWindow *mainWindow = nullptr;
    QWindow *top = nullptr;
    VLSCanvasView *canvas = nullptr;
    VLDMap *map = nullptr;

    // A constructor cannot use the ASSERT macros, so a failed opening just leaves the pointers
    // below null. A test must therefore check canvas before it calls any helper.
    explicit MapWindow(int topics) : opened(vltest::openMapInWindow(QStringLiteral("holiday.vl5"), topics))
    {
        if (!opened.canvas)
            return;
        canvas = opened.canvas;
        mainWindow = opened.window->window();
        // The router is told its key window outright, because activateWindow() is only a request
        // that the window system may delay or refuse.
        VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(mainWindow);
        mainWindow->activateWindow();
        // windowHandle() is null until the widget has a native window, so this relies on the
        // window having been created during opening.
        top = mainWindow->windowHandle();
        map = opened.document->vellumarDocument()->selectedMap();
    }
    ~MapWindow()
    {
        // The override goes first, so the router does not keep pointing at a window that is being
        // closed. This also runs when a test leaves early through a failed ASSERT.
        VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(nullptr);
        vltest::closeAllDocuments();
    }

    // Both halves are needed: a layout can be at rest while an animation is still moving the
    // topics to their new places.
    bool finished() const { return vltest::layoutAtRest(canvas) && !canvas->animationRegistry()->isRunning(); }

    void clickTopic(VLDTopicNode *node, Qt::KeyboardModifiers modifiers)
    {
        vltest::clickTopic(mainWindow, canvas, node, modifiers);
    }

    // A node without a visual or a layout gives (0, 0), which a caller cannot tell from a real
    // centre at the origin.
    QPointF centreOf(VLDTopicNode *node) const
    {
        VLVTopicNodeVisual *visual = canvas->mapVisualController()->getTopicVisualForTopicNode(node);
        return visual && visual->latestLayoutData() ? visual->latestLayoutData()->boundsInCanvasCoordinates.center()
                                                    : QPointF();
    }

    // Pictures are taken with the pointer away from the topics, whose
    // controls would show under it.
    QImage pictureWithPointerAway()
    {
        QTest::mouseMove(top, QPoint(5, mainWindow->height() - 5));
        return vltest::settledMapPicture(canvas, [&] { return finished(); });
    }

    // The last clicks went to the tab's panel, so the main window is activated again before the
    // key is sent to it. A timeout here ends only this method, and the calling test goes on to its
    // own checks.
    void undoWithKey()
    {
        mainWindow->activateWindow();
        QTest::keyClick(top, Qt::Key_Z, Qt::ControlModifier);
        vltest::settleWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished(); }, 5000));
    }

    // Opens the group with its key and shows the tab from its strip.
    VLInspector *openTab(const QString &group, Qt::Key key, const QString &tabIdentifier)
    {
        VLInspectorPanels &panels = VLInspectorPanels::shared();
        // Hiding the group first makes the key press prove something: a panel left open by an
        // earlier test would satisfy the wait for visibility at once.
        VLInspectorRegistry::sharedRegistry().setGroupVisible(group, false);
        VLInspectorGroupPanel *panel = panels.panelForGroup(group);
        // A disabled menu entry does not answer its shortcut, so this gives up at once instead of
        // waiting three seconds for a panel that will not come.
        if (!panel || !panels.menuEntryForGroup(group)->isEnabled())
            return nullptr;
        mainWindow->activateWindow();
        QTest::keyClick(top, key, Qt::ControlModifier);
        if (!QTest::qWaitFor([&] { return panel->isVisible(); }, 3000))
            return nullptr;
        QTabBar *strip = panel->tabBar();
        // The tab is found by the identifier in its data, so the order and the titles of the tabs
        // do not matter.
        for (int i = 0; i < strip->count(); ++i) {
            if (strip->tabData(i).toString() == tabIdentifier)
                QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(i).center());
        }
        // If the strip has no such tab, nothing was clicked and another tab is current. The
        // identifier is compared again so that the caller gets null and not the wrong inspector.
        VLInspector *tab = panel->currentTab();
        return tab && tab->identifier() == tabIdentifier ? tab : nullptr;
    }
};


} // namespace

// The undo key is pressed once for three topics. Were the change recorded as three steps, two
// topics would stay oval and the loop at the end would fail.
TEST(GeometryTabsInTheWindow, OvalChosenInTheShapeTabRedrawsThreeTopicsAndUndoesInOneStep)
{
    MapWindow window(4);
    ASSERT_TRUE(window.canvas);
    VLDTopicNode *central = window.map->rootTopicNode().get();
    QList<VLDTopicNode *> three;
    for (const auto &child : central->children()) {
        three << child.get();
        for (const auto &grandchild : child->children())
            three << grandchild.get();
    }
    // The central topic is left out. The exact size guards the fixed positions 0 to 2 used below.
    ASSERT_EQ(three.size(), 3);
    QList<int> before;
    for (VLDTopicNode *node : three)
        before << node->view()->shapeType();
    // A topic that already had type 4 would pass the later checks without having been changed.
    ASSERT_FALSE(before.contains(4));

    window.map->clearSelectedTopicNodes();
    const QImage beforePicture = window.pictureWithPointerAway();
    window.clickTopic(three.at(0), {});
    window.clickTopic(three.at(1), Qt::ShiftModifier);
    window.clickTopic(three.at(2), Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.map->selectedTopicNodes().size() == 3; }, 3000));

    auto *tab = qobject_cast<VLShapeInspector *>(
        window.openTab(kGeometryGroup, Qt::Key_2, QStringLiteral("com.vellumar.app.shape")));
    ASSERT_TRUE(tab);
    VLTopicShapeButtonCell *oval = tab->shapeTypeCell(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return oval->isEnabled() && oval->isVisible(); }, 3000));
    // Type 12 must be off while type 4 is on, which shows that the cells are enabled one by one
    // and not as a block.
    EXPECT_FALSE(tab->shapeTypeCell(12)->isEnabled());
    QTest::mouseClick(oval, Qt::LeftButton, {}, oval->rect().center());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(three.begin(), three.end(), [](auto *n) { return n->view()->shapeType() == 4; }); },
        3000));
    EXPECT_TRUE(oval->isChecked());
    const QImage ovalPicture = window.pictureWithPointerAway();
    // The first check shows that the canvas was redrawn at all, the second that it was redrawn as
    // expected.
    EXPECT_TRUE(vltest::picturesDiffer(beforePicture, ovalPicture));
    vltest::expectLikeReference(ovalPicture, QStringLiteral("canvas/inspector-oval-shapes.png"));

    window.undoWithKey();
    // Each topic is compared with its own earlier type, so the three need not have started alike.
    for (int i = 0; i < three.size(); ++i)
        EXPECT_EQ(three.at(i)->view()->shapeType(), before.at(i));
    EXPECT_FALSE(vltest::picturesDiffer(beforePicture, window.pictureWithPointerAway()));
}

TEST(GeometryTabsInTheWindow, TheLeftQuadrantOfTheAngleControlLaysTheSubtopicsOutToTheLeft)
{
    MapWindow window(4);
    ASSERT_TRUE(window.canvas);
    VLDTopicNode *central = window.map->rootTopicNode().get();
    // One child of the central topic is laid out to the right at first.
    const auto leftOfCentre = [&] {
        // The comparison is strict: with the centre at x = 400, children at 250 and 300 give true,
        // while 250 and 400 give false. Having no children would also give true.
        for (const auto &child : central->children()) {
            if (window.centreOf(child.get()).x() >= window.centreOf(central).x())
                return false;
        }
        return true;
    };
    ASSERT_FALSE(leftOfCentre());
    window.map->clearSelectedTopicNodes();
    const QImage beforePicture = window.pictureWithPointerAway();
    window.clickTopic(central, {});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window.map->selectedTopicNodes() == QList<VLDTopicNode *>{central}; }, 3000));

    auto *tab = qobject_cast<VLLayoutInspector *>(
        window.openTab(kGeometryGroup, Qt::Key_2, QStringLiteral("com.vellumar.app.layout")));
    ASSERT_TRUE(tab);
    VLLayoutAngleControl *control = tab->layoutAngleControl();
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->isEnabled() && control->isVisible(); }, 3000));
    // A lone central topic keeps its place.
    EXPECT_FALSE(tab->resetTopicLocationButton()->isEnabled());
    EXPECT_TRUE(tab->arrangeSubTopicsButton()->isEnabled());
    const QPoint left(16, control->height() / 2);
    // The point is 16 pixels from the left edge at half height, so (16, 60) in a control 120 high.
    // Asking the control first makes a change in its geometry fail here and not later as a wrong
    // angle.
    ASSERT_EQ(control->quadrantAtPoint(left), VLLayoutAngleControl::Quadrant::Left);
    QTest::mouseMove(control, left);
    QTest::mouseClick(control, Qt::LeftButton, {}, left);
    ASSERT_TRUE(QTest::qWaitFor([&] { return central->view()->calculatedLayoutAngle() == 180.0; }, 3000));
    EXPECT_FLOAT_EQ(control->layoutAngle(), 180);
    // The angle in the model does not show that the topics have moved. finished() is asked first,
    // so positions are not judged in the middle of an animation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.finished() && leftOfCentre(); }, 5000));
    EXPECT_TRUE(vltest::picturesDiffer(beforePicture, window.pictureWithPointerAway()));

    window.undoWithKey();
    // One child back on the other side is enough to end this wait; the picture below covers the
    // exact places of them all.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.finished() && !leftOfCentre(); }, 5000));
    EXPECT_FALSE(vltest::picturesDiffer(beforePicture, window.pictureWithPointerAway()));
}

TEST(NumberingTabInTheWindow, ARomanLevelWithASuffixNumbersTheChildren)
{
    MapWindow window(4);
    ASSERT_TRUE(window.canvas);
    VLDTopicNode *central = window.map->rootTopicNode().get();
    // Two children are needed to see the numbering count upwards.
    ASSERT_GE(central->children().size(), 2);
    window.clickTopic(central, {});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window.map->selectedTopicNodes() == QList<VLDTopicNode *>{central}; }, 3000));
    // The data group is in the Window menu, enabled, with its key.
    QAction *entry = VLInspectorPanels::shared().menuEntryForGroup(kDataGroup);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isEnabled());
    EXPECT_EQ(entry->shortcut(), QKeySequence(QStringLiteral("Ctrl+3")));

    auto *tab = qobject_cast<VLOutlineNumberingInspector *>(
        window.openTab(kDataGroup, Qt::Key_3, QStringLiteral("com.vellumar.app.outlinenumbering")));
    ASSERT_TRUE(tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->addFormatButton()->isEnabled(); }, 3000));
    // One level numbered.
    QAbstractButton *one = tab->settingsRadioButtons()->cellWithTag(1);
    // The click lands near the left edge, on the indicator, since a Qt radio button ignores clicks
    // beyond its indicator and label, where the middle of a wide button may lie.
    QTest::mouseClick(one, Qt::LeftButton, {}, QPoint(6, one->height() / 2));
    ASSERT_EQ(central->view()->outlineNumberDepth(), 1);
    // Rows are taken from the front until none is left, so the row added next is row 0 and the
    // count after it is exactly 1.
    while (tab->countOfAllFormatItems() > 0)
        tab->removeObjectFromAllFormatItemsAtIndex(0);
    QTest::mouseClick(tab->addFormatButton(), Qt::LeftButton);
    ASSERT_EQ(tab->countOfAllFormatItems(), 1);

    // The style's pop-up, opened in the table and chosen from.
    QTableView *table = tab->formatTable();
    // A plain QModelIndex is good only while the model keeps its rows, so it is fetched after the
    // row is added and must not be carried across adding or removing one.
    const QModelIndex style = table->model()->index(0, 0);
    table->setCurrentIndex(style);
    table->edit(style);
    auto *popUp = table->findChild<QComboBox *>(QStringLiteral("numberFormatPopUp"));
    ASSERT_TRUE(popUp);
    QTest::mouseClick(popUp, Qt::LeftButton, {}, popUp->rect().center());
    QAbstractItemView *list = popUp->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 3000));
    // A release right after the opening press is taken for that press's.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    // The entry is found by its data and not by its text or place. If the value were absent,
    // findData would give -1 and the index would be invalid, with no rectangle to click.
    const QModelIndex roman = popUp->model()->index(popUp->findData(4), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(roman).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return style.data().toString() == QLatin1String("I"); }, 3000));

    // The suffix typed into its cell.
    const QModelIndex suffix = table->model()->index(0, 3);
    table->setCurrentIndex(suffix);
    table->edit(suffix);
    // Opening the editor gives it the focus. The cast fails if the focus went elsewhere, before
    // any key is typed into the wrong widget.
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, QStringLiteral(")"));
    // Return commits the text to the model; until then it exists only in the editor.
    QTest::keyClick(editor, Qt::Key_Return);
    vltest::settleWindow();

    const auto children = central->children();
    EXPECT_TRUE(QTest::qWaitFor([&] { return children.at(0)->outlineNumber() == QLatin1String("I)"); }, 3000));
    EXPECT_EQ(children.at(1)->outlineNumber(), "II)");
}
