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
#include "foundation/VLPolygon.h"
#include "layout/VLMLayoutData.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLChildrenLayoutState.h"
#include "shapes/VLMTopicShapeModelBase.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>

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

// With VL_LAYOUT_PASS_TIMES set: the split of the timed passes, in ms a pass.
void resetPassTimes()
{
    VLMLayoutPassTimes::reset();
}

void reportPassTimes(benchmark::State &state)
{
    if (!VLMLayoutPassTimes::enabled() || state.iterations() == 0)
        return;
    const VLMLayoutPassTimes times = VLMLayoutPassTimes::totals();
    const double n = double(state.iterations());
    state.counters["snapshot_ms"] = times.snapshotMs / n;
    state.counters["place_ms"] = times.placementMs / n;
    state.counters["commit_ms"] = times.commitMs / n;
    state.counters["after_ms"] = times.afterCommitMs / n;
}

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
    resetPassTimes();
    for (auto _ : state) {
        state.PauseTiming();
        map->viewModel->suspendLayout();
        for (const auto &node : map->nodes)
            map->viewModel->invalidateLayoutForTopicNode(node.get());
        map->viewModel->cancelLayout();
        state.ResumeTiming();
        map->layOut();
    }
    reportPassTimes(state);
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
    resetPassTimes();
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
    reportPassTimes(state);
    state.counters["topics"] = count;
    state.counters["moved"] = double(moved) / double(state.iterations());
    state.SetLabel(radial ? "radial" : "axis");
}
// With VL_LAYOUT_FRAMES_OUT set: writes the laid-out frames of the maps of
// 1k and 10k topics (radial and axis, after a first pass, after a full pass
// again and after one insertion) to that file, one line a topic, so that two
// builds of the engine can be compared.
void writeLaidOutFrames(QTextStream &out, const QString &label, LaidOutMap &map)
{
    out << "# " << label << "\n";
    for (qsizetype i = 0; i < map.nodes.size(); ++i) {
        VLDTopicNode *node = map.nodes.at(i).get();
        const auto view = node->view();
        VLMTopicNodeViewModel *viewModel = map.viewModel->topicNodeViewModelForTopicNode(node);
        const auto *record =
            viewModel ? dynamic_cast<const VLMLayoutData *>(viewModel->latestLayoutData().get()) : nullptr;
        out << i;
        if (view) {
            const auto state = view->childrenLayoutState();
            out << " loc " << view->locationPoint().x() << ',' << view->locationPoint().y() << " off "
                << view->offset().x() << ',' << view->offset().y() << " base " << view->baselineOffset().toDouble()
                << " moved " << view->hasBeenMoved().toBool() << " push "
                << (view->pushedByNode() ? map.nodes.indexOf(view->pushedByNode()) : -1);
            if (state)
                out << " state " << state->previousLayoutAngle() << ' ' << state->previousChildrenHeight() << ' '
                    << state->previousChildrenDisplacement().x() << ',' << state->previousChildrenDisplacement().y()
                    << ' ' << state->previousChildrenHeightLeftSide() << ' '
                    << state->previousChildrenDisplacementLeftSide().x() << ','
                    << state->previousChildrenDisplacementLeftSide().y();
        }
        if (record) {
            const QRectF frame = record->boundsInCanvasCoordinates();
            out << " abs " << record->absoluteLocation().x() << ',' << record->absoluteLocation().y() << " frame "
                << frame.x() << ',' << frame.y() << ',' << frame.width() << ',' << frame.height();
        }
        if (viewModel) {
            QRectF united;
            qsizetype points = 0;
            for (const auto &polygon : viewModel->cachedContentPolygons()) {
                united = united.united(polygon->bounds());
                points += polygon->numberOfPoints();
            }
            out << " content " << viewModel->cachedContentPolygons().size() << ' ' << points << ' ' << united.x()
                << ',' << united.y() << ',' << united.width() << ',' << united.height();
        }
        out << "\n";
    }
}

void writeFramesIfAsked()
{
    const QString path = qEnvironmentVariable("VL_LAYOUT_FRAMES_OUT");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    QTextStream out(&file);
    out.setRealNumberPrecision(10);
    for (const int count : {1000, 10000}) {
        for (const bool radial : {true, false}) {
            const auto map = makeMap(count, radial);
            const QString name = QStringLiteral("%1 %2").arg(count).arg(radial ? "radial" : "axis");
            map->layOut();
            writeLaidOutFrames(out, name + QStringLiteral(" first"), *map);
            map->viewModel->suspendLayout();
            for (const auto &node : map->nodes)
                map->viewModel->invalidateLayoutForTopicNode(node.get());
            map->viewModel->cancelLayout();
            map->layOut();
            writeLaidOutFrames(out, name + QStringLiteral(" again"), *map);
            map->viewModel->suspendLayout();
            map->nodes.at(map->nodes.size() / 3)->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("New topic"));
            map->viewModel->cancelLayout();
            map->layOut();
            writeLaidOutFrames(out, name + QStringLiteral(" inserted"), *map);
        }
    }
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
    // For a profiler: VL_LAYOUT_PROFILE_PASSES=n runs n full passes over a
    // 10k-topic map and nothing else.
    if (const int passes = qEnvironmentVariableIntValue("VL_LAYOUT_PROFILE_PASSES"); passes > 0) {
        const auto map = makeMap(10000);
        map->layOut();
        for (int i = 0; i < passes; ++i) {
            map->viewModel->suspendLayout();
            for (const auto &node : map->nodes)
                map->viewModel->invalidateLayoutForTopicNode(node.get());
            map->viewModel->cancelLayout();
            map->layOut();
        }
        return 0;
    }
    // VL_LAYOUT_PROFILE_INSERTIONS=n: n passes after one insertion each into
    // a 10k-topic map (VL_LAYOUT_PROFILE_AXIS=1: an axis one).
    if (const int insertions = qEnvironmentVariableIntValue("VL_LAYOUT_PROFILE_INSERTIONS"); insertions > 0) {
        const auto map = makeMap(10000, qEnvironmentVariableIntValue("VL_LAYOUT_PROFILE_AXIS") == 0);
        map->layOut();
        for (int i = 0; i < insertions; ++i) {
            const auto parent = map->nodes.at(map->nodes.size() / 3 + (i % 97));
            map->viewModel->suspendLayout();
            parent->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("New topic"));
            map->viewModel->cancelLayout();
            map->layOut();
        }
        return 0;
    }
    if (!qEnvironmentVariableIsEmpty("VL_LAYOUT_FRAMES_OUT")) {
        writeFramesIfAsked();
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
