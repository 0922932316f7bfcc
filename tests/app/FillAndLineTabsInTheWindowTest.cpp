// The fill and line tabs driven as a user drives them: two topics selected
// on the canvas of the real window, the drawing group opened with its key, a
// simple gradient chosen and its end colour taken from the well's pop-up
// grid, then the dash and width of the outline; each change undone from the
// window in one step; with nothing selected the fill tab colours the map.
#include "InspectorTabsInTheWindow.h"
#include "WindowTestSupport.h"
#include "inspectors/VLFillInspector.h"
#include "inspectors/VLInspectorPanels.h"
#include "inspectors/VLInspectorRegistry.h"
#include "inspectors/VLLineInspector.h"
#include "inspectors/VLLinePopups.h"
#include "inspectors/VLNumberField.h"
#include "inspectors/VLSubsetArrayController.h"
#include "inspectors/VLThemedColorView.h"
#include "inspectors/VLThemedColorwell.h"
#include "layout/VLMFillBrush.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "platform/VLColorPanel.h"
#include "styles/VLDColorSet.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QStackedWidget>
#include <QTabBar>

#include <gtest/gtest.h>

namespace {

const QString kDrawing = QStringLiteral("com.vellumar.app.drawing");

// Any change of more than a quarter percent of the pixels.
bool tabPicturesDiffer(const QImage &a, const QImage &b)
{
    return vltest::picturesDiffer(a, b, 0, 400);
}

} // namespace

