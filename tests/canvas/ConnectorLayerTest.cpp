// Connectors, shape-layer morphing, link lines, callout outlines and the
// outside-part layers on the canvas.
#include "CanvasTestSupport.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLAnimationRegistry.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSActionItemVisualLayer.h"
#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSConnectorTiles.h"
#include "canvas/VLSExpanderPartVisualLayer.h"
#include "canvas/VLSTaskInfoPartVisualLayer.h"
#include "canvas/VLSTopicBitmapCache.h"
#include "canvas/VLSTopicConnectorLayer.h"
#include "canvas/VLSTopicVisualLayer.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "layers/VLCAShapeLayer.h"
#include "layout/VLMMapViewModel.h"
#include "model/MapDocumentFixture.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "shapes/VLMTopicConnectorModel.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLSLinkLineLayer.h"
#include "shapes/VLVGenericActionItem.h"
#include "shapes/VLVPartsPlaceholder.h"

#include <QImage>

#include <QPainter>
#include <cmath>
#include <type_traits>

#include <gtest/gtest.h>

// Receives the action of a clicked action item.
class ConnectorTestActionTarget : public QObject
{
    Q_OBJECT
public:
    QList<VLVGenericActionItem *> clicked;
public Q_SLOTS:
    void itemClicked(VLVGenericActionItem *item) { clicked.append(item); }
};

namespace {

// --- Morphing ----------------------------------------------------------------------------------

VLPathElementArray morphLine(QPointF from, QPointF to)
{
    VLCGPath path;
    path.moveTo(from);
    path.lineTo(to);
    return VLPathElement::arrayByExtractingElementsFromPath(path);
}

QList<QPointF> pathPoints(const QPainterPath &path)
{
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.append(QPointF(path.elementAt(i).x, path.elementAt(i).y));
    return points;
}

TEST(ShapeLayerMorph, InterpolatesEqualListsAndJumpsHalfWayOtherwise)
{
    const VLPathElementArray start = morphLine(QPointF(0, 0), QPointF(100, 0));
    const VLPathElementArray end = morphLine(QPointF(40, 80), QPointF(100, 40));
    VLPathElementArray longer = end;
    longer.append(VLPathElement::pathPointOfType(VLCGPath::AddLineToPoint, QPointF(0, 40)));

    // At exactly 0 and 1 the lists are copied whatever their lengths.
    VLCGPath atZero, atOne;
    VLCAShapeLayer::applyProportion(0, atZero, start, longer);
    VLCAShapeLayer::applyProportion(1, atOne, start, longer);
    EXPECT_EQ(atZero.elementCount(), 2);
    EXPECT_EQ(atOne.elementCount(), 3);

    VLCAShapeLayer layer;
    layer.setStartPath(start);
    layer.setEndPath(end);
    layer.setAnimationProportion(0.25);
    EXPECT_EQ(pathPoints(layer.path()), (QList<QPointF>{QPointF(10, 20), QPointF(100, 10)}));
    EXPECT_EQ(layer.animationProportion(), 0.25);

    struct Case
    {
        VLPathElementArray start, end;
        double t;
        QList<QPointF> shown;
    };
    const QList<QPointF> startPoints{QPointF(0, 0), QPointF(100, 0)};
    const QList<QPointF> longerPoints{QPointF(40, 80), QPointF(100, 40), QPointF(0, 40)};
    const Case cases[] = {
        {start, longer, 0.49, startPoints}, // unequal: the start below one half
        {start, longer, 0.5, longerPoints}, // and the end from one half on
        {{}, longer, 0.2, longerPoints},    // only an end: the end
        {start, {}, 0.8, startPoints},      // only a start: the start
    };
    for (const Case &c : cases) {
        VLCAShapeLayer each;
        each.setStartPath(c.start);
        each.setEndPath(c.end);
        each.setAnimationProportion(c.t);
        EXPECT_EQ(pathPoints(each.path()), c.shown) << c.t;
    }
    // Neither: the path stays.
    VLCAShapeLayer untouched;
    QPainterPath kept;
    kept.addRect(0, 0, 5, 5);
    untouched.setPath(kept);
    untouched.setAnimationProportion(0.5);
    EXPECT_EQ(untouched.path(), kept);

    // Unknown element types are skipped, never drawn.
    VLPathElementArray odd = start;
    odd.append(VLPathElement::pathPointOfType(9, QPointF(1, 1)));
    VLPathElementArray oddEnd = end;
    oddEnd.append(VLPathElement::pathPointOfType(9, QPointF(1, 1)));
    VLCGPath skipped;
    VLCAShapeLayer::applyProportion(0.5, skipped, odd, oddEnd);
    EXPECT_EQ(skipped.elementCount(), 2);
}

// --- A canvas with a layout placed by hand ------------------------------------------------

// Every topic where the test puts it (`locations`); each pass reports the
// topics that moved, at once.
class PlacedLayoutSource : public QObject, public VLVMapLayoutSource
{
public:
    explicit PlacedLayoutSource(const std::shared_ptr<VLDMap> &map) : m_map(map)
    {
        if (auto root = map->rootTopicNode())
            m_root = build(root, nullptr);
    }
    ~PlacedLayoutSource() override
    {
        if (m_root)
            m_root->prepareForRemoval();
    }
    static inline QHash<const VLDTopicNode *, QPointF> locations;

