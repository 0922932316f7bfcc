// Zooming the canvas (limits, fitting, wheel and pinch, animated zooms,
// focusing on a branch) and playing animation intents through the registry.
#include "CanvasTestSupport.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLAnimationRegistry.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSTopicVisualLayer.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "layers/VLCAShapeLayer.h"
#include "layout/VLMMapViewModel.h"
#include "model/MapDocumentFixture.h"
#include "model/VLDTopicMapView.h"
#include "shapes/VLSLinkLineLayer.h"

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

using canvastest::GridLayoutSource;

namespace {

// Central (100, 100), A (250, 140), A1 (400, 180), B (250, 220); each topic
// 100 × 30, its layer's frame one point larger on every side.
struct ZoomFixture : canvastest::GridMapFixture
{
    // A bound canvas of 800 × 600 whose first layout has been processed,
    // with every run finished.
    VLSCanvasView *bind(int drawingMode)
    {
        // The order matters: the map goes in first, then the event loop turns so that the layout
        // result arrives, and only then can the run it started be finished. Without the last step
        // the tests would read frames and opacities from the middle of an animation.
        controller = canvastest::shownCanvasController(true, drawingMode);
        controller->setRepresentedObject(map);
        vltest::processEvents();
        finishRuns();
        return controller->mapView();
    }
    VLSCanvasView *canvas() { return controller->mapView(); }
    VLVMapVisualController *visuals() { return canvas()->mapVisualController(); }
    VLLayer *layerOf(const VLDTopicNode::NodePtr &node)
    {
        // A node has no visual before its first layout or once it has been removed, and the helper
        // then returns null instead of a layer.
        VLVTopicNodeVisual *visual = visuals()->getTopicVisualForTopicNode(node.get());
        return visual ? visual->topicShapeLayer() : nullptr;
    }
    VLMTopicNodeViewModel *modelOf(const VLDTopicNode::NodePtr &node)
    {
        return visuals()->getTopicNodeViewModelForTopicNode(node.get());
    }
    // Stepping the proportion to 1.0 completes the current run without waiting for a timer. The
    // check for a running animation makes the call harmless when nothing was started, so tests can
    // use it after any zoom or change, whether or not that one animates.
    void finishRuns()
    {
        if (controller && canvas()->animationRegistry()->isRunning())
            canvas()->setAnimationProportion(1.0);
    }
    // Growing and collapsing stretch the layer through its transform, so the frame is read through
    // the registration item, which reports the frame as animated.
    QRectF animated(VLLayer *layer) { return VLAnimationRegistrationItem::animatedFrame(layer); }
};

// Scroll bars hold whole pixels, so a centred point can miss its exact place by a fraction. The
// default tolerance of one point absorbs that rounding.
void expectNear(QPointF got, QPointF expected, double tolerance = 1.0)
{
    EXPECT_NEAR(got.x(), expected.x(), tolerance);
    EXPECT_NEAR(got.y(), expected.y(), tolerance);
}

// A layer stretched to a zero frame stays a hair's breadth wide.
void expectFlatAt(const QRectF &frame, QPointF origin)
{
    // The corner has to match exactly, while the size is only bounded, because the stretched layer
    // keeps a tiny width and height.
    EXPECT_EQ(frame.topLeft(), origin);
    EXPECT_LT(frame.width(), 0.05);
    EXPECT_LT(frame.height(), 0.05);
}

TEST_F(ZoomFixture, ScaleStaysWithinItsLimits)
{
    // Off the interactive canvas zooms complete at once.
    bind(VLDrawingModeMapImage);
    int announcements = 0;
    // The observer names this canvas as sender, so scale changes of other canvases are not
    // counted.
    tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
        VLViewScaleChangedNotification, canvas(), [&](const VLNotification &) { ++announcements; }));
    canvas()->zoomViewToAbsoluteScale(4.5f);
    // One step up from 4.5 has to stop exactly at the upper limit of 5.0, not somewhere beyond it.
    canvas()->zoomIn();
    EXPECT_EQ(canvas()->viewScale(), 5.0);
    announcements = 0;
    canvas()->zoomIn();
    EXPECT_EQ(canvas()->viewScale(), 5.0);
    EXPECT_EQ(announcements, 0); // nothing changed, nothing redrawn
    // The limits also hold for the plain setter: 8 ends at 5.0, just like a zoom that overshoots.
    canvas()->setViewScale(8);
    EXPECT_EQ(canvas()->viewScale(), 5.0);
    // The lower end works the same way: one step down from 0.3 stops at 0.25.
    canvas()->zoomViewToAbsoluteScale(0.3f);
    canvas()->zoomOut();
    EXPECT_EQ(canvas()->viewScale(), 0.25);
    canvas()->zoomToActualSize();
    EXPECT_EQ(canvas()->viewScale(), 1.0);
    EXPECT_EQ(canvas()->transform().m11(), 1.0);
    // Nonsense is ignored.
    canvas()->zoomViewByFactor(std::numeric_limits<float>::quiet_NaN());
    // A rectangle without width or height has no finite scale that would fit it, so the request
    // must leave the scale as it is.
    canvas()->zoomViewToRect(QRectF(10, 10, 0, 0));
    EXPECT_EQ(canvas()->viewScale(), 1.0);
}

