// Arrow keys on the canvas: structural moves (children, parent, siblings)
// and the nearest-topic search, over the test grid (every topic 100 × 30):
// central (100, 100), A (250, 140), A1 (400, 180), B (250, 220).
#include "CanvasTestSupport.h"

#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "model/VLDTopicMapView.h"
#include "support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Checks how arrow navigation moves the selection on a canvas laid over a fixed grid of topics.
// The fixture builds the canvas on first use and lays it out without waiting, so a test can change
// the map first and have that change in the first layout. The selection lives in the map: a test
// sets a starting topic there, asks the canvas to move and reads the result back with selected().
// Most moves call the canvas methods directly; the last test sends real key presses.
struct ArrowNavigationFixture : canvastest::GridMapFixture
{
    VLSCanvasView *canvas()
    {
        // Created once per test; later calls return the same view, so they cost no second layout.
        if (!controller) {
            controller = canvastest::shownCanvasController(false);
            controller->setRepresentedObject(map);
            settle();
        }
        return controller->mapView();
    }
    void settle()
    {
        controller->mapView()->mapVisualController()->layoutSynchronouslyForcingImmediateProcessing();
        vltest::processEvents();
        // Set last, so that positions read afterwards are final and not those of a half-finished
        // animation.
        controller->mapView()->setAnimationProportion(1.0);
    }
    QList<VLDTopicNode *> selected() const { return map->selectedTopicNodes(); }
    void selectAlone(const VLDTopicNode::NodePtr &node)
    {
        map->clearSelectedTopicNodes();
        map->addTopicNodeToSelection(node.get());
    }
};

// The canvas takes a direction as a plain int, so these numbers, not the names, must match what it
// expects.
enum NavigationDirection { GoRight = 0, GoLeft = 1, GoUp = 2, GoDown = 3 };

TEST_F(ArrowNavigationFixture, StructuralMovesFollowTheTree)
{
    struct Step
    {
        const char *name;
        VLDTopicNode::NodePtr ArrowNavigationFixture::*from; // null: nothing selected
        int direction;
        VLDTopicNode::NodePtr ArrowNavigationFixture::*to;
    };
    using F = ArrowNavigationFixture;
    // In the sixth row A has no sibling above it, so the search by distance takes over and finds
    // central, at y 100 against A's 140. In the last row B is the lowest topic of the grid, so the
    // selection stays.
    const Step steps[] = {
        {"nothing selected: the central topic", nullptr, GoDown, &F::central},
        {"towards the children: the first child", &F::central, GoRight, &F::a},
        {"down the siblings", &F::a, GoDown, &F::b},
        {"up the siblings", &F::b, GoUp, &F::a},
        {"against the growth: the parent", &F::a, GoLeft, &F::central},
        {"first sibling up: the nearest above", &F::a, GoUp, &F::central},
        {"last sibling down, nothing below: unchanged", &F::b, GoDown, &F::b},
    };
    canvas();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Each step sets its own start, so one failed move does not spoil the next.
        if (step.from)
            selectAlone(this->*step.from);
        else
            map->clearSelectedTopicNodes();
        canvas()->navigateInDirection(step.direction);
        EXPECT_EQ(selected(), QList<VLDTopicNode *>{(this->*step.to).get()});
    }
}

TEST_F(ArrowNavigationFixture, ACollapsedTopicFallsBackToTheNearestTopic)
{
    a->view()->setIsExpanded(false);
    canvas();
    settle();
    selectAlone(a);
    // A1 is hidden and nothing else lies further right: unchanged.
    canvas()->navigateInDirection(GoRight);
    EXPECT_EQ(selected(), QList<VLDTopicNode *>{a.get()});
    // Null here shows that the step to the children does not enter a collapsed topic.
    EXPECT_EQ(canvas()->selectFirstSubNode(a.get()), nullptr);
}

TEST_F(ArrowNavigationFixture, NearestSearchFromTheSideAndFromABoundary)
{
    canvas();
    // From A1 leftwards: A and B lie at the same distance (50 along, 10
    // across); the earlier of the visible topics, A, is chosen.
    selectAlone(a1);
    // Called directly, because navigateInDirection would go to the parent first. Along: 400 - 350
    // = 50 for both. Across: A ends at 170, 10 above A1's top at 180; B starts at 220, 10 below
    // its bottom at 210.
    canvas()->selectNearbyTopicNodeForTopicNode(a1.get(), GoLeft);
    EXPECT_EQ(selected(), QList<VLDTopicNode *>{a.get()});
    // Any arrow on a boundary of the central topic selects the central topic.
    auto boundary = central->createChildOfType(VLDTopicNode::BoundaryType, QString());
    selectAlone(boundary);
    canvas()->navigateInDirection(GoRight);
    EXPECT_EQ(selected(), QList<VLDTopicNode *>{central.get()});
}

TEST_F(ArrowNavigationFixture, AMovedSiblingIsSkippedBySiblingSteps)
{
    b->view()->setHasBeenMoved(true);
    canvas();
    selectAlone(a);
    EXPECT_EQ(canvas()->selectNextSiblingForTopicNode(a.get()), nullptr);
    EXPECT_EQ(selected(), QList<VLDTopicNode *>{a.get()});
    // Only the target of a step must be unmoved: starting from the moved B, the step back still
    // finds A.
    EXPECT_EQ(canvas()->selectPreviousSiblingForTopicNode(b.get()), a.get());
}

TEST(ArrowNavigationHelpers, OppositesAndSmallestMagnitude)
{
    EXPECT_TRUE(VLSCanvasView::isDirectionOppositeTo(GoRight, GoLeft));
    EXPECT_TRUE(VLSCanvasView::isDirectionOppositeTo(GoDown, GoUp));
    EXPECT_FALSE(VLSCanvasView::isDirectionOppositeTo(GoRight, GoUp));
    EXPECT_FALSE(VLSCanvasView::isDirectionOppositeTo(GoLeft, GoLeft));
    EXPECT_FLOAT_EQ(VLSCanvasView::minOfAbsValue({-3.f, 2.f, -7.f}), 2.f);
    // An empty list gives the largest float, so a real distance compares as smaller.
    EXPECT_EQ(VLSCanvasView::minOfAbsValue({}), std::numeric_limits<float>::max());
}

TEST_F(ArrowNavigationFixture, ArrowKeysOnTheCanvasNavigate)
{
    VLSCanvasView *view = canvas();
    view->setFocus();
    selectAlone(central);
    // The second press starts from the selection the first one left: central to A, then A to A1.
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(selected(), QList<VLDTopicNode *>{a1.get()});
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(selected(), QList<VLDTopicNode *>{a.get()});
}

} // namespace