    bool isExecutedInBackground() const override { return false; }
    void setIsExecutedInBackground(bool) override {}
    void executeLayout() override
    {
        QVariantList changed;
        for (auto it = m_byNode.cbegin(); it != m_byNode.cend(); ++it) {
            VLMTopicNodeViewModel *viewModel = it.value();
            if (it.key()->isHidden())
                continue;
            const QPointF location = locations.value(it.key());
            const QRectF bounds = viewModel->topicShapeModel()->visualRect().translated(location);
            const auto found = m_layouts.constFind(viewModel);
            if (found == m_layouts.constEnd() || found->absoluteLocation != location) {
                m_layouts.insert(viewModel, VLVTopicLayout{location, bounds});
                changed.append(VLObject::variantFromObject(viewModel));
            }
        }
        VLNotificationCenter::defaultCenter().postNotificationName(VLViewModelLayoutChanged, m_map.get(),
                                                                   {{QStringLiteral("topicNodeViewModels"), changed}});
    }
    void suspendLayout() override {}
    void cancelLayout() override {}
    bool immediateLayout() const override { return true; }
    void setImmediateLayout(bool) override {}
    void setSuppressLayoutTrigger(bool) override {}
    void prepareForRemoval() override {}
    bool renderBackground() const override { return true; }
    VLMTopicNodeViewModel *topicNodeViewModelForTopicNode(const VLDTopicNode *node) override
    {
        return m_byNode.value(node);
    }
    std::optional<VLVTopicLayout> latestLayout(const VLMTopicNodeViewModel *viewModel) const override
    {
        const auto found = m_layouts.constFind(viewModel);
        return found == m_layouts.constEnd() ? std::nullopt : std::optional<VLVTopicLayout>(*found);
    }
    QObject *notificationObject() override { return this; }

private:
    VLMTopicNodeViewModel::ViewModelPtr build(const std::shared_ptr<VLDTopicNode> &node, VLMTopicNodeViewModel *parent)
    {
        auto viewModel = VLMTopicNodeViewModel::initWithTopicNode(node, parent);
        m_byNode.insert(node.get(), viewModel.get());
        if (parent && node->topicNodeType() == VLDTopicNode::TopicType) {
            auto connector = std::make_shared<VLMTopicConnectorModel>();
            connector->setParentController(parent);
            connector->setChildController(viewModel.get());
            viewModel->setConnector(connector);
        }
        for (const auto &child : node->children())
            build(child, viewModel.get());
        return viewModel;
    }

    std::shared_ptr<VLDMap> m_map;
    VLMTopicNodeViewModel::ViewModelPtr m_root;
    QHash<const VLDTopicNode *, VLMTopicNodeViewModel *> m_byNode;
    QHash<const VLMTopicNodeViewModel *, VLVTopicLayout> m_layouts;
};

struct ConnectorCanvasFixture : modeltest::MapDocumentFixture
{
    VLDTopicNode::NodePtr a, b;
    std::shared_ptr<VLCanvasViewController> controller;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        canvastest::installFixedShapes();
        VLVMapLayoutSource::setMaker(
            [](const std::shared_ptr<VLDMap> &map, bool) { return std::make_unique<PlacedLayoutSource>(map); });
        a = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A"));
        b = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B"));
        PlacedLayoutSource::locations = {
            {central.get(), QPointF(0, 0)}, {a.get(), QPointF(200, 100)}, {b.get(), QPointF(200, -100)}};
    }
    void TearDown() override
    {
        controller.reset();
        VLVMapLayoutSource::setMaker(nullptr);
        VLMTopicNodeViewModel::setShapeModelMaker(nullptr);
        MapDocumentFixture::TearDown();
    }
    VLSCanvasView *canvas()
    {
        if (!controller) {
            controller = VLCanvasViewController::initWithNibName(QStringLiteral("VLSCanvasView"), true);
            controller->setDrawingMode(VLDrawingModeMapImage);
            controller->loadView();
            controller->setRepresentedObject(map);
        }
        return controller->mapView();
    }
    VLVMapVisualController *visuals() { return canvas()->mapVisualController(); }
    VLSTopicConnectorLayer *connectorOf(const VLDTopicNode::NodePtr &node)
    {
        VLVTopicNodeVisual *visual = visuals()->getTopicVisualForTopicNode(node.get());
        return visual ? visual->connectionLayer() : nullptr;
    }
    void moveTo(const VLDTopicNode::NodePtr &node, QPointF location)
    {
        PlacedLayoutSource::locations[node.get()] = location;
    }
    void relayout() { visuals()->layoutSynchronously(); }
    // The map on a shown interactive canvas, which plays intents; the runs
    // of its first showing are finished.
    void showInteractively()
    {
        controller = canvastest::shownCanvasController(true);
        controller->setRepresentedObject(map);
        vltest::processEvents();
        if (canvas()->animationRegistry()->isRunning())
            canvas()->setAnimationProportion(1.0);
    }
};

TEST_F(ConnectorCanvasFixture, ConnectorsAreMadeForChildrenAndDrawnBelowAllTopics)
{
    canvas();
    EXPECT_EQ(connectorOf(central), nullptr);
    VLSTopicConnectorLayer *toA = connectorOf(a);
    ASSERT_NE(toA, nullptr);
    EXPECT_FALSE(toA->nextPath().isEmpty());
    EXPECT_FALSE(toA->path().isEmpty());
    EXPECT_EQ(toA->frame(), toA->nextFrame());
    EXPECT_EQ(toA->opacity(), 1);
    // Straight: from the centre of the parent (every connection point of the
    // fixed shape) to the centre of the child, in map coordinates.
    central->view()->setChildrenConnectionType(1);
    toA->connectorTypeChanged();
    const QRectF pathBounds = toA->path().boundingRect().translated(toA->frame().topLeft());
    EXPECT_NEAR(pathBounds.left(), 50, 0.01);
    EXPECT_NEAR(pathBounds.right(), 250, 0.01);
    EXPECT_NEAR(pathBounds.top(), 15, 0.01);
    EXPECT_NEAR(pathBounds.bottom(), 115, 0.01);

    // Drawn by the parent's item below the parent: plain objects, no item or
    // layer of their own, so out of the drawing order and the scene.
    static_assert(!std::is_base_of_v<QGraphicsItem, VLSTopicConnectorLayer>);
    static_assert(!std::is_base_of_v<QObject, VLSTopicConnectorLayer>);
    VLSTopicVisualLayer *parentLayer = visuals()->getTopicVisualForTopicNode(central.get())->topicShapeLayer();
    EXPECT_EQ(toA->host(), parentLayer);
    EXPECT_EQ(connectorOf(b)->host(), parentLayer);
    EXPECT_EQ(parentLayer->hostedConnectors().size(), 2);
    // The parent's bounding rectangle holds the connectors, so the scene's
    // index finds the parent where only a connector lies, and it follows a
    // child that moves away.
    EXPECT_TRUE(parentLayer->sceneBoundingRect().contains(toA->sceneBoundingRect()));
    moveTo(a, QPointF(600, 400));
    relayout();
    EXPECT_TRUE(parentLayer->sceneBoundingRect().contains(toA->sceneBoundingRect()));
    const QPointF onTheWay = toA->frame().center();
    EXPECT_FALSE(parentLayer->frame().contains(onTheWay));
    EXPECT_TRUE(
        canvas()->scene()->items(QRectF(onTheWay, QSizeF(1, 1)), Qt::IntersectsItemBoundingRect).contains(parentLayer));
    // The topic alone is its shape.
    EXPECT_FALSE(canvas()->scene()->items(onTheWay).contains(parentLayer));

    // A connector gone leaves its host; a host gone leaves its connectors
    // waiting for the next one.
    visuals()->removeVisualForTopicNode(b.get());
    EXPECT_EQ(parentLayer->hostedConnectors(), QList<VLSTopicConnectorLayer *>{toA});
    {
        auto *host = new VLSTopicVisualLayer();
        host->addHostedConnector(toA);
        EXPECT_EQ(toA->host(), host);
        EXPECT_TRUE(parentLayer->hostedConnectors().isEmpty());
        delete host;
        EXPECT_EQ(toA->host(), nullptr);
    }
    toA->updateFromConnectorModel(toA->model());
    EXPECT_EQ(toA->host(), parentLayer);

    // Connectors are never hit.
    EXPECT_FALSE(toA->hitTestWithPoint(toA->frame().center()));
    EXPECT_FALSE(toA->hitTestWithRect(toA->frame()));
}