// One picture, taken before any change, serves both halves: the fill changes are undone back to it
// before the line changes begin, so an undo that left something behind would also spoil the later
// comparisons.
TEST(FillAndLineTabsInTheWindow, AGradientAndADashedOutlineChosenInTheTabsRedrawBothTopicsAndUndoInOneStepEach)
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
    // A picture counts as settled only when the layout is at rest and no animation runs; a frame
    // caught midway would differ from one picture to the next.
    const auto finished = [&] { return vltest::layoutAtRest(canvas) && !canvas->animationRegistry()->isRunning(); };
    VLDMap *map = opened.document->vellumarDocument()->selectedMap();
    // Both nodes are borrowed pointers, usable while the document stays open. The file must give
    // its root at least one child, since first() needs a non-empty list.
    VLDTopicNode *central = map->rootTopicNode().get();
    VLDTopicNode *child = central->children().first().get();
    const QPoint away(5, mainWindow->height() - 5);
    const auto picture = [&] {
        // The pointer is parked in the same bottom left spot before each picture, so that its
        // position cannot account for a difference between two of them.
        QTest::mouseMove(top, away);
        return vltest::settledMapPicture(canvas, finished);
    };
    // The plain click selects the central topic alone and the Shift click adds the child. The
    // order counts: the comparison is with an ordered list, and the child, clicked last, is the
    // topic whose colours the wells are expected to show. A failed assertion leaves only this
    // lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    const auto selectBoth = [&] {
        vltest::clickTopic(mainWindow, canvas, central, {});
        vltest::clickTopic(mainWindow, canvas, child, Qt::ShiftModifier);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return map->selectedTopicNodes() == QList<VLDTopicNode *>{central, child};
            },
            3000));
    };
    const auto undo = [&] {
        // The inspector works in a panel of its own, so the document window is made active again
        // before it gets the undo key.
        mainWindow->activateWindow();
        QTest::keyClick(top, Qt::Key_Z, Qt::ControlModifier);
        vltest::settleWindow();
    };
    // Looks the view model up at each call, so the brush is the one in use after the latest
    // change; gives null when the topic has no view model.
    const auto brushOf = [&](VLDTopicNode *node) {
        VLMTopicNodeViewModel *viewModel = canvas->mapVisualController()->getTopicNodeViewModelForTopicNode(node);
        return viewModel ? viewModel->fillBrush() : nullptr;
    };

    map->clearSelectedTopicNodes();
    const QImage before = picture();
    ASSERT_NO_FATAL_FAILURE(selectBoth());

    // The drawing group's key opens its panel; its fill tab.
    VLInspectorPanels &panels = VLInspectorPanels::shared();
    // Hidden first, so that the wait below can be met only by the key press and not by a panel
    // left open earlier.
    VLInspectorRegistry::sharedRegistry().setGroupVisible(kDrawing, false);
    VLInspectorGroupPanel *panel = panels.panelForGroup(kDrawing);
    ASSERT_TRUE(panel);
    QTest::keyClick(top, Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 3000));
    auto *fill = vltest::showTab<VLFillInspector>(panel, QStringLiteral("com.vellumar.app.fill"));
    ASSERT_TRUE(fill);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fill->boundInspectedObjectsController()->content().size() == 2; }, 3000));
    const int modeBefore = child->view()->fillMode();
    // If the child already had mode 1, choosing it would change nothing and the undo back to
    // modeBefore would prove nothing.
    ASSERT_NE(modeBefore, 1);
    // The wells show what the canvas paints the last topic with.
    const auto shownBrush = brushOf(child);
    ASSERT_TRUE(shownBrush && shownBrush->themedSolidFillColor());
    EXPECT_TRUE(fill->solidFillColorWell()->themedColor() == shownBrush->themedSolidFillColor());
    EXPECT_EQ(fill->fillModeTabView()->currentIndex(), 0);

    // A simple gradient, then its end colour from the well's pop-up grid.
    ASSERT_NO_FATAL_FAILURE(vltest::chooseFromPopUp(fill->fillModePopup(), 1));
    EXPECT_EQ(central->view()->fillMode(), 1);
    EXPECT_EQ(child->view()->fillMode(), 1);
    EXPECT_EQ(fill->fillModeTabView()->currentIndex(), 1);
    vltest::settleWindow();
    // Read after the gradient was chosen, because the first undo must come back to this state and
    // not to the one before the gradient.
    const auto endBefore = child->view()->endGradientFillColor();
    ASSERT_NO_FATAL_FAILURE(vltest::pickFromWellPopup(fill->endGradientColorWell(), 7, 2));
    // The grid helper takes the colour index first and the variation second, while this call takes
    // the variation first: 7, 2 there is 2, 7 here.
    const VLThemedColor chosen = VLThemedColor::themedColorWithVariation(2, 7);
    EXPECT_TRUE(central->view()->endGradientFillColor() == chosen);
    EXPECT_TRUE(child->view()->endGradientFillColor() == chosen);
    const QImage gradient = picture();
    // The views above hold the stored choice; the brushes show that it also reached what the
    // canvas paints with, for each topic.
    for (VLDTopicNode *node : {central, child}) {
        const auto brush = brushOf(node);
        ASSERT_TRUE(brush);
        EXPECT_TRUE(brush->hasGradient());
        EXPECT_TRUE(brush->themedSimpleGradientEndColor() == chosen);
    }
    EXPECT_TRUE(tabPicturesDiffer(before, gradient));
    vltest::expectLikeReference(gradient, QStringLiteral("canvas/inspector-fill-gradient.png"));

    // Each change steps back in one undo.
    undo();
    EXPECT_TRUE(QTest::qWaitFor([&] { return child->view()->endGradientFillColor() == endBefore; }, 3000));
    // endBefore was read from the child alone, so the central topic is only checked to have lost
    // the chosen colour.
    EXPECT_TRUE(central->view()->endGradientFillColor() != chosen);
    // The mode is still the gradient here, which shows that mode and end colour were recorded as
    // two undo steps.
    EXPECT_EQ(child->view()->fillMode(), 1);
    undo();
    EXPECT_TRUE(QTest::qWaitFor([&] { return child->view()->fillMode() == modeBefore; }, 3000));
    EXPECT_FALSE(tabPicturesDiffer(before, picture()));

    // The line tab: dash 'c' from its pop-up, then width 3.
    ASSERT_NO_FATAL_FAILURE(selectBoth());
    auto *line = vltest::showTab<VLLineInspector>(panel, QStringLiteral("com.vellumar.app.line"));
    ASSERT_TRUE(line);
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->boundInspectedObjectsController()->content().size() == 2; }, 3000));
    EXPECT_TRUE(line->lineColorWell()->themedColor()
                == canvas->mapVisualController()->getTopicNodeViewModelForTopicNode(child)->themedOutlineColor());
    const qint8 dashBefore = child->view()->lineDash();
    const double widthBefore = child->view()->strokeWidth();
    ASSERT_NO_FATAL_FAILURE(vltest::chooseFromPopUp(line->lineDashPopup(), 'c'));
    EXPECT_EQ(central->view()->lineDash(), 'c');
    EXPECT_EQ(child->view()->lineDash(), 'c');
    vltest::settleWindow();
    VLNumberField *width = line->strokeWidthField();
    width->setFocus();
    // Selecting the old number makes the typed digit replace it; a field showing 2 could otherwise
    // end up as 23 or 32. Return then commits, and the widths are read at once without a wait.
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("3"));
    QTest::keyClick(width, Qt::Key_Return);
    EXPECT_EQ(central->view()->strokeWidth(), 3);
    EXPECT_EQ(child->view()->strokeWidth(), 3);
    const QImage dashed = picture();
    EXPECT_TRUE(tabPicturesDiffer(before, dashed));
    vltest::expectLikeReference(dashed, QStringLiteral("canvas/inspector-dashed-outlines.png"));

    undo();
    EXPECT_TRUE(QTest::qWaitFor([&] { return child->view()->strokeWidth() == widthBefore; }, 3000));
    // Only the width has gone back; the dash needs the second undo.
    EXPECT_EQ(child->view()->lineDash(), 'c');
    undo();
    EXPECT_TRUE(QTest::qWaitFor([&] { return child->view()->lineDash() == dashBefore; }, 3000));
    EXPECT_EQ(central->view()->lineDash(), dashBefore);
    EXPECT_FALSE(tabPicturesDiffer(before, picture()));

    // Nothing selected: the fill tab edits the map's background.
    map->clearSelectedTopicNodes();
    fill = vltest::showTab<VLFillInspector>(panel, QStringLiteral("com.vellumar.app.fill"));
    ASSERT_TRUE(fill);
    // The controller must have moved from the two topics to the map itself before anything is
    // chosen, or the choice could go to the wrong object.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto &content = fill->boundInspectedObjectsController()->content();
            return content.size() == 1 && content.first().get() == map;
        },
        3000));
    EXPECT_FALSE(fill->glossyCheckbox()->isEnabled());
    // Mode 0 is chosen outright, so the solid colour applies whatever fill mode the map came with.
    ASSERT_NO_FATAL_FAILURE(vltest::chooseFromPopUp(fill->fillModePopup(), 0));
    ASSERT_NO_FATAL_FAILURE(vltest::pickFromWellPopup(fill->solidFillColorWell(), 3, 4));
    EXPECT_TRUE(map->solidFillColor().value<VLThemedColor>() == VLThemedColor::themedColorWithVariation(4, 3));
    // The box is clicked only when the fill is off, since a click on a ticked box would switch it
    // off.
    if (!map->drawsFill()) {
        auto *drawsFill = fill->inspectorView()->findChild<QCheckBox *>(QStringLiteral("drawsFillCheckbox"));
        ASSERT_TRUE(drawsFill && drawsFill->isEnabled());
        QTest::mouseClick(drawsFill, Qt::LeftButton);
        ASSERT_TRUE(map->drawsFill());
    }
    // The map's picture is painted on the new background.
    const QColor background = map->derivedColorSet()->colorAtIndex(3, 4, 1.0);
    const QImage coloured = picture();
    const QColor corner = coloured.pixelColor(2, 2);
    EXPECT_NEAR(corner.red(), background.red(), 3);
    EXPECT_NEAR(corner.green(), background.green(), 3);
    EXPECT_NEAR(corner.blue(), background.blue(), 3);

    VLColorWell::deactivateAllColorWells();
    // The override names this test's window, so it is cleared before that window closes.
    router.setKeyWindowOverride(nullptr);
    vltest::closeAllDocuments();
}
