// A short session on a map as a user has it: every event through the
// document window, the layout on its background thread, the animations in
// real time.
#include "WindowTestSupport.h"
#include "layers/VLLayer.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "platform/VLCommandRouter.h"
#include "shapes/VLVPartsArrays.h"

// Zoomed out with the wheel, a topic with notes is clicked: it is selected
// and its notes badge shows.  Its move control drags it down, a new title
// is typed over it, and one undo brings the old title back while the topic
// stays where it was dropped.
TEST(WorkingOnAMapEndToEnd, ZoomSelectMoveRetitleAndUndo)
{
    vltest::OpenedMap opened = vltest::openMapInWindow(QStringLiteral("notes-and-tasks.vl5"), 5);
    ASSERT_TRUE(opened.canvas);
    VLSCanvasView *canvas = opened.canvas;
    ASSERT_TRUE(vltest::settled(canvas, 5));
    QMainWindow *mainWindow = opened.window->window();
    VLCommandRouter &router = VLApplication::sharedApplication()->commandRouter();
    router.setKeyWindowOverride(mainWindow);
    mainWindow->activateWindow();
    QWindow *top = mainWindow->windowHandle();
    ASSERT_TRUE(top);
    const auto finished = [&] { return !canvas->animationRegistry()->isRunning(); };

    // Two notches toward the user zoom out.
    vltest::wheelOnCanvas(canvas, {0, -240}, {}, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor(finished, 5000));
    const double scale = canvas->viewScale();
    EXPECT_NEAR(scale, 1 / 1.21, 1e-3);

    VLDMap *map = opened.document->vellumarDocument()->selectedMap();
    VLDTopicNode *rain = nullptr;
    for (const auto &node : map->rootTopicNode()->selfAndAllSubtopics()) {
        if (node->topic()->plainTextTitle() == "Rain")
            rain = node.get();
    }
    ASSERT_TRUE(rain && rain->topic()->hasTopicNote());
    VLVTopicNodeVisual *visual = canvas->mapVisualController()->getTopicVisualForTopicNode(rain);
    ASSERT_TRUE(visual && visual->latestLayoutData());
    const auto inWindow = [&](const QPointF &scene) {
        return canvas->viewport()->mapTo(mainWindow, canvas->mapFromScene(scene));
    };
    const QPointF title = visual->latestLayoutData()->boundsInCanvasCoordinates.center();
    QTest::mouseMove(top, inWindow(title));
    QTest::mouseClick(top, Qt::LeftButton, {}, inWindow(title));
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->selectedTopicNodes() == QList<VLDTopicNode *>{rain}; }, 3000));
    ASSERT_TRUE(QTest::qWaitFor(finished, 5000));

    // The badge shows its yellow panel and its dark icon, at this zoom.
    VLLayer *badge = visual->outsidePartsLayers().value(VLVPartType::ActionItems);
    ASSERT_TRUE(badge);
    const QImage frame = canvas->viewport()->grab().toImage();
    const QRect panel = vltest::onView(canvas, badge->sceneBoundingRect());
    ASSERT_FALSE(panel.isEmpty());
    EXPECT_GT(vltest::shareOf(frame, panel, vltest::isPanelYellow), 0.15);
    EXPECT_GT(vltest::shareOf(frame, panel, [](const QColor &c) { return c.lightness() < 160; }), 0.05);

    const QPointF stored = rain->view()->locationPoint();
    vltest::dragMoveControl(mainWindow, canvas, rain, QPoint(0, 80));
    ASSERT_FALSE(HasFatalFailure());
    const QPointF dropped = stored + QPointF(0, 80 / scale);
    EXPECT_NEAR(rain->view()->locationPoint().y(), dropped.y(), 1.0);
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{rain});

    // The keys go to the window; the first opens the title editor.
    vltest::typeOnWindow(top, QStringLiteral("Hail"));
    QTest::keyClick(top, Qt::Key_Return);
    vltest::settleWindow();
    EXPECT_EQ(canvas->textEditorOverlay(), nullptr);
    EXPECT_EQ(rain->topic()->plainTextTitle(), "Hail");

    QTest::keyClick(top, Qt::Key_Z, Qt::ControlModifier);
    vltest::settleWindow();
    EXPECT_EQ(rain->topic()->plainTextTitle(), "Rain");
    EXPECT_NEAR(rain->view()->locationPoint().y(), dropped.y(), 1.0);
    EXPECT_TRUE(rain->topic()->hasTopicNote());

    router.setKeyWindowOverride(nullptr);
    vltest::closeAllDocuments();
}
