// The canvas: binding a map, the drawing order, sizes, bounds, hit tests,
// whole-map frames and the canvas view controller.
#include "CanvasTestSupport.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSTopicVisualLayer.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "document/VLPersistentDocument.h"
#include "layers/VLCAShapeLayer.h"
#include "layout/VLMMapViewModel.h"
#include "model/MapDocumentFixture.h"
#include "model/VLDTopicMapView.h"

#include <QAction>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using canvastest::GridLayoutSource;

namespace {

// A map of four topics (central, A with A1, B) and a canvas view controller
// of the given drawing mode; the layout is the grid of the test support.
struct CanvasFixture : canvastest::GridMapFixture
{
    // The arguments count only on the call that creates the controller; later calls return the
    // existing view whatever they pass. A test that needs another drawing mode or an immediate
    // layout must therefore ask for it before anything else touches the canvas.
    VLSCanvasView *canvas(int drawingMode = VLDrawingModeCanvas, bool immediate = false)
    {
        if (!controller) {
            controller = canvastest::shownCanvasController(immediate, drawingMode);
        }
        return controller->mapView();
    }
    // Goes through canvas() with default arguments, so calling this first would create the
    // interactive canvas. The result is null while no map is bound.
    VLVMapVisualController *visuals() { return canvas()->mapVisualController(); }
    VLDTopicNode::NodePtr addShape(int zIndex)
    {
        auto shape = central->createChildOfType(VLDTopicNode::ShapeType, QStringLiteral("shape"));
        shape->view()->setZIndex(zIndex);
        return shape;
    }
};

TEST_F(CanvasFixture, BindingMakesOneVisualPerTopicAndGrowsDescendantsOnTheInteractiveCanvas)
{
    // Dropping any controller already held makes the next canvas() build one with the default
    // arguments, that is, interactive and with a queued layout.
    controller = nullptr;
    canvas();
    controller->setRepresentedObject(map);
    VLVMapVisualController *first = visuals();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->visualCount(), 1); // the root at once, the rest from the queued result
    vltest::processEvents();
    EXPECT_EQ(first->visualCount(), 4);
    for (const auto &node : {a, a1, b}) {
        ASSERT_TRUE(node->animationIntent());
        EXPECT_EQ(node->animationIntent()->intent(), VLAnimationIntent::VLAnimationIntentGrow);
        // A1 is a child of A, yet it too names the central topic: at first binding the descendants
        // grow out of the root, not out of their own parents.
        EXPECT_EQ(node->animationIntent()->relatedTopicId(), central->vlObjectId());
    }
    // The central topic, shown first, fades in.
    ASSERT_TRUE(central->animationIntent());
    EXPECT_EQ(central->animationIntent()->intent(), VLAnimationIntent::VLAnimationIntentFadeIn);
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{central.get()});

    // The same map again: nothing happens.
    const int passes = GridLayoutSource::passes;
    // Binding selected the central topic above. With the selection emptied here, a second binding
    // that wrongly ran in full would show up as a selected topic as well as an extra layout pass.
    map->clearSelectedTopicNodes();
    canvas()->setMap(map, false);
    EXPECT_EQ(visuals(), first);
    EXPECT_EQ(GridLayoutSource::passes, passes);
    EXPECT_TRUE(map->selectedTopicNodes().isEmpty());

    // Unbound, then bound again: built again, not left blank.
    canvas()->setMap(nullptr, false);
    EXPECT_EQ(visuals(), nullptr);
    EXPECT_TRUE(canvas()->holderLayer()->sublayers().isEmpty());
    canvas()->setMapViewController(controller.get());
    canvas()->setMap(map, false);
    vltest::processEvents();
    ASSERT_NE(visuals(), nullptr);
    EXPECT_EQ(visuals()->visualCount(), 4);
    // The layers lie flat under the holder: A1's layer is a sibling of A's, which is why four
    // topics give four direct sublayers.
    EXPECT_EQ(canvas()->holderLayer()->sublayers().size(), 4);
}

