// Topic visuals at scale: a map image (drawing mode 1) of 500, 2,000 and
// 10,000 topics drawn in 2048-pixel tiles at zoom 1 (time and peak memory),
// and the topic bitmaps the interactive canvas keeps for one frame of a
// 1600×1000 view at zoom 5 and 100.
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSTopicBitmapCache.h"
#include "canvas/VLSTopicVisualLayer.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "document/VLPersistentDocument.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QHash>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>

namespace {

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
    explicit BenchLayout(const std::shared_ptr<VLDMap> &map) : m_map(map)
    {
        QList<VLDTopicNode *> order;
        m_root = build(map->rootTopicNode(), nullptr, order);
        const int columns = std::max(1, int(std::ceil(std::sqrt(double(order.size()) * 40 / 150))));
        int index = 0;
        for (VLDTopicNode *node : order)
            place(m_byNode.value(node), index++, columns);
    }
    ~BenchLayout() override { m_root->prepareForRemoval(); }

    // A new child of `parent` placed at grid cell `index`.
    VLMTopicNodeViewModel *addLaidOut(const std::shared_ptr<VLDTopicNode> &node, VLDTopicNode *parent, int index)
    {
        auto viewModel = VLMTopicNodeViewModel::initWithTopicNode(node, m_byNode.value(parent));
        m_byNode.insert(node.get(), viewModel.get());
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
        VLNotificationCenter::defaultCenter().postNotificationName(
            QStringLiteral("VLViewModelLayoutChanged"), m_map.get(), {{QStringLiteral("topicNodeViewModels"), changed}});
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
        order.append(node.get());
        for (const auto &child : node->children())
            build(child, viewModel.get(), order);
        return viewModel;
    }
    void place(VLMTopicNodeViewModel *viewModel, int index, int columns)
    {
        const QPointF location((index % columns) * 150.0, (index / columns) * 40.0);
        m_layouts.insert(viewModel, VLVTopicLayout{location, QRectF(location, QSizeF(100, 30))});
    }

    std::shared_ptr<VLDMap> m_map;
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

// Five children a topic, as the generated maps have.
BenchMap makeMap(int topicCount)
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
        result.nodes.push_back(node);
    }
    return result;
}

std::unique_ptr<VLVMapLayoutSource> g_nextLayout;

// A bound canvas of a 1600×1000 view.
struct BoundCanvas
{
    BenchMap map;
    BenchLayout *layout = nullptr;
    std::shared_ptr<VLCanvasViewController> controller;

    BoundCanvas(int topicCount, int drawingMode) : map(makeMap(topicCount))
    {
        auto source = std::make_unique<BenchLayout>(map.map);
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

void installMakers()
{
    VLMTopicNodeViewModel::setShapeModelMaker(
        [](VLMTopicNodeViewModel &, int) { return std::make_shared<BenchShape>(); });
    VLVMapLayoutSource::setMaker([](const std::shared_ptr<VLDMap> &, bool) { return std::move(g_nextLayout); });
}

long peakRssKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The whole map drawn as a map image would be, tile by tile.
void BM_MapImageRender(benchmark::State &state)
{
    installMakers();
    BoundCanvas canvas(int(state.range(0)), VLDrawingModeMapImage);
    VLSCanvasView *view = canvas.view();
    const QRectF area(view->canvasBoundsOrigin(), view->canvasFrame().size());
    const int tile = 2048;
    QImage image(tile, tile, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (double y = area.top(); y < area.bottom(); y += tile) {
            for (double x = area.left(); x < area.right(); x += tile) {
                image.fill(Qt::white);
                QPainter painter(&image);
                painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
                view->scene()->render(&painter, QRectF(0, 0, tile, tile), QRectF(x, y, tile, tile));
            }
        }
    }
    state.counters["pixels"] = area.width() * area.height();
    state.counters["peakRssMB"] = double(peakRssKilobytes()) / 1024;
    state.counters["bitmaps"] = VLSTopicBitmapCache::shared().count();
}
BENCHMARK(BM_MapImageRender)->Arg(500)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One frame of the interactive canvas at a zoom (percent), first drawn then
// copied from the bitmaps; the bitmaps' memory as counters.
void BM_TopicBitmapsAtZoom(benchmark::State &state)
{
    installMakers();
    auto &cache = VLSTopicBitmapCache::shared();
    cache.clear();
    BoundCanvas canvas(10000, VLDrawingModeCanvas);
    VLSCanvasView *view = canvas.view();
    view->setViewScale(double(state.range(0)) / 100);
    view->scrollPointToCentre(view->mapVisualController()->boundsOfVisibleTopics().center());
    QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    cache.resetPeak();
    for (auto _ : state) {
        QPainter painter(&image);
        view->render(&painter, QRectF(QPointF(0, 0), image.size()), view->viewport()->rect());
    }
    state.counters["bitmaps"] = cache.count();
    state.counters["bitmapMB"] = double(cache.usedBytes()) / (1 << 20);
    state.counters["peakBitmapMB"] = double(cache.peakBytes()) / (1 << 20);
    state.counters["budgetMB"] = double(cache.budgetBytes()) / (1 << 20);
}
BENCHMARK(BM_TopicBitmapsAtZoom)->Arg(5)->Arg(100)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
