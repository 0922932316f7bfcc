// Exporting a large map: an off-screen canvas built and laid out, then the
// map written as PDF, as a PNG 4,000 pixels wide, and as a producer job at
// once, each beside the floor of drawing the laid-out map once into a
// QPicture in the same run.  The maps are trees of N topics made in code
// (ten children a topic), laid out by the real layout engine.
//
// Counters: layout_ms (binding and the synchronous layout), picture_ms (the
// floor), pdf_ms, png_ms (png_draw_ms drawing the bitmap, png_encode_ms
// encoding it), job_ms (job_form_ms of it making the map's dictionary form
// the job is given), and each over the floor (*_x_picture;
// aim: 3 or less), the job over layout and floor together
// (job_x_layout_picture), png_megapixels (the PNG's size after the
// exporter's bounds), png_MB (its file's size), canvas_w_pt and canvas_h_pt
// (the laid-out map's size), peak_rss_MB.  A map not bound whole on the canvas is an error, not a floor.
#include "CanvasBenchSupport.h"
#include "LargeMapBenchSupport.h"

#include "canvas/VLSCanvasView.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "output/VLBitmapEncoder.h"
#include "output/VLExporter.h"
#include "output/VLMapImageProducer.h"
#include "output/VLOffscreenMapCanvas.h"
#include "platform/VLProcessTuning.h"
#include "shapes/VLMTopicShapeModelBase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QPainter>
#include <QPicture>
#include <QThread>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <vector>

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
        // The floor means nothing unless every topic is on the canvas.
        const qsizetype items = canvas.host()->mapScene() ? canvas.host()->mapScene()->items().size() : 0;
        if (items < state.range(0)) {
            state.SkipWithError("the map is not bound whole on the canvas");
            break;
        }
        state.counters["canvas_w_pt"] = canvas.size().width();
        state.counters["canvas_h_pt"] = canvas.size().height();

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
        const QSize pixels =
            VLExporter::boundedBitmapSize(QSizeF(4000, canvas.size().height() * 4000 / canvas.size().width()));
        const QImage image = canvas.image(pixels);
        const double drawn = msSince(timer);
        const QByteArray encoded = VLBitmapEncoder::dataOfType(image, VLBitmapImageTypePNG);
        state.counters["png_MB"] = double(encoded.size()) / 1e6;
        state.counters["png_megapixels"] = double(pixels.width()) * pixels.height() / 1e6;
        const double png = msSince(timer);
        state.counters["png_draw_ms"] = drawn;
        state.counters["png_encode_ms"] = png - drawn;

        timer.restart();
        auto data = std::make_shared<QByteArray>();
        const QVariantMap form = map->dictionaryRepresentation();
        state.counters["job_form_ms"] = msSince(timer);
        VLMapImageProducer::sharedImageProducer().produceImageForMapDict(form, true, {}, data, VLDrawingModeMapImage,
                                                                         {});
        const double job = msSince(timer);

        state.counters["pdf_ms"] = pdf;
        state.counters["png_ms"] = png;
        state.counters["job_ms"] = job;
        state.counters["pdf_x_picture"] = pdf / floor;
        state.counters["png_x_picture"] = png / floor;
        state.counters["job_x_picture"] = job / floor;
        // The job lays the map out as well: beside the layout and the floor.
        state.counters["job_x_layout_picture"] = job / (state.counters["layout_ms"] + floor);
    }
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ExportLargeMap)->Arg(2000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A queued job cancelled while it renders: how long from the cancel until
// the job has finished (aim: 50 ms or less), at several points of its run.
// Counters: job_ms (the same job run to its end at once), stop_ms_max and
// stop_ms_median over the cancellation points (the job reports itself
// finished), idle_ms_max and idle_ms_median (until its thread has also taken
// apart what the job built).
void BM_CancelQueuedJob(benchmark::State &state)
{
    VLMTopicShapeModelBase::installShapeModelMaker();
    const auto document = documentOfTopics(int(state.range(0)));
    const QVariantMap form = document->vellumarDocument()->maps().first()->dictionaryRepresentation();
    auto &producer = VLMapImageProducer::sharedImageProducer();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        producer.produceImageForMapDict(form, true, {}, std::make_shared<QByteArray>(), VLDrawingModeMapImage, {});
        const double whole = msSince(timer);
        std::vector<double> stops;
        std::vector<double> idles;
        for (int percent = 5; percent < 100; percent += 10) {
            const auto job =
                producer.produceImageForMapDict(form, {}, std::make_shared<QByteArray>(), VLDrawingModeMapImage, {});
            while (!job->isExecuting() && !job->isFinished())
                QThread::usleep(100);
            QThread::usleep(static_cast<unsigned long>(whole * 10 * percent));
            timer.restart();
            producer.cancelImageProductionOperation(job);
            while (!job->isFinished())
                QThread::usleep(100);
            stops.push_back(msSince(timer));
            producer.threadPool()->waitForDone();
            idles.push_back(msSince(timer));
            producer.waitUntilAllOperationsAreFinished();
        }
        std::sort(stops.begin(), stops.end());
        std::sort(idles.begin(), idles.end());
        state.counters["job_ms"] = whole;
        state.counters["stop_ms_max"] = stops.back();
        state.counters["stop_ms_median"] = stops[stops.size() / 2];
        state.counters["idle_ms_max"] = idles.back();
        state.counters["idle_ms_median"] = idles[idles.size() / 2];
    }
}
BENCHMARK(BM_CancelQueuedJob)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// The start-up the application has (its heap settings): a large bitmap's
// memory is then had in huge pages, as users get it.
VL_BENCHMARK_MAIN_WITH_WIDGETS_APPLICATION_AFTER(VLProcessTuning::useHugePagesForHeap(argv))
