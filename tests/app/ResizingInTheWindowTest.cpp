// Resizing and moving topics with the mouse in the document window, as a
// user does it: the pointer's events go to the window through the platform's
// path, the layout runs on its thread, animations play to their end.  The
// resize cursor over a handle, the drag of a corner, the settled picture and
// Ctrl+Z; the move of a floating topic with undo and redo.
#include "WindowTestSupport.h"

#include "canvas/interaction/VLSCanvasCursorRects.h"
#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "platform/VLUndoManager.h"
#include "shapes/VLMTopicShapeModelBase.h"

#include <cmath>

namespace {

struct ResizingInTheWindow : ::testing::Test
{
    vltest::OpenedMap opened;
    VLSCanvasView *canvas = nullptr;
    VLDMap *map = nullptr;
    QWindow *top = nullptr;

    void SetUp() override
    {
        opened = vltest::openMapInWindow(QStringLiteral("holiday.vl5"), 4);
        ASSERT_TRUE(opened.canvas);
        canvas = opened.canvas;
        VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(opened.window->window());
        opened.window->window()->activateWindow();
        map = opened.document->vellumarDocument()->selectedMap();
        top = opened.window->window()->windowHandle();
        ASSERT_TRUE(map && top);
        finishAnimations();
    }
    void TearDown() override
    {
        VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(nullptr);
        vltest::closeAllDocuments();
    }
    void finishAnimations()
    {
        vltest::settleWindow();
        if (canvas->animationRegistry()->isRunning())
            canvas->setAnimationProportion(1.0);
        vltest::settleWindow();
    }
    // Every topic laid out and at rest, nothing animating.
    bool atRest(int topics)
    {
        if (canvas->animationRegistry()->isRunning())
            canvas->setAnimationProportion(1.0);
        return vltest::settled(canvas, topics);
    }
    VLDTopicNode *topicTitled(const QString &title) const
    {
        for (const auto &node : map->rootTopicNode()->selfAndAllSubtopics()) {
            if (node->topic() && node->topic()->plainTextTitle() == title)
                return node.get();
        }
        return nullptr;
    }
    VLVTopicNodeVisual *visualOf(VLDTopicNode *node) const
    {
        return canvas->mapVisualController()->getTopicVisualForTopicNode(node);
    }
    // The main content rectangle, map coordinates.
    QRectF mainRect(VLDTopicNode *node) const
    {
        VLVTopicNodeVisual *visual = visualOf(node);
        return visual->topicNodeViewModel()->topicShapeModel()->mainContentRect().translated(
            visual->latestLayoutData()->absoluteLocation);
    }
    QPoint inWindow(QPoint viewportPoint) const
    {
        return canvas->viewport()->mapTo(opened.window->window(), viewportPoint);
    }
    // The pointer over an empty corner of the canvas: no topic shows its
    // controls.
    void pointerAway()
    {
        QTest::mouseMove(top, inWindow(QPoint(4, 4)));
        vltest::settleWindow();
    }
    QPoint handleOnViewport(VLDTopicNode *node, int handle) const
    {
        const QRectF layer = visualOf(node)->boundingRectForResizeHandle(handle, true);
        return canvas->mapFromScene(layer.center() / canvas->viewScale());
    }
};

TEST_F(ResizingInTheWindow, DraggingACornerResizesTheTopicAndCtrlZUndoesIt)
{
    VLDTopicNode *packing = topicTitled(QStringLiteral("Packing"));
    ASSERT_TRUE(packing);
    // The map as it stands, nothing selected, the pointer away from it.
    map->clearSelectedTopicNodes();
    pointerAway();
    const QImage before = vltest::settledMapPicture(canvas, [&] { return atRest(4); });
    vltest::clickTopic(opened.window->window(), canvas, packing, Qt::NoModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return atRest(4); }, 5000));
    ASSERT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{packing});
    const QRectF placed = mainRect(packing);
    const QPointF topLeftOnScreen = canvas->viewportTransform().map(placed.topLeft());

    // Hovering the bottom-right handle shows the 135° resize cursor.
    const QPoint grab = handleOnViewport(packing, VLVTopicNodeVisual::BottomRightHandle);
    QTest::mouseMove(top, inWindow(grab + QPoint(30, 30)));
    vltest::settleWindow();
    EXPECT_FALSE(canvas->viewport()->testAttribute(Qt::WA_SetCursor)) << "no resize cursor away from the handles";
    QTest::mouseMove(top, inWindow(grab));
    vltest::settleWindow();
    const QCursor shown = canvas->viewport()->cursor();
    EXPECT_EQ(shown.shape(), Qt::BitmapCursor);
    EXPECT_EQ(shown.hotSpot(), QPoint(8, 8));
    EXPECT_EQ(shown.pixmap().toImage(),
              VLSCanvasCursorRects::angleCursorNamed(QStringLiteral("Angle135ResizeCursor")).pixmap().toImage());

    // The drag by (40, 20), in four steps, with the button held.
    const QPoint by(40, 20);
    QTest::mousePress(top, Qt::LeftButton, {}, inWindow(grab));
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(top, inWindow(grab + by * step / 4));
    QTest::mouseRelease(top, Qt::LeftButton, {}, inWindow(grab + by));
    ASSERT_TRUE(QTest::qWaitFor([&] { return atRest(4); }, 5000));
    const double s = canvas->viewScale();
    const QRectF grown = mainRect(packing);
    EXPECT_NEAR(grown.width() - placed.width(), by.x() / s, 1.5);
    EXPECT_NEAR(grown.height() - placed.height(), by.y() / s, 1.5);
    const QPointF topLeftNow = canvas->viewportTransform().map(grown.topLeft());
    EXPECT_NEAR(topLeftNow.x(), topLeftOnScreen.x(), 1.0) << "the top-left corner stays put";
    EXPECT_NEAR(topLeftNow.y(), topLeftOnScreen.y(), 1.0);
    EXPECT_TRUE(packing->view()->preferredTextWidth().isValid());
    const QImage after = vltest::settledMapPicture(canvas, [&] { return atRest(4); });
    vltest::expectLikeReference(after, QStringLiteral("canvas/holiday-packing-resized.png"));

    // Ctrl+Z: the size as it was, in one step (an undo starts from an empty
    // selection).
    QTest::keyClick(top, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return atRest(4); }, 5000));
    EXPECT_FALSE(packing->view()->preferredTextWidth().isValid() && !packing->view()->preferredTextWidth().isNull());
    pointerAway();
    EXPECT_NEAR(mainRect(packing).width(), placed.width(), 0.5);
    EXPECT_NEAR(mainRect(packing).height(), placed.height(), 0.5);
    const QImage undone = vltest::settledMapPicture(canvas, [&] { return atRest(4); });
    ASSERT_EQ(undone.size(), before.size());
    EXPECT_LE(vltest::differingPixels(undone, before, 16), undone.width() * undone.height() / 200);
}

