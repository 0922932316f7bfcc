// The canvas over the layout engine's map view model: the default layout
// source, with the real layout passes run on the main thread.
#include "CanvasTestSupport.h"

#include "canvas/VLAnimationRegistry.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSTopicVisualLayer.h"
#include "canvas/VLVMapViewModelLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "foundation/VLKVONotification.h"
#include "layers/VLCAShapeLayer.h"
#include "layout/VLMLayoutDataProtocol.h"
#include "layout/VLMLayoutExecutor.h"
#include "layout/VLMMapViewModel.h"
#include "model/MapDocumentFixture.h"
#include "model/VLDTopicMapView.h"
#include "support/WaitingNotices.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// Central with A (collapsed, hiding A1) and B; no layout source of the tests'
// own, so a bound canvas lays out through a map view model.
struct MapViewModelCanvasFixture : modeltest::MapDocumentFixture
{
    VLDTopicNode::NodePtr a, a1, b;
    std::shared_ptr<VLCanvasViewController> controller;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        canvastest::installFixedShapes();
        VLVMapLayoutSource::setMaker(nullptr);
        a = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A"));
        a1 = a->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A1"));
        b = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B"));
        a->view()->setIsExpanded(false);
        undo.removeAllActions();
    }
    void TearDown() override
    {
        controller.reset();
        VLMTopicNodeViewModel::setShapeModelMaker(nullptr);
        MapDocumentFixture::TearDown();
    }

    VLSCanvasView *canvas()
    {
        if (!controller) {
            controller = canvastest::shownCanvasController(false);
        }
        return controller->mapView();
    }
    VLVMapVisualController *visuals() { return canvas()->mapVisualController(); }
    VLMMapViewModel *mapViewModel()
    {
        auto *source = dynamic_cast<VLVMapViewModelLayoutSource *>(visuals()->viewModel());
        return source ? source->mapViewModel() : nullptr;
    }

    // Each shown topic has one visual whose shape layer sits where the
    // topic's committed layout puts it; a hidden topic has none.
    void expectVisualsAtCommittedPlaces(const QList<VLDTopicNode *> &shown, const QList<VLDTopicNode *> &hidden)
    {
        // Topics grow and move into place: the run is played to its end.
        if (canvas()->animationRegistry()->isRunning())
            canvas()->setAnimationProportion(1.0);
        EXPECT_EQ(visuals()->visualCount(), shown.size());
        for (VLDTopicNode *node : shown) {
            SCOPED_TRACE(node->description().toStdString());
            VLMTopicNodeViewModel *viewModel = mapViewModel()->topicNodeViewModelForTopicNode(node);
            ASSERT_NE(viewModel, nullptr);
            ASSERT_TRUE(viewModel->latestLayoutData());
            const QPointF location = viewModel->latestLayoutData()->absoluteLocation();
            VLVTopicNodeVisual *visual = visuals()->getTopicVisualForTopicNode(node);
            ASSERT_NE(visual, nullptr);
            EXPECT_EQ(visual->topicNodeViewModel(), viewModel);
            ASSERT_NE(visual->topicShapeLayer(), nullptr);
            // The fixed 100 × 30 shape with the layer's margin (6 and half
            // the stroke), on whole pixels.
            const auto view = node->view();
            const double margin = 6 + (view->drawsStroke() ? view->strokeWidth() / 2 : 0);
            const QRectF expected =
                QRectF(0, 0, 100, 30).adjusted(-margin, -margin, margin, margin).translated(location);
            const QRectF frame = visual->topicShapeLayer()->frame();
            EXPECT_NEAR(frame.x(), expected.x(), 0.5);
            EXPECT_NEAR(frame.y(), expected.y(), 0.5);
            EXPECT_NEAR(frame.width(), expected.width(), 1);
            EXPECT_NEAR(frame.height(), expected.height(), 1);
            EXPECT_EQ(visuals()->boundsForTopicNode(node), QRectF(0, 0, 100, 30).translated(location));
        }
        for (VLDTopicNode *node : hidden)
            EXPECT_EQ(visuals()->getTopicVisualForTopicNode(node), nullptr) << node->description().toStdString();
    }
};

