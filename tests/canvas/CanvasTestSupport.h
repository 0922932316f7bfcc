/*
 * Gives canvas tests a shown canvas whose geometry is known in advance. Two static makers are
 * swapped: one hands view models fixed-size shapes, the other hands out a grid layout that builds
 * its own view-model tree from the map. A layout pass walks that tree, stores a location and
 * bounds per visible topic, then posts the moved topics through the notification center. Both
 * makers must be in place before a controller is bound to a map, and must be cleared afterwards
 * because they outlive a single test.
 */
#pragma once

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapLayoutSource.h"
#include "layout/VLMMapViewModelDelegate.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/MapDocumentFixture.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "platform/VLNotificationCenter.h"
#include "support/TestSupport.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <memory>

namespace canvastest {

// A canvas view controller with its view loaded, shown and sized 800×600,
// not yet bound to a map.
inline std::shared_ptr<VLCanvasViewController> shownCanvasController(bool immediateLayout,
                                                                     int drawingMode = VLDrawingModeCanvas)
{
    auto controller = VLCanvasViewController::initWithNibName(QStringLiteral("VLSCanvasView"), immediateLayout);
    controller->setDrawingMode(drawingMode);
    controller->loadView();
    controller->view()->resize(800, 600);
    controller->view()->show();
    controller->mapView()->resize(800, 600);
    return controller;
}

// A shape of fixed size: what the canvas needs of a shape model, without
// measuring any text.
class FixedShape : public VLMTopicShapeGeometry
{
public:
    // The rectangle starts at (0, 0), so it is in the topic's own coordinates and layOut
    // translates it to the topic's place. With the default size the centre, which is also the
    // connection point for any location, is (50, 15).
    explicit FixedShape(QSizeF size = QSizeF(100, 30)) : m_rect(QPointF(0, 0), size) {}
    QList<PolygonPtr> polygons() override { return {}; }
    QList<PolygonPtr> hitTestPolygons() override { return {}; }
    QRectF visualRect() override { return m_rect; }
    QRectF hitTestRect() override { return m_rect; }
    QRectF mainContentRect() override { return m_rect; }
    QRectF shapeRect() override { return m_rect; }
    QPointF center() override { return m_rect.center(); }
    QPointF anchorPointVector() override { return {}; }
    QPointF connectionPointForConnectionAtLocation(int) override { return m_rect.center(); }
    void invalidateRender() override {}
    void refreshPart(int) override {}
    void moveAttachedPartsFrom(VLMTopicShapeGeometry *) override {}
    void stopObserving() override {}

private:
    QRectF m_rect;
};

inline void installFixedShapes()
{
    // The maker is static state and stays in force until setShapeModelMaker(nullptr), which the
    // fixture's TearDown calls. Each view model gets a shape of its own.
    VLMTopicNodeViewModel::setShapeModelMaker(
        [](VLMTopicNodeViewModel &, int) { return std::make_shared<FixedShape>(); });
}

// A layout of the tests' own: every visible topic in a row of its own,
// indented by depth (`origin` + (depth × 150, row × 40)).  Passes post the
// layout-changed notification like the layout engine: at once in immediate
// mode, else from the event loop.
class GridLayoutSource : public QObject, public VLVMapLayoutSource
{
public:
    // The tree is built once, from the topics the map has now. m_byNode is filled only here, so a
    // topic added later has no entry in it.
    GridLayoutSource(const std::shared_ptr<VLDMap> &map, bool immediate, QPointF origin)
        : m_map(map), m_immediate(immediate), m_origin(origin)
    {
        if (auto root = map->rootTopicNode())
            m_root = build(root, nullptr);
    }
    ~GridLayoutSource() override
    {
        if (m_root)
            m_root->prepareForRemoval();
    }

    static inline QPointF nextOrigin{0, 0};
    // Counts the passes of all sources together since the last install, not those of one source.
    static inline int passes = 0;
    static void install(QPointF origin = QPointF(0, 0))
    {
        nextOrigin = origin;
        passes = 0;
        // The maker captures nothing and reads nextOrigin when a source is made, so changing
        // nextOrigin after install affects sources made later, not existing ones.
        VLVMapLayoutSource::setMaker([](const std::shared_ptr<VLDMap> &map, bool immediate) {
            return std::make_unique<GridLayoutSource>(map, immediate, nextOrigin);
        });
    }

