// Opening and saving whole packages of 1k, 10k and 100k topics, each beside
// its floor measured in the same run: the bare unzip of every entry into
// memory (libzip) and the libxml2 parse of its XML entries, with no model.
//
// Open goes through the document controller (meta.xml version check, unpack
// into the scratch folder, parse, resource store, model load; once more with
// the reading on a reading thread, up to the handler on this thread, the
// handing over of the model included); save writes the
// package of an opened document to a new file (scratch entries, zip,
// fsync, rename).  Counters: `floor_ms`, `ratio_to_floor`, and for opening the
// heap the open document holds, `bytes_per_topic`; `cold_ms`, the first run in
// the process (which also grows the heap), beside the timed runs that reuse it.
//
// Packages: see PackageFloor.h.
#include "document/VLDocumentController.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "platform/VLError.h"
#include "platform/VLUserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "BenchMain.h"
#include <benchmark/benchmark.h>

#include "PackageFloor.h"

namespace {

using namespace packagefloor;

struct IsolatedCache
{
    QTemporaryDir cache;
    IsolatedCache()
    {
        VLUserDefaults::standardUserDefaults().setObjectForKey(cache.path(), VLResourceManager::GlobalResourcesPathKey);
    }
};

void BM_UnzipAndParseFloor(benchmark::State &state)
{
    const QString path = packagePath(int(state.range(0)));
    if (!QFileInfo::exists(path)) {
        state.SkipWithError("package missing");
        return;
    }
    const double start = nowMs();
    unzipAndParse(path); // the first run in a process also pays for growing the heap
    state.counters["cold_ms"] = nowMs() - start;
    for (auto _ : state)
        benchmark::DoNotOptimize(unzipAndParse(path));
    double treeBytes = 0;
    unzipAndParse(path, &treeBytes);
    state.counters["tree_bytes_per_topic"] = treeBytes / double(state.range(0));
}
BENCHMARK(BM_UnzipAndParseFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_OpenPackage(benchmark::State &state)
{
    static IsolatedCache cache;
    const int topics = int(state.range(0));
    const QString path = packagePath(topics);
    if (!QFileInfo::exists(path)) {
        state.SkipWithError("package missing");
        return;
    }
    VLDocumentController controller;
    VLError error;
    // One untimed opening first: it measures the heap an open document holds
    // and the cold figure (heap growth included); the timed ones reuse the heap.
    const std::size_t before = heapInUse();
    double start = nowMs();
    auto first = controller.makeDocumentWithContentsOfURL(path, QStringLiteral("vl5"), &error);
    const double cold = nowMs() - start;
    if (!first) {
        state.SkipWithError(qPrintable(error.localizedDescription()));
        return;
    }
    const double bytes = double(heapInUse()) - double(before);
    first->close();
    first.reset();
    const double floor = floorMs(topics);

    double total = 0;
    for (auto _ : state) {
        start = nowMs();
        auto document = controller.makeDocumentWithContentsOfURL(path, QStringLiteral("vl5"), &error);
        total += nowMs() - start;
        state.PauseTiming();
        if (!document) {
            state.SkipWithError(qPrintable(error.localizedDescription()));
            break;
        }
        document->close();
        document.reset();
        state.ResumeTiming();
    }
    const double mean = total / double(state.iterations());
    state.counters["cold_ms"] = cold;
    state.counters["floor_ms"] = floor;
    state.counters["ratio_to_floor"] = mean / floor;
    state.counters["bytes_per_topic"] = bytes / topics;
}
BENCHMARK(BM_OpenPackage)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same opening with the reading on a reading thread: from the call to
// the handler on this thread, the handing over of the model included.
void BM_OpenPackageOffMainThread(benchmark::State &state)
{
    static IsolatedCache cache;
    const int topics = int(state.range(0));
    const QString path = packagePath(topics);
    if (!QFileInfo::exists(path)) {
        state.SkipWithError("package missing");
        return;
    }
    VLDocumentController controller;
    const double floor = floorMs(topics);
    double total = 0;
    for (auto _ : state) {
        std::shared_ptr<VLPersistentDocument> document;
        VLError error;
        bool told = false;
        const double start = nowMs();
        controller.makeDocumentWithContentsOfURL(
            path, QStringLiteral("vl5"),
            [&](const std::shared_ptr<VLPersistentDocument> &opened, const VLError &failure) {
                document = opened;
                error = failure;
                told = true;
            });
        while (!told)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        total += nowMs() - start;
        state.PauseTiming();
        if (!document) {
            state.SkipWithError(qPrintable(error.localizedDescription()));
            break;
        }
        document->close();
        document.reset();
        state.ResumeTiming();
    }
    state.counters["floor_ms"] = floor;
    state.counters["ratio_to_floor"] = total / double(state.iterations()) / floor;
}
BENCHMARK(BM_OpenPackageOffMainThread)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SavePackage(benchmark::State &state)
{
    static IsolatedCache cache;
    const int topics = int(state.range(0));
    const QString path = packagePath(topics);
    if (!QFileInfo::exists(path)) {
        state.SkipWithError("package missing");
        return;
    }
    const double floor = floorMs(topics);
    VLDocumentController controller;
    VLError error;
    auto document = controller.makeDocumentWithContentsOfURL(path, QStringLiteral("vl5"), &error);
    if (!document) {
        state.SkipWithError(qPrintable(error.localizedDescription()));
        return;
    }
    QTemporaryDir target;
    const QString saved = QDir(target.path()).filePath(QStringLiteral("saved.vl5"));
    double start = nowMs();
    document->saveToURL(saved, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error);
    state.counters["cold_ms"] = nowMs() - start;
    double total = 0;
    for (auto _ : state) {
        start = nowMs();
        const bool ok = document->saveToURL(saved, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error);
        total += nowMs() - start;
        if (!ok) {
            state.SkipWithError(qPrintable(error.localizedDescription()));
            break;
        }
    }
    state.counters["floor_ms"] = floor;
    state.counters["ratio_to_floor"] = total / double(state.iterations()) / floor;
    document->close();
}
BENCHMARK(BM_SavePackage)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

VL_BENCHMARK_MAIN_WITH_GUI_APPLICATION()