TEST_F(ZoomFixture, ZoomingToARectangleShowsItCentred)
{
    bind(VLDrawingModeCanvas);
    const QSizeF pixels = canvas()->visibleSize();
    // The target is half as wide and a quarter as high as the view, so the width alone would allow
    // a scale of 2 and the height a scale of 4. The smaller one wins, since at 4 the sides would
    // be cut off.
    const QRectF target(100, 100, pixels.width() / 2, pixels.height() / 4);
    canvas()->immediatelyZoomViewToRect(target);
    EXPECT_FLOAT_EQ(float(canvas()->viewScale()), 2.0f);
    expectNear(canvas()->centredPointInDocView(), target.center());

    // Fitting the map frames every topic.
    visuals()->zoomToFitMap();
    // Fitting the map may run as an animation on the interactive canvas. The visible rectangle
    // means something only once that run is over.
    finishRuns();
    const QRectF fit = visuals()->zoomToFitMapRect();
    // The visible rectangle is grown by one point on each side before the test, again because of
    // whole-pixel scrolling.
    EXPECT_TRUE(canvas()->visibleRect().adjusted(-1, -1, 1, 1).contains(fit));
    expectNear(canvas()->centredPointInDocView(), fit.center());

    // A pure pan keeps the scale and announces it all the same.
    const double scale = canvas()->viewScale();
    int announcements = 0;
    tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
        VLViewScaleChangedNotification, canvas(), [&](const VLNotification &) { ++announcements; }));
    // A factor of 1 leaves the scale alone and moves just the centre, by (40, 30). The last
    // argument, false, asks for no animation, so the result can be checked on the next line.
    // Observers still need the one announcement, because the visible part of the map has changed.
    canvas()->zoomViewByFactor(1.0f, fit.center() + QPointF(40, 30), false);
    EXPECT_EQ(canvas()->viewScale(), scale);
    EXPECT_EQ(announcements, 1);
    expectNear(canvas()->centredPointInDocView(), fit.center() + QPointF(40, 30));
}

// The zoom is driven by hand through the animation proportion: the test looks at the state before
// the first step, half way and at the end, then interrupts one zoom with another.
TEST_F(ZoomFixture, AnAnimatedZoomStepsScaleAndCentreTogether)
{
    bind(VLDrawingModeCanvas);
    const QPointF start = canvas()->centredPointInDocView();
    const QRectF target(200, 150, 200, 150);
    const QRectF visible = canvas()->visibleRect();
    // The canvas is still at scale 1, so the visible size divided by the target size is the scale
    // that fits. With a full 800 × 600 visible both quotients would be 4; scroll bars or a frame
    // make them a little smaller, and the lesser one decides.
    const double final = std::min(visible.width() / 200, visible.height() / 150);
    canvas()->zoomViewToRect(target);
    ASSERT_TRUE(canvas()->animationRegistry()->isRunning());
    EXPECT_EQ(canvas()->viewScale(), 1.0); // nothing yet
    canvas()->setAnimationProportion(0.5);
    // The scale is interpolated linearly between its start and its next value: on the way from 1
    // to 4, for instance, half way is 2.5.
    EXPECT_NEAR(canvas()->viewScale(), (1.0 + canvas()->nextScaleFactor()) / 2, 1e-9);
    // The centre travels linearly in map coordinates and in the same step, so half way it lies
    // midway between the old centre and that of the target.
    expectNear(canvas()->centredPointInDocView(), (start + target.center()) / 2);
    canvas()->setAnimationProportion(1.0);
    // The expected value is capped at 5.0, as the canvas would cap it, and compared as float
    // because the scale passes through float arguments.
    EXPECT_FLOAT_EQ(float(canvas()->viewScale()), float(std::min(final, 5.0)));
    expectNear(canvas()->centredPointInDocView(), target.center());
    EXPECT_FALSE(canvas()->animationRegistry()->isRunning());

    // A zoom started while another runs starts where that one stands.
    canvas()->zoomViewToAbsoluteScale(1.0f);
    // The first zoom is left half done on purpose, so that the scale stands between its start and
    // 1.0 when the next zoom arrives.
    canvas()->setAnimationProportion(0.5);
    const double between = canvas()->viewScale();
    canvas()->zoomViewToAbsoluteScale(2.0f);
    EXPECT_EQ(canvas()->previousScaleFactor(), between);
    // One registration means that the new zoom has replaced the old one. If both stayed
    // registered, they would set the scale against each other at every step.
    EXPECT_EQ(canvas()->animationRegistry()->animationRegistrations().size(), 1u);
    canvas()->setAnimationProportion(1.0);
    EXPECT_FLOAT_EQ(float(canvas()->viewScale()), 2.0f);
}

