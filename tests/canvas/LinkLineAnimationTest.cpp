// Link lines appearing, changing and leaving through the canvas's animation
// registry, as their nodes' animation intents ask.
#include "CanvasTestSupport.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLAnimationRegistry.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "model/VLDTopicMapView.h"
#include "shapes/VLSLinkLineLayer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Central (100, 100), A (250, 140), A1 (400, 180), B (250, 220); 100 × 30.
struct LinkLineAnimationFixture : canvastest::GridMapFixture
{
    // Must run before any helper that reaches for the canvas, since canvas() and visuals() go
    // through the controller made here. The map is set on a view that already has its size and is
    // shown.
    VLSCanvasView *bind()
    {
        controller = VLCanvasViewController::initWithNibName(QStringLiteral("VLSCanvasView"), true);
        controller->setDrawingMode(VLDrawingModeCanvas);
        controller->loadView();
        controller->view()->resize(800, 600);
        controller->view()->show();
        controller->mapView()->resize(800, 600);
        controller->setRepresentedObject(map);
        vltest::processEvents();
        // Whatever the binding itself set in motion is played out, so a proportion set later in a
        // test steps only what that test started.
        finishRuns();
        return controller->mapView();
    }
    VLSCanvasView *canvas() { return controller->mapView(); }
    VLVMapVisualController *visuals() { return canvas()->mapVisualController(); }
    // Jumps a running animation to its end instead of waiting for time to pass. Without a
    // controller or a run it does nothing, so calling it twice is harmless.
    void finishRuns()
    {
        if (controller && canvas()->animationRegistry()->isRunning())
            canvas()->setAnimationProportion(1.0);
    }
    // A negative code leaves the line without an intent. Otherwise the intent names the central
    // topic, which is neither end of the A1 to B line, so growth from there can't be mistaken for
    // growth from an end.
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

// The point is in the layer's own coordinates; add the frame's top left to compare ends across a
// changed frame.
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
    // Starting the run doesn't use up the intent; it is gone only in the check after proportion
    // 1.0.
    ASSERT_TRUE(line->animationIntent());
    ASSERT_TRUE(canvas()->animationRegistry()->isRunning());
    // From the central topic's connection point (its centre), transparent.
    const QRectF start = VLAnimationRegistrationItem::animatedFrame(layer);
    // The central topic starts at (100, 100) and measures 100 × 30, so its centre is (100 + 50,
    // 100 + 15).
    EXPECT_EQ(start.topLeft(), QPointF(150, 115));
    EXPECT_LT(start.width(), 0.05);
    EXPECT_EQ(layer->opacity(), 0.0);
    // Half way the line has unfolded half from the layer's origin.
    canvas()->setAnimationProportion(0.5);
    const QPointF half = endOf(layer->currentPath());
    // The next path already holds the goal while the current path is still on its way, so this
    // value also serves for the final check.
    const QPointF target = endOf(layer->nextPath());
    EXPECT_NEAR(half.x(), target.x() / 2, 1e-3);
    EXPECT_NEAR(half.y(), target.y() / 2, 1e-3);
    // An end terminator that the finished line will have must already be drawn half way.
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
    // No proportion has been set yet, so geometry equal to the goal here means that only the
    // opacity is left to animate.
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
    // Ends the new line's fade-in. The change below must meet a fully opaque layer, or an opacity
    // animation could rightly be registered.
    finishRuns();
    VLSLinkLineLayer *layer = visuals()->getLinkLineVisualForTopicNode(line.get());
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->opacity(), 1.0);
    // The frame may move along with the path, so the end is taken in the holder's coordinates.
    const QPointF before = endOf(layer->currentPath()) + layer->frame().topLeft();
    // A larger arrow head: the line stops further back.
    line->view()->setLineEndTerminator(1);
    line->view()->setLineEndTerminatorScale(3);
    // The line already has a visual, so this announces a change and the same layer is expected to
    // carry the animation.
    visuals()->linkLinesChanged({line.get()});
    VLAnimationRegistry *registry = canvas()->animationRegistry();
    EXPECT_FALSE(registry->hasAnimationWithTarget(layer, QStringLiteral("opacity")));
    EXPECT_TRUE(registry->hasAnimationWithTarget(layer, QStringLiteral("frame")));
    EXPECT_TRUE(registry->hasAnimationWithTarget(layer, QStringLiteral("animationProportion")));
    canvas()->setAnimationProportion(0.5);
    EXPECT_FALSE(layer->currentEndTerminatorPath().isEmpty());
    finishRuns();
    EXPECT_EQ(layer->frame(), layer->nextFrame());
    EXPECT_EQ(endOf(layer->currentPath()), endOf(layer->nextPath()));
    const QPointF after = endOf(layer->currentPath()) + layer->frame().topLeft();
    // Shows that the end really moved; the equalities above would also hold if the change had done
    // nothing.
    EXPECT_GT(QLineF(before, after).length(), 10);
}

TEST_F(LinkLineAnimationFixture, ARemovedLineCollapsesIntoTheRelatedTopicThenLeaves)
{
    bind();
    auto line = lineWithIntent(-1);
    finishRuns();
    VLSLinkLineLayer *layer = visuals()->getLinkLineVisualForTopicNode(line.get());
    ASSERT_NE(layer, nullptr);
    line->setAnimationIntent(VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentCollapse,
                                                                 central->vlObjectId()));
    // Counted before the removal, while the line's layer is still in the holder; both later counts
    // are measured against it.
    const int shown = int(canvas()->holderLayer()->sublayers().size());
    visuals()->linkLinesRemoved({line.get()});
    // The controller forgets the line at once, although its layer stays in the holder for the run.
    EXPECT_EQ(visuals()->linkLineCount(), 0);
    // Still there, shrinking towards the central topic, until the run ends.
    EXPECT_TRUE(canvas()->holderLayer()->containsSublayer(layer));
    canvas()->setAnimationProportion(0.5);
    // Opacity falls from 1 to 0, so half way it is 0.5.
    EXPECT_NEAR(layer->opacity(), 0.5, 1e-6);
    finishRuns();
    EXPECT_EQ(int(canvas()->holderLayer()->sublayers().size()), shown - 1);
    EXPECT_FALSE(line->animationIntent());

    // Without an intent a line just fades out and leaves.
    auto other = lineWithIntent(-1);
    finishRuns();
    // Makes sure the second line was really shown, so that the last count can't pass merely
    // because no layer was added.
    ASSERT_NE(visuals()->getLinkLineVisualForTopicNode(other.get()), nullptr);
    visuals()->linkLinesRemoved({other.get()});
    finishRuns();
    // With 5 layers at the start, the first removal leaves 4, the second line makes 5 again, and
    // its removal returns to 4.
    EXPECT_EQ(int(canvas()->holderLayer()->sublayers().size()), shown - 1);
}

} // namespace
