// Grafting in the document window: a topic's graft control pressed through
// the top-level window, its branch dragged (Qt's drag events with the
// drag's own data on the canvas's viewport, the platform's drag loop stood
// in for by the canvas's drag call) onto another topic's children side,
// the layout on its thread; Edit ▸ Undo puts it back; with Alt it is copied.
#include "WindowTestSupport.h"

#include "app/VLApplication.h"
#include "app/VLDocumentArchitecture.h"
#include "canvas/VLAnimationRegistry.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSTopicControl.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLGraftOverlayView.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLMAxisLayoutSettings.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLUndoManager.h"
#include "window/VLMainWindowController.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// A branch is moved or copied between two topics by a simulated drag, and the titles under both
// parents are compared before and after. A test calls dropDragsAt first, which installs a drag
// executor aimed at the target, and then pressGraftControl, whose mouse events set the drag off.
// The executor sends the enter, move and drop events to the viewport and returns the resulting
// action. After that finish() must run, so that layout and animation have ended before the result
// is read. The executor is static state of the canvas class, so it outlives a test unless TearDown
// clears it.
struct GraftInTheWindow : ::testing::Test
{
    // This shared pointer keeps the document alive for the test, while the raw pointers below own
    // nothing.
    std::shared_ptr<VLPersistentDocument> document;
    VLMainWindowController *window = nullptr;
    VLSCanvasView *canvas = nullptr;
    VLDMap *map = nullptr;