// The gesture is sent to the viewport, which is where a scroll area receives its pointer input.
// The map point under the pointer is noted beforehand and must be found at the same pixel
// afterwards.
TEST_F(ZoomFixture, APinchKeepsThePointUnderThePointer)
{
    bind(VLDrawingModeCanvas);
    QWidget *viewport = canvas()->viewport();
    const QPointF pointer(200, 150);
    const QPointF mapPoint = canvas()->mapToScene(pointer.toPoint());
    // The gesture's value is a relative change: 0.25 means a factor of 1 + 0.25, so scale 1.0
    // becomes 1.25.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, pointer, pointer,
                              viewport->mapToGlobal(pointer), 0.25, QPointF());
    QApplication::sendEvent(viewport, &pinch);
    EXPECT_FLOAT_EQ(float(canvas()->viewScale()), 1.25f);
    expectNear(canvas()->mapToScene(pointer.toPoint()), mapPoint, 1.5);

    // At the limit the point still stays put.
    canvas()->zoomViewToAbsoluteScale(4.9f, false);
    const QPointF again = canvas()->mapToScene(pointer.toPoint());
    // A value of 1.0 asks for twice the scale, 4.9 to 9.8, and is held at 5.0. The scroll offset
    // has to follow from the scale actually reached; worked out from 9.8, it would let the point
    // slide away from the pointer.
    QNativeGestureEvent big(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, pointer, pointer,
                            viewport->mapToGlobal(pointer), 1.0, QPointF());
    QApplication::sendEvent(viewport, &big);
    EXPECT_EQ(canvas()->viewScale(), 5.0);
    expectNear(canvas()->mapToScene(pointer.toPoint()), again, 1.5);
}

