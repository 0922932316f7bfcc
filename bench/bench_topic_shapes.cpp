// Topic geometry of a 10k-topic map whose titles have 1 to 40 words: making
// every topic's shape model (title read, measured, parts arranged), measuring
// every title again, and arranging every topic's parts again.
#include "document/VLPersistentDocument.h"
#include "foundation/VLCGPath.h"
#include "foundation/VLFlattenedPath.h"
#include "foundation/VLGeometry.h"
#include "foundation/VLPolygon.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLUndoManager.h"
#include "shapes/VLMTopicShapeBoundary.h"
#include "shapes/VLMTopicShapeCloud.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLVPartsArrays.h"
#include "shapes/VLVRichTextModel.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Times the separate stages of topic geometry on one document of 10,000 nodes that is built once
// and shared by the topic benchmarks. Each of them installs the shape model maker, makes its own
// view models from the shared nodes, works on their shapes or titles, and prepares the view models
// for removal when done. The maker must be installed before any view model is made, and it stays
// installed until main clears it after the last run. The cloud benchmark stands apart and needs
// neither the document nor the maker.
struct BenchMap
{
    std::shared_ptr<VLPersistentDocument> document;
    // In creation order, root first. The position gives the tree: the parent of node i is node (i
    // - 1) / 10.
    QList<std::shared_ptr<VLDTopicNode>> nodes;
};

// Ten children a topic, titles of 1 to 40 words drawn from a fixed vocabulary.
BenchMap makeMap(int topicCount)
{
    static const QStringList vocabulary =
        QStringLiteral("plan market budget review team launch design research customer product quarterly strategy goal "
                       "risk timeline feature release support training hiring office travel meeting report analysis")
            .split(QLatin1Char(' '));
    BenchMap map;
    map.document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    // Never turned on again for this document, so building thousands of nodes and titles does not
    // fill its undo stack.
    map.document->undoManager()->disableUndoRegistration();
    VLDMap *first = map.document->vellumarDocument()->selectedMap();
    map.nodes.append(first->rootTopicNode());
    // The fixed seed and plain modulo give the same titles on every run, as the standard fixes
    // this generator's output. Each title takes one draw for its length and one per word, so an
    // extra draw anywhere changes all the titles after it.
    std::mt19937 random(42);
    for (int i = 1; i < topicCount; ++i) {
        const auto node = VLDTopicNode::initWithDocument(map.document.get());
        node->setTopicNodeType(VLDTopicNode::TopicType);
        // Nodes 1 to 10 go under node 0, 11 to 20 under node 1. With 10,000 nodes the last parent
        // is node 999, and the parent is always in the list already because its index is smaller
        // than i.
        map.nodes.at((i - 1) / 10)->addChild(node);
        node->createTopic();
        const int words = 1 + int(random() % 40);
        QStringList title;
        for (int w = 0; w < words; ++w)
            title << vocabulary.at(int(random() % vocabulary.size()));
        node->topic()->setPlainTextTitle(title.join(QLatin1Char(' ')));
        map.nodes.append(node);
    }
    return map;
}

const BenchMap &benchMap()
{
    // Built on the first call, which the benchmarks make before their timed loops, and reused when
    // the library calls a benchmark again to settle its iteration count.
    static const BenchMap map = makeMap(10000);
    return map;
}

void installBenchShapes()
{
    VLMTopicShapeModelBase::installShapeModelMaker();
}

// Returns one view model per node in node order. All are made without a parent view model, so
// callers can prepare them for removal in any order.
QList<std::shared_ptr<VLMTopicNodeViewModel>> makeViewModels(const BenchMap &map)
{
    QList<std::shared_ptr<VLMTopicNodeViewModel>> viewModels;
    viewModels.reserve(map.nodes.size());
    for (const auto &node : map.nodes)
        viewModels.append(VLMTopicNodeViewModel::initWithTopicNode(node, nullptr));
    return viewModels;
}

// The title part of every view model's shape.
QList<VLVRichTextModel *> titlesOf(const QList<std::shared_ptr<VLMTopicNodeViewModel>> &viewModels)
{
    QList<VLVRichTextModel *> titles;
    for (const auto &viewModel : viewModels) {
        // The cast is unchecked and needs every shape to derive from VLMTopicShapeModelBase. The
        // collected pointers are borrowed from the shapes, so the view models must outlive the
        // list.
        auto *shape = static_cast<VLMTopicShapeModelBase *>(viewModel->topicShapeModel().get());
        titles.append(shape->textPart());
    }
    return titles;
}

void BM_MakeShapeModels(benchmark::State &state)
{
    const BenchMap &map = benchMap();
    installBenchShapes();
    for (auto _ : state) {
        auto viewModels = makeViewModels(map);
        // Summing the widths reads every rect, so work left until the rect is asked for is timed
        // too; DoNotOptimize then keeps the compiler from dropping the sum.
        double width = 0;
        for (const auto &viewModel : viewModels)
            width += viewModel->visualRect().width();
        benchmark::DoNotOptimize(width);
        state.PauseTiming();
        for (const auto &viewModel : viewModels)
            viewModel->prepareForRemoval();
        // Cleared while the clock is stopped; otherwise the view models would be destroyed at the
        // end of the loop body, after timing has resumed.
        viewModels.clear();
        state.ResumeTiming();
    }
    // Turns the result into topics per second, 10,000 for each iteration.
    state.SetItemsProcessed(state.iterations() * map.nodes.size());
}
BENCHMARK(BM_MakeShapeModels)->Unit(benchmark::kMillisecond);

