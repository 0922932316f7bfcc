// Collapsing, rubber-band selection and context menus as a user meets them
// in the document window: the events go to the top-level window as the
// platform delivers them, with the application's event filters, the layout
// on its background thread and the animations played in real time.
#include "WindowTestSupport.h"

#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "document/VLResourceManager.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "platform/VLUndoManager.h"

#include <QCursor>
#include <QSlider>
#include <QWidgetAction>

namespace {

using NodePtr = VLDTopicNode::NodePtr;

// A new document: the central topic with Alpha (A1, A2) and Beta, Beta
// inside a boundary.
struct CanvasGesturesInTheWindow : ::testing::Test
{
    std::shared_ptr<VLPersistentDocument> document;
    VLMainWindowController *window = nullptr;
    VLSCanvasView *canvas = nullptr;
    VLDMap *map = nullptr;
    NodePtr alpha, a1, a2, beta, boundary;

    void SetUp() override
    {
        document = vltest::newDocumentAsKeyWindow();
        ASSERT_TRUE(document);
        window = vltest::windowControllerOf(document.get());
        window->window()->resize(1200, 800);
        window->window()->activateWindow();
        canvas = window->selectedMapViewController()->mapView();
        map = document->vellumarDocument()->selectedMap();
        const NodePtr root = map->rootTopicNode();
        alpha = root->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Alpha"));
        a1 = alpha->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A1"));
        a2 = alpha->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A2"));
        beta = root->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Beta"));
        boundary = beta->createChildOfType(VLDTopicNode::BoundaryType, QString());
        ASSERT_TRUE(waitUntilSettled(6));
        map->clearSelectedTopicNodes();
    }
    void TearDown() override
    {
        if (canvas && canvas->contextMenu())
            canvas->contextMenu()->close();
        VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(nullptr);
        vltest::closeAllDocuments();
    }
    bool waitUntilSettled(int topics)
    {
        return QTest::qWaitFor([&] { return vltest::settled(canvas, topics); }, 20000);
    }
    QWindow *top() { return window->window()->windowHandle(); }
    QRectF boundsOf(const NodePtr &node)
    {
        return canvas->mapVisualController()
            ->getTopicVisualForTopicNode(node.get())
            ->latestLayoutData()
            ->boundsInCanvasCoordinates;
    }
    // The top-level window's point of a map point.
    QPoint inWindow(QPointF mapPoint)
    {
        return canvas->viewport()->mapTo(window->window(), canvas->mapFromScene(mapPoint));
    }
    QList<VLDTopicNode *> nodesAt(QPointF mapPoint) { return canvas->mouseDispatch()->nodesUnderMapPoint(mapPoint); }
    QMenu *rightClick(QPointF mapPoint)
    {
        QCursor::setPos(window->window()->mapToGlobal(inWindow(mapPoint)));
        QTest::mouseMove(top(), inWindow(mapPoint));
        QTest::mouseClick(top(), Qt::RightButton, {}, inWindow(mapPoint));
        vltest::settleWindow();

        return canvas->contextMenu();
    }
    static QAction *item(QMenu *menu, const QString &title)
    {
        for (QAction *each : menu ? menu->actions() : QList<QAction *>()) {
            if (each->text() == title)
                return each;
        }
        return nullptr;
    }
    // Whether a control of the focused topic lies under the map point.
    bool onControl(QPointF mapPoint)
    {
        VLDTopicNode *focus = canvas->currentFocussedTopicNode();
        VLVTopicNodeVisual *visual = focus ? canvas->mapVisualController()->getTopicVisualForTopicNode(focus) : nullptr;
        if (!visual)
            return false;
        const QPointF layer = mapPoint * canvas->mapVisualController()->scaleFactor();
        for (const auto &control : visual->topicControls()) {
            if (control->frameWhenSelected(focus->view()->isSelected()).contains(layer))
                return true;
        }
        return false;
    }
    static QSet<VLDTopicNode *> asSet(const QList<VLDTopicNode *> &nodes) { return {nodes.cbegin(), nodes.cend()}; }
};

// A click on Alpha's collapse control animates its branch away; Undo
// brings it back.
TEST_F(CanvasGesturesInTheWindow, ACollapseClickAnimatesTheBranchAwayAndUndoBringsItBack)
{
    const QPointF centre = boundsOf(alpha).center();
    QTest::mouseMove(top(), inWindow(centre + QPointF(10, 0)));
    QTest::mouseMove(top(), inWindow(centre));
    vltest::settleWindow();
    ASSERT_EQ(canvas->currentFocussedTopicNode(), alpha.get());
    QPointF control;
    for (const auto &each : canvas->mapVisualController()->getTopicVisualForTopicNode(alpha.get())->topicControls()) {
        if (each->controlId() == VLSTopicControl::Collapse)
            control = each->frameWhenSelected(alpha->view()->isSelected()).center() / canvas->viewScale();
    }
    ASSERT_FALSE(control.isNull());
    QTest::mouseMove(top(), inWindow(control));
    vltest::settleWindow();
    QTest::mouseClick(top(), Qt::LeftButton, {}, inWindow(control));
    EXPECT_FALSE(alpha->view()->isExpanded());
    // The branch shrinks over time before its layers go.
    EXPECT_TRUE(QTest::qWaitFor([&] { return canvas->animationRegistry()->isRunning(); }, 5000));
    ASSERT_TRUE(waitUntilSettled(4));
    EXPECT_FALSE(canvas->mapVisualController()->getTopicVisualForTopicNode(a1.get()));

    QAction *undo = vltest::menuItem(window->window(), {"Edit", "Undo"});
    ASSERT_TRUE(undo && undo->isEnabled());
    undo->trigger();
    EXPECT_TRUE(alpha->view()->isExpanded());
    ASSERT_TRUE(waitUntilSettled(6));
    EXPECT_TRUE(canvas->mapVisualController()->getTopicVisualForTopicNode(a1.get()));
}

// A drag over the empty canvas selects the topics the band touches.
TEST_F(CanvasGesturesInTheWindow, ADragOverTheEmptyCanvasSelectsTheTouchedTopics)
{
    const QRectF children = boundsOf(a1).united(boundsOf(a2));
    const QPointF from = children.topRight() + QPointF(12, -6);
    const QPointF to = children.bottomLeft() + QPointF(20, -4);
    ASSERT_TRUE(nodesAt(from).isEmpty());
    QTest::mouseMove(top(), inWindow(from));
    QTest::mousePress(top(), Qt::LeftButton, {}, inWindow(from));
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(top(), inWindow(from + (to - from) * step / 4));
    EXPECT_TRUE(canvas->rubberBandIsActive());
    EXPECT_EQ(asSet(map->selectedTopicNodes()), asSet({a1.get(), a2.get()}));
    QTest::mouseRelease(top(), Qt::LeftButton, {}, inWindow(to));
    EXPECT_FALSE(canvas->rubberBandIsActive());
    EXPECT_EQ(asSet(map->selectedTopicNodes()), asSet({a1.get(), a2.get()}));
}

// A press in a boundary away from its topic: a click selects the boundary,
// a band inside it takes only the topic, and the boundary's menu holds
// the text section alone.
TEST_F(CanvasGesturesInTheWindow, BoundariesTakeClicksBandsAndMenus)
{
    const QRectF area = boundsOf(boundary);
    const QRectF topic = boundsOf(beta);
    // A place of the boundary alone, where the pointer shows no topic's controls.
    QPointF empty;
    for (double y = area.top() + 2; y < area.bottom() && empty.isNull(); y += 3) {
        for (double x = area.left() + 2; x < area.right() && empty.isNull(); x += 3) {
            const QPointF p(x, y);
            if (nodesAt(p) != QList<VLDTopicNode *>{boundary.get()} || topic.contains(p))
                continue;
            QTest::mouseMove(top(), inWindow(p));
            vltest::settleWindow();
            if (!onControl(p))
                empty = p;
        }
    }
    ASSERT_FALSE(empty.isNull());
    QTest::mouseMove(top(), inWindow(empty));
    QTest::mouseClick(top(), Qt::LeftButton, {}, inWindow(empty));
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{boundary.get()});