TEST_F(ZoomFixture, TheWheelZoomsWithAltAndScrollsWithout)
{
    bind(VLDrawingModeCanvas);
    QWidget *viewport = canvas()->viewport();
    const QPointF at(100, 100);
    // An empty pixel delta makes the event look like a notched wheel, a filled one like a
    // touchpad. The canvas treats the two differently.
    const auto wheel = [&](QPoint pixels, QPoint angle, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(at, viewport->mapToGlobal(at), pixels, angle, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(viewport, &event);
    };
    const QPointF centre = canvas()->centredPointInDocView();
    wheel(QPoint(), QPoint(0, 120), Qt::AltModifier); // a notched wheel away: out
    EXPECT_FLOAT_EQ(float(canvas()->viewScale()), 0.9f);
    // Each notch multiplies the current scale, by 0.9 one way and 1.1 the other. One out and one
    // back therefore give 0.9 × 1.1 = 0.99, not 1.0.
    wheel(QPoint(), QPoint(0, -120), Qt::AltModifier);
    EXPECT_FLOAT_EQ(float(canvas()->viewScale()), 0.99f);
    expectNear(canvas()->centredPointInDocView(), centre, 2);
    canvas()->zoomToActualSize();
    finishRuns();
    // The delta of 500 is cut to 100, which yields a factor of 0.9 from scale 1.0. The cap keeps
    // one fast swipe from throwing the scale far off.
    wheel(QPoint(0, 500), QPoint(0, 500), Qt::AltModifier); // a touchpad: by its delta, at most 100
    EXPECT_FLOAT_EQ(float(canvas()->viewScale()), 0.9f);

    canvas()->zoomToActualSize();
    finishRuns();
    const int before = canvas()->verticalScrollBar()->value();
    // Without Alt the event is an ordinary scroll: the scale stays, and the vertical scroll bar
    // has to leave its old value.
    wheel(QPoint(), QPoint(0, -120), Qt::NoModifier);
    EXPECT_EQ(canvas()->viewScale(), 1.0);
    EXPECT_NE(canvas()->verticalScrollBar()->value(), before);
}

TEST_F(ZoomFixture, FocusingOnATopicBringsItsBranchIntoView)
{
    bind(VLDrawingModeCanvas);
    // The branch of A (A and A1) fits at the current scale: only a pan.
    visuals()->focusOnTopic(a.get());
    // The pan may be animated as well, so the run is finished before the scale and centre are
    // read.
    finishRuns();
    EXPECT_EQ(canvas()->viewScale(), 1.0);
    // A covers x 250 to 350 and A1 x 400 to 500, so the branch is about 250 wide and 70 high, well
    // within a canvas of 800 × 600 at scale 1.
    const QRectF branch = visuals()->boundsOfTopicNodes({a.get(), a1.get()});
    expectNear(canvas()->centredPointInDocView(), branch.center());

    // Zoomed in too far for it: zoomed out until it fits.
    canvas()->zoomViewToAbsoluteScale(5.0f, false);
    // At scale 5 the canvas shows at most 160 × 120 of the map, too narrow for a branch about 250
    // wide, so focusing has to lower the scale.
    visuals()->focusOnTopic(a.get());
    finishRuns();
    EXPECT_LT(canvas()->viewScale(), 5.0);
    EXPECT_TRUE(canvas()->visibleRect().adjusted(-1, -1, 1, 1).contains(branch));

    // A branch too large even at the smallest scale keeps its topic in view.
    const QRectF target = [&] {
        // The resize must come before the rectangle is asked for, since that depends on the view's
        // size. At the smallest scale, 0.25, a view of 60 × 40 shows at most 240 × 160, while the
        // map runs from x 100 to 500.
        canvas()->resize(60, 40);
        return visuals()->focusRectForTopic(central.get());
    }();
    const QRectF topic = visuals()->boundsOfTopicNodes({central.get()});
    // The rectangle may not begin to the right of the topic or below it; otherwise the topic's
    // leading corner would be out of view.
    EXPECT_LE(target.left(), topic.left());
    EXPECT_LE(target.top(), topic.top());
}

TEST_F(ZoomFixture, RestoringASavedZoomIsImmediate)
{
    bind(VLDrawingModeCanvas);
    canvas()->zoomViewToAbsoluteScale(2.0f, false);
    // The scroll follows the zoom, because a zoom sets the scroll position anew. The saved state
    // then holds scale 2 together with this centre.
    canvas()->scrollPointToCentre(QPointF(300, 200));
    controller->saveScrollAndZoomInfo();
    // This moves the canvas away from the saved state, so that the restore has something to undo.
    canvas()->zoomViewToAbsoluteScale(1.0f, false);
    controller->restoreScrollAndZoomInfo();
    EXPECT_EQ(canvas()->viewScale(), 2.0);
    EXPECT_FALSE(canvas()->animationRegistry()->isRunning());
    expectNear(canvas()->centredPointInDocView(), QPointF(300, 200), 2);
}

// --- Intents ------------------------------------------------------------------------------

TEST_F(ZoomFixture, ANodeWithoutIntentMovesFromWhereItStands)
{
    bind(VLDrawingModeCanvas);
    VLLayer *layer = layerOf(b);
    // B stands at (250, 220) and measures 100 × 30. The frame expected below starts seven points
    // further up and left and is 14 points larger each way.
    const QRectF place = layer->frame();
    // The topic layer is its shape grown by a margin for the stroke and glow.
    ASSERT_EQ(place, QRectF(243, 213, 114, 44));
    layer->setFrame(place.translated(-100, 40)); // where it stood before the new result
    layer->setOpacity(0.5);                      // left part-transparent by an interrupted fade
    // With no intent set, the node takes the default path: an animated move from its present frame
    // to the one in its view model.
    b->clearAnimationIntent();
    visuals()->processChangedTopicNodeViewModels({modelOf(b)});
    ASSERT_TRUE(canvas()->animationRegistry()->isRunning());
    // Starting the run must not move the layer yet, or it would flash at its new place before the
    // first step.
    EXPECT_EQ(layer->frame(), place.translated(-100, 40));
    canvas()->setAnimationProportion(0.5);
    // Half of the offset (-100, 40) is left. The opacity makes up its half too, from 0.5 to 0.75,
    // so an interrupted fade ends fully opaque instead of staying dim.
    EXPECT_EQ(layer->frame(), place.translated(-50, 20));
    EXPECT_FLOAT_EQ(float(layer->opacity()), 0.75f);
    canvas()->setAnimationProportion(1.0);
    EXPECT_EQ(layer->frame(), place);
    EXPECT_EQ(layer->opacity(), 1.0);
    EXPECT_FALSE(b->animationIntent());
}

TEST_F(ZoomFixture, GrowingStartsAtTheRelatedTopicsConnectionPointAndClearsTheIntent)
{
    bind(VLDrawingModeCanvas);
    VLLayer *layer = layerOf(b);
    const QRectF place = layer->frame();
    // The intent names the related topic by its object id, and the visual is looked up from that
    // id when the intent is processed.
    b->setAnimationIntent(
        VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentGrow, central->vlObjectId()));
    visuals()->processChangedTopicNodeViewModels({modelOf(b)});
    // The central topic stands at (100, 100); its connection point is its centre.
    expectFlatAt(animated(layer), QPointF(150, 115));
    // The start state, flat and transparent, is already applied when processing returns, before
    // any step. The layer would otherwise show at full size for a moment.
    EXPECT_EQ(layer->opacity(), 0.0);
    canvas()->setAnimationProportion(0.5);
    const QRectF half = animated(layer);
    // From (150, 115) to the final corner (243, 213), half way is (196.5, 164), and the size is
    // half of 114 × 44, so 57 × 22.
    expectNear(half.topLeft(), QPointF(150, 115) + (place.topLeft() - QPointF(150, 115)) / 2, 1e-6);
    expectNear(QPointF(half.width(), half.height()), QPointF(place.width(), place.height()) / 2, 0.01);
    // The intent lasts as long as its run and is cleared at the end, not at the start.
    EXPECT_TRUE(b->animationIntent());
    canvas()->setAnimationProportion(1.0);
    EXPECT_EQ(animated(layer), place);
    // The stretch has to be taken back completely. A leftover transform would distort later frames
    // of this layer.
    EXPECT_TRUE(layer->transform().isIdentity());
    EXPECT_FALSE(b->animationIntent());
    // The spent intent leaves nothing behind on the node.
    EXPECT_FALSE(b->holdsRareFields());

    // Without a related topic visual, the growth starts at the origin.
    b->setAnimationIntent(
        VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentGrow, QStringLiteral("nobody")));
    // No topic carries the id used here, so the lookup finds no visual and the start point falls
    // back to (0, 0).
    visuals()->processChangedTopicNodeViewModels({modelOf(b)});
    expectFlatAt(animated(layer), QPointF(0, 0));
    finishRuns();

    // A node holding something else keeps it when its intent is spent.
    b->setCachedRowHeight(20);
    b->setAnimationIntent(VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentJump));
    // Setting a null intent removes the earlier one. The row height stored on the same node has to
    // survive that.
    b->setAnimationIntent(nullptr);
    EXPECT_FALSE(b->animationIntent());
    EXPECT_EQ(b->cachedRowHeight(), 20);
}