TEST_F(CanvasFixture, OffScreenCanvasesLayOutAtOnceWithoutIntents)
{
    canvas(VLDrawingModeMapImage, true);
    controller->setRepresentedObject(map);
    // No events are processed between binding and this check, so all four visuals must come from
    // the binding call itself.
    EXPECT_EQ(visuals()->visualCount(), 4);
    EXPECT_FALSE(a->animationIntent());
    // Canvas: the topics' bounds grown by 20, at scale 1.
    EXPECT_EQ(canvas()->canvasFrame(), QRectF(0, 0, 400 + 40, 150 + 40));
    // The frame has its corner at (0, 0), while this origin keeps the map position of that corner:
    // the topics start at (100, 100), less the margin of 20 gives (80, 80).
    EXPECT_EQ(canvas()->canvasBoundsOrigin(), QPointF(80, 80));
}

TEST_F(CanvasFixture, RepresentedObjectBeforeTheViewIsLoadedWaits)
{
    controller = VLCanvasViewController::initWithNibName(QStringLiteral("VLSCanvasView"), true);
    controller->setRepresentedObject(map);
    controller->loadView();
    // Loading the view does not apply the map set earlier. The caller has to set it again, and the
    // second call must take effect even though the object is the same one.
    EXPECT_EQ(controller->mapView()->mapVisualController(), nullptr);
    controller->setRepresentedObject(map);
    EXPECT_NE(controller->mapView()->mapVisualController(), nullptr);
}