TEST_F(MapViewModelCanvasFixture, BoundMapShowsEachShownTopicWhereTheLayoutPutItAndFollowsNewTopics)
{
    canvas();
    controller->setRepresentedObject(map);
    ASSERT_NE(visuals(), nullptr);
    ASSERT_NE(mapViewModel(), nullptr) << "the map view model is the default layout source";
    EXPECT_EQ(mapViewModel()->map(), map.get());
    vltest::processEvents();
    expectVisualsAtCommittedPlaces({central.get(), a.get(), b.get()}, {a1.get()});
    // The engine really placed them: the central topic's shape centred on
    // the origin, the children apart from it and from each other.
    const auto place = [this](VLDTopicNode *node) {
        return mapViewModel()->topicNodeViewModelForTopicNode(node)->latestLayoutData()->absoluteLocation();
    };
    EXPECT_EQ(place(central.get()), QPointF(-50, -15));
    EXPECT_NE(place(a.get()), place(central.get()));
    EXPECT_NE(place(a.get()), place(b.get()));

    // Passes on the main thread from here on: a new topic is laid out by the
    // pass its addition triggers and gets a visual when that is announced.
    mapViewModel()->layoutExecutor()->setIsExecutedInBackground(false);
    const auto c = b->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("C"));
    vltest::processEvents();
    expectVisualsAtCommittedPlaces({central.get(), a.get(), b.get(), c.get()}, {a1.get()});

    // Expanding A shows A1 after the next pass.
    a->view()->setIsExpanded(true);
    vltest::processEvents();
    expectVisualsAtCommittedPlaces({central.get(), a.get(), a1.get(), b.get(), c.get()}, {});
}

TEST_F(MapViewModelCanvasFixture, RemovedTopicLosesItsVisualThroughTheMapViewModel)
{
    canvas();
    controller->setRepresentedObject(map);
    vltest::processEvents();
    ASSERT_NE(visuals()->getTopicVisualForTopicNode(b.get()), nullptr);
    mapViewModel()->layoutExecutor()->setIsExecutedInBackground(false);
    central->deleteChild(b);
    vltest::processEvents();
    EXPECT_EQ(visuals()->getTopicVisualForTopicNode(b.get()), nullptr);
    expectVisualsAtCommittedPlaces({central.get(), a.get()}, {a1.get(), b.get()});

    // Unbinding lets go of the map view model and every visual.
    canvas()->setMap(nullptr, false);
    EXPECT_EQ(visuals(), nullptr);
    EXPECT_TRUE(canvas()->holderLayer()->sublayers().isEmpty());
}

// A topic whose view model goes while the announcement of the pass that laid
// it out still waits (deleted, or its creation undone), with the layout on
// its own thread as in the application: the announcement names only view
// models that are still there (a handler reads each), the canvas shows the
// rest, and lets go of the map cleanly afterwards.
TEST_F(MapViewModelCanvasFixture, ATopicRemovedWhileItsLayoutAnnouncementWaitsIsLeftOutOfIt)
{
    a->view()->setIsExpanded(true);
    canvas();
    controller->setRepresentedObject(map);
    vltest::processEvents();
    ASSERT_TRUE(mapViewModel()->layoutExecutor()->isExecutedInBackground());
    QList<VLDTopicNode *> announced;
    tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
        VLViewModelLayoutChanged, map.get(), [&announced](const VLNotification &notification) {
            for (const QVariant &value : notification.userInfoValue(QStringLiteral("topicNodeViewModels")).toList())
                announced.append(static_cast<VLMTopicNodeViewModel *>(value.value<VLObject *>())->topicNode());
        }));
    const struct
    {
        const char *label;
        std::function<void(const VLDTopicNode::NodePtr &)> remove;
    } cases[] = {
        {"deleted", [](const VLDTopicNode::NodePtr &c) { c->parent()->deleteChild(c); }},
        {"creation undone", [this](const VLDTopicNode::NodePtr &) { undo.undo(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        vltest::processEvents();
        undo.removeAllActions();
        const auto added = b->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("C"));
        const auto addedChild = added->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("C1"));
        ASSERT_NE(mapViewModel()->topicNodeViewModelForTopicNode(added.get()), nullptr);
        announced.clear();
        ASSERT_TRUE(vltest::actWhileANoticeWaits([&] {
            ASSERT_TRUE(mapViewModel()->topicNodeViewModelForTopicNode(added.get())->latestLayoutData());
            c.remove(added);
            // The pass the removal sets off commits before the idle moment,
            // as it does while a user types on.
            visuals()->layoutSynchronously();
        }));
        ASSERT_FALSE(b->children().contains(added));
        EXPECT_EQ(mapViewModel()->topicNodeViewModelForTopicNode(added.get()), nullptr);
        // The announcement, and any pass still coming.
        vltest::runUntilNoNoticeWaits([this] {
            VLMLayoutExecutor *executor = mapViewModel()->layoutExecutor();
            return mapViewModel()->changedTopicNodes().isEmpty() && executor->runningWorkerCount() == 0
                   && executor->isCurrentLayoutDataCommitted();
        });
        vltest::processEvents();
        EXPECT_FALSE(announced.contains(added.get()));
        EXPECT_FALSE(announced.contains(addedChild.get()));
        EXPECT_EQ(visuals()->getTopicVisualForTopicNode(added.get()), nullptr);
        EXPECT_EQ(visuals()->getTopicVisualForTopicNode(addedChild.get()), nullptr);
        expectVisualsAtCommittedPlaces({central.get(), a.get(), a1.get(), b.get()}, {});
    }
    canvas()->setMap(nullptr, false);
    EXPECT_TRUE(canvas()->holderLayer()->sublayers().isEmpty());
}