// Both kinds place the layer at once without a run. They differ in what remains on the node
// afterwards.
TEST_F(ZoomFixture, JumpIntentsJumpAndOnlyTheClearingOneIsSpent)
{
    bind(VLDrawingModeCanvas);
    VLLayer *layer = layerOf(b);
    const QRectF place = layer->frame();
    b->setAnimationIntent(VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentJump));
    // The second pass shows that the intent still works after it has been used once; the layer is
    // pushed away by (30, 30) each time and must be back after processing.
    for (int pass = 0; pass < 2; ++pass) {
        layer->setFrame(place.translated(30, 30));
        visuals()->processChangedTopicNodeViewModels({modelOf(b)});
        EXPECT_EQ(layer->frame(), place) << pass;
        EXPECT_FALSE(canvas()->animationRegistry()->isRunning());
        ASSERT_TRUE(b->animationIntent());
        EXPECT_EQ(b->animationIntent()->intent(), VLAnimationIntent::VLAnimationIntentJump);
    }
    b->setAnimationIntent(VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentJumpAndClear));
    layer->setFrame(place.translated(30, 30));
    visuals()->processChangedTopicNodeViewModels({modelOf(b)});
    EXPECT_EQ(layer->frame(), place);
    EXPECT_FALSE(b->animationIntent());
    // Codes outside the table move nothing.
    b->setAnimationIntent(VLAnimationIntent::intentWithIntent(9));
    // This call merely queues registrations and does not start them, so the queue is the place to
    // look for an unwanted effect of code 9.
    visuals()->processIntendedAnimationForTopicNode(b.get());
    EXPECT_TRUE(canvas()->animationRegistry()->queuedAnimationRegistrations().empty());
}

// Outside the interactive canvas a growth is neither run nor spent: the layer goes straight to its
// place, and the intent stays on the node unchanged.
TEST_F(ZoomFixture, OffTheInteractiveCanvasEveryNodeJumpsAndKeepsItsIntent)
{
    bind(VLDrawingModeMapImage);
    VLLayer *layer = layerOf(b);
    const QRectF place = layer->frame();
    b->setAnimationIntent(
        VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentGrow, central->vlObjectId()));
    layer->setFrame(place.translated(30, 30));
    visuals()->processChangedTopicNodeViewModels({modelOf(b)});
    EXPECT_EQ(layer->frame(), place);
    EXPECT_EQ(b->animationIntent()->intent(), VLAnimationIntent::VLAnimationIntentGrow);
}