TEST_F(CanvasFixture, DrawingOrderFollowsTheTreeAndRenumbersShapes)
{
    auto five = addShape(5);
    auto minusThree = addShape(-3);
    auto hundred = addShape(100);
    auto boundary = a->createChildOfType(VLDTopicNode::BoundaryType, QStringLiteral("boundary"));
    canvas(VLDrawingModeMapImage, true);
    controller->setRepresentedObject(map);

    // Each side is renumbered without gaps in its existing order: 5 and 100 become 10001 and
    // 10002, and the only negative shape, -3, becomes -19999. The sign decides the side, so a
    // shape stays in front of or behind the topics.
    EXPECT_EQ(five->view()->zIndex().toInt(), 10001);
    EXPECT_EQ(hundred->view()->zIndex().toInt(), 10002);
    EXPECT_EQ(minusThree->view()->zIndex().toInt(), -19999);

    // Topmost first: front shapes (smallest z-index uppermost), topics in
    // reverse tree order, shapes behind, boundaries.
    const QList<VLDTopicNode *> expected{five.get(), hundred.get(), a1.get(),         b.get(),
                                         a.get(),    central.get(), minusThree.get(), boundary.get()};
    // Tree order here runs level by level: central, A, B, A1. Reversed, that puts A1 above B,
    // where a depth-first walk would have put B on top. The boundary comes last, below even the
    // shape behind the topics.
    EXPECT_EQ(visuals()->topicNodesOrderedAsDrawn(), expected);

    // The root layer's sublayers are that order, bottom first.
    QList<VLLayer *> bottomFirst;
    for (auto it = expected.crbegin(); it != expected.crend(); ++it)
        bottomFirst.append(visuals()->getTopicVisualForTopicNode(*it)->topicShapeLayer());
    EXPECT_EQ(canvas()->holderLayer()->sublayers(), bottomFirst);

    // Sending to the back and bringing to the front move to the ends and
    // compact the numbers again; an unchanged order writes nothing.
    QAction action;
    // The commands find their shape through the action's data, so one action can serve both calls
    // once its data is replaced.
    action.setData(VLObject::variantFromObject(hundred.get()));
    controller->sendShapeToBack(&action);
    action.setData(VLObject::variantFromObject(minusThree.get()));
    controller->bringShapeToFront(&action);
    visuals()->refreshDrawingOrder();
    // The shape brought forward takes 10001 and pushes the 5 shape on to 10002. The former 100
    // shape is now alone behind the topics and gets -19999.
    EXPECT_EQ(minusThree->view()->zIndex().toInt(), 10001);
    EXPECT_EQ(five->view()->zIndex().toInt(), 10002);
    EXPECT_EQ(hundred->view()->zIndex().toInt(), -19999);
    // With the undo stack emptied, a z-index written by the second refresh would make undo
    // available again, so this catches needless writes.
    undo.removeAllActions();
    visuals()->refreshDrawingOrder();
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(CanvasFixture, LinkLineInTheTreeIsLoggedAndSkipped)
{
    canvas(VLDrawingModeMapImage, true);
    controller->setRepresentedObject(map);
    b->setTopicNodeType(VLDTopicNode::LinkLineType);
    EXPECT_FALSE(visuals()->topicNodesOrderedAsDrawn().contains(b.get()));
    EXPECT_TRUE(memory->messages().contains(
        QStringLiteral("IncorrectTopicType: Link line topics should not be in the topic hierarchy.")));
}

TEST_F(CanvasFixture, AnimatingLayersKeepTheirPlaceWhenTheOrderChanges)
{
    VLSCanvasView *view = canvas();
    VLLayer low, fadingA, fadingB, high, bottomFading;
    view->holderLayer()->setSublayers({&bottomFading, &low, &fadingA, &fadingB, &high});
    view->addAnimatingLayer(&fadingA);
    view->addAnimatingLayer(&fadingB);
    view->addAnimatingLayer(&bottomFading);
    // The new order names only the two layers that are not animating. The three fading ones are
    // absent from it and must still keep a place among the sublayers.
    view->setOrderOfViews({&high, &low}); // topmost first
    // The layer at the very bottom stays there, and the two that stood just above the low layer
    // stay between low and high, though they swap with each other.
    EXPECT_EQ(view->holderLayer()->sublayers(), (QList<VLLayer *>{&bottomFading, &low, &fadingB, &fadingA, &high}));
    // The layers are locals of this test, so the holder lets go of them before they are destroyed.
    view->holderLayer()->setSublayers({});
}

TEST_F(CanvasFixture, BoundsAlwaysHoldTheOriginAndTheCanvasSurroundsTheMap)
{
    canvas();
    controller->setRepresentedObject(map);
    vltest::processEvents();
    // Topics lie from (100, 100) to (500, 250); the origin is included.
    EXPECT_EQ(visuals()->boundsOfVisibleTopics(), QRectF(0, 0, 500, 250));
    EXPECT_EQ(visuals()->boundsOfVisibleTopicsWithReflections(), QRectF(100, 100, 400, 150));
    EXPECT_EQ(visuals()->boundsOfTopicNodes({a.get(), b.get()}), QRectF(250, 140, 100, 110));
    EXPECT_EQ(visuals()->boundsOfTopicNodes({}), QRectF(0, 0, 0, 0));

    struct Case
    {
        QRectF bounds;
        double scale;
        QSizeF visible;
        QRectF expected;
    };
    // The rule is a screenful plus 25 on every side of the scaled bounds. First case: left is 0 -
    // 800 - 25 = -825 and width is 400 + 2 * 825 = 2050. At scale 0.5 only the map part shrinks:
    // 200 + 1650 = 1850. In the last case the edges -35.5 and 34.7 are rounded outwards to -36 and
    // 35, hence the width 71.
    const Case cases[] = {
        {QRectF(0, 0, 400, 250), 1, QSizeF(800, 600), QRectF(-825, -625, 2050, 1500)},
        {QRectF(0, 0, 400, 250), 0.5, QSizeF(800, 600), QRectF(-825, -625, 1850, 1375)},
        {QRectF(-10.5, 0, 20.2, 10), 1, QSizeF(0, 0), QRectF(-36, -25, 71, 60)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VLVMapVisualController::interactiveCanvasRect(c.bounds, c.scale, c.visible), c.expected);

    // The interactive canvas keeps the scrollable rectangle on that rule.
    const QRectF frame = canvas()->canvasFrame();
    // The expected frame uses the view's actual size instead of a constant, because the canvas
    // leaves a screenful of room around the map.
    const QSizeF visible = canvas()->visibleSize();
    EXPECT_EQ(frame, VLVMapVisualController::interactiveCanvasRect(QRectF(0, 0, 500, 250), 1, visible));
    EXPECT_EQ(canvas()->sceneRect(), QRectF(frame.topLeft(), frame.size()));
}

TEST_F(CanvasFixture, HitTestsTakeLayerCoordinates)
{
    canvas(VLDrawingModeMapImage, true);
    controller->setRepresentedObject(map);
    // B stands at (250, 220); A1 at (400, 180).
    EXPECT_EQ(visuals()->hitTest(QPointF(260, 230)), b.get());
    EXPECT_EQ(visuals()->hitTest(QPointF(240, 230)), nullptr);
    // The rectangle spans y from 175 to 225, so touching is enough: it reaches only the top 5
    // units of B. A lies above it and is left out. The topmost topic comes first.
    EXPECT_EQ(visuals()->topicNodesIntersectingRect(QRectF(240, 175, 200, 50)),
              (QList<VLDTopicNode *>{a1.get(), b.get()}));

    canvas()->setViewScale(2);
    // Layer coordinates grow with the scale: (520, 460) at scale 2 is the map point (260, 230),
    // inside B. The next point is (300, 100) in the map, where no topic stands.
    EXPECT_EQ(visuals()->hitTest(QPointF(520, 460)), b.get());
    EXPECT_EQ(visuals()->hitTest(QPointF(600, 200)), nullptr);
    EXPECT_EQ(visuals()->visualsUnderPoint(QPointF(520, 460)),
              QList<VLLayer *>{visuals()->getTopicVisualForTopicNode(b.get())->topicShapeLayer()});
}

TEST_F(CanvasFixture, FitSelectionBeepsOnNothingAndFramesTheSelection)
{
    canvas(VLDrawingModeMapImage, true);
    controller->setRepresentedObject(map);
    // Binding may leave the central topic selected, so the empty case has to be set up explicitly.
    map->clearSelectedTopicNodes();
    EXPECT_FALSE(visuals()->zoomToFitSelectionRect());
    EXPECT_FALSE(visuals()->zoomToFitSelection());
    map->addTopicNodeToSelection(b.get());
    // B covers (250, 220) with 100 by 30; a margin of 20 on each side gives (230, 200) with 140 by
    // 70. The whole map gets the same margin.
    EXPECT_EQ(visuals()->zoomToFitSelectionRect(), QRectF(230, 200, 140, 70));
    EXPECT_EQ(visuals()->zoomToFitMapRect(), QRectF(80, 80, 440, 190));
}

TEST_F(CanvasFixture, RemovedTopicsLoseTheirVisualsWithTheirBranch)
{
    canvas(VLDrawingModeMapImage, true);
    controller->setRepresentedObject(map);
    VLVMapLayoutSource *source = visuals()->viewModel();
    // Only the notification is posted; the nodes stay in the model. It names A alone, so A1's
    // visual must go because it belongs to A's branch, leaving central and B. The object has to be
    // the layout source's own notification object.
    VLNotificationCenter::defaultCenter().postNotificationName(
        VLTopicRemovedNotification, source->notificationObject(),
        {{QStringLiteral("topicNode"), VLObject::variantFromObject(a.get())},
         {QStringLiteral("runDeletionAnimation"), true}});
    EXPECT_EQ(visuals()->getTopicVisualForTopicNode(a.get()), nullptr);
    EXPECT_EQ(visuals()->getTopicVisualForTopicNode(a1.get()), nullptr);
    EXPECT_EQ(visuals()->visualCount(), 2);
    EXPECT_EQ(canvas()->holderLayer()->sublayers().size(), 2);
    EXPECT_EQ(a1->animationIntent()->intent(), VLAnimationIntent::VLAnimationIntentFadeOut);
}

TEST_F(CanvasFixture, ManyTopicsInViewAreDrawnByTheOverview)
{
    // The threshold is static, so it applies to the class and not to one view. It is set before
    // binding so that four topics in view already exceed it.
    VLSCanvasView::setOverviewThreshold(2);
    canvas(VLDrawingModeCanvas, true);
    controller->setRepresentedObject(map);
    ASSERT_EQ(visuals()->visualCount(), 4);
    EXPECT_TRUE(canvas()->isShowingOverview());
    // While the overview is shown, the view displays a scene of its own instead of the one holding
    // the topic layers.
    EXPECT_NE(canvas()->scene(), canvas()->holderLayer()->scene());
    // The overview draws the topics where the layers would, in their colours.
    visuals()->getTopicVisualForTopicNode(central.get())->topicShapeLayer()->setFillColor(Qt::red);
    // The colour was changed directly on the layer, so the overview is told to draw itself anew
    // before it is rendered.
    canvas()->invalidateOverview();
    QImage frame(canvas()->viewport()->size(), QImage::Format_RGB32);
    // Black appears nowhere in the expectations, so the white pixel checked below must have been
    // painted by the canvas and cannot be left over from the fill.
    frame.fill(Qt::black);
    QPainter painter(&frame);
    canvas()->render(&painter, QRectF(frame.rect()), canvas()->viewport()->rect());
    painter.end();
    const QPoint topicCentre = canvas()->mapFromScene(QPointF(150, 115));
    EXPECT_EQ(frame.pixelColor(topicCentre), QColor(Qt::red));
    EXPECT_EQ(frame.pixelColor(canvas()->mapFromScene(QPointF(50, 50))), QColor(Qt::white));

    // Zoomed in on one topic, the topic layers come back.
    canvas()->zoomViewToAbsoluteScale(5, false);
    // Centring follows the zoom, so that the central topic, whose middle is (150, 115), is in view
    // at the final scale and few enough others are.
    canvas()->scrollPointToCentre(QPointF(150, 115));
    EXPECT_FALSE(canvas()->isShowingOverview());
    EXPECT_EQ(canvas()->scene(), canvas()->holderLayer()->scene());
    for (VLLayer *layer : canvas()->holderLayer()->sublayers())
        EXPECT_TRUE(layer->isVisible());
}

// Draws the scene of a bound map off screen, as export and printing do.
QImage renderCanvas(VLSCanvasView *view)
{
    // The canvas frame is measured in scaled units and the scene in map units, hence the division
    // by the scale; the origin is already a map point.
    const QRectF source(view->canvasBoundsOrigin(), view->canvasFrame().size() / view->viewScale());
    QImage image(view->canvasFrame().size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    view->scene()->render(&painter, QRectF(QPointF(0, 0), image.size()), source);
    return image;
}

TEST_F(CanvasFixture, SmallMapRendersLikeItsReference)
{
    auto shape = addShape(-1);
    canvas(VLDrawingModeMapImage, true);
    controller->setRepresentedObject(map);
    const QImage image = renderCanvas(canvas()).convertToFormat(QImage::Format_RGB32);
    const QString referencePath = vltest::dataPath(QStringLiteral("canvas/small-map.png"));
    // With this variable set, the fresh image replaces the reference and is then compared with
    // itself, so such a run records a picture and checks nothing.
    if (qEnvironmentVariableIsSet("VL_WRITE_REFERENCE_IMAGES"))
        image.save(referencePath);
    const QImage reference = QImage(referencePath).convertToFormat(QImage::Format_RGB32);
    // A file that cannot be read gives a null image, which stays null through the conversion;
    // stopping here names the path instead of comparing against nothing.
    ASSERT_FALSE(reference.isNull()) << referencePath.toStdString();
    // Up to one pixel in 500 may differ, which leaves room for small rendering differences; an
    // image of 440 by 190 would be allowed 167.
    EXPECT_LE(vltest::differingPixels(image, reference, 8), image.width() * image.height() / 500);
}

// --- The canvas view controller ------------------------------------------------------

TEST_F(CanvasFixture, FinishEditingFollowsItsMapAndTheFirstResponderSwitch)
{
    canvas(VLDrawingModeMapImage, true);
    controller->setRepresentedObject(map);
    QWidget editor;
    VLVTopicNodeVisual *visual = visuals()->getTopicVisualForTopicNode(central.get());
    visual->setEditingView(&editor);
    EXPECT_EQ(controller->editingVisual(), visual);

    // A notification that names another map must leave this editor open; the later one names no
    // object and so applies to this canvas too.
    auto otherMap = VLDMap::initWithDocument(&document);
    VLNotificationCenter::defaultCenter().postNotificationName(VLPersistentDocument::FinishEditingVisualNotification,
                                                               otherMap.get());
    EXPECT_EQ(visual->editingView(), &editor);

    // With the switch on, ending the edit must still detach the editor but must not move the
    // keyboard focus to the canvas.
    controller->setDisableSettingFirstResponder(true);
    VLNotificationCenter::defaultCenter().postNotificationName(VLPersistentDocument::FinishEditingVisualNotification);
    EXPECT_EQ(visual->editingView(), nullptr);
    EXPECT_EQ(controller->editingVisual(), nullptr);
    EXPECT_FALSE(canvas()->hasFocus());
}

TEST_F(CanvasFixture, MenuCommandsActOnTheMenusTopicElseTheLastSelected)
{
    canvas(VLDrawingModeMapImage, true);
    controller->setRepresentedObject(map);
    map->replaceTopicNodeSelectionWithTopicNodes({a.get()});
    QAction onB;
    onB.setData(VLObject::variantFromObject(b.get()));
    // A is selected but the action carries B, so B must change: the menu's topic wins over the
    // selection. The calls without a sender fall back to A.
    controller->setTextVerticalPositionTop(&onB);
    EXPECT_EQ(b->view()->topicTextVerticalPosition(), QStringLiteral("Top"));
    controller->ignoreShapeInLayout();
    EXPECT_TRUE(a->view()->ignoreShapeInLayout());
    controller->includeShapeInLayout();
    EXPECT_FALSE(a->view()->ignoreShapeInLayout());

    map->clearSelectedTopicNodes();
    EXPECT_EQ(controller->targetNodeForSender(nullptr), nullptr);
    // There is no result to compare; the call only has to return without a target.
    controller->setTextVerticalPositionBottom(); // nothing to act on
}

TEST_F(CanvasFixture, ZoomAndScrollSurviveARebuildOfTheTabs)
{
    canvas();
    controller->setRepresentedObject(map);
    vltest::processEvents();
    controller->restoreScrollAndZoomInfo(); // never saved: nothing changes
    EXPECT_EQ(canvas()->viewScale(), 1.0);

    canvas()->zoomViewToAbsoluteScale(2, false);
    controller->saveScrollAndZoomInfo();
    // The zoom is kept on the map, not on the controller, so it can outlive the view. It is stored
    // as a float.
    EXPECT_EQ(map->savedScaleFactor(), 2.0f);
    // Moving back to 1 in between means that the 2 found afterwards can only come from the saved
    // value.
    canvas()->zoomViewToAbsoluteScale(1, false);
    controller->restoreScrollAndZoomInfo();
    EXPECT_EQ(canvas()->viewScale(), 2.0);
}

} // namespace