    void SetUp() override
    {
        vltest::OpenedMap opened = vltest::openMapInWindow(QStringLiteral("holiday.vl5"), 4);
        document = opened.document;
        window = opened.window;
        canvas = opened.canvas;
        // After a fatal failure here googletest skips the test body but still runs TearDown, which
        // for that reason uses none of the members set above.
        ASSERT_TRUE(document && window && canvas);
        VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(window->window());
        window->window()->activateWindow();
        map = document->vellumarDocument()->selectedMap();
        ASSERT_TRUE(map);
        finish();
    }
    void TearDown() override
    {
        // The executor captures this fixture, so it has to go before the fixture is destroyed, or
        // a later drag would call into a dead object.
        VLSCanvasView::setDragExecutor(nullptr);
        VLApplication &app = *VLApplication::sharedApplication();
        app.commandRouter().setKeyWindowOverride(nullptr);
        app.documentArchitecture().closeAllDocuments();
        vltest::settleWindow();
    }
    // The layout on its thread, then every animation at its end.
    void finish()
    {
        (void)QTest::qWaitFor([&] { return vltest::layoutAtRest(canvas); }, 10000);
        // Pending events are handled before the registry is asked, as they may start an animation.
        // The second settling takes in whatever the jump to the end has posted. A layout that
        // times out is not reported here but shows in the test's own checks.
        vltest::settleWindow();
        if (canvas->animationRegistry()->isRunning())
            canvas->setAnimationProportion(1.0);
        vltest::settleWindow();
    }
    // The first match wins and no match gives null. Once a branch has been copied, two topics
    // share a title, so a pointer to the original must be fetched before the copy.
    VLDTopicNode *topicTitled(const QString &title) const
    {
        for (const auto &node : map->rootTopicNode()->selfAndAllSubtopics()) {
            if (node->topic() && node->topic()->plainTextTitle() == title)
                return node.get();
        }
        return nullptr;
    }
    // A node without a topic still adds an empty title, so the list has one entry for each child
    // and comparing two lists also compares order.
    QStringList childrenOf(VLDTopicNode *node) const
    {
        QStringList titles;
        for (const auto &child : node->children())
            titles << (child->topic() ? child->topic()->plainTextTitle() : QString());
        return titles;
    }
    // A point of the target's box on the side its children grow to.
    QPointF childrenSideOf(VLDTopicNode *node)
    {
        const QRectF box = canvas->mapVisualController()->boundsForTopicNode(node);
        // The point lies just inside the edge, so the drop still hits the topic. For a box at
        // (100, 50) that is 80 wide and 20 high, the cases give (177, 60), (103, 60), (140, 52)
        // and (140, 68).
        switch (node->view()->axisLayoutSettings()->orientation()) {
        case 0:
            return {box.right() - 3, box.center().y()};
        case 1:
            return {box.left() + 3, box.center().y()};
        case 2:
            return {box.center().x(), box.top() + 2};
        default:
            return {box.center().x(), box.bottom() - 2};
        }
    }
    // The platform's drag loop: Qt's drag events for the drag's own data,
    // over the canvas to `mapPoint`, and the drop there.
    void dropDragsAt(VLDTopicNode *target, Qt::KeyboardModifiers modifiers)
    {
        VLSCanvasView::setDragExecutor([this, target, modifiers](QDrag *drag, Qt::DropActions actions, Qt::DropAction) {
            QWidget *viewport = canvas->viewport();
            // The target's point is worked out when the drag runs, not when the executor is
            // installed, so it follows the layout of that moment.
            const QPoint end = canvas->mapFromScene(childrenSideOf(target));
            const QPoint start = end + QPoint(-60, 40);
            QDragEnterEvent enter(start, actions, drag->mimeData(), Qt::LeftButton, modifiers);
            QApplication::sendEvent(viewport, &enter);
            for (int step = 0; step <= 4; ++step) {
                // The pointer starts 60 pixels to the left of the end and 40 below it, and each
                // step adds (15, -10). Step 0 is the start and step 4 exactly the end, where the
                // drop follows.
                QDragMoveEvent move(start + (end - start) * step / 4, actions, drag->mimeData(), Qt::LeftButton,
                                    modifiers);
                QApplication::sendEvent(viewport, &move);
            }
            // The pointer rests a moment: the overlay keeps its preview current.
            QTest::qWait(120);
            QDropEvent drop(end, actions, drag->mimeData(), Qt::LeftButton, modifiers);
            QApplication::sendEvent(viewport, &drop);
            // This stands for the result of the platform's drag: a drop that nobody accepted is
            // reported as ignored, whatever action the event carries.
            return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
        });
    }
    // Hovers the topic, then presses and releases its graft control, through
    // the top-level window.
    void pressGraftControl(VLDTopicNode *node)
    {
        QWidget *top = window->window();
        const auto inWindow = [&](QPoint point) { return canvas->viewport()->mapTo(top, point); };
        VLVTopicNodeVisual *visual = canvas->mapVisualController()->getTopicVisualForTopicNode(node);
        ASSERT_TRUE(visual);
        const QPoint centre = canvas->mapFromScene(canvas->mapVisualController()->boundsForTopicNode(node).center());
        // The pointer goes beside the centre first, so there is a real movement even if it was
        // already resting there.
        QTest::mouseMove(top->windowHandle(), inWindow(centre + QPoint(10, 0)));
        QTest::mouseMove(top->windowHandle(), inWindow(centre));
        vltest::settleWindow();
        ASSERT_EQ(canvas->currentFocussedTopicNode(), node);
        QPoint graft;
        for (const auto &control : visual->topicControls()) {
            // The control's frame is in scaled units, while mapFromScene takes scene units. At a
            // scale of 2, a centre at (300, 200) becomes the scene point (150, 100).
            if (control->controlId() == VLSTopicControl::Graft)
                graft = canvas->mapFromScene(control->frameWhenSelected(node->view()->isSelected()).center()
                                             / canvas->viewScale());
        }
        // The point stays (0, 0) when no graft control was found, which isNull() reports.
        ASSERT_FALSE(graft.isNull()) << "no graft control";
        QTest::mouseMove(top->windowHandle(), inWindow(graft));
        vltest::settleWindow();
        QTest::mousePress(top->windowHandle(), Qt::LeftButton, {}, inWindow(graft));
        QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, {}, inWindow(graft));
        vltest::settleWindow();
    }
    void undoFromTheMenu(const QString &title)
    {
        // The item is looked up by its full title, so finding it also proves that the undo step
        // carries the expected name.
        QAction *item = vltest::menuItem(window->window(), {QStringLiteral("Edit"), title});
        ASSERT_TRUE(item) << title.toStdString();
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        finish();
    }
};