TEST_F(ZoomFixture, ADeletedTopicFadesOutBeforeItsLayerLeaves)
{
    bind(VLDrawingModeCanvas);
    VLLayer *layer = layerOf(b);
    VLVMapLayoutSource *source = visuals()->viewModel();
    // The removal is announced as the layout source would announce it, with the source's own
    // notification object as sender and a flag asking for the fade.
    VLNotificationCenter::defaultCenter().postNotificationName(
        VLTopicRemovedNotification, source->notificationObject(),
        {{QStringLiteral("topicNode"), VLObject::variantFromObject(b.get())},
         {QStringLiteral("runDeletionAnimation"), true}});
    // The lookup forgets the node at once, though its layer lives on until the fade is over. Code
    // that goes through the lookup therefore can't reach a topic that is on its way out.
    EXPECT_EQ(visuals()->getTopicVisualForTopicNode(b.get()), nullptr);
    // Still shown, fading, until the next run ends.
    EXPECT_TRUE(canvas()->holderLayer()->containsSublayer(layer));
    // Rebuilding the drawing order works from the remaining topics and must not sweep out a layer
    // that is still fading.
    visuals()->refreshDrawingOrder();
    EXPECT_TRUE(canvas()->holderLayer()->containsSublayer(layer));
    // The fade has only been queued so far; it starts with the next run of registered animations.
    canvas()->runRegisteredAnimations();
    canvas()->setAnimationProportion(0.5);
    EXPECT_FLOAT_EQ(float(layer->opacity()), 0.5f);
    canvas()->setAnimationProportion(1.0);
    // Three topic layers remain: the central one, A and A1.
    EXPECT_EQ(canvas()->holderLayer()->sublayers().size(), 3);
    EXPECT_FALSE(b->animationIntent());
}

TEST_F(ZoomFixture, ACollapsingTopicShrinksIntoItsParentAndLeaves)
{
    bind(VLDrawingModeCanvas);
    VLLayer *layer = layerOf(a1);
    a1->setAnimationIntent(
        VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentCollapse, a->vlObjectId()));
    // The collapse is queued but not started, which leaves time to correct its end point when a
    // new layout result arrives.
    visuals()->processIntendedAnimationForTopicNode(a1.get());
    // A stands at (250, 140): its centre is the collapse point.
    const auto &queued = canvas()->animationRegistry()->queuedAnimationRegistrations();
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(queued.front()->keyPath(), QStringLiteral("frame"));
    // A's centre is (250 + 50, 140 + 15) = (300, 155), and the size is zero, so the layer shrinks
    // to a point there.
    EXPECT_EQ(queued.front()->finalValue().toRect(), QRectF(300, 155, 0, 0));
    EXPECT_EQ(queued.front()->storedParentObjectId(), a->vlObjectId());

    // When the result comes, the end point is taken again from A's new place.
    queued.front()->setFinalValue(VLAnimationValue::rect(QRectF(1, 1, 0, 0)));
    // The end point was just overwritten with (1, 1), so finding (300, 155) again proves that it
    // is worked out afresh from A's present place. The registration keeps the parent's id, which
    // ties it to the intent.
    canvas()->updateCollapsingAnimationEndPointForIntent(*a1->animationIntent());
    EXPECT_EQ(queued.front()->finalValue().toRect(), QRectF(300, 155, 0, 0));
    canvas()->runRegisteredAnimations();
    canvas()->setAnimationProportion(0.5);
    // Half way the frame of 114 × 44 has shrunk to 57 × 22.
    EXPECT_EQ(animated(layer).size(), QSizeF(57, 22));
    canvas()->setAnimationProportion(1.0);
    EXPECT_FALSE(canvas()->holderLayer()->containsSublayer(layer));
    EXPECT_FALSE(a1->animationIntent());
    EXPECT_EQ(layer->opacity(), 0.0);
}

} // namespace

namespace {

TEST_F(ZoomFixture, AResultTooLargeToAnimateJumpsAndSpendsItsIntents)
{
    bind(VLDrawingModeCanvas);
    // The limit is static and so shared by every controller in the process. With a limit of 1, the
    // two models passed below are already too many to animate.
    VLVMapVisualController::setMaximumAnimatedTopics(1);
    VLLayer *layer = layerOf(b);
    const QRectF place = layer->frame();
    layer->setFrame(place.translated(30, 30));
    b->setAnimationIntent(
        VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentGrow, central->vlObjectId()));
    a->setAnimationIntent(VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentJump));
    visuals()->processChangedTopicNodeViewModels({modelOf(a), modelOf(b)});
    // The limit is raised again before the checks. A failing ASSERT leaves the test at once and
    // would otherwise carry the limit of 1 into the tests that follow.
    VLVMapVisualController::setMaximumAnimatedTopics(5000);
    EXPECT_EQ(layer->frame(), place);
    EXPECT_FALSE(canvas()->animationRegistry()->isRunning());
    // The growth will never run, so its intent is cleared here; left on the node, it would start a
    // stale growth at the next small change.
    EXPECT_FALSE(b->animationIntent());
    ASSERT_TRUE(a->animationIntent()); // a lasting jump stays
}

} // namespace

// --- Link lines ---------------------------------------------------------------------------------