    // The flag is only stored and handed back; executeLayout computes on the caller's thread
    // whatever its value.
    bool isExecutedInBackground() const override { return m_background; }
    void setIsExecutedInBackground(bool background) override { m_background = background; }
    void executeLayout() override
    {
        ++passes;
        QVariantList changed;
        int row = 0;
        layOut(m_root.get(), 0, row, changed);
        const QVariantMap info{{QStringLiteral("topicNodeViewModels"), changed}};
        // The lambda holds this shared pointer rather than the source, so the map stays alive
        // until a delayed notification has gone out.
        std::shared_ptr<VLDMap> map = m_map;
        const auto post = [map, info] {
            VLNotificationCenter::defaultCenter().postNotificationName(VLViewModelLayoutChanged, map.get(), info);
        };
        // The layouts are already stored by now, so latestLayout gives the new places even before
        // a delayed post. With this as the timer's context, a source destroyed first drops its
        // pending notification.
        if (m_immediate)
            post();
        else
            QTimer::singleShot(0, this, post);
    }
    void suspendLayout() override {}
    void cancelLayout() override {}
    bool immediateLayout() const override { return m_immediate; }
    void setImmediateLayout(bool immediate) override { m_immediate = immediate; }
    void setSuppressLayoutTrigger(bool) override {}
    void prepareForRemoval() override {}
    bool renderBackground() const override { return true; }
    VLMTopicNodeViewModel *topicNodeViewModelForTopicNode(const VLDTopicNode *node) override
    {
        return m_byNode.value(node);
    }
    std::optional<VLVTopicLayout> latestLayout(const VLMTopicNodeViewModel *viewModel) const override
    {
        // A topic not yet laid out has no entry. One hidden after a pass keeps its last entry,
        // since layOut returns before touching it.
        const auto found = m_layouts.constFind(viewModel);
        if (found == m_layouts.constEnd())
            return std::nullopt;
        return *found;
    }
    QObject *notificationObject() override { return this; }

private:
    VLMTopicNodeViewModel::ViewModelPtr build(const std::shared_ptr<VLDTopicNode> &node, VLMTopicNodeViewModel *parent)
    {
        auto viewModel = VLMTopicNodeViewModel::initWithTopicNode(node, parent);
        m_byNode.insert(node.get(), viewModel.get());
        for (const auto &child : node->children())
            build(child, viewModel.get());
        return viewModel;
    }
    void layOut(VLMTopicNodeViewModel *viewModel, int depth, int &row, QVariantList &changed)
    {
        // Returning here skips the whole branch: the descendants of a hidden topic take no rows
        // either. The null case is a map without a root topic.
        if (!viewModel || viewModel->topicNode()->isHidden())
            return;
        // The row is shared by reference through the recursion, so it counts topics depth first.
        // With origin (100, 100), B comes after central, A and A1 at depth 1 and row 3: (100 +
        // 150, 100 + 120) = (250, 220).
        const QPointF location = m_origin + QPointF(depth * 150, row * 40);
        ++row;
        const auto &shape = viewModel->topicShapeModel();
        const QRectF bounds = (shape ? shape->visualRect() : QRectF()).translated(location);
        const auto found = m_layouts.constFind(viewModel);
        // Only a new or moved topic is reported. If A is hidden, B goes from row 3 to row 1, (250,
        // 140), and is the only topic in the list.
        if (found == m_layouts.constEnd() || found->absoluteLocation != location) {
            m_layouts.insert(viewModel, VLVTopicLayout{location, bounds});
            changed.append(VLObject::variantFromObject(viewModel));
        }
        for (const auto &child : viewModel->children())
            layOut(child.get(), depth + 1, row, changed);
    }

    std::shared_ptr<VLDMap> m_map;
    bool m_immediate = false;
    bool m_background = true;
    QPointF m_origin;
    VLMTopicNodeViewModel::ViewModelPtr m_root;
    QHash<const VLDTopicNode *, VLMTopicNodeViewModel *> m_byNode;
    QHash<const VLMTopicNodeViewModel *, VLVTopicLayout> m_layouts;
};

// Central with A (and A1) and B, laid out by the test grid from (100, 100):
// central (100, 100), A (250, 140), A1 (400, 180), B (250, 220); every topic
// a fixed 100 × 30 shape.  The canvas view controller is the test's to make.
struct GridMapFixture : modeltest::MapDocumentFixture
{
    VLDTopicNode::NodePtr a, a1, b;
    std::shared_ptr<VLCanvasViewController> controller;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        installFixedShapes();
        // This also sets the pass count back to 0, so each test counts from its own start.
        GridLayoutSource::install(QPointF(100, 100));
        a = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A"));
        a1 = a->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A1"));
        b = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B"));
    }
    void TearDown() override
    {
        // The canvas goes first, while the map and the makers it was built with still exist.
        controller.reset();
        VLVMapLayoutSource::setMaker(nullptr);
        VLMTopicNodeViewModel::setShapeModelMaker(nullptr);
        // The threshold is static as well, so it is put back for the tests that follow.
        VLSCanvasView::setOverviewThreshold(5000);
        MapDocumentFixture::TearDown();
    }
    // The map on a shown interactive canvas, made on first use; topics stand
    // where they are laid out at once, without growing in.
    VLSCanvasView *canvas()
    {
        // A controller the test has already made is used as it is, without the settings below.
        if (!controller) {
            controller = shownCanvasController(false);
            // Set before the map is bound, so that the first showing already runs without
            // animation.
            controller->mapView()->setAnimationDuration(0);
            controller->setRepresentedObject(map);
            // Layout is not immediate here, so its notification waits in the event loop; without
            // this the topics would not yet be placed on return.
            vltest::processEvents();
        }
        return controller->mapView();
    }
};

} // namespace canvastest