    const QPointF inside = topic.center();
    QTest::mousePress(top(), Qt::LeftButton, {}, inWindow(empty));
    QTest::mouseMove(top(), inWindow((empty + inside) / 2));
    QTest::mouseMove(top(), inWindow(inside));
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{beta.get()});
    QTest::mouseMove(top(), inWindow(area.bottomRight() + QPointF(30, 30)));
    EXPECT_TRUE(map->selectedTopicNodes().contains(beta.get()));
    EXPECT_TRUE(map->selectedTopicNodes().contains(boundary.get()));
    QTest::mouseRelease(top(), Qt::LeftButton, {}, inWindow(area.bottomRight() + QPointF(30, 30)));

    map->clearSelectedTopicNodes();
    QMenu *menu = rightClick(empty);
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction *each : menu->actions())
        titles << each->text();
    EXPECT_EQ(titles, QStringList{"Text Vertical Position"});
    EXPECT_TRUE(map->selectedTopicNodes().isEmpty());
}

// A right click on Alpha's top image: the image section with "Scale To
// Fit" checked and the slider at 1.0; "Stretch To Fill" sets the mode to 2.
TEST_F(CanvasGesturesInTheWindow, ARightClickOnATopImageShowsTheImageSection)
{
    const double heightBefore = boundsOf(alpha).height();
    alpha->setImageFromDictionary({{VLResourceManager::ImageDataKey, vltest::pngData(80, 50, QColor(30, 120, 200))}},
                                  0);
    // The layout thread gives the topic room for its image.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return boundsOf(alpha).height() > heightBefore + 20 && vltest::settled(canvas, 6); }, 20000));
    VLVTopicNodeVisual *visual = canvas->mapVisualController()->getTopicVisualForTopicNode(alpha.get());
    const QRectF bounds = boundsOf(alpha);
    QPointF onImage;
    for (double y = bounds.top() + 1; y < bounds.bottom() && onImage.isNull(); y += 1) {
        const QPointF p(bounds.center().x(), y);
        const double s = canvas->mapVisualController()->scaleFactor();
        if (visual->contentTypeAtPoint(canvas->mouseDispatch()->topicPointForLayerPoint(p * s, alpha.get()))
                == VLVTopicNodeVisual::TopImageContent
            && nodesAt(p).value(0) == alpha.get())
            onImage = p;
    }
    ASSERT_FALSE(onImage.isNull());
    QMenu *menu = rightClick(onImage);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(item(menu, "Scale To Fit"));
    EXPECT_TRUE(item(menu, "Scale To Fit")->isChecked());
    EXPECT_FALSE(item(menu, "Stretch To Fill")->isChecked());
    auto *slider = menu->findChild<QSlider *>(QStringLiteral("opacitySlider"));
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->value(), 100);
    for (QAction *each : menu->actions())
        EXPECT_TRUE(each->isEnabled()) << each->text().toStdString();
    item(menu, "Stretch To Fill")->trigger();
    EXPECT_EQ(alpha->view()->imageTopLayoutMode().toInt(), 2);
}

// The View menu's level items act on the selection.
TEST_F(CanvasGesturesInTheWindow, ViewMenuLevelItemsActOnTheSelection)
{
    map->replaceTopicNodeSelectionWithTopicNodes({alpha.get()});
    QAction *collapse = vltest::menuItem(window->window(), {"View", "Collapse"});
    ASSERT_TRUE(collapse && collapse->isEnabled());
    collapse->trigger();
    EXPECT_FALSE(alpha->view()->isExpanded());
    ASSERT_TRUE(waitUntilSettled(4));
    QAction *all = vltest::menuItem(window->window(), {"View", "Show All Levels"});
    ASSERT_TRUE(all && all->isEnabled());
    all->trigger();
    EXPECT_TRUE(alpha->view()->isExpanded());
    EXPECT_TRUE(waitUntilSettled(6));
}

} // namespace