namespace {

// Central (100, 100), A (250, 140), A1 (400, 180), B (250, 220); 100 × 30.
struct LinkLineAnimationFixture : canvastest::GridMapFixture
{
    VLSCanvasView *bind()
    {
        controller = canvastest::shownCanvasController(true);
        controller->setRepresentedObject(map);
        vltest::processEvents();
        finishRuns();
        return controller->mapView();
    }
    VLSCanvasView *canvas() { return controller->mapView(); }
    VLVMapVisualController *visuals() { return canvas()->mapVisualController(); }
    void finishRuns()
    {
        if (controller && canvas()->animationRegistry()->isRunning())
            canvas()->setAnimationProportion(1.0);
    }
    // A negative code creates the line without an intent. The intent is set before the line is
    // announced, because the first placement of its layer already depends on it. The announcement
    // is skipped if the line has a visual by then, and a line that could not be created comes back
    // as null.
    VLDTopicNode::NodePtr lineWithIntent(int code)
    {
        auto line = VLDTopicNode::createLinkLineFromTopicNode(a1, b);
        if (line && code >= 0)
            line->setAnimationIntent(VLAnimationIntent::intentWithIntent(code, central->vlObjectId()));
        // What the map view model announces for a new line.
        if (line && !visuals()->getLinkLineVisualForTopicNode(line.get()))
            visuals()->linkLinesChanged({line.get()});
        return line;
    }
};

// The end point is in the layer's own coordinates. To compare ends across a change of frame, the
// frame's top left has to be added.
QPointF endOf(const VLCGPath &path)
{
    return path.painterPath().pointAtPercent(1);
}

TEST_F(LinkLineAnimationFixture, ANewLineGrowsOutOfTheRelatedTopicAndClearsItsIntent)
{
    bind();
    auto line = lineWithIntent(VLAnimationIntent::VLAnimationIntentGrow);
    VLSLinkLineLayer *layer = visuals()->getLinkLineVisualForTopicNode(line.get());
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(line->animationIntent());
    ASSERT_TRUE(canvas()->animationRegistry()->isRunning());
    // From the central topic's connection point (its centre), transparent.
    canvas()->setAnimationProportion(0.0);
    // At proportion 0 the layer is flat at the centre of the central topic: (100 + 50, 100 + 15) =
    // (150, 115).
    const QRectF start = VLAnimationRegistrationItem::animatedFrame(layer);
    EXPECT_EQ(start.topLeft(), QPointF(150, 115));
    EXPECT_LT(start.width(), 0.05);
    EXPECT_EQ(layer->opacity(), 0.0);
    // Half way the line has unfolded half from the layer's origin.
    canvas()->setAnimationProportion(0.5);
    // The current path is what is drawn now, the next path is the goal. The line unfolds from the
    // layer's origin, so at half way its end has covered half of both coordinates.
    const QPointF half = endOf(layer->currentPath());
    const QPointF target = endOf(layer->nextPath());
    EXPECT_NEAR(half.x(), target.x() / 2, 1e-3);
    EXPECT_NEAR(half.y(), target.y() / 2, 1e-3);
    // This fails just when the finished line has an end terminator and the half-grown one lacks
    // it; a line without a terminator passes.
    EXPECT_FALSE(layer->currentEndTerminatorPath().isEmpty() && !layer->nextEndTerminatorPath().isEmpty());
    canvas()->setAnimationProportion(1.0);
    EXPECT_EQ(layer->frame(), layer->nextFrame());
    EXPECT_EQ(layer->opacity(), 1.0);
    EXPECT_EQ(endOf(layer->currentPath()), target);
    EXPECT_FALSE(line->animationIntent());
}

TEST_F(LinkLineAnimationFixture, ALineWithAnyOtherIntentIsPlacedAtOnceAndFadesIn)
{
    bind();
    auto line = lineWithIntent(VLAnimationIntent::VLAnimationIntentFadeIn);
    VLSLinkLineLayer *layer = visuals()->getLinkLineVisualForTopicNode(line.get());
    ASSERT_NE(layer, nullptr);
    // The frame and path are final before the first step, so the fade is the only thing left to
    // animate.
    EXPECT_EQ(layer->frame(), layer->nextFrame());
    EXPECT_EQ(endOf(layer->currentPath()), endOf(layer->nextPath()));
    EXPECT_EQ(layer->opacity(), 0.0);
    canvas()->setAnimationProportion(0.5);
    EXPECT_NEAR(layer->opacity(), 0.5, 1e-6);
    finishRuns();
    EXPECT_EQ(layer->opacity(), 1.0);
    // The intent stays on the node.
    EXPECT_TRUE(line->animationIntent());
}

TEST_F(LinkLineAnimationFixture, AChangedLineMorphsWithoutFadingWhenOpaque)
{
    bind();
    auto line = lineWithIntent(-1);
    finishRuns();
    VLSLinkLineLayer *layer = visuals()->getLinkLineVisualForTopicNode(line.get());
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->opacity(), 1.0);
    // The end is taken in map coordinates, since both the layer's frame and the path inside it can
    // change.
    const QPointF before = endOf(layer->currentPath()) + layer->frame().topLeft();
    // A larger arrow head: the line stops further back, shown at once (a
    // terminator is the line's own style, not a layout change).
    line->view()->setLineEndTerminator(1);
    line->view()->setLineEndTerminatorScale(3);
    EXPECT_FALSE(layer->currentEndTerminatorPath().isEmpty());
    // A change from the layout morphs the line without fading it.
    visuals()->linkLinesChanged({line.get()});
    VLAnimationRegistry *registry = canvas()->animationRegistry();
    // The frame moves the layer, and its own proportion morphs the path within it. Both are
    // needed: with the frame alone, the old path would merely travel along.
    EXPECT_TRUE(registry->hasAnimationWithTarget(layer, QStringLiteral("frame")));
    EXPECT_TRUE(registry->hasAnimationWithTarget(layer, QStringLiteral("animationProportion")));
    // A fade would make a line that is already opaque flicker on every layout change, so no
    // opacity animation may be registered.
    EXPECT_FALSE(registry->hasAnimationWithTarget(layer, QStringLiteral("opacity")));
    canvas()->setAnimationProportion(0.5);
    EXPECT_EQ(layer->opacity(), 1.0);
    finishRuns();
    EXPECT_FALSE(layer->currentEndTerminatorPath().isEmpty());
    EXPECT_EQ(layer->frame(), layer->nextFrame());
    EXPECT_EQ(endOf(layer->currentPath()), endOf(layer->nextPath()));
    const QPointF after = endOf(layer->currentPath()) + layer->frame().topLeft();
    // The larger head shortens the line, so its end must have moved by more than ten points in the
    // map.
    EXPECT_GT(QLineF(before, after).length(), 10);
}

