// Printing a large map across a grid of pages to PDF, beside exporting the
// same map as one PDF page in the same run.  The maps are trees of N topics
// made in code (ten children a topic), laid out by the real layout engine.
//
// Counters: layout_ms (binding and the synchronous layout), export_ms (the
// map as one PDF page), print_ms (the map recorded once and printed on a
// 4 × 4 grid through QPrinter), print_x_export (aim: 2 or less), peak_rss_MB.
#include "CanvasBenchSupport.h"
#include "LargeMapBenchSupport.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "output/VLMapPrintingView.h"
#include "output/VLOffscreenMapCanvas.h"
#include "output/VLPrintOperation.h"
#include "shapes/VLMTopicShapeModelBase.h"

#include <QElapsedTimer>
#include <QPrinter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

void BM_PrintLargeMap(benchmark::State &state)
{
    VLMTopicShapeModelBase::installShapeModelMaker();
    const auto document = documentOfTopics(int(state.range(0)));
    const auto map = document->vellumarDocument()->maps().first();
    QTemporaryDir folder;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        VLOffscreenMapCanvas canvas(map, VLDrawingModeMapImage, false);
        state.counters["layout_ms"] = msSince(timer);

        timer.restart();
        benchmark::DoNotOptimize(canvas.pdfData());
        const double exported = msSince(timer);

        timer.restart();
        canvas.controller()->setDrawingMode(VLDrawingModeMapPrint);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(folder.filePath(QStringLiteral("grid.pdf")));
        VLPrintOperation operation(&printer, nullptr);
        operation.replacePrintSettings({{QStringLiteral("pagesWide"), 4},
                                        {QStringLiteral("pagesHigh"), 4},
                                        {QStringLiteral("printBorder"), true}});
        VLMapPrintingView view(&canvas, &operation);
        view.printToPrinter(&printer);
        const double printed = msSince(timer);

        state.counters["export_ms"] = exported;
        state.counters["print_ms"] = printed;
        state.counters["print_x_export"] = printed / exported;
    }
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_PrintLargeMap)->Arg(2000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

VL_CANVAS_BENCHMARK_MAIN()