TEST_F(ConnectorCanvasFixture, BranchMovedAsAWholeKeepsItsPathAndSmallShiftsToo)
{
    canvas();
    VLSTopicConnectorLayer *toA = connectorOf(a);
    ASSERT_NE(toA, nullptr);
    const int generated = toA->generationCount();
    const QRectF frame = toA->nextFrame();

    // Parent and child moved alike: same path, frame moved along.
    for (const auto &node : {central, a, b})
        moveTo(node, PlacedLayoutSource::locations.value(node.get()) + QPointF(30, 20));
    relayout();
    EXPECT_EQ(toA->generationCount(), generated);
    EXPECT_EQ(toA->nextFrame(), frame.translated(30, 20));
    EXPECT_EQ(toA->frame(), toA->nextFrame());

    // A morph from the shown path to the next one: a different connector
    // type has another element count, so the morph jumps half-way.
    const QPainterPath shown = toA->path();
    central->view()->setChildrenConnectionType(3);
    toA->updateFromConnectorModel(toA->model());
    EXPECT_EQ(toA->path(), shown); // the next state is not shown by itself
    toA->prepareMorphToNextPath();
    ASSERT_NE(toA->startPath().size(), toA->endPath().size());
    toA->setAnimationProportion(0.4);
    EXPECT_EQ(pathPoints(toA->path()), pathPoints(shown));
    toA->setAnimationProportion(0.6);
    EXPECT_EQ(pathPoints(toA->path()), pathPoints(toA->nextPath().painterPath()));
    toA->showNextStateImmediately();
    EXPECT_TRUE(toA->startPath().isEmpty());
    const int settled = toA->generationCount();
    EXPECT_EQ(settled, generated + 1);

    // The child alone by 0.005 keeps the path; by 0.02 regenerates it.
    moveTo(a, PlacedLayoutSource::locations.value(a.get()) + QPointF(0.005, 0));
    relayout();
    EXPECT_EQ(toA->generationCount(), settled);
    moveTo(a, PlacedLayoutSource::locations.value(a.get()) + QPointF(0.02, 0));
    relayout();
    EXPECT_EQ(toA->generationCount(), settled + 1);

    // The scene is in map coordinates, so a zoom change keeps the path and
    // only aligns the frame to the new device pixels.
    const QRectF before = toA->nextFrame();
    canvas()->setViewScale(2);
    EXPECT_EQ(toA->generationCount(), settled + 1);
    EXPECT_LE((toA->nextFrame().topLeft() - before.topLeft()).manhattanLength(), 1.0);
    EXPECT_EQ(toA->frame(), toA->nextFrame());
}

// On the interactive canvas the connector grows with its topic: the
// registry stretches it from the related topic's connection point, fades it
// in and morphs it from a point; what only the run needed goes when it ends.
TEST_F(ConnectorCanvasFixture, AGrowingTopicsConnectorGrowsWithItAndKeepsNothingOfTheRun)
{
    showInteractively();
    VLSTopicConnectorLayer *toA = connectorOf(a);
    ASSERT_NE(toA, nullptr);
    EXPECT_FALSE(toA->hasAnimationState());
    const QRectF place = toA->frame();
    const QPainterPath path = toA->path();
    ASSERT_FALSE(path.isEmpty());
    a->setAnimationIntent(
        VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentGrow, central->vlObjectId()));
    visuals()->processChangedTopicNodeViewModels({visuals()->getTopicNodeViewModelForTopicNode(a.get())});
    ASSERT_TRUE(canvas()->animationRegistry()->isRunning());
    // From a point, transparent.
    const QRectF start = toA->animatedFrame();
    EXPECT_LT(start.width(), 0.05);
    EXPECT_LT(start.height(), 0.05);
    EXPECT_EQ(toA->opacity(), 0.0);
    canvas()->setAnimationProportion(0.5);
    EXPECT_TRUE(toA->hasAnimationState());
    EXPECT_NEAR(toA->opacity(), 0.5, 1e-6);
    EXPECT_NE(toA->path(), path);
    const QRectF half = toA->animatedFrame();
    EXPECT_NEAR(half.left(), (start.left() + place.left()) / 2, 1e-6);
    EXPECT_NEAR(half.top(), (start.top() + place.top()) / 2, 1e-6);
    EXPECT_NEAR(half.width(), place.width() / 2, 0.01);
    // The host's bounding rectangle follows the stretched connector.
    ASSERT_NE(toA->host(), nullptr);
    EXPECT_TRUE(toA->host()->sceneBoundingRect().contains(toA->sceneBoundingRect()));
    canvas()->setAnimationProportion(1.0);
    EXPECT_EQ(toA->animatedFrame(), place);
    EXPECT_EQ(toA->opacity(), 1.0);
    EXPECT_EQ(pathPoints(toA->path()), pathPoints(path));
    EXPECT_FALSE(toA->hasAnimationState());
}