TEST_F(LinkLineAnimationFixture, ARemovedLineCollapsesIntoTheRelatedTopicThenLeaves)
{
    bind();
    auto line = lineWithIntent(-1);
    finishRuns();
    VLSLinkLineLayer *layer = visuals()->getLinkLineVisualForTopicNode(line.get());
    ASSERT_NE(layer, nullptr);
    line->setAnimationIntent(
        VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentCollapse, central->vlObjectId()));
    // The count is taken with the line in place, so after the removal one layer fewer is expected.
    const int shown = int(canvas()->holderLayer()->sublayers().size());
    visuals()->linkLinesRemoved({line.get()});
    // The line is out of the controller's books at once, while its layer stays in the tree for the
    // collapse.
    EXPECT_EQ(visuals()->linkLineCount(), 0);
    // Still there, shrinking towards the central topic, until the run ends.
    EXPECT_TRUE(canvas()->holderLayer()->containsSublayer(layer));
    // Removing a line starts the run by itself; unlike the deleted topic above, it needs no
    // separate call to run the registered animations.
    canvas()->setAnimationProportion(0.5);
    EXPECT_NEAR(layer->opacity(), 0.5, 1e-6);
    finishRuns();
    EXPECT_EQ(int(canvas()->holderLayer()->sublayers().size()), shown - 1);
    EXPECT_FALSE(line->animationIntent());

    // Without an intent a line just fades out and leaves.
    auto other = lineWithIntent(-1);
    finishRuns();
    ASSERT_NE(visuals()->getLinkLineVisualForTopicNode(other.get()), nullptr);
    visuals()->linkLinesRemoved({other.get()});
    finishRuns();
    // The second line added one layer and took it away again, so the count is the same as after
    // the first removal.
    EXPECT_EQ(int(canvas()->holderLayer()->sublayers().size()), shown - 1);
}

// A removal that comes while the line still fades in: the removal's fade
// takes over the running one, and the line leaves the tree once, at the end.
TEST_F(LinkLineAnimationFixture, ALineRemovedWhileItFadesInLeavesOnceItsRunEnds)
{
    bind();
    // This count is taken before the line exists, so it is also the count expected at the end.
    const int shown = int(canvas()->holderLayer()->sublayers().size());
    auto line = lineWithIntent(VLAnimationIntent::VLAnimationIntentFadeIn);
    VLSLinkLineLayer *layer = visuals()->getLinkLineVisualForTopicNode(line.get());
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(canvas()->animationRegistry()->isRunning());
    canvas()->setAnimationProportion(0.5);
    // Without an intent the removal takes the plain fade-out, which acts on the same opacity that
    // the unfinished fade-in is still changing.
    line->clearAnimationIntent();
    visuals()->linkLinesRemoved({line.get()});
    EXPECT_EQ(visuals()->linkLineCount(), 0);
    finishRuns();
    // Work left in the event loop may start another run, so events are handled and any such run is
    // finished before counting.
    vltest::processEvents();
    finishRuns();
    // An equal count shows that the layer has left and that the interrupted fade-in took nothing
    // else out of the tree.
    EXPECT_EQ(int(canvas()->holderLayer()->sublayers().size()), shown);
}

} // namespace
