// A canvas benchmarks bind: maps whose topics have five children each, laid
// out on a square grid of 150 × 40 cells by a stand-in layout source (the
// canvas's own work is measured, not the layout engine's), every topic a
// fixed 100 × 30 shape.
//
// Two placements of the topics on the grid, both in tree order (depth first):
// compact (the default) fills the cells along a generalised Hilbert curve, so
// that a branch covers a compact patch and most connectors (a parent to its
// first children, and every parent of leaves to its leaves) are a few cells
// long, as in a laid-out map; grid fills the rows one after the other, so
// that the connectors of the upper branches cross much of the map.
#pragma once

#include "BenchMain.h"
#include <QApplication>

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "document/VLPersistentDocument.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "shapes/VLMTopicConnectorModel.h"
#include "shapes/VLMTopicShapeModelBase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPoint>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace canvasbench {

enum class Placement { Compact, Grid };

namespace detail {

inline int floorHalf(int v)
{
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

inline int sign(int v)
{
    return (v > 0) - (v < 0);
}

// The cells of the rectangle from (x, y) spanned by the major axis (ax, ay)
// and the minor axis (bx, by), in the order of a generalised Hilbert curve
// (any width and height; neighbours on the curve are neighbours on the grid).
inline void hilbertCells(int x, int y, int ax, int ay, int bx, int by, std::vector<QPoint> &out)
{
    const int w = std::abs(ax + ay), h = std::abs(bx + by);
    const int dax = sign(ax), day = sign(ay), dbx = sign(bx), dby = sign(by);
    if (h == 1) {
        for (int i = 0; i < w; ++i, x += dax, y += day)
            out.push_back(QPoint(x, y));
        return;
    }
    if (w == 1) {
        for (int i = 0; i < h; ++i, x += dbx, y += dby)
            out.push_back(QPoint(x, y));
        return;
    }
    int ax2 = floorHalf(ax), ay2 = floorHalf(ay), bx2 = floorHalf(bx), by2 = floorHalf(by);
    const int w2 = std::abs(ax2 + ay2), h2 = std::abs(bx2 + by2);
    if (2 * w > 3 * h) {
        if ((w2 % 2) && w > 2) {
            ax2 += dax;
            ay2 += day;
        }
        hilbertCells(x, y, ax2, ay2, bx, by, out);
        hilbertCells(x + ax2, y + ay2, ax - ax2, ay - ay2, bx, by, out);
    } else {
        if ((h2 % 2) && h > 2) {
            bx2 += dbx;
            by2 += dby;
        }
        hilbertCells(x, y, bx2, by2, ax2, ay2, out);
        hilbertCells(x + bx2, y + by2, ax, ay, bx - bx2, by - by2, out);
        hilbertCells(x + (ax - dax) + (bx2 - dbx), y + (ay - day) + (by2 - dby), -bx2, -by2, -(ax - ax2), -(ay - ay2),
                     out);
    }
}

// Every cell of a columns × rows grid, along the curve.
inline std::vector<QPoint> hilbertOrder(int columns, int rows)
{
    std::vector<QPoint> cells;
    cells.reserve(size_t(columns) * size_t(rows));
    if (columns >= rows)
        hilbertCells(0, 0, columns, 0, 0, rows, cells);
    else
        hilbertCells(0, 0, 0, rows, columns, 0, cells);
    return cells;
}

} // namespace detail

class BenchShape : public VLMTopicShapeGeometry
{
public:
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
    QRectF m_rect{0, 0, 100, 30};
};

// View models and a finished grid layout, made before the canvas is bound.
class BenchLayout : public QObject, public VLVMapLayoutSource
{
public:
    explicit BenchLayout(const std::shared_ptr<VLDMap> &map, bool connectors = true,
                         Placement placement = Placement::Compact)
        : m_map(map), m_connectors(connectors)
    {
        QList<VLDTopicNode *> order;
        m_root = build(map->rootTopicNode(), nullptr, order);
        const int columns = std::max(1, int(std::ceil(std::sqrt(double(order.size()) * 40 / 150))));
        const int rows = std::max(1, int((order.size() + columns - 1) / columns));
        std::vector<QPoint> cells;
        if (placement == Placement::Compact)
            cells = detail::hilbertOrder(columns, rows);
        int index = 0;
        for (VLDTopicNode *node : order) {
            if (placement == Placement::Compact)
                placeAt(m_byNode.value(node), cells[size_t(index)]);
            else
                place(m_byNode.value(node), index, columns);
            ++index;
        }
    }
    ~BenchLayout() override { m_root->prepareForRemoval(); }