// A floating topic dragged by its move control gets a manual location;
// undo, redo and undo again put it back and forth each time.
TEST_F(ResizingInTheWindow, AFloatingTopicMovesAndUndoRedoUndoEachTakeEffect)
{
    const auto floating =
        map->rootTopicNode()->createChildOfType(VLDTopicNode::FloatingTopicType, QStringLiteral("Aside"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return atRest(5); }, 5000));
    VLUndoManager *undo = opened.document->undoManager();
    vltest::settleWindow();
    undo->removeAllActions();
    const QPointF stored = floating->view()->manualLocationPoint();
    const QPointF placed = visualOf(floating.get())->latestLayoutData()->absoluteLocation;

    // Up and to the left, clear of the central topic (which pushes floating
    // topics off itself), the pointer inside the visible area.
    const QPoint by(-80, -90);
    vltest::dragMoveControl(opened.window->window(), canvas, floating.get(), by);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return atRest(5); }, 5000));
    const double s = canvas->viewScale();
    const auto placedAt = [&] { return visualOf(floating.get())->latestLayoutData()->absoluteLocation; };
    const auto near = [](QPointF a, QPointF b) { return QLineF(a, b).length() < 1.0; };
    EXPECT_NE(floating->view()->manualLocationPoint(), stored);
    // Where it was dropped (the canvas may have scrolled on the way, which
    // moves it further up).
    const QPointF moved = placedAt();
    EXPECT_NEAR(moved.x(), placed.x() + by.x() / s, 1.0);
    EXPECT_LT(moved.y(), placed.y() + by.y() / s + 1.0);
    const QPointF movedTo = floating->view()->manualLocationPoint();

    for (const char *command : {"undoChanges:", "redoChanges:", "undoChanges:"}) {
        SCOPED_TRACE(command);
        const bool undoing = QByteArray(command) == "undoChanges:";
        ASSERT_TRUE(VLApplication::sharedApplication()->commandRouter().sendAction(QString::fromLatin1(command)));
        EXPECT_EQ(floating->view()->manualLocationPoint(), undoing ? stored : movedTo);
        EXPECT_TRUE(QTest::qWaitFor([&] { return atRest(5) && near(placedAt(), undoing ? placed : moved); }, 5000))
            << placedAt().x() << "," << placedAt().y();
    }
}

} // namespace
