// The canvas at scale, with a map of 1k, 10k and 100k topics laid out in a
// square grid (the canvas's own work, not the layout engine's; see
// CanvasBenchSupport.h for the compact and the grid placement): binding a
// laid-out map, one repaint of a 1600×1000 view at zoom 1 and with the whole
// map in view (beside the plain-QPainter floor of the same frames), one layout
// result after an insertion, and the canvas's memory per topic.  Beside these
// stand-ins, the bind, a title edit and a zoom step with the real pieces (the
// layout engine, the topic shapes and titles).
#include "CanvasBenchSupport.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSConnectorTiles.h"
#include "canvas/VLSTopicBitmapCache.h"
#include "canvas/VLSTopicConnectorLayer.h"
#include "canvas/VLSTopicVisualLayer.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "layers/VLCAShapeLayer.h"
#include "layout/VLMMapViewModelDelegate.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "platform/VLKeyValueObserver.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "shapes/VLMTopicConnectorModel.h"
#include <QGraphicsScene>

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <malloc.h>
#include <vector>

namespace {

using namespace canvasbench;

// The bytes malloc hands out, the large blocks it maps on their own included.
// Blocks above the mapping threshold (128 KB at first) are mapped, and glibc
// raises the threshold as such blocks are freed: counting only the heap's
// blocks, the same canvas measured less when nothing large had been freed
// in the process before (the scene's tables, the connector tiles were mapped
// and left out) than after another benchmark.  The trim before a reading
// gives back free pages; it does not change what is in use.
size_t heapBytesInUse()
{
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_BindLaidOutMap(benchmark::State &state)
{
    installMakers();
    for (auto _ : state) {
        state.PauseTiming();
        {
            BenchMap map = makeMap(int(state.range(0)));
            g_nextLayout = std::make_unique<BenchLayout>(map.map);
            auto controller = VLCanvasViewController::initWithNibName(QStringLiteral("VLSCanvasView"), true);
            controller->loadView();
            controller->mapView()->resize(1600, 1000);
            state.ResumeTiming();
            controller->setRepresentedObject(map.map);
            benchmark::DoNotOptimize(controller->mapView()->mapVisualController()->visualCount());
            state.PauseTiming();
            controller.reset();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BindLaidOutMap)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One frame of the view drawn into an image of its size.
void renderView(VLSCanvasView *view, QImage &image)
{
    QPainter painter(&image);
    view->render(&painter, QRectF(QPointF(0, 0), image.size()), view->viewport()->rect());
}

// One frame as the window gets it: the viewport's own paint event (the
// scene's index walked top-level item by item, the exposed area given),
// drawn into an image of its size.  QGraphicsView::render above lists and
// sorts the items first and sets up a style option for each.
void paintViewport(VLSCanvasView *view, QImage &image)
{
    view->viewport()->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
}

// The same bind with the real pieces (RealCanvas): the view models, shapes
// and titles made by the bind, the layout engine's first pass on its thread,
// up to every topic's visual and the first frame painted (bind_ms: the bind
// call alone; frame_ms: the first frame alone).
void BM_BindMapWithRealPieces(benchmark::State &state)
{
    installRealMakers();
    QImage image(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    double bindMs = 0, frameMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            RealCanvas canvas(int(state.range(0)));
            state.ResumeTiming();
            QElapsedTimer timer;
            timer.start();
            canvas.controller->setRepresentedObject(canvas.map.map);
            bindMs += double(timer.nsecsElapsed()) / 1e6;
            if (!canvas.waitForVisuals()) {
                state.SkipWithError("the visuals were not all made");
                break;
            }
            const qint64 beforeFrame = timer.nsecsElapsed();
            paintViewport(canvas.view(), image);
            frameMs += double(timer.nsecsElapsed() - beforeFrame) / 1e6;
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    const double runs = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["bind_ms"] = bindMs / runs;
    state.counters["frame_ms"] = frameMs / runs;
}

// One zoom step of the wheel with Alt on a map bound with the real pieces,
// and the frame that shows it: from 100 % out to the smallest scale and back
// in, a notch each, the map's central topic in the middle.
void BM_ZoomStepWithRealPieces(benchmark::State &state)
{
    installRealMakers();
    RealCanvas canvas(int(state.range(0)));
    if (!canvas.bind()) {
        state.SkipWithError("the visuals were not all made");
        return;
    }
    VLSCanvasView *view = canvas.view();
    QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    paintViewport(view, image);
    bool outwards = true;
    double zoomMs = 0, frameMs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        const double before = view->viewScale();
        if (outwards && before <= view->minimumScale())
            outwards = false;
        else if (!outwards && before >= 1.0)
            outwards = true;
        const QPointF at = QRectF(view->viewport()->rect()).center();
        QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, outwards ? 120 : -120),
                          Qt::NoButton, Qt::AltModifier, Qt::NoScrollPhase, false);
        timer.start();
        QApplication::sendEvent(view->viewport(), &wheel);
        const qint64 zoomed = timer.nsecsElapsed();
        paintViewport(view, image);
        zoomMs += double(zoomed) / 1e6;
        frameMs += double(timer.nsecsElapsed() - zoomed) / 1e6;
    }
    // The step itself and the frame after it, apart.
    const double steps = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["zoom_ms"] = zoomMs / steps;
    state.counters["frame_ms"] = frameMs / steps;
    state.counters["overview"] = view->isShowingOverview() ? 1 : 0;
}
// Ending the edit of a title writes it to the topic: here the central
// topic's title is set, alternately longer and shorter, and the time runs
// until the canvas has shown the layout result (on a radial map every topic
// moves when the central one changes size; counter moved_topics).
void BM_CentralTitleEditWithRealPieces(benchmark::State &state)
{
    installRealMakers();
    RealCanvas canvas(int(state.range(0)));
    if (!canvas.bind()) {
        state.SkipWithError("the visuals were not all made");
        return;
    }
    VLDTopicNode *central = canvas.map.nodes.front().get();
    if (!central->topic())
        central->createTopic();
    int results = 0;
    qsizetype moved = 0;
    const VLObserverToken token = VLNotificationCenter::defaultCenter().addObserverForName(
        VLViewModelLayoutChanged, canvas.map.map.get(), [&](const VLNotification &notification) {
            ++results;
            moved += notification.userInfoValue(QStringLiteral("topicNodeViewModels")).toList().size();
        });
    int edits = 0;
    for (auto _ : state) {
        const int before = results;
        central->topic()->setPlainTextTitle(edits++ % 2 ? QStringLiteral("Hello") : QStringLiteral("Hello and more"));
        QElapsedTimer waited;
        waited.start();
        while (results == before && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    VLNotificationCenter::defaultCenter().removeObserver(token);
    state.counters["moved_topics"] = double(moved) / double(std::max(1, edits));
}

BENCHMARK(BM_BindMapWithRealPieces)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CentralTitleEditWithRealPieces)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_ZoomStepWithRealPieces)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(26);

enum class Frame { Render, Viewport, Floor };

// The floor: the same frames from a flat array, culled by hand, with level
// of detail like the items (outline below full size is a filled rectangle).
void renderFloor(const QVector<QRectF> &frames, const QTransform &transform, QImage &image)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(image.rect(), Qt::white);
    painter.setTransform(transform);
    const QRectF visible = transform.inverted().mapRect(QRectF(image.rect()));
    const double lod = transform.m11();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    for (const QRectF &frame : frames) {
        if (!frame.intersects(visible))
            continue;
        if (lod * frame.width() < 1)
            continue;
        if (lod < 0.3)
            painter.fillRect(frame, Qt::white);
        else
            painter.drawRect(frame);
    }
}

QVector<QRectF> framesOf(VLSCanvasView *view)
{
    QVector<QRectF> frames;
    for (VLVTopicNodeVisual *visual : view->mapVisualController()->allVisuals())
        frames.append(visual->topicShapeLayer()->frame());
    return frames;
}

// The second argument of a zoom-1 repaint picks the placement: 0 compact
// (short connectors, as a laid-out map), 1 the grid in rows (connectors of
// the upper branches across the map).
void repaint(benchmark::State &state, bool wholeMap, Frame kind, double scale = 1)
{
    installMakers();
    const Placement placement = !wholeMap && state.range(1) == 1 ? Placement::Grid : Placement::Compact;
    state.SetLabel(placement == Placement::Grid ? "grid" : "compact");
    BoundCanvas canvas(int(state.range(0)), VLDrawingModeCanvas, true, placement);
    VLSCanvasView *view = canvas.view();
    if (wholeMap) {
        // The whole map, below the zoom commands' smallest scale when it
        // must be, at once.
        const QRectF fit = view->mapVisualController()->zoomToFitMapRect();
        const QSizeF pixels = view->visibleSize();
        view->setScaleFactor(std::min(pixels.width() / fit.width(), pixels.height() / fit.height()), fit.center());
    } else {
        view->setScaleFactor(scale, view->mapVisualController()->boundsOfVisibleTopics().center());
    }
    QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const QVector<QRectF> frames = framesOf(view);
    const QTransform transform = view->viewportTransform();
    // The first frame draws the topics' bitmaps; the loop times the frames
    // after it (scrolling and repainting), the first one is a counter.
    QElapsedTimer first;
    first.start();
    const auto draw = [&] {
        switch (kind) {
        case Frame::Floor:
            renderFloor(frames, transform, image);
            break;
        case Frame::Viewport:
            paintViewport(view, image);
            break;
        case Frame::Render:
            renderView(view, image);
            break;
        }
    };
    draw();
    state.counters["firstFrameMs"] = double(first.nsecsElapsed()) / 1e6;
    VLSConnectorTiles *tiles = VLSConnectorTiles::forScene(view->scene());
    const int tilesBefore = tiles ? tiles->tileDrawCount() : 0;
    for (auto _ : state)
        draw();
    if (tiles)
        state.counters["tilesDrawnPerFrame"] = double(tiles->tileDrawCount() - tilesBefore)
                                               / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["overview"] = view->isShowingOverview() ? 1 : 0;
    {
        const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect();
        const auto shown = view->scene()->items(visible);
        // Connectors are drawn by their parents' items.
        int connectors = 0;
        for (auto *item : shown) {
            if (item->type() != VLSTopicVisualLayer::Type)
                continue;
            for (const VLSTopicConnectorLayer *connector : static_cast<VLSTopicVisualLayer *>(item)->hostedConnectors())
                connectors += connector->sceneBoundingRect().intersects(visible) ? 1 : 0;
        }
        state.counters["itemsInView"] = shown.size();
        state.counters["connectorsInView"] = connectors;
    }
    state.counters["scale"] = view->viewScale();
}

void BM_RepaintZoom1(benchmark::State &state)
{
    repaint(state, false, Frame::Render);
}
void BM_RepaintZoom1Viewport(benchmark::State &state)
{
    repaint(state, false, Frame::Viewport);
}
void BM_RepaintZoom1Floor(benchmark::State &state)
{
    repaint(state, false, Frame::Floor);
}
void BM_RepaintWholeMap(benchmark::State &state)
{
    repaint(state, true, Frame::Render);
}
void BM_RepaintWholeMapViewport(benchmark::State &state)
{
    repaint(state, true, Frame::Viewport);
}
void BM_RepaintWholeMapFloor(benchmark::State &state)
{
    repaint(state, true, Frame::Floor);
}
// The smallest zoom, a few thousand topics in view: the topic items draw
// their far-out sketches (outline and title bars), below the overview's
// threshold.
void BM_RepaintQuarterViewport(benchmark::State &state)
{
    repaint(state, false, Frame::Viewport, 0.25);
}
BENCHMARK(BM_RepaintQuarterViewport)->ArgsProduct({{1000, 10000, 100000}, {0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintZoom1)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintZoom1Viewport)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintZoom1Floor)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintWholeMap)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintWholeMapViewport)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintWholeMapFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A new topic and its five siblings moved: the layout result of an insertion.
void BM_LayoutResultAfterInsertion(benchmark::State &state)
{
    installMakers();
    BoundCanvas canvas(int(state.range(0)));
    VLVMapVisualController *controller = canvas.view()->mapVisualController();
    VLDTopicNode *parent = canvas.map.nodes.at(canvas.map.nodes.size() / 10).get();
    int serial = int(canvas.map.nodes.size());
    for (auto _ : state) {
        state.PauseTiming();
        const auto node = VLDTopicNode::initWithDocument(canvas.map.document.get());
        node->setTopicNodeType(VLDTopicNode::TopicType);
        parent->addChild(node);
        QList<VLMTopicNodeViewModel *> changed{canvas.layout->addLaidOut(node, parent, serial++)};
        for (const auto &sibling : parent->children())
            changed.append(canvas.layout->topicNodeViewModelForTopicNode(sibling.get()));
        state.ResumeTiming();
        controller->processChangedTopicNodeViewModels(changed);
    }
}
BENCHMARK(BM_LayoutResultAfterInsertion)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Bytes the canvas holds per topic once bound and drawn once (visuals, their
// items, the scene's index), the model and view models not counted.  A small
// map is bound and drawn first and let go: what a process makes once, on the
// first canvas it draws (fonts, glyphs, shared tables), is not the canvas's
// per topic, and the figure must not depend on which benchmark ran before.
void BM_CanvasMemoryPerTopic(benchmark::State &state)
{
    installMakers();
    // The frame drawn into is the benchmark's, not the canvas's.
    QImage image(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    const auto bindAndDraw = [&image](int count, double *bytesPerTopic, double *bitmapBytesPerTopic,
                                      double *boundBytesPerTopic) {
        BenchMap map = makeMap(count);
        g_nextLayout = std::make_unique<BenchLayout>(map.map);
        auto controller = VLCanvasViewController::initWithNibName(QStringLiteral("VLSCanvasView"), true);
        controller->loadView();
        controller->mapView()->resize(1600, 1000);
        image.fill(Qt::white);
        const size_t before = heapBytesInUse();
        // The layout source's own view models are the layout engine's memory.
        controller->setRepresentedObject(map.map);
        const size_t bound = heapBytesInUse();
        renderView(controller->mapView(), image);
        const size_t after = heapBytesInUse();
        if (boundBytesPerTopic)
            *boundBytesPerTopic = double(bound - before) / double(count);
        if (bytesPerTopic)
            *bytesPerTopic = double(after - before) / double(count);
        // Of which the bitmaps of what the frame showed (the shared cache's,
        // within its budget whatever the map's size).
        if (bitmapBytesPerTopic)
            *bitmapBytesPerTopic = double(VLSTopicBitmapCache::shared().usedBytes()) / double(count);
        controller.reset();
    };
    bindAndDraw(1000, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        double bytes = 0, bitmapBytes = 0, boundBytes = 0;
        bindAndDraw(int(state.range(0)), &bytes, &bitmapBytes, &boundBytes);
        state.counters["bytesPerTopic"] = bytes;
        // Of which held once bound, before the first frame.
        state.counters["boundBytesPerTopic"] = boundBytes;
        state.counters["bitmapBytesPerTopic"] = bitmapBytes;
    }
}
BENCHMARK(BM_CanvasMemoryPerTopic)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// What one object of each kind a topic holds costs on the heap, with what Qt
// makes for it (an item's private data, a QObject's), measured over many.
template <typename Make>
double heapBytesPerObject(int count, Make make)
{
    std::vector<decltype(make())> made;
    made.reserve(size_t(count));
    const size_t before = heapBytesInUse();
    for (int i = 0; i < count; ++i)
        made.push_back(make());
    const size_t after = heapBytesInUse();
    for (auto *object : made)
        delete object;
    return double(after - before) / double(count);
}

void BM_HeapBytesOfTopicObjects(benchmark::State &state)
{
    installMakers();
    for (auto _ : state) {
        state.counters["layer"] = heapBytesPerObject(10000, [] { return new VLLayer(); });
        state.counters["shapeLayer"] = heapBytesPerObject(10000, [] { return new VLCAShapeLayer(); });
        state.counters["connector"] = heapBytesPerObject(10000, [] { return new VLSTopicConnectorLayer(); });
        state.counters["topicLayer"] = heapBytesPerObject(10000, [] { return new VLSTopicVisualLayer(); });
    }
    {
        // The path a connector of a bound map keeps.
        BoundCanvas canvas(1000);
        double elements = 0, connectors = 0;
        for (VLVTopicNodeVisual *visual : canvas.view()->mapVisualController()->allVisuals()) {
            if (VLSTopicConnectorLayer *connector = visual->connectionLayer()) {
                elements += connector->path().elementCount();
                connectors += 1;
            }
        }
        state.counters["connectorPathElements"] = connectors > 0 ? elements / connectors : 0;
    }
    {
        // One more registration on an object already observed (the canvas
        // registers three keys on each view model), and one subscription
        // through the observation centre with a handler.
        struct Forwarder : VLKeyValueObserver
        {
            void observeValueForKeyPath(const QString &, VLObject *, const VLKeyValueChange &, void *) override {}
        };
        struct Watcher : QObject
        {
            void changed(const QString &, VLObject *, const VLKeyValueChange &, const QVariant &) {}
        };
        constexpr int count = 10000;
        std::vector<std::shared_ptr<VLObject>> objects;
        for (int i = 0; i < count; ++i)
            objects.push_back(std::make_shared<VLObject>());
        const auto forwarder = std::make_shared<Forwarder>();
        for (const auto &object : objects)
            object->addObserver(forwarder, QStringLiteral("RenderInvalid"), 0);
        size_t before = heapBytesInUse();
        for (const auto &object : objects) {
            object->addObserver(forwarder, QStringLiteral("LayoutInvalid"), 0);
            object->addObserver(forwarder, QStringLiteral("ConnectorTypeChanged"), 0);
        }
        state.counters["observationRecord"] = double(heapBytesInUse() - before) / double(2 * count);
        Watcher watcher;
        before = heapBytesInUse();
        for (const auto &object : objects)
            object->addObserver(&watcher, QStringLiteral("highlighted"), &Watcher::changed);
        state.counters["subscription"] = double(heapBytesInUse() - before) / double(count);
        VLKVONotificationCenter::defaultCenter()->removeObserver(&watcher);
    }
    state.counters["sizeofConnector"] = double(sizeof(VLSTopicConnectorLayer));
    state.counters["sizeofTopicLayer"] = double(sizeof(VLSTopicVisualLayer));
    state.counters["sizeofVisual"] = double(sizeof(VLVTopicNodeVisual));
}
BENCHMARK(BM_HeapBytesOfTopicObjects)->Iterations(1);

} // namespace


namespace {

// The parts of a layout result's processing, each on its own.
void BM_PartsOfAResult(benchmark::State &state)
{
    installMakers();
    BoundCanvas canvas(int(state.range(0)));
    VLVMapVisualController *controller = canvas.view()->mapVisualController();
    const int part = int(state.range(1));
    QList<VLDTopicNode *> topics, front, behind, boundaries;
    for (auto _ : state) {
        switch (part) {
        case 0:
            topics.clear();
            controller->fillArraysForTopics(topics, front, behind, boundaries);
            break;
        case 1:
            benchmark::DoNotOptimize(controller->viewsOrderedAsDrawn());
            break;
        case 2:
            canvas.view()->setOrderOfViews(controller->viewsOrderedAsDrawn());
            break;
        case 3:
            controller->updateCanvasSize();
            break;
        }
    }
}
BENCHMARK(BM_PartsOfAResult)->ArgsProduct({{10000}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

} // namespace

VL_CANVAS_BENCHMARK_MAIN()
