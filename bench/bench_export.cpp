// Exporting a large map: an off-screen canvas built and laid out, then the
// map written as PDF, as a PNG 4,000 pixels wide, and as a producer job at
// once, each beside the floor of drawing the laid-out map once into a
// QPicture in the same run.  The maps are trees of N topics made in code
// (ten children a topic), laid out by the real layout engine.
//
// Counters: layout_ms (binding and the synchronous layout), picture_ms (the
// floor), pdf_ms, png_ms, job_ms, and each over the floor (*_x_picture;
// aim: 3 or less), png_megapixels (the PNG's size after the exporter's
// bounds), peak_rss_MB.
#include "CanvasBenchSupport.h"
#include "LargeMapBenchSupport.h"

#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "output/VLBitmapEncoder.h"
#include "output/VLExporter.h"
#include "output/VLMapImageProducer.h"
#include "output/VLOffscreenMapCanvas.h"
#include "canvas/VLSCanvasView.h"
#include "shapes/VLMTopicShapeModelBase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPicture>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

void BM_ExportLargeMap(benchmark::State &state)
{
    VLMTopicShapeModelBase::installShapeModelMaker();
    const auto document = documentOfTopics(int(state.range(0)));
    const auto map = document->vellumarDocument()->maps().first();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const VLOffscreenMapCanvas canvas(map, VLDrawingModeMapImage, false);
        state.counters["layout_ms"] = msSince(timer);

        timer.restart();
        QPicture picture;
        {
            QPainter painter(&picture);
            canvas.render(&painter, QRectF(QPointF(0, 0), canvas.size()));
        }
        const double floor = msSince(timer);
        state.counters["picture_ms"] = floor;

        timer.restart();
        benchmark::DoNotOptimize(canvas.pdfData());
        const double pdf = msSince(timer);

        timer.restart();
        // As the exporter sizes it: 4,000 wide unless that is too large.
        const QSize pixels = VLExporter::boundedBitmapSize(
            QSizeF(4000, canvas.size().height() * 4000 / canvas.size().width()));
        benchmark::DoNotOptimize(VLBitmapEncoder::dataOfType(canvas.image(pixels), VLBitmapImageTypePNG));
        state.counters["png_megapixels"] = double(pixels.width()) * pixels.height() / 1e6;
        const double png = msSince(timer);

        timer.restart();
        auto data = std::make_shared<QByteArray>();
        VLMapImageProducer::sharedImageProducer().produceImageForMapDict(map->dictionaryRepresentation(), true, {},
                                                                         data, VLDrawingModeMapImage, {});
        const double job = msSince(timer);

        state.counters["pdf_ms"] = pdf;
        state.counters["png_ms"] = png;
        state.counters["job_ms"] = job;
        state.counters["pdf_x_picture"] = pdf / floor;
        state.counters["png_x_picture"] = png / floor;
        state.counters["job_x_picture"] = job / floor;
    }
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ExportLargeMap)->Arg(2000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

VL_CANVAS_BENCHMARK_MAIN()