    // A new child of `parent` placed at grid cell `index`.
    VLMTopicNodeViewModel *addLaidOut(const std::shared_ptr<VLDTopicNode> &node, VLDTopicNode *parent, int index)
    {
        auto viewModel = VLMTopicNodeViewModel::initWithTopicNode(node, m_byNode.value(parent));
        m_byNode.insert(node.get(), viewModel.get());
        attachConnector(viewModel.get(), m_byNode.value(parent));
        place(viewModel.get(), index, 300);
        return viewModel.get();
    }
    QList<VLMTopicNodeViewModel *> all() const { return m_byNode.values(); }

    bool isExecutedInBackground() const override { return false; }
    void setIsExecutedInBackground(bool) override {}
    void executeLayout() override
    {
        QVariantList changed;
        for (VLMTopicNodeViewModel *viewModel : m_byNode)
            changed.append(VLObject::variantFromObject(viewModel));
        VLNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("VLViewModelLayoutChanged"),
                                                                   m_map.get(),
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
        if (found == m_layouts.constEnd())
            return std::nullopt;
        return *found;
    }
    QObject *notificationObject() override { return this; }

private:
    VLMTopicNodeViewModel::ViewModelPtr build(const std::shared_ptr<VLDTopicNode> &node, VLMTopicNodeViewModel *parent,
                                              QList<VLDTopicNode *> &order)
    {
        auto viewModel = VLMTopicNodeViewModel::initWithTopicNode(node, parent);
        m_byNode.insert(node.get(), viewModel.get());
        attachConnector(viewModel.get(), parent);
        order.append(node.get());
        for (const auto &child : node->children())
            build(child, viewModel.get(), order);
        return viewModel;
    }
    // Every child gets the connector the layout engine would give it, so
    // that the canvas draws (and pays for) the lines to the parents.
    void attachConnector(VLMTopicNodeViewModel *child, VLMTopicNodeViewModel *parent)
    {
        if (!parent || !m_connectors)
            return;
        auto connector = std::make_shared<VLMTopicConnectorModel>();
        connector->setParentController(parent);
        connector->setChildController(child);
        child->setConnector(connector);
    }
    void place(VLMTopicNodeViewModel *viewModel, int index, int columns)
    {
        placeAt(viewModel, QPoint(index % columns, index / columns));
    }
    void placeAt(VLMTopicNodeViewModel *viewModel, QPoint cell)
    {
        const QPointF location(cell.x() * 150.0, cell.y() * 40.0);
        m_layouts.insert(viewModel, VLVTopicLayout{location, QRectF(location, QSizeF(100, 30))});
    }