// Two canvases on one map hear each other's layout announcements (both name
// the map): each shows the view models of its own layout only, so closing
// one leaves the other's visuals whole.
TEST_F(MapViewModelCanvasFixture, EachCanvasShowsOnlyTheViewModelsOfItsOwnLayout)
{
    canvas();
    controller->setRepresentedObject(map);
    auto second = canvastest::shownCanvasController(false);
    second->setRepresentedObject(map);
    vltest::processEvents();
    const auto sourceOf = [](VLCanvasViewController &each) {
        return each.mapView()->mapVisualController()->viewModel();
    };
    const auto settled = [&] {
        for (VLCanvasViewController *each : {controller.get(), second.get()}) {
            auto *source = dynamic_cast<VLVMapViewModelLayoutSource *>(sourceOf(*each));
            VLMLayoutExecutor *executor = source->mapViewModel()->layoutExecutor();
            if (!source->mapViewModel()->changedTopicNodes().isEmpty() || executor->runningWorkerCount() != 0
                || !executor->isCurrentLayoutDataCommitted())
                return false;
        }
        return true;
    };
    for (int i = 0; i < 3; ++i)
        b->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B%1").arg(i));
    vltest::runUntilNoNoticeWaits(settled);
    vltest::processEvents();
    for (VLCanvasViewController *each : {controller.get(), second.get()}) {
        VLVMapVisualController *shown = each->mapView()->mapVisualController();
        for (const auto &node : central->selfAndAllSubtopics()) {
            if (VLVTopicNodeVisual *visual = shown->getTopicVisualForTopicNode(node.get()))
                EXPECT_EQ(visual->topicNodeViewModel(), sourceOf(*each)->topicNodeViewModelForTopicNode(node.get()))
                    << node->description().toStdString();
        }
    }
    second.reset();
    vltest::processEvents();
    canvas()->setMap(nullptr, false);
    EXPECT_TRUE(canvas()->holderLayer()->sublayers().isEmpty());
}

