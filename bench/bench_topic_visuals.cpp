// Topic visuals at scale: a map image (drawing mode 1) of 500, 2,000 and
// 10,000 topics drawn in 2048-pixel tiles at zoom 1 (time and peak memory),
// and the topic bitmaps the interactive canvas keeps for one frame of a
// 1600×1000 view at zoom 5 and 100.
#include "CanvasBenchSupport.h"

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

using namespace canvasbench;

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
    BoundCanvas canvas(int(state.range(0)), VLDrawingModeMapImage, false);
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
    BoundCanvas canvas(10000, VLDrawingModeCanvas, false);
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

VL_CANVAS_BENCHMARK_MAIN()