void BM_MeasureEveryTitle(benchmark::State &state)
{
    const BenchMap &map = benchMap();
    installBenchShapes();
    const auto viewModels = makeViewModels(map);
    const QList<VLVRichTextModel *> titles = titlesOf(viewModels);
    // Arg 0: every title laid out afresh; 1: measured again unchanged (a colour
    // or theme refresh).
    const bool again = state.range(0) == 1;
    for (auto _ : state) {
        for (VLVRichTextModel *title : titles) {
            // The invalidation is part of the timed work for argument 0, as it is in the parallel
            // benchmark, so the two can be compared.
            if (!again)
                title->invalidateMeasurement();
            title->recalculateSize();
        }
        benchmark::DoNotOptimize(titles.first()->size());
    }
    state.SetItemsProcessed(state.iterations() * titles.size());
    for (const auto &viewModel : viewModels)
        viewModel->prepareForRemoval();
}
BENCHMARK(BM_MeasureEveryTitle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same titles measured as one batch: copied on this thread, laid out on the
// thread pool.
void BM_MeasureEveryTitleInParallel(benchmark::State &state)
{
    const BenchMap &map = benchMap();
    installBenchShapes();
    const auto viewModels = makeViewModels(map);
    const QList<VLVRichTextModel *> titles = titlesOf(viewModels);
    for (auto _ : state) {
        for (VLVRichTextModel *title : titles)
            title->invalidateMeasurement();
        // The whole list goes in one call, after every title has been invalidated; the sizes are
        // read only once it has returned.
        VLVRichTextModel::recalculateSizes(titles);
        benchmark::DoNotOptimize(titles.first()->size());
    }
    state.SetItemsProcessed(state.iterations() * titles.size());
    state.counters["threads"] = QThreadPool::globalInstance()->maxThreadCount();
    for (const auto &viewModel : viewModels)
        viewModel->prepareForRemoval();
}
// Wall-clock time, because the default CPU time covers this thread alone and would miss the work
// done on the pool.
BENCHMARK(BM_MeasureEveryTitleInParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArrangeEveryTopic(benchmark::State &state)
{
    const BenchMap &map = benchMap();
    installBenchShapes();
    // Made once outside the loop, so that reading and first measuring the titles stays out of the
    // timing.
    const auto viewModels = makeViewModels(map);
    for (auto _ : state) {
        double width = 0;
        for (const auto &viewModel : viewModels) {
            auto *shape = static_cast<VLMTopicShapeModelBase *>(viewModel->topicShapeModel().get());
            // Invalidate first, read second: the other way round the rect read would be the one
            // left from the previous pass.
            shape->invalidateModel();
            width += shape->visualRect().width();
        }
        benchmark::DoNotOptimize(width);
    }
    state.SetItemsProcessed(state.iterations() * viewModels.size());
    for (const auto &viewModel : viewModels)
        viewModel->prepareForRemoval();
}
BENCHMARK(BM_ArrangeEveryTopic)->Unit(benchmark::kMillisecond);

// One topic cloud around a 120 × 36 title and one boundary cloud around a
// 400 × 200 branch: the bumps, their curves and the flattened hull a cloud
// topic needs each time its size changes.
void BM_CloudOutlines(benchmark::State &state)
{
    VLCGPath branch;
    branch.moveTo(QPointF(0, 0));
    branch.lineTo(QPointF(400, 0));
    branch.lineTo(QPointF(400, 200));
    branch.lineTo(QPointF(0, 200));
    branch.closeSubpath();
    for (auto _ : state) {
        // Starts empty in each iteration, so no outline is carried over from the last one and
        // every pass does the same work.
        QPainterPath topic;
        VLMTopicShapeCloud::addCloudAroundRect(QRectF(0, 0, 120, 36), topic, 4711);
        // The curves are flattened to a polygon and the hull is taken from its points. The
        // polygon's owner is a temporary that lives to the end of this statement, which keeps the
        // raw pointer valid during the call.
        const auto hull = VLGeometry::convexHullOfPoints(
            VLPolygon::polygonWithFlattenedBezierPath(VLFlattenedBezierPath(topic, 5, 5)).get());
        const QPainterPath boundary = VLMTopicShapeBoundary::cloudPathAroundPath(branch, 17);
        benchmark::DoNotOptimize(hull);
        benchmark::DoNotOptimize(boundary.elementCount());
    }
}
BENCHMARK(BM_CloudOutlines)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Keeps a platform the caller has chosen and falls back to offscreen when none is set. This
    // must happen before the application is constructed, which reads the variable.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The benchmarks leave the maker installed, so it is cleared here once, while the application
    // still exists.
    VLMTopicNodeViewModel::setShapeModelMaker(nullptr);
    return 0;
}