    std::shared_ptr<VLDMap> m_map;
    bool m_connectors = true;
    VLMTopicNodeViewModel::ViewModelPtr m_root;
    QHash<const VLDTopicNode *, VLMTopicNodeViewModel *> m_byNode;
    QHash<const VLMTopicNodeViewModel *, VLVTopicLayout> m_layouts;
};

struct BenchMap
{
    std::shared_ptr<VLPersistentDocument> document;
    std::shared_ptr<VLDMap> map;
    std::vector<std::shared_ptr<VLDTopicNode>> nodes;
};

// Five children a topic, as the generated maps have; `titled`: each topic
// with a title of a few words, as the layout engine and the real shapes
// measure them.
inline BenchMap makeMap(int topicCount, bool titled = false)
{
    BenchMap result;
    result.document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    result.document->undoManager()->disableUndoRegistration();
    VLDMap *map = result.document->vellumarDocument()->selectedMap();
    result.map = std::static_pointer_cast<VLDMap>(map->shared_from_this());
    result.nodes.push_back(map->rootTopicNode());
    for (int i = 1; i < topicCount; ++i) {
        const auto node = VLDTopicNode::initWithDocument(result.document.get());
        node->setTopicNodeType(VLDTopicNode::TopicType);
        result.nodes.at(size_t((i - 1) / 5))->addChild(node);
        if (titled) {
            node->createTopic();
            node->topic()->setPlainTextTitle(QStringLiteral("Topic %1 of the map").arg(i));
        }
        result.nodes.push_back(node);
    }
    return result;
}

inline std::unique_ptr<VLVMapLayoutSource> g_nextLayout;

// A bound canvas of a 1600×1000 view.
struct BoundCanvas
{
    BenchMap map;
    BenchLayout *layout = nullptr;
    std::shared_ptr<VLCanvasViewController> controller;

    explicit BoundCanvas(int topicCount, int drawingMode = VLDrawingModeCanvas, bool connectors = true,
                         Placement placement = Placement::Compact)
        : map(makeMap(topicCount))
    {
        auto source = std::make_unique<BenchLayout>(map.map, connectors, placement);
        layout = source.get();
        g_nextLayout = std::move(source);
        controller = VLCanvasViewController::initWithNibName(QStringLiteral("VLSCanvasView"), true);
        controller->setDrawingMode(drawingMode);
        controller->loadView();
        controller->mapView()->resize(1600, 1000);
        controller->view()->resize(1600, 1030);
        controller->view()->show();
        controller->setRepresentedObject(map.map);
    }
    VLSCanvasView *view() const { return controller->mapView(); }
};

// A canvas of a 1600×1000 view bound as the application binds one: the
// layout engine's map view model with its passes on the layout thread, the
// real topic shapes and their titles (installRealMakers).  `bind` returns
// once the first pass's visuals are all made.
struct RealCanvas
{
    BenchMap map;
    std::shared_ptr<VLCanvasViewController> controller;

    explicit RealCanvas(int topicCount) : map(makeMap(topicCount, true))
    {
        controller = VLCanvasViewController::initWithNibName(QStringLiteral("VLSCanvasView"), true);
        controller->loadView();
        controller->mapView()->resize(1600, 1000);
        controller->view()->resize(1600, 1030);
        controller->view()->show();
    }
    ~RealCanvas() { controller.reset(); }
    // Answers false when the visuals were not all made within a minute.
    bool bind()
    {
        controller->setRepresentedObject(map.map);
        return waitForVisuals();
    }
    bool waitForVisuals()
    {
        QElapsedTimer waited;
        waited.start();
        const auto complete = [this] {
            VLVMapVisualController *visuals = view()->mapVisualController();
            return visuals && visuals->visualCount() == int(map.nodes.size());
        };
        while (!complete() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return complete();
    }
    VLSCanvasView *view() const { return controller->mapView(); }
};

inline void installRealMakers()
{
    VLMTopicShapeModelBase::installShapeModelMaker();
    VLVMapLayoutSource::setMaker(nullptr);
}

inline void installMakers()
{
    VLMTopicNodeViewModel::setShapeModelMaker(
        [](VLMTopicNodeViewModel &, int) { return std::make_shared<BenchShape>(); });
    VLVMapLayoutSource::setMaker([](const std::shared_ptr<VLDMap> &, bool) { return std::move(g_nextLayout); });
}

} // namespace canvasbench

// The main of a canvas benchmark: a widgets application object, off screen
// unless a platform is named.
#define VL_CANVAS_BENCHMARK_MAIN() VL_BENCHMARK_MAIN_WITH_WIDGETS_APPLICATION()