// A connector's frame animation stretches it on the way; the path it ends
// on was made for the frame it ends on, so at the end that frame is its own
// and nothing is stretched, after a plain move and after a move taken back
// while its run is still going (a drag undone at once), with or without a
// jump to the next state on the way.
TEST_F(ConnectorCanvasFixture, AMovedConnectorEndsUnstretchedAlsoWhenTakenBackInFlight)
{
    showInteractively();
    VLSTopicConnectorLayer *toA = connectorOf(a);
    ASSERT_NE(toA, nullptr);
    const QRectF place = toA->frame();
    const QPainterPath path = toA->path();
    const QPointF stood = PlacedLayoutSource::locations.value(a.get());
    // Farther down: a taller frame and another path.
    moveTo(a, stood + QPointF(0, 160));
    relayout();
    ASSERT_TRUE(canvas()->animationRegistry()->isRunning());
    ASSERT_NE(toA->nextFrame().size(), place.size());
    const auto expectSettledAt = [&](const QRectF &frame, const QPainterPath &own) {
        EXPECT_FALSE(toA->isStretched());
        EXPECT_EQ(toA->frame(), frame);
        const QPolygonF shown = toA->sceneTransform().map(QPolygonF(pathPoints(toA->path())));
        const QPolygonF expected = QPolygonF(pathPoints(own)).translated(frame.topLeft());
        ASSERT_EQ(shown.size(), expected.size());
        for (qsizetype i = 0; i < shown.size(); ++i)
            EXPECT_LT(QLineF(shown[i], expected[i]).length(), 0.01) << i;
        EXPECT_FALSE(toA->hasAnimationState());
    };
    const QRectF away = toA->nextFrame();
    const QPainterPath awayPath = toA->nextPath().painterPath();
    for (const double undoneAt : {0.0, 0.5, -0.5, 1.0}) {
        SCOPED_TRACE(undoneAt);
        if (undoneAt != 0)
            canvas()->setAnimationProportion(std::abs(undoneAt));
        // A topic whose layout went stale jumps its connector to the next
        // state while the run goes on.
        if (undoneAt < 0)
            toA->showNextStateImmediately();
        if (undoneAt == 1.0)
            expectSettledAt(away, awayPath);
        moveTo(a, stood);
        relayout();
        if (canvas()->animationRegistry()->isRunning())
            canvas()->setAnimationProportion(1.0);
        expectSettledAt(place, path);
        // Away again for the next case.
        moveTo(a, stood + QPointF(0, 160));
        relayout();
    }
    canvas()->setAnimationProportion(1.0);
}

TEST_F(ConnectorCanvasFixture, ConnectorsOfAResultFollowTheirParentsStyleOfThatResult)
{
    // The connectors of one result share their parent's style, asked once;
    // a style changed between two results reaches every connector of the
    // next one, and one changed outside any result reaches the connector
    // updated then.
    central->view()->setChildrenConnectionType(1);
    canvas();
    VLSTopicConnectorLayer *toA = connectorOf(a);
    VLSTopicConnectorLayer *toB = connectorOf(b);
    ASSERT_NE(toA, nullptr);
    ASSERT_NE(toB, nullptr);
    EXPECT_FALSE(visuals()->asksConnectorStylesOnce());
    const auto elements = [](VLSTopicConnectorLayer *connector) { return connector->nextPath().elements().size(); };
    EXPECT_EQ(elements(toA), 2u);
    EXPECT_EQ(elements(toB), 2u);
    // Each result moves the three topics alike.
    for (const int type : {3, 1, 3}) {
        central->view()->setChildrenConnectionType(type);
        for (const auto &node : {central, a, b})
            moveTo(node, PlacedLayoutSource::locations.value(node.get()) + QPointF(10, 10));
        relayout();
        EXPECT_FALSE(visuals()->asksConnectorStylesOnce());
        for (VLSTopicConnectorLayer *connector : {toA, toB}) {
            if (type == 1)
                EXPECT_EQ(elements(connector), 2u);
            else
                EXPECT_GT(elements(connector), 2u);
        }
    }
    central->view()->setChildrenConnectionType(1);
    toA->connectorTypeChanged();
    EXPECT_EQ(elements(toA), 2u);
}

// A shown connector holds its path once: the next path is made from the
// shown one when asked for, and a morph's steps never lose it.
TEST_F(ConnectorCanvasFixture, ShownConnectorKeepsOnePathThatMorphsBackToItself)
{
    canvas();
    VLSTopicConnectorLayer *toA = connectorOf(a);
    ASSERT_NE(toA, nullptr);
    const QPainterPath shown = toA->path();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(toA->hasNextPath());
    EXPECT_EQ(pathPoints(toA->nextPath().painterPath()), pathPoints(shown));
    // Grows out of its origin: half-way it is not the next path …
    toA->setStartPathToZeroedNextPath();
    toA->setEndPathToNextPath();
    toA->setAnimationProportion(0.5);
    EXPECT_NE(pathPoints(toA->path()), pathPoints(shown));
    EXPECT_EQ(pathPoints(toA->nextPath().painterPath()), pathPoints(shown));
    // … and the next path is what it settles on.
    toA->showNextStateImmediately();
    EXPECT_EQ(pathPoints(toA->path()), pathPoints(shown));
    EXPECT_TRUE(toA->startPath().isEmpty());
}

TEST_F(ConnectorCanvasFixture, RadialCurvesAreFilledWithoutDashOthersStroked)
{
    // The central topic lays out radially with curves: from the first
    // showing on, its connectors are tapered outlines, filled, not dashed.
    central->view()->setLayoutMode(1);
    central->view()->setChildrenConnectionType(2);
    canvas();
    VLSTopicConnectorLayer *toA = connectorOf(a);
    ASSERT_NE(toA, nullptr);
    EXPECT_TRUE(toA->fillColor().isValid());
    EXPECT_EQ(toA->fillColor(), toA->strokeColor());
    EXPECT_TRUE(toA->lineDashPattern().isEmpty());

    central->view()->setChildrenConnectionType(3);
    toA->connectorTypeChanged();
    EXPECT_FALSE(toA->fillColor().isValid());
    // Shown at once.
    EXPECT_TRUE(toA->startPath().isEmpty());
    EXPECT_EQ(toA->frame(), toA->nextFrame());
    const QPainterPath elbow = toA->path();
    central->view()->setChildrenConnectionType(2);
    toA->connectorTypeChanged();
    EXPECT_TRUE(toA->fillColor().isValid());
    EXPECT_NE(toA->path(), elbow);
}