TEST_F(GraftInTheWindow, TheGraftControlMovesABranchAndUndoPutsItBack)
{
    VLDTopicNode *passport = topicTitled(QStringLiteral("Passport"));
    VLDTopicNode *zurich = topicTitled(QStringLiteral("Zürich & the lakes"));
    ASSERT_TRUE(passport && zurich);
    // The old parent is taken now, because after the graft the topic sits under another one.
    VLDTopicNode *packing = passport->parent().get();
    const QStringList packingBefore = childrenOf(packing);
    const QStringList zurichBefore = childrenOf(zurich);

    dropDragsAt(zurich, Qt::NoModifier);
    pressGraftControl(passport);
    // An ASSERT that fails inside a helper leaves only the helper, so the test has to ask for it
    // and stop here itself.
    ASSERT_FALSE(HasFatalFailure());
    finish();
    EXPECT_FALSE(canvas->graftOverlay());
    EXPECT_FALSE(childrenOf(packing).contains(QStringLiteral("Passport")));
    // A count of exactly 1 rules out a branch inserted twice, which contains() would let through.
    EXPECT_EQ(childrenOf(zurich).count(QStringLiteral("Passport")), 1);
    // The topic is looked up again by title, so the check does not depend on the graft keeping the
    // same node object.
    VLDTopicNode *moved = topicTitled(QStringLiteral("Passport"));
    ASSERT_TRUE(moved);
    EXPECT_TRUE(canvas->mapVisualController()->getTopicVisualForTopicNode(moved)) << "shown in its new place";
    QTest::qWait(150);
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{moved});

    undoFromTheMenu(QStringLiteral("Undo Graft Topics"));
    // Whole lists are compared, so the topic must return to its old place among its siblings and
    // not merely to its old parent.
    EXPECT_EQ(childrenOf(packing), packingBefore);
    EXPECT_EQ(childrenOf(zurich), zurichBefore);
    // Here the pointer from before the graft is used, so undo has to bring back that very node
    // with a visual, not just one with the same title.
    EXPECT_TRUE(canvas->mapVisualController()->getTopicVisualForTopicNode(passport));
}

TEST_F(GraftInTheWindow, WithAltTheBranchIsCopied)
{
    VLDTopicNode *passport = topicTitled(QStringLiteral("Passport"));
    VLDTopicNode *zurich = topicTitled(QStringLiteral("Zürich & the lakes"));
    ASSERT_TRUE(passport && zurich);
    VLDTopicNode *packing = passport->parent().get();
    const QStringList packingBefore = childrenOf(packing);

    dropDragsAt(zurich, Qt::AltModifier);
    pressGraftControl(passport);
    ASSERT_FALSE(HasFatalFailure());
    finish();
    // The source's list must be unchanged in content and order, which together with the count
    // below tells a copy from a move.
    EXPECT_EQ(childrenOf(packing), packingBefore) << "the original stays";
    EXPECT_EQ(childrenOf(zurich).count(QStringLiteral("Passport")), 1);
    // The name is checked on the undo manager as well as through the menu, and it differs from the
    // "Graft Topics" of a plain move.
    EXPECT_EQ(document->undoManager()->undoActionName(), QStringLiteral("Copy Topics"));
    undoFromTheMenu(QStringLiteral("Undo Copy Topics"));
    EXPECT_FALSE(childrenOf(zurich).contains(QStringLiteral("Passport")));
}

} // namespace