TEST_F(MapViewModelCanvasFixture, NewTopicsJoinTheDrawingOrderWhereAFullRefreshPutsThem)
{
    a->view()->setIsExpanded(true);
    canvas();
    controller->setRepresentedObject(map);
    vltest::processEvents();
    mapViewModel()->layoutExecutor()->setIsExecutedInBackground(false);
    const auto expectOrderOfAFullRefresh = [this](const char *step) {
        SCOPED_TRACE(step);
        if (canvas()->animationRegistry()->isRunning())
            canvas()->setAnimationProportion(1.0);
        const QList<VLLayer *> topmostFirst = visuals()->viewsOrderedAsDrawn();
        const QList<VLLayer *> bottomFirst(topmostFirst.crbegin(), topmostFirst.crend());
        EXPECT_EQ(canvas()->holderLayer()->sublayers(), bottomFirst);
        // Every node's predecessor is the one before it in the tree order
        // the drawing order follows (topics come topmost first there).
        QList<VLDTopicNode *> walk;
        const QList<VLDTopicNode *> drawn = visuals()->topicNodesOrderedAsDrawn();
        for (auto it = drawn.crbegin(); it != drawn.crend(); ++it)
            walk.append(*it);
        for (qsizetype i = 0; i < walk.size(); ++i)
            EXPECT_EQ(VLVMapVisualController::treeOrderPredecessor(walk.at(i)), i ? walk.at(i - 1) : nullptr)
                << walk.at(i)->description().toStdString();
    };
    expectOrderOfAFullRefresh("bound");
    // Below B, whose walk comes after A's family; the first child of A; a
    // child of the root between two; a grandchild under a first child; a
    // last child of the root.
    const auto c = b->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("C"));
    vltest::processEvents();
    expectOrderOfAFullRefresh("C");
    const auto a0 = a->createChildOfType(VLDTopicNode::TopicType, 0, QStringLiteral("A0"));
    vltest::processEvents();
    expectOrderOfAFullRefresh("A0");
    const auto middle = central->createChildOfType(VLDTopicNode::TopicType, 1, QStringLiteral("Middle"));
    vltest::processEvents();
    expectOrderOfAFullRefresh("Middle");
    const auto d = c->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("D"));
    vltest::processEvents();
    expectOrderOfAFullRefresh("D");
    const auto e = a0->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("E"));
    const auto last = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Last"));
    vltest::processEvents();
    expectOrderOfAFullRefresh("E and Last");
    EXPECT_EQ(visuals()->visualCount(), 10);
}

} // namespace

// The map's one selection watcher repaints the topics that enter or leave
// the selection, on every canvas showing the map, and nothing else; it goes
// with the last canvas.
TEST_F(MapViewModelCanvasFixture, SelectionRepaintsOnlyTheTopicsThatEnterOrLeaveItOnEveryCanvas)
{
    // Repaints asked of each topic's shapes, all canvases together.
    struct CountingShape : canvastest::FixedShape
    {
        std::shared_ptr<std::map<const VLDTopicNode *, int>> counts;
        const VLDTopicNode *node = nullptr;
        void invalidateRender() override { ++(*counts)[node]; }
    };
    const auto counts = std::make_shared<std::map<const VLDTopicNode *, int>>();
    VLMTopicNodeViewModel::setShapeModelMaker([counts](VLMTopicNodeViewModel &viewModel, int) {
        auto shape = std::make_shared<CountingShape>();
        shape->counts = counts;
        shape->node = viewModel.topicNode();
        return shape;
    });
    canvas();
    controller->setRepresentedObject(map);
    auto second = canvastest::shownCanvasController(false);
    second->setRepresentedObject(map);
    vltest::processEvents();
    const auto repaints = [&counts](const VLDTopicNode::NodePtr &node) { return (*counts)[node.get()]; };

    // The topics' view models share one watcher of the map's selection:
    // more topics add none.
    const auto selectionWatchers = [this] {
        return map->allVLKVOObservations().filter(QStringLiteral("selectedTopicNodes")).size();
    };
    const auto watchers = selectionWatchers();
    for (int i = 0; i < 4; ++i)
        b->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B%1").arg(i));
    vltest::processEvents();
    ASSERT_NE(mapViewModel()->topicNodeViewModelForTopicNode(b->children().constLast().get()), nullptr);
    EXPECT_EQ(selectionWatchers(), watchers);
    // A new map starts with its central topic selected.
    map->clearSelectedTopicNodes();
    counts->clear();
    map->addTopicNodeToSelection(b.get());
    EXPECT_EQ(repaints(b), 2);
    EXPECT_EQ(repaints(a), 0);
    EXPECT_EQ(repaints(central), 0);

    counts->clear();
    map->addTopicNodesToSelection({a.get()});
    EXPECT_EQ(repaints(a), 2);
    EXPECT_EQ(repaints(b), 0);

    counts->clear();
    map->replaceTopicNodeSelectionWithTopicNodes({b.get()});
    EXPECT_EQ(repaints(a), 2);
    EXPECT_EQ(repaints(b), 0);
    EXPECT_EQ(repaints(central), 0);

    // One canvas gone: the other still follows; both gone: nothing is told.
    second.reset();
    vltest::processEvents();
    counts->clear();
    map->clearSelectedTopicNodes();
    EXPECT_EQ(repaints(b), 1);
    EXPECT_EQ(repaints(a), 0);
    canvas()->setMap(nullptr, false);
    counts->clear();
    map->addTopicNodeToSelection(a.get());
    EXPECT_EQ(repaints(a), 0);
}