TEST_F(ConnectorCanvasFixture, ConnectorWithoutParentVisualKeepsItsState)
{
    canvas();
    VLSTopicConnectorLayer *toA = connectorOf(a);
    ASSERT_NE(toA, nullptr);
    const QRectF frame = toA->nextFrame();
    const auto model = toA->model();
    // A model whose parent has no visual on this canvas.
    auto stranger = VLDTopicNode::initWithDocument(&document);
    auto strangerModel = VLMTopicNodeViewModel::initWithTopicNode(stranger, nullptr);
    auto other = std::make_shared<VLMTopicConnectorModel>();
    other->setParentController(strangerModel.get());
    other->setChildController(model->childController());
    toA->updateFromConnectorModel(other);
    EXPECT_EQ(toA->nextFrame(), frame);
    EXPECT_EQ(toA->model(), model);

    // Removal keeps the parent's identifier for a collapse to find.
    VLVTopicNodeVisual *visual = visuals()->getTopicVisualForTopicNode(a.get());
    visual->prepareForRemoval();
    EXPECT_EQ(toA->storedParentObjectId(), central->vlObjectId());
    EXPECT_EQ(toA->model(), nullptr);
    EXPECT_EQ(toA->topicNodeVisual(), nullptr);
    strangerModel->prepareForRemoval();
}

// --- Link lines ------------------------------------------------------------------------------------

TEST_F(ConnectorCanvasFixture, LinkLinesFollowTheirTopicsInTheMapsOrder)
{
    auto first = VLDTopicNode::createLinkLineFromTopicNode(a, b);
    auto second = VLDTopicNode::createLinkLineFromTopicNode(central, a);
    ASSERT_TRUE(first && second);
    canvas();
    visuals()->linkLinesChanged({second.get(), first.get()});
    ASSERT_EQ(visuals()->linkLineCount(), 2);
    VLSLinkLineLayer *firstLayer = visuals()->getLinkLineVisualForTopicNode(first.get());
    ASSERT_NE(firstLayer, nullptr);
    EXPECT_FALSE(firstLayer->isHidden());
    // From A's frame to B's: a vertical line between y 100 and 30 below -100.
    const QRectF line = firstLayer->path().boundingRect().translated(firstLayer->frame().topLeft());
    EXPECT_NEAR(line.top(), -70, 0.01);
    EXPECT_NEAR(line.bottom(), 100, 0.01);

    // The map's order, the last uppermost, above everything else.
    const QList<VLLayer *> order = visuals()->viewsOrderedAsDrawn();
    const int firstIndex = map->linkLines().indexOf(first) < map->linkLines().indexOf(second) ? 1 : 0;
    EXPECT_EQ(order.at(firstIndex), firstLayer);

    moveTo(b, QPointF(200, -300));
    relayout();
    visuals()->linkLinesChanged({first.get()});
    EXPECT_NEAR(firstLayer->path().boundingRect().translated(firstLayer->frame().topLeft()).top(), -270, 0.01);

    visuals()->linkLinesRemoved({first.get()});
    EXPECT_EQ(visuals()->linkLineCount(), 1);
    EXPECT_EQ(visuals()->getLinkLineVisualForTopicNode(first.get()), nullptr);
}

TEST_F(ConnectorCanvasFixture, DanglingLinkLineIsLoggedAndSkipped)
{
    auto line = VLDTopicNode::createLinkLineFromTopicNode(a, b);
    ASSERT_TRUE(line);
    canvas();
    auto loose = VLDTopicNode::initWithDocument(&document);
    line->setLinkLineEndTopicNode(loose);
    EXPECT_EQ(visuals()->createLinkLineForTopicNode(line.get()), nullptr);
    EXPECT_EQ(visuals()->linkLineCount(), 0);
}

// --- Callouts -------------------------------------------------------------------------------------

int subpathCount(const QPainterPath &path)
{
    int count = 0;
    for (int i = 0; i < path.elementCount(); ++i)
        count += path.elementAt(i).isMoveTo();
    return count;
}

TEST_F(ConnectorCanvasFixture, CalloutsPointAtTheirParentByShape)
{
    auto callout = central->createChildOfType(VLDTopicNode::CalloutType, QStringLiteral("callout"));
    moveTo(callout, QPointF(0, 150));
    struct Case
    {
        int shapeType;
        int subpaths;
    };
    // Ordinary shapes: one outline with the wedge in it; lines: the outline
    // and a separate triangle; clouds: the outline and bubbles.
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{5, 0}}) {
        SCOPED_TRACE(c.shapeType);
        callout->view()->setShapeType(c.shapeType);
        controller.reset();
        canvas();
        VLVTopicNodeVisual *visual = visuals()->getTopicVisualForTopicNode(callout.get());
        ASSERT_NE(visual, nullptr);
        EXPECT_EQ(visual->connectionLayer(), nullptr);
        const QPainterPath outline = visual->calloutBezierPath().value_or(QPainterPath());
        ASSERT_FALSE(outline.isEmpty());
        if (c.subpaths)
            EXPECT_EQ(subpathCount(outline), c.subpaths);
        else
            EXPECT_GT(subpathCount(outline), 1);
        // Reaches up towards the parent's bottom edge (y 30 in the parent, so
        // -120 in the callout's own coordinates); bubbles stay short of it.
        const QRectF bounds = visual->calloutShapeRect();
        EXPECT_TRUE(bounds.contains(QRectF(0, 0, 100, 30)));
        if (c.shapeType != 5) {
            // The stroked tip is pulled back by at most 5.
            EXPECT_GE(bounds.top(), -120.01);
            EXPECT_LE(bounds.top(), -115);
        } else
            EXPECT_GT(bounds.top(), -120);
        EXPECT_LT(bounds.top(), 0);
    }
}

TEST_F(ConnectorCanvasFixture, CalloutOverItsParentIsDrawnPlain)
{
    auto callout = central->createChildOfType(VLDTopicNode::CalloutType, QStringLiteral("callout"));
    moveTo(callout, QPointF(10, 5)); // the parent's centre lies inside the callout
    canvas();
    VLVTopicNodeVisual *visual = visuals()->getTopicVisualForTopicNode(callout.get());
    ASSERT_NE(visual, nullptr);
    EXPECT_EQ(visual->calloutShapeRect(), QRectF(0, 0, 100, 30));
    EXPECT_EQ(subpathCount(visual->calloutBezierPath().value_or(QPainterPath())), 1);
}

// --- Pictures ---------------------------------------------------------------------------------------

