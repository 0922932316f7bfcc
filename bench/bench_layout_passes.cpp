// Layout passes as the map view model runs them: the snapshot of the visible
// tree on the main thread, the placement, the canvas positions and the commit
// into the view records, on maps of 1k, 10k and 100k topics with the real
// topic shapes (fan-out 5, a radial central topic, titles of a few words).
// Also the pass after one insertion into a laid-out 10k-topic map, with a
// radial central topic and with an axis one (counter "moved": the topics the
// pass announced as moved).  Passes run inline here (background execution
// off) so that each is timed whole.
#include "document/VLPersistentDocument.h"
#include "layout/VLMLayoutExecutor.h"
#include "layout/VLMMapViewModel.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "layout/VLMMapViewModelDelegate.h"
#include "shapes/VLMTopicShapeModelBase.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

struct LaidOutMap
{
    std::shared_ptr<VLPersistentDocument> document;
    std::shared_ptr<VLDMap> map;
    std::shared_ptr<VLMMapViewModel> viewModel;
    QList<std::shared_ptr<VLDTopicNode>> nodes;

    ~LaidOutMap()
    {
        if (viewModel) {
            viewModel->setSuppressLayoutTrigger(true);
            viewModel->prepareForRemoval();
        }
    }

    void layOut()
    {
        VLMLayoutExecutor *executor = viewModel->layoutExecutor();
        executor->setIsExecutedInBackground(false);
        viewModel->executeLayout();
    }
};

std::unique_ptr<LaidOutMap> makeMap(int topicCount, bool radial = true)
{
    auto made = std::make_unique<LaidOutMap>();
    made->document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    made->document->undoManager()->disableUndoRegistration();
    VLDMap *map = made->document->vellumarDocument()->selectedMap();
    made->map = std::static_pointer_cast<VLDMap>(map->shared_from_this());
    made->nodes.append(map->rootTopicNode());
    if (!radial)
        map->rootTopicNode()->view()->setLayoutMode(0);
    for (int i = 1; i < topicCount; ++i) {
        const auto parent = made->nodes.at((i - 1) / 5);
        const auto node = VLDTopicNode::initWithDocument(made->document.get());
        node->setTopicNodeType(VLDTopicNode::TopicType);
        parent->addChild(node);
        node->createTopic();
        node->topic()->setPlainTextTitle(QStringLiteral("Topic %1 of the map").arg(i));
        made->nodes.append(node);
    }
    made->viewModel = VLMMapViewModel::initWithMap(made->map, true);
    return made;
}

void BM_FullLayoutPass(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    const auto map = makeMap(count);
    map->layOut();
    for (auto _ : state) {
        state.PauseTiming();
        map->viewModel->suspendLayout();
        for (const auto &node : map->nodes)
            map->viewModel->invalidateLayoutForTopicNode(node.get());
        map->viewModel->cancelLayout();
        state.ResumeTiming();
        map->layOut();
    }
    state.counters["topics"] = count;
}
BENCHMARK(BM_FullLayoutPass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LayoutPassAfterOneInsertion(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    const bool radial = state.range(1) != 0;
    const auto map = makeMap(count, radial);
    map->layOut();
    qsizetype moved = 0;
    const VLObserverToken token = VLNotificationCenter::defaultCenter().addObserverForName(
        VLViewModelLayoutChanged, nullptr, [&moved](const VLNotification &notification) {
            moved += notification.userInfoValue(QStringLiteral("topicNodeViewModels")).toList().size();
        });
    int made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new last child of a topic half-way down the map; its view model
        // is made as it comes and queued for the pass.
        const auto parent = map->nodes.at(map->nodes.size() / 3 + (made++ % 97));
        map->viewModel->suspendLayout();
        const auto child = parent->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("New topic"));
        map->viewModel->cancelLayout();
        state.ResumeTiming();
        map->layOut();
    }
    VLNotificationCenter::defaultCenter().removeObserver(token);
    state.counters["topics"] = count;
    state.counters["moved"] = double(moved) / double(state.iterations());
    state.SetLabel(radial ? "radial" : "axis");
}
BENCHMARK(BM_LayoutPassAfterOneInsertion)
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    // Topic shapes measure their titles: a GUI application object is needed.
    QApplication application(argc, argv);
    VLMTopicShapeModelBase::installShapeModelMaker();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