QImage connectorTestRender(VLSCanvasView *view)
{
    const QRectF source(view->canvasBoundsOrigin(), view->canvasFrame().size() / view->viewScale());
    QImage image(view->canvasFrame().size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    view->scene()->render(&painter, QRectF(QPointF(0, 0), image.size()), source);
    return image.convertToFormat(QImage::Format_RGB32);
}

// Tapered curves from the radial central topic, an elbow below A, a
// callout's wedge and a link line, drawn as the canvas draws them.
TEST_F(ConnectorCanvasFixture, ConnectorsCalloutAndLinkLineRenderLikeTheirReference)
{
    auto a1 = a->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A1"));
    auto callout = b->createChildOfType(VLDTopicNode::CalloutType, QStringLiteral("callout"));
    moveTo(a1, QPointF(400, 160));
    moveTo(callout, QPointF(360, -200));
    a->view()->setChildrenConnectionType(3);
    auto line = VLDTopicNode::createLinkLineFromTopicNode(a1, callout);
    ASSERT_TRUE(line);
    canvas();
    visuals()->linkLinesChanged({line.get()});
    ASSERT_NE(connectorOf(a1), nullptr);
    const QImage image = connectorTestRender(canvas());
    const QString referencePath = vltest::dataPath(QStringLiteral("canvas/connectors.png"));
    if (qEnvironmentVariableIsSet("VL_WRITE_REFERENCE_IMAGES"))
        image.save(referencePath);
    const QImage reference = QImage(referencePath).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << referencePath.toStdString();
    EXPECT_LE(vltest::differingPixels(image, reference, 8), image.width() * image.height() / 500);
}

// Straight connectors from the parent's centre to each child's centre: the
// parent and the children, drawn above them, hide both ends, as when every
// connector was an item below all topics.
TEST_F(ConnectorCanvasFixture, ConnectorsPaintOverNeitherOfTheirTopics)
{
    central->view()->setChildrenConnectionType(1);
    canvas();
    VLSTopicConnectorLayer *toA = connectorOf(a);
    VLSTopicConnectorLayer *toB = connectorOf(b);
    ASSERT_TRUE(toA && toB);
    toA->connectorTypeChanged();
    toB->connectorTypeChanged();
    const QImage shown = connectorTestRender(canvas());
    toA->setOpacity(0);
    toB->setOpacity(0);
    const QImage hidden = connectorTestRender(canvas());
    ASSERT_EQ(shown.size(), hidden.size());
    EXPECT_NE(shown, hidden);
    const QPointF origin = canvas()->canvasBoundsOrigin();
    const double scale = canvas()->viewScale();
    for (const auto &node : {central, a, b}) {
        SCOPED_TRACE(node->description().toStdString());
        const QRectF frame = visuals()->getTopicVisualForTopicNode(node.get())->topicShapeLayer()->frame();
        // The shape inside the layer's margin of 6, less an edge pixel.
        const QRect inside = QRectF((frame.topLeft() - origin) * scale, frame.size() * scale)
                                 .adjusted(8 * scale, 8 * scale, -8 * scale, -8 * scale)
                                 .toAlignedRect()
                                 .intersected(shown.rect());
        ASSERT_FALSE(inside.isEmpty());
        EXPECT_EQ(shown.copy(inside), hidden.copy(inside));
    }
}

// The connectors are copied from tiles on the interactive canvas: every
// change of theirs shows on the next paint as a fresh drawing (no bitmap
// kept) shows it.
TEST_F(ConnectorCanvasFixture, HostedConnectorsShowTheirChangesAtOnce)
{
    central->view()->setChildrenConnectionType(1);
    // The interactive canvas: the map-image mode draws vectors.
    controller = VLCanvasViewController::initWithNibName(QStringLiteral("VLSCanvasView"), true);
    controller->setDrawingMode(VLDrawingModeCanvas);
    controller->loadView();
    controller->setRepresentedObject(map);
    if (canvas()->animationRegistry()->isRunning())
        canvas()->setAnimationProportion(1.0);
    VLSTopicConnectorLayer *toA = connectorOf(a);
    ASSERT_NE(toA, nullptr);
    ASSERT_EQ(toA->host(), visuals()->getTopicVisualForTopicNode(central.get())->topicShapeLayer());
    toA->connectorTypeChanged();
    const auto fresh = [&] {
        VLSTopicBitmapCache::shared().clear();
        return connectorTestRender(canvas());
    };
    const QImage before = fresh();
    // Drawn once (the first paint settles the selection), copied from then on.
    VLSConnectorTiles *tiles = VLSConnectorTiles::forScene(canvas()->scene());
    ASSERT_NE(tiles, nullptr);
    EXPECT_GT(tiles->tileDrawCount(), 0);
    EXPECT_EQ(connectorTestRender(canvas()), before);
    const int drawn = tiles->tileDrawCount();
    EXPECT_EQ(connectorTestRender(canvas()), before);
    EXPECT_EQ(tiles->tileDrawCount(), drawn);

    // The child moves alone: a new path, drawn again where it was and is
    // in the tile kept, the rest of the tile copied as it was.
    moveTo(a, PlacedLayoutSource::locations.value(a.get()) + QPointF(0, 40));
    relayout();
    if (canvas()->animationRegistry()->isRunning())
        canvas()->setAnimationProportion(1.0);
    ASSERT_EQ(toA->opacity(), 1);
    const int repaired = tiles->tileRepairCount();
    const QImage moved = connectorTestRender(canvas());
    EXPECT_NE(moved, before);
    EXPECT_GT(tiles->tileRepairCount(), repaired);
    EXPECT_EQ(tiles->tileDrawCount(), drawn);
    EXPECT_EQ(moved, fresh());

    // Faded out, and back.
    toA->setOpacity(0);
    const QImage hidden = connectorTestRender(canvas());
    EXPECT_NE(hidden, moved);
    EXPECT_EQ(hidden, fresh());
    toA->setOpacity(1);
    EXPECT_EQ(connectorTestRender(canvas()), moved);

    // Half faded: between the two.
    toA->setOpacity(0.5);
    const QImage half = connectorTestRender(canvas());
    EXPECT_NE(half, moved);
    EXPECT_NE(half, hidden);
}

// The connector tiles of the interactive canvas: a long connector across
// many tiles draws as its vectors do, seams included, and matches its
// reference; a host that fades draws its own connectors, and once opaque
// again they come from fresh tiles.
TEST_F(ConnectorCanvasFixture, ConnectorTilesDrawAsTheVectorsAndLikeTheirReference)
{
    central->view()->setChildrenConnectionType(1);
    moveTo(a, QPointF(1300, 900));
    const auto make = [&](int drawingMode) {
        auto made = VLCanvasViewController::initWithNibName(QStringLiteral("VLSCanvasView"), true);
        made->setDrawingMode(drawingMode);
        made->loadView();
        made->setRepresentedObject(map);
        if (made->mapView()->animationRegistry()->isRunning())
            made->mapView()->setAnimationProportion(1.0);
        return made;
    };
    VLSTopicBitmapCache::shared().clear();
    const auto tiled = make(VLDrawingModeCanvas);
    // One area of the map for both modes (their canvases differ in size).
    const QRectF source(tiled->mapView()->canvasBoundsOrigin(), tiled->mapView()->canvasFrame().size());
    const auto render = [&](VLSCanvasView *view) {
        QImage drawn(source.size().toSize(), QImage::Format_ARGB32);
        drawn.fill(Qt::white);
        QPainter painter(&drawn);
        view->scene()->render(&painter, QRectF(QPointF(0, 0), drawn.size()), source);
        painter.end();
        return drawn.convertToFormat(QImage::Format_RGB32);
    };
    // The first paint shows the selection, settled after the bitmaps are drawn.
    render(tiled->mapView());
    VLSTopicBitmapCache::shared().clear();
    const QImage image = render(tiled->mapView());
    VLSConnectorTiles *tiles = VLSConnectorTiles::forScene(tiled->mapView()->scene());
    ASSERT_NE(tiles, nullptr);
    EXPECT_GT(tiles->tileDrawCount(), 4);
    const QImage vectors = render(make(VLDrawingModeMapImage)->mapView());
    ASSERT_EQ(image.size(), vectors.size());
    // Only the selection differs, and the topics' bitmaps by an edge pixel.
    EXPECT_LE(vltest::differingPixels(image, vectors, 24), image.width() * image.height() / 400);

    const QString referencePath = vltest::dataPath(QStringLiteral("canvas/connector-tiles.png"));
    if (qEnvironmentVariableIsSet("VL_WRITE_REFERENCE_IMAGES"))
        image.save(referencePath);
    const QImage reference = QImage(referencePath).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << referencePath.toStdString();
    EXPECT_LE(vltest::differingPixels(image, reference, 8), image.width() * image.height() / 500);

    VLSTopicVisualLayer *host =
        tiled->mapView()->mapVisualController()->getTopicVisualForTopicNode(central.get())->topicShapeLayer();
    // The item's own opacity (the layer's would fade its outside parts too).
    static_cast<QGraphicsItem *>(host)->setOpacity(0.5);
    const QImage faded = render(tiled->mapView());
    EXPECT_NE(faded, image);
    VLSTopicBitmapCache::shared().clear();
    EXPECT_EQ(render(tiled->mapView()), faded);
    static_cast<QGraphicsItem *>(host)->setOpacity(1);
    EXPECT_EQ(render(tiled->mapView()), image);
}

// Bitmaps of connectors, whole or (for one reaching far) of the part near
// what is painted, land where the stroke would: the interactive canvas and
// the vector drawing of the map image agree.
TEST_F(ConnectorCanvasFixture, ConnectorBitmapsLandWhereTheirStrokesWould)
{
    central->view()->setChildrenConnectionType(1);
    moveTo(a, QPointF(2600, 700));
    const auto renderIn = [&](int drawingMode, const QRectF &source) {
        auto made = VLCanvasViewController::initWithNibName(QStringLiteral("VLSCanvasView"), true);
        made->setDrawingMode(drawingMode);
        made->loadView();
        made->setRepresentedObject(map);
        VLSCanvasView *view = made->mapView();
        if (view->animationRegistry()->isRunning())
            view->setAnimationProportion(1.0);
        for (VLVTopicNodeVisual *visual : view->mapVisualController()->allVisuals()) {
            if (VLSTopicConnectorLayer *connector = visual->connectionLayer())
                connector->connectorTypeChanged();
        }
        VLSTopicBitmapCache::shared().clear();
        QImage image(source.size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        view->scene()->render(&painter, QRectF(QPointF(0, 0), image.size()), source);
        painter.end();
        VLSTopicBitmapCache::shared().clear();
        return image.convertToFormat(QImage::Format_RGB32);
    };
    // Along the short connector to B (a bitmap of it all) and the middle of
    // the long one to A (a bitmap of the part near the area), away from the
    // topics (the canvas draws the selection, the map image does not).
    const QRectF nearB(105, -75, 90, 70);
    const QRectF middle(1200, 250, 300, 200);
    for (const QRectF &source : {nearB, middle}) {
        SCOPED_TRACE(source.width());
        const QImage bitmaps = renderIn(VLDrawingModeCanvas, source);
        const QImage vectors = renderIn(VLDrawingModeMapImage, source);
        ASSERT_EQ(bitmaps.size(), vectors.size());
        // Something of the connector shows, and at the same pixels.
        QImage white(bitmaps.size(), QImage::Format_RGB32);
        white.fill(Qt::white);
        EXPECT_GT(vltest::differingPixels(bitmaps, white, 8), 0);
        EXPECT_LE(vltest::differingPixels(bitmaps, vectors, 24),
                  std::max(4, bitmaps.width() * bitmaps.height() / 1000));
    }
}

// --- Part layers --------------------------------------------------------------------------------------

TEST(TaskInfoPartLayer, DurationToolTipsByUnit)
{
    struct Case
    {
        double duration;
        QString unit;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {1, QString(), QStringLiteral("Duration: 1 day")},
        {1, QStringLiteral("Hours"), QStringLiteral("Duration: 1 hour")},
        {1.5, QStringLiteral("Weeks"), QStringLiteral("Duration: 1.50 weeks")},
        {2, QStringLiteral("Days"), QStringLiteral("Duration: 2.00 days")},
        {0.25, QStringLiteral("Years"), QStringLiteral("Duration: 0.25 years")},
        {3, QStringLiteral("Fortnights"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VLSTaskInfoPartVisualLayer::durationToolTip(c.duration, c.unit), c.text) << c.unit.toStdString();
}

struct PartLayerFixture : modeltest::MapDocumentFixture
{
    VLMTopicNodeViewModel::ViewModelPtr viewModel;
    std::shared_ptr<VLVTopicNodeVisual> visual;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        VLMTopicShapeModelBase::installShapeModelMaker();
        viewModel = VLMTopicNodeViewModel::initWithTopicNode(central, nullptr);
        visual = std::make_shared<VLVTopicNodeVisual>(viewModel.get(), nullptr);
    }
    void TearDown() override
    {
        visual.reset();
        viewModel->prepareForRemoval();
        VLMTopicNodeViewModel::setShapeModelMaker(nullptr);
        MapDocumentFixture::TearDown();
    }
    VLMTopicShapeModelBase *shape()
    {
        return dynamic_cast<VLMTopicShapeModelBase *>(viewModel->topicShapeModel().get());
    }
};

TEST_F(PartLayerFixture, ActionItemsLieFiveToARowAndClicksPerformTheItemUnderThePointer)
{
    ASSERT_NE(shape(), nullptr);
    ConnectorTestActionTarget target;
    QList<std::shared_ptr<VLVGenericActionItem>> items;
    for (int i = 0; i < 6; ++i) {
        auto item = std::make_shared<VLVGenericActionItem>();
        item->setPluginIdentifier(QStringLiteral("item%1").arg(i));
        item->setTooltip(i == 2 ? QString() : QStringLiteral("tip %1").arg(i));
        item->setAction("itemClicked");
        item->setTarget(&target);
        shape()->addActionItem(item);
        items.append(item);
    }
    shape()->calculateGeometry();
    std::unique_ptr<VLSGenericPartVisualLayer> generic(
        VLSGenericPartVisualLayer::layerForPartType(13, visual.get(), viewModel.get()));
    auto *layer = dynamic_cast<VLSActionItemVisualLayer *>(generic.get());
    ASSERT_NE(layer, nullptr);
    VLVPartsPlaceholder *part = shape()->partModelForPartType(13).get();
    ASSERT_NE(part, nullptr);
    const QPointF origin = part->location();

    // The sixth item starts the second row.
    EXPECT_EQ(layer->rectForItem(items[0].get()), QRectF(origin + QPointF(2, 2), QSizeF(16, 16)));
    EXPECT_EQ(layer->rectForItem(items[4].get()), QRectF(origin + QPointF(66, 2), QSizeF(16, 16)));
    EXPECT_EQ(layer->rectForItem(items[5].get()), QRectF(origin + QPointF(2, 18), QSizeF(16, 16)));
    VLVGenericActionItem stranger;
    EXPECT_EQ(layer->rectForItem(&stranger), QRectF());
    EXPECT_EQ(layer->itemWithIdentifier(QStringLiteral("item3")), items[3]);

    layer->mouseClickedAtPoint(layer->rectForItem(items[5].get()).center());
    EXPECT_EQ(target.clicked, QList<VLVGenericActionItem *>{items[5].get()});
    layer->mouseClickedAtPoint(origin + QPointF(1, 1)); // the margin
    EXPECT_EQ(target.clicked.size(), 1);

    // Tool tips: the third has none but keeps its place.
    layer->calculateFrame();
    EXPECT_EQ(layer->tooltipTags().size(), 5);
    EXPECT_EQ(layer->toolTipAtPoint(layer->rectForItem(items[3].get()).center()), QStringLiteral("tip 3"));
    EXPECT_EQ(layer->toolTipAtPoint(layer->rectForItem(items[2].get()).center()), QString());
    layer->prepareForRemoval();
    EXPECT_TRUE(layer->toolTipRects().isEmpty());
    EXPECT_EQ(layer->topicNodeVisual(), nullptr);
}

TEST_F(PartLayerFixture, TaskPanelWithOnlyAnEndDateHasOneRowAtTheTop)
{
    ASSERT_NE(shape(), nullptr);
    const QDateTime end(QDate(2026, 3, 14), QTime(0, 0));
    central->topic()->setTaskEnd(end);
    shape()->refreshTaskParts();
    shape()->calculateGeometry();
    VLVPartsPlaceholder *part = shape()->partModelForPartType(15).get();
    ASSERT_NE(part, nullptr);
    std::unique_ptr<VLSGenericPartVisualLayer> generic(
        VLSGenericPartVisualLayer::layerForPartType(15, visual.get(), viewModel.get()));
    auto *layer = dynamic_cast<VLSTaskInfoPartVisualLayer *>(generic.get());
    ASSERT_NE(layer, nullptr);
    layer->calculateFrame();
    // The part's rectangle on whole device pixels.
    EXPECT_NEAR(layer->nextFrame().width(), part->size().width(), 1);
    EXPECT_NEAR(layer->nextFrame().height(), part->size().height(), 1);
    EXPECT_EQ(layer->nextFrame().width(), std::round(layer->nextFrame().width()));
    EXPECT_EQ(layer->toolTipTagForDuration(), VLSGenericPartVisualLayer::NoToolTip);
    EXPECT_EQ(layer->toolTipTagForStart(), VLSGenericPartVisualLayer::NoToolTip);
    EXPECT_EQ(layer->toolTipTagForResources(), VLSGenericPartVisualLayer::NoToolTip);
    ASSERT_NE(layer->toolTipTagForEnd(), VLSGenericPartVisualLayer::NoToolTip);
    ASSERT_EQ(layer->toolTipRects().size(), 1);
    // The row starts at the panel's top (the part inset by 1).
    EXPECT_EQ(layer->toolTipRects().first().rect.topLeft(), part->location() + QPointF(1, 1));
    const QString text = layer->toolTipAtPoint(part->location() + QPointF(4, 3));
    EXPECT_TRUE(text.startsWith(QStringLiteral("End: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("2026"))) << text.toStdString();
    layer->removeTooltips();
    EXPECT_EQ(layer->toolTipTagForEnd(), VLSGenericPartVisualLayer::NoToolTip);
    EXPECT_TRUE(layer->toolTipRects().isEmpty());
}

TEST_F(PartLayerFixture, PartLayerClassesByTypeAndTheExpanderDrawing)
{
    const struct
    {
        int type;
        bool generic;
    } kinds[] = {{13, false}, {15, false}, {18, false}, {14, true}, {16, true}};
    for (const auto &kind : kinds) {
        std::unique_ptr<VLSGenericPartVisualLayer> layer(
            VLSGenericPartVisualLayer::layerForPartType(kind.type, visual.get(), viewModel.get()));
        EXPECT_EQ(layer->partType(), kind.type);
        EXPECT_EQ(layer->opacity(), 0);
        EXPECT_EQ(layer->backgroundColor().isValid(), kind.generic) << kind.type;
    }
    // Without a part model or a visual nothing is drawn and nothing fails.
    VLSExpanderPartVisualLayer expander;
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    expander.drawSelf(&painter);
    painter.end();
    EXPECT_EQ(image.pixelColor(10, 10).alpha(), 0);
}

} // namespace

#include "ConnectorLayerTest.moc"
